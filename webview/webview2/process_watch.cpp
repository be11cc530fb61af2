/*
 * Sorts WebView2 process failures into those that end the page and those that do not, and words
 * the former. The kind decides whether there is a reason at all; the failure's own reason only
 * refines the text.
 */
#include "webview/webview2/process_watch.h"

namespace vexu::webview::webview2 {

std::optional<std::string> page_lost_reason(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                                            std::optional<COREWEBVIEW2_PROCESS_FAILED_REASON> reason) {
    // The page's renderer cannot outlive the browser process, so the exit of either one counts as
    // losing the page.
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
        kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
        return std::nullopt;
    if (reason) {
        switch (*reason) {
            // A renderer ended from outside, by the task manager say, reads as a crash, as WebKitGTK reports it.
            case COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED:
            case COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED:
            case COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED: return "the web process that showed the page crashed";
            case COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY:
                return "the web process that showed the page went over its memory limit";
            // Other reasons share the general sentence below with failures that come without one.
            default: break;
        }
    }
    return "the web process that showed the page ended";
}

}  // namespace vexu::webview::webview2
