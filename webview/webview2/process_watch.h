#pragma once

#include <optional>
#include <string>

#include "webview/webview2/sdk.h"

namespace vexu::webview::webview2 {

// What a failed WebView2 process means for the page: the reason in words when the page is gone, nothing when it
// lives on (a renderer that stopped answering may answer again; a frame's renderer is not the page's). `reason`
// is the failure's reason where the runtime gives one.
std::optional<std::string> page_lost_reason(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                                            std::optional<COREWEBVIEW2_PROCESS_FAILED_REASON> reason);

}  // namespace vexu::webview::webview2
