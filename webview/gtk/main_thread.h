#pragma once

#include <functional>

namespace vexu::webview::gtk {

// Runs `task` on the main loop's thread: at once when called there, otherwise queued to it.
void run_on_main(std::function<void()> task);

// Queues `task` to the main loop's thread, always for later, even when called there.
void post_to_main(std::function<void()> task);

}  // namespace vexu::webview::gtk
