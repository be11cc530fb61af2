// The test twin that records the page's conversation with the host into the file VEXU_CONVERSATION_RECORD names.
#include <cstdlib>

#include "host/startup.h"
#include "tests/gui/conversation/recording_loop.h"
#include "tests/gui/harness/twin.h"

int main() {
    vexu::host::StartupHooks hooks = vexu::testing::twin_hooks();
    const char* record = std::getenv("VEXU_CONVERSATION_RECORD");
    if (record && *record)
        hooks.event_loop = [record] {
            return vexu::testing::make_recording_loop(vexu::webview::make_event_loop(), record);
        };
    vexu::host::run_program(hooks);
}
