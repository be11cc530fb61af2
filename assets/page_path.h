#pragma once

#include <string>
#include <string_view>

#include "webview/webview.h"

namespace vexu::assets {

// The scheme the page is served on, and its private origin in the web view of this build ("page://localhost" on
// WebKitGTK, "http://page.localhost" on WebView2), which is also the value of Access-Control-Allow-Origin on every
// answer.
inline constexpr std::string_view kPageScheme = "page";
const std::string& page_origin();

// The request path of an address on the page origin: query and fragment cut off, one trailing "/" removed,
// percent-decoded as UTF-8, then "index.html" when empty and otherwise without its leading "/". An address on
// another origin has an empty path and so also gives "index.html".
std::string request_path(std::string_view url);

// The table key for a candidate path: split at "/" and "\", empty and "." segments dropped, ".." kept as it is
// (no folder is climbed), joined with "/" after a leading "/".
std::string normalise_key(std::string_view candidate);

}  // namespace vexu::assets
