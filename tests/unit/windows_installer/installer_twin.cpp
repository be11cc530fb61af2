// The program's test twin: the real start-up, host and WebView2 back end, with web views from the fake runtime
// in place of Microsoft's, which Wine cannot run.
#include "host/startup.h"
#include "tests/support/webview2/runtime.h"

int main() {
    // Made on the main thread, which the loop runs on, and kept until the process ends: the back end may hold
    // its fakes until then.
    auto* runtime = new vexu::testing::webview2::Runtime;
    vexu::host::StartupHooks hooks;
    hooks.event_loop = [runtime] { return vexu::webview::webview2::make_event_loop(runtime->factory()); };
    vexu::host::run_program(hooks);
}
