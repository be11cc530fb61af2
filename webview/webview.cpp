#include "webview/webview.h"

#include <string>

namespace vexu::webview {
namespace {

bool equal_without_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (equal_without_case(key, name)) return std::string_view(value);
    return std::nullopt;
}

Response body_too_large_response() {
    Response refusal;
    refusal.status = 413;
    refusal.headers = {{"Access-Control-Allow-Origin", "*"}, {"Content-Type", "text/plain"}};
    const std::string text = "the request's body is larger than " + std::to_string(kMaxRequestBodyBytes) + " bytes";
    refusal.body.assign(text.begin(), text.end());
    return refusal;
}

}  // namespace vexu::webview
