#pragma once

#include <string>

#include "webview/webview2/com.h"

namespace vexu::webview::webview2 {

// The options the environment is made with: the start arguments and the runtime version the SDK was built for.
// The SDK's own options class needs parts of the Windows SDK that MinGW-w64 lacks, so this is ours.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(std::string browser_arguments);

}  // namespace vexu::webview::webview2
