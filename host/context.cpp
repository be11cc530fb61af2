/*
 * Gathers pointers to the configuration and the access table, so every copy of the context refers
 * to the same two objects.
 */
#include "host/context.h"

#include "platform/fatal.h"
#include "platform/thread.h"

namespace vexu::host {

AppContext build_context() {
    AppContext context;
    platform::ThreadOptions options;
    options.name = "app-context";
    options.stack_size = 8 * 1024 * 1024;
    // The lambda writes to this frame's context by reference, which holds only because the call
    // waits.
    auto started = platform::run_on_thread_and_wait(options, [&context] {
        context.config = &configuration();
        context.access_table = &commands::acl::resolved_access_table();
    });
    if (!started) platform::fatal("unable to create thread with 8MiB stack");
    return context;
}

}  // namespace vexu::host
