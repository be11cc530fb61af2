/*
 * Turns an address into a path and a path into a table key. request_path cuts the address while it
 * is still encoded and decodes afterwards, so an encoded "?" or "#" stays part of the path.
 */
#include "assets/page_path.h"

#include "base/text.h"
#include "base/unicode.h"

namespace vexu::assets {

const std::string& page_origin() {
    static const std::string origin = webview::scheme_origin(kPageScheme);
    return origin;
}

std::string request_path(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));

    std::string_view path;
    if (url.starts_with(page_origin())) {
        std::string_view rest = url.substr(page_origin().size());
        // The origin must end here: an address whose host merely begins with it leaves the path
        // empty.
        if (rest.empty() || rest.front() == '/') path = rest;
    }
    if (path.ends_with('/')) path.remove_suffix(1);

    std::string decoded = utf8_lossy(percent_decode(path));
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
    // Reached by a candidate such as "./", which has no segments left.
    return key.empty() ? "/" : key;
}

}  // namespace vexu::assets
