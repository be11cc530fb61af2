/*
 * Turns WebKit's report that a page's process has ended into words and passes them to a callback,
 * which the signal connection owns.
 */
#include "webview/gtk/web_process_watch.h"

#include <utility>

namespace vexu::webview::gtk {
namespace {

using EndedHandler = std::function<void(std::string reason)>;

std::string reason_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "the web process that showed the page crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "the web process that showed the page went over its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return "the web process that showed the page was ended by the program";
    }
    // Reached for a reason outside the three above; with no default label, the compiler can warn
    // when the enum gains one.
    return "the web process that showed the page ended";
}

void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer handler) {
    (*static_cast<EndedHandler*>(handler))(reason_text(reason));
}

// GLib calls this when the closure goes, so the handler is freed even if the signal never fired.
void delete_handler(gpointer handler, GClosure*) { delete static_cast<EndedHandler*>(handler); }

}  // namespace

void watch_web_process(WebKitWebView* view, std::function<void(std::string reason)> on_ended) {
    // Calling an empty std::function would throw, here through WebKit's C frames.
    if (!on_ended) return;
    // The handler lives as long as the connection, which ends with the web view.
    g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(on_terminated),
                          new EndedHandler(std::move(on_ended)), delete_handler, GConnectFlags{});
}

}  // namespace vexu::webview::gtk
