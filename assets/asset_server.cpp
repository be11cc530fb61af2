/*
 * Turns a page address into a complete response: the address becomes a path, the path a few
 * candidate keys, and the first key the table can decompress supplies the body.
 */
#include "assets/asset_server.h"

#include <array>
#include <string>

#include "assets/media_type.h"
#include "assets/page_path.h"
#include "base/unicode.h"

namespace vexu::assets {
namespace {

webview::Response answer(int status, std::string_view media_type, webview::Bytes body) {
    webview::Response response;
    response.status = status;
    response.headers = {{"Access-Control-Allow-Origin", page_origin()}, {"Content-Type", std::string(media_type)}};
    response.body = std::move(body);
    return response;
}

}  // namespace

webview::Response serve_page_request(const AssetTable& table, std::string_view url) {
    const std::string path = request_path(url);

    // For "docs" the keys tried are /docs, /docs.html, /docs/index.html and /index.html, so an
    // exact file wins over a page of the same name.
    const std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html", "index.html"};
    for (const std::string& candidate : candidates) {
        const std::string key = normalise_key(candidate);
        auto bytes = table.get(key);
        if (!bytes) continue;

        // Replacing bad sequences can change the length, so the body is reassigned whole.
        if (key.ends_with(".html")) {
            std::string text = utf8_lossy({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
            bytes->assign(text.begin(), text.end());
        }
        // Named before the body is moved away, because its bytes are read here; the request path
        // is passed, not the key that matched.
        std::string_view media_type = media_type_for(path, *bytes);
        return answer(200, media_type, std::move(*bytes));
    }

    std::string message = "asset not found: " + path;
    return answer(500, "text/plain", webview::Bytes(message.begin(), message.end()));
}

webview::Response serve_page_request(std::string_view url) { return serve_page_request(built_in_asset_table(), url); }

}  // namespace vexu::assets
