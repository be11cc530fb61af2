#include "assets/asset_server.h"

#include <string>

namespace vexu::assets {
namespace {

// A stand-in document until the page's own build is compiled in.
constexpr std::string_view kDocument = R"HTML(<!doctype html>
<html lang="en">
<head><meta charset="UTF-8"><title>VEXU Browser Installer</title></head>
<body style="margin:0;width:100vw;height:100vh;background:#0B146C;color:#fff;font-family:sans-serif">
<div id="root"><p style="margin:48px">Downloading...</p></div>
</body>
</html>
)HTML";

}  // namespace

webview::Response serve_page_request(std::string_view) {
    webview::Response response;
    response.headers = {{"Access-Control-Allow-Origin", std::string(kPageOrigin)}, {"Content-Type", "text/html"}};
    response.body.assign(kDocument.begin(), kDocument.end());
    return response;
}

}  // namespace vexu::assets
