/*
 * Turns a raw web view request into an InvokeRequest or a finished response, and a command's
 * outcome back into a response. read_command_request settles preflights, other methods and a gone
 * web view first; read_checked then gathers the fields one by one, and the first check that fails
 * becomes the text of a 500. The invoke key is only carried along here, not compared.
 */
#include "commands/bridge/request.h"

#include "commands/bridge/json_reader.h"
#include "commands/bridge/numbers.h"
#include "commands/bridge/text.h"
#include "base/text.h"
#include "base/unicode.h"
#include "commands/bridge/url.h"

namespace vexu::commands {
namespace {

using webview::Response;

// Every answer of the bridge lets any origin read it; which origins may act is the access check's business.
Response with_cors(int status) {
    Response response;
    response.status = status;
    response.headers = {{"Access-Control-Allow-Origin", "*"}, {"Access-Control-Expose-Headers", "Host-Response"}};
    return response;
}

Response text_response(int status, std::string_view text) {
    Response response = with_cors(status);
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body.assign(text.begin(), text.end());
    return response;
}

// Refusal texts for one header, in the order the checks run. text_header leaves not_numeric
// unread, so headers taken as plain text pass "" for it.
struct HeaderTexts {
    const char* missing;
    const char* not_a_string;
    const char* not_numeric;
};

Result<std::string_view> text_header(const webview::Headers& headers, std::string_view name, const HeaderTexts& texts) {
    auto value = webview::find_header(headers, name);
    if (!value) return make_error(texts.missing);
    if (!is_printable_ascii(*value)) return make_error(texts.not_a_string);
    return *value;
}

// Adds the number check after text_header's two: "+7" gives 7, while "-1" and "" get not_numeric.
Result<std::uint32_t> callback_header(const webview::Headers& headers, std::string_view name,
                                      const HeaderTexts& texts) {
    auto id = parse_u32(VEXU_TRY(text_header(headers, name, texts)));
    if (!id) return make_error(texts.not_numeric);
    return *id;
}

// Raw bytes become the command's arguments as they are, moved and never copied.
Result<Body> read_body(webview::Request& request, std::string_view media_type) {
    if (media_type == "application/octet-stream") return Body(std::move(request.body));
    if (media_type != "application/json")
        return make_error("content type " + std::string(media_type) + " is not implemented");
    // The JSON reader refuses empty text, so a request without a body has to become {} before it
    // gets there.
    if (request.body.empty()) return Body(Json::object());
    return Body(
        VEXU_TRY(read_json(std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()))));
}

Result<InvokeRequest> read_checked(webview::Request& request) {
    InvokeRequest invoke;

    std::string path;
    // An address that does not parse leaves the command name empty instead of ending the request
    // here.
    if (auto url = parse_url(request.url)) path = url->path;
    std::string_view name = path;
    if (!name.empty()) name.remove_prefix(1);
    // Decoding follows the URL split, so an encoded "?" stays in the name: "/plugin%3Apath%7Cjoin"
    // gives "plugin:path|join". Decoded bytes may be invalid UTF-8, hence the lossy step.
    invoke.command = utf8_lossy(percent_decode(name));

    // A missing or unprintable Content-Type means raw bytes; a printable one that is malformed is
    // refused.
    std::string media_type = "application/octet-stream";
    if (auto type = webview::find_header(request.headers, "Content-Type"); type && is_printable_ascii(*type)) {
        auto essence = media_type_essence(*type);
        if (!essence) return make_error("unknown content type");
        media_type = *essence;
    }

    invoke.invoke_key =
        VEXU_TRY(text_header(request.headers, "Host-Invoke-Key",
                             {"missing Host-Invoke-Key header", "Host invoke key header value must be a string", ""}));

    invoke.origin = VEXU_TRY(
        text_header(request.headers, "Origin", {"missing Origin header", "Origin header value must be a string", ""}));
    // Parsing only tests the form; the origin is kept exactly as the header wrote it.
    if (!parse_url(invoke.origin)) return make_error("Origin header is not a valid URL");

    invoke.callback =
        VEXU_TRY(callback_header(request.headers, "Host-Callback",
                                 {"missing Host-Callback header", "Host callback header value must be a string",
                                  "Host callback header value must be a numeric string"}));

    invoke.error = VEXU_TRY(callback_header(request.headers, "Host-Error",
                                            {"missing Host-Error header", "Host error header value must be a string",
                                             "Host error header value must be a numeric string"}));

    // Comes after the header checks, so a bad header is reported ahead of bad JSON. Raw bytes are
    // moved out, leaving request.body unusable afterwards.
    invoke.body = VEXU_TRY(read_body(request, media_type));
    // Has to stay last: every lookup above still searches request.headers.
    invoke.headers = std::move(request.headers);
    return invoke;
}

}  // namespace

std::variant<Response, InvokeRequest> read_command_request(webview::Request request, WebViewPresence presence) {
    if (request.method == "OPTIONS") {
        Response preflight = with_cors(200);
        preflight.headers.emplace_back("Access-Control-Allow-Headers", "*");
        return preflight;
    }
    if (request.method != "POST") return text_response(405, "only POST and OPTIONS are allowed");
    if (presence == WebViewPresence::gone) return text_response(500, "failed to acquire webview reference");
    auto invoke = read_checked(request);
    if (!invoke) return text_response(500, invoke.error().message);
    return std::move(invoke).value();
}

// A failed command also answers with status 200; the page tells success from failure by the
// Host-Response header, "ok" or "error".
Response command_response(const Outcome& outcome) {
    Response response = with_cors(200);
    auto answer = [&](const char* result, const char* type, std::string_view body) {
        response.headers.emplace_back("Host-Response", result);
        response.headers.emplace_back("Content-Type", type);
        response.body.assign(body.begin(), body.end());
    };
    if (const auto* json = std::get_if<0>(&outcome)) {
        answer("ok", "application/json", json_text(*json));
    } else if (const auto* bytes = std::get_if<1>(&outcome)) {
        response.headers.emplace_back("Host-Response", "ok");
        response.headers.emplace_back("Content-Type", "application/octet-stream");
        // The outcome is const, so the bytes are copied, not moved.
        response.body = *bytes;
    } else {
        answer("error", "application/json", json_text(std::get<2>(outcome).value));
    }
    return response;
}

}  // namespace vexu::commands
