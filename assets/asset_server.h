#pragma once

#include <string_view>

#include "assets/asset_table.h"
#include "assets/page_path.h"
#include "webview/webview.h"

namespace vexu::assets {

// Answers one request for the page origin from `table`. Only the address matters: every method, header and body
// gets the same answer. An address that names no file gets the entry document, so the only failure, status 500,
// is a table without a readable entry document.
webview::Response serve_page_request(const AssetTable& table, std::string_view url);

// The same, from the built-in table.
webview::Response serve_page_request(std::string_view url);

}  // namespace vexu::assets
