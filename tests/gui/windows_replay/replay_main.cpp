// The Windows program with the WebView2 back end over a fake runtime that plays the page:
//   vexu-replay FIXTURE request|message-port [FAILING_COMMAND REASON]
// See player.h for what it sends and checks; run-replay runs it under Wine against the local update server.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "host/startup.h"
#include "tests/gui/windows_replay/player.h"
#include "tests/support/webview2/environment.h"
#include "webview/webview2/environment_factory.h"

int main(int argc, char** argv) {
    using namespace vexu::testing;
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: vexu-replay FIXTURE request|message-port [FAILING_COMMAND REASON]\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    auto fixture = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(file), {}), nullptr, false);
    if (!fixture.is_object() || !fixture["conversation"].is_array()) {
        std::fprintf(stderr, "vexu-replay: %s holds no conversation\n", argv[1]);
        return 2;
    }
    const std::string transport = argv[2];
    replay::Expectation expectation;
    if (argc == 5) expectation = {argv[3], argv[4]};

    // The runtime lives as long as the process: the host ends the process itself.
    static webview2::Runtime runtime;
    static replay::Player player(
        runtime, std::move(fixture),
        transport == "message-port" ? replay::Transport::MessagePort : replay::Transport::Request,
        std::move(expectation));
    vexu::host::StartupHooks hooks;
    hooks.event_loop = [] { return vexu::webview::webview2::make_event_loop(runtime.factory()); };
    hooks.on_window_ready = [](vexu::webview::EventLoop& loop, vexu::webview::Window&,
                               std::shared_ptr<vexu::webview::WebView>) { player.start(loop); };
    vexu::host::run_program(hooks);
}
