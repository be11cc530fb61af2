#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace vexu::webview::gtk {

// Calls `on_ended`, on the main thread, with the reason in words when the process that renders `view`'s page
// ends without being asked to. Nothing is watched when `on_ended` is empty.
void watch_web_process(WebKitWebView* view, std::function<void(std::string reason)> on_ended);

}  // namespace vexu::webview::gtk
