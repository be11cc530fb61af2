// The test twin with two stand-in groups of the test's own, so that the window tests can drive answers of
// every kind and a busy channel through the real bridge, access table and web view.
#include "host/startup.h"
#include "tests/gui/bridge/test_groups.h"
#include "tests/gui/harness/twin.h"

int main() {
    vexu::host::StartupHooks hooks = vexu::testing::twin_hooks();
    hooks.add_groups = [twin_groups =
                            hooks.add_groups](std::vector<std::unique_ptr<vexu::commands::CommandGroup>>& groups) {
        twin_groups(groups);
        groups.push_back(std::make_unique<vexu::testing::EchoGroup>());
        groups.push_back(std::make_unique<vexu::testing::StreamGroup>());
    };
    // The window refuses frames from elsewhere; this twin lets in the loopback servers of the tests, whose
    // documents stand for a foreign document that got in, to show what the bridge does with its commands.
    hooks.frame_places = {"http://127.0.0.1"};
    // A command request that carries "Test-Fail-Load" is answered without the headers that let the page read
    // an answer from another origin, so that its fetch fails as a load does, and the page end goes over to the
    // message port. Preflights pass, since the header is named there without being sent.
    hooks.wrap_bridge = [](vexu::webview::SchemeHandler bridge) -> vexu::webview::SchemeHandler {
        return [bridge](vexu::webview::Request request, vexu::webview::Responder respond) {
            if (request.method == "POST" && vexu::webview::find_header(request.headers, "Test-Fail-Load")) {
                respond(vexu::webview::Response{});
                return;
            }
            bridge(std::move(request), std::move(respond));
        };
    };
    vexu::host::run_program(hooks);
}
