#pragma once

#include <filesystem>

#include "base/result.h"
#include "webview/webview2/environment_factory.h"

namespace vexu::webview::webview2 {

// The program's own environment factory: Microsoft's loader, which finds the installed WebView2 Runtime. The
// loader travels inside the program; it is written into `data_folder` (the program's folder in the user's
// local application data, which only the user can write), compared byte for byte with the program's copy while
// no one else may change it, and loaded from there by its full path.
Result<EnvironmentFactory> load_runtime_loader(const std::filesystem::path& data_folder);

}  // namespace vexu::webview::webview2
