/*
 * Finds headers by a linear scan and builds the refusal for oversized bodies, without shared
 * state.
 */
#include "webview/webview.h"

#include <string>

#include "base/text.h"

namespace vexu::webview {

// The view points into `headers`, so it is valid only while that entry lives unchanged.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (equal_ignoring_ascii_case(key, name)) return std::string_view(value);
    return std::nullopt;
}

Response body_too_large_response() {
    Response refusal;
    refusal.status = 413;
    refusal.headers = {{"Access-Control-Allow-Origin", "*"}, {"Content-Type", "text/plain"}};
    // The limit of 16 << 20 reads as 16777216 here.
    const std::string text = "the request's body is larger than " + std::to_string(kMaxRequestBodyBytes) + " bytes";
    refusal.body.assign(text.begin(), text.end());
    return refusal;
}

}  // namespace vexu::webview
