#include <string>

#include "webview/webview.h"

namespace vexu::webview {

// WebView2 serves only web schemes: each of the host's schemes is a host of its own under "localhost", whose
// requests the web view's filter hands to the host before they could reach the network.
std::string scheme_origin(std::string_view scheme) { return "http://" + std::string(scheme) + ".localhost"; }

}  // namespace vexu::webview
