#include <string>

#include "webview/webview.h"

namespace vexu::webview {

// WebKitGTK serves each of the host's schemes as a scheme of its own.
std::string scheme_origin(std::string_view scheme) { return std::string(scheme) + "://localhost"; }

}  // namespace vexu::webview
