#pragma once

#include <string_view>

#include "webview/webview.h"

namespace vexu::assets {

// The page's private origin.
inline constexpr std::string_view kPageOrigin = "page://localhost";

// Answers one request for the page origin from the compiled-in page files.
webview::Response serve_page_request(std::string_view url);

}  // namespace vexu::assets
