#include "assets/page_path.h"

#include "assets/utf8.h"

namespace vexu::assets {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" that is not followed by two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(text[i]);
        }
    }
    return bytes;
}

}  // namespace

std::string request_path(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));

    std::string_view path;
    if (url.starts_with(kPageOrigin)) {
        std::string_view rest = url.substr(kPageOrigin.size());
        if (rest.empty() || rest.front() == '/') path = rest;
    }
    if (path.ends_with('/')) path.remove_suffix(1);

    std::string decoded = decode_utf8_lossy(percent_decode(path));
    if (decoded.empty()) return "index.html";
    if (decoded.front() == '/') decoded.erase(0, 1);
    return decoded;
}

std::string normalise_key(std::string_view candidate) {
    std::string key;
    while (!candidate.empty()) {
        std::size_t end = candidate.find_first_of("/\\");
        std::string_view segment = candidate.substr(0, end);
        candidate = end == std::string_view::npos ? std::string_view{} : candidate.substr(end + 1);
        if (segment.empty() || segment == ".") continue;
        key += '/';
        key += segment;
    }
    return key.empty() ? "/" : key;
}

}  // namespace vexu::assets
