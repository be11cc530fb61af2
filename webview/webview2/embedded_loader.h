#pragma once

#include "compressed/compressed_file.h"

namespace vexu::webview::webview2 {

// Microsoft's WebView2Loader.dll as the SDK ships it; generated at build time.
const compressed::CompressedFile& embedded_loader();

}  // namespace vexu::webview::webview2
