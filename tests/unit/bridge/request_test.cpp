/*
 * Tests the two conversions at the edge of the bridge, with no dispatcher involved.
 * read_command_request turns a web request into an InvokeRequest, or into a finished response when
 * it refuses or answers a preflight; command_response turns an outcome into a response. The
 * request cases start from good_headers() and remove or replace one header, so a refusal can be
 * traced to a single fault.
 */
#include "commands/bridge/request.h"

#include <gtest/gtest.h>

namespace vexu::commands {
namespace {

using webview::Headers;

// A request the page end would send, with every header in order; each case takes some away or spoils one.
Headers good_headers() {
    // The key is passed on unchanged and not judged at this stage, so any printable value will do.
    // Callback 1 and error 2 differ so that swapping them would show.
    return {{"Content-Type", "application/json"},
            {"Host-Invoke-Key", "key"},
            {"Origin", "page://localhost"},
            {"Host-Callback", "1"},
            {"Host-Error", "2"}};
}

Headers without(std::string_view name) {
    Headers headers = good_headers();
    // Names are compared exactly, letter case included. A name spelled differently from the list
    // above removes nothing, and with() would then leave two headers that mean the same.
    std::erase_if(headers, [&](const auto& header) { return header.first == name; });
    return headers;
}

Headers with(std::string_view name, std::string value) {
    Headers headers = without(name);
    // The replaced header moves to the end of the list.
    headers.emplace_back(std::string(name), std::move(value));
    return headers;
}

// The presence is part of the input because the reader is told whether the web view exists and
// does not look it up.
struct RefusalCase {
    const char* name;
    std::string method;
    Headers headers;
    std::string body;
    WebViewPresence presence;
    int status;
    std::string text;
};

class RequestRefusal : public testing::TestWithParam<RefusalCase> {};

// A case with two faults shows which check comes first: GET with the web view gone gives 405, not
// 500. A malformed content type is "unknown", whereas a well-formed one that is not supported is
// named in lower case without its parameters, so "Text/HTML; charset=utf-8" is reported as
// text/html. Callback ids must fit 32 bits, and 4294967296 is one too many.
TEST_P(RequestRefusal, AnswersWithStatusAndText) {
    const auto& c = GetParam();
    webview::Request request{c.method, "ipc://localhost/plugin%3Apath%7Cjoin", c.headers,
                             Bytes(c.body.begin(), c.body.end()), "main"};
    auto read = read_command_request(request, c.presence);
    // Stops the test here, since std::get below would throw if the request had been accepted.
    ASSERT_TRUE(std::holds_alternative<webview::Response>(read));
    const auto& response = std::get<webview::Response>(read);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()), c.text);
    // Refusals carry these headers as well. The page and the ipc address are different origins,
    // and without them a browser would keep the response from the page's script.
    EXPECT_EQ(webview::find_header(response.headers, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(webview::find_header(response.headers, "Access-Control-Expose-Headers"), "Host-Response");
    if (!c.text.empty()) {
        EXPECT_EQ(webview::find_header(response.headers, "Content-Type"), "text/plain");
    }
}

const auto gone = WebViewPresence::gone;
const auto here = WebViewPresence::present;

// In the order the checks run: each case passes every check before the one it fails.
INSTANTIATE_TEST_SUITE_P(
    Checks, RequestRefusal,
    testing::Values(
        RefusalCase{"put", "PUT", good_headers(), "{}", here, 405, "only POST and OPTIONS are allowed"},
        RefusalCase{"get_before_webview", "GET", good_headers(), "", gone, 405, "only POST and OPTIONS are allowed"},
        RefusalCase{"webview_gone", "POST", good_headers(), "{}", gone, 500, "failed to acquire webview reference"},
        RefusalCase{"bad_media_type", "POST", with("Content-Type", "json"), "{}", here, 500, "unknown content type"},
        RefusalCase{"media_type_bad_parameter", "POST", with("Content-Type", "application/json; charset"), "{}", here,
                    500, "unknown content type"},
        RefusalCase{"no_key", "POST", without("Host-Invoke-Key"), "{}", here, 500, "missing Host-Invoke-Key header"},
        RefusalCase{"key_not_ascii", "POST", with("Host-Invoke-Key", "k\xC3\xA9y"), "{}", here, 500,
                    "Host invoke key header value must be a string"},
        RefusalCase{"no_origin", "POST", without("Origin"), "{}", here, 500, "missing Origin header"},
        RefusalCase{"origin_control_char", "POST", with("Origin", "page://local\x01host"), "{}", here, 500,
                    "Origin header value must be a string"},
        RefusalCase{"origin_null", "POST", with("Origin", "null"), "{}", here, 500, "Origin header is not a valid URL"},
        RefusalCase{"origin_bad_port", "POST", with("Origin", "http://a:99999"), "{}", here, 500,
                    "Origin header is not a valid URL"},
        RefusalCase{"no_callback", "POST", without("Host-Callback"), "{}", here, 500, "missing Host-Callback header"},
        RefusalCase{"callback_not_ascii", "POST", with("Host-Callback", "1\x7f"), "{}", here, 500,
                    "Host callback header value must be a string"},
        RefusalCase{"callback_too_big", "POST", with("Host-Callback", "4294967296"), "{}", here, 500,
                    "Host callback header value must be a numeric string"},
        RefusalCase{"callback_two_plus", "POST", with("Host-Callback", "++1"), "{}", here, 500,
                    "Host callback header value must be a numeric string"},
        RefusalCase{"callback_negative", "POST", with("Host-Callback", "-1"), "{}", here, 500,
                    "Host callback header value must be a numeric string"},
        RefusalCase{"no_error", "POST", without("Host-Error"), "{}", here, 500, "missing Host-Error header"},
        RefusalCase{"error_not_ascii", "POST", with("Host-Error", "\xFF"), "{}", here, 500,
                    "Host error header value must be a string"},
        RefusalCase{"error_empty", "POST", with("Host-Error", ""), "{}", here, 500,
                    "Host error header value must be a numeric string"},
        RefusalCase{"bad_json", "POST", good_headers(), "{", here, 500,
                    "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing "
                    "object key - unexpected end of input; expected string literal"},
        RefusalCase{"other_media_type", "POST", with("Content-Type", "Text/HTML; charset=utf-8"), "x", here, 500,
                    "content type text/html is not implemented"}),
    [](const auto& info) { return std::string(info.param.name); });

// A browser sends OPTIONS before a cross-origin POST with custom headers, and sends the POST only
// if that succeeds. So the answer is 200 even with no headers, no label and the web view gone.
TEST(RequestPreflight, IsAnsweredWithoutAnyCheck) {
    webview::Request request{"OPTIONS", "ipc://localhost/x", {}, {}, ""};
    auto read = read_command_request(request, WebViewPresence::gone);
    ASSERT_TRUE(std::holds_alternative<webview::Response>(read));
    const auto& response = std::get<webview::Response>(read);
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(webview::find_header(response.headers, "Access-Control-Allow-Headers"), "*");
}

// The path is what follows the host, still percent-encoded, and the command is the name expected
// after decoding.
struct AcceptCase {
    const char* name;
    std::string path;
    Headers headers;
    std::string body;
    std::string command;
    Body expected_body;
    std::uint32_t callback;
};

class RequestAccepted : public testing::TestWithParam<AcceptCase> {};

TEST_P(RequestAccepted, GivesTheInvokeRequest) {
    const auto& c = GetParam();
    webview::Request request{"POST", "ipc://localhost/" + c.path, c.headers, Bytes(c.body.begin(), c.body.end()),
                             "main"};
    auto read = read_command_request(request, WebViewPresence::present);
    ASSERT_TRUE(std::holds_alternative<InvokeRequest>(read));
    const auto& invoke = std::get<InvokeRequest>(read);
    EXPECT_EQ(invoke.command, c.command);
    // Compares the kind of body along with its content: the bytes of "{}" are not equal to an
    // empty JSON object.
    EXPECT_EQ(invoke.body, c.expected_body);
    EXPECT_EQ(invoke.callback, c.callback);
    // Fixed because no accepted case changes the Host-Error header.
    EXPECT_EQ(invoke.error, 2u);
    EXPECT_EQ(invoke.invoke_key, "key");
    EXPECT_EQ(invoke.origin, "page://localhost");
}

// A content type that is absent or not ASCII makes the body raw bytes instead of a refusal. In
// names, %FF decodes to an invalid byte and becomes the replacement character EF BF BD, while
// broken escapes such as %zz and %4 stay as written. The expected text for that name is split into
// two literals because the letter b is a hex digit and would otherwise join the escape before it.
// The largest callback id, 4294967295, is accepted with one leading plus.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestAccepted,
    testing::Values(
        AcceptCase{"json", "plugin%3Apath%7Cjoin", good_headers(), R"({"a":1})", "plugin:path|join",
                   Body(Json{{"a", 1}}), 1},
        AcceptCase{"empty_json_is_object", "plugin%3Apath%7Cjoin", good_headers(), "", "plugin:path|join",
                   Body(Json::object()), 1},
        AcceptCase{"no_content_type_is_bytes", "x", without("Content-Type"), "{}", "x", Body(Bytes{'{', '}'}), 1},
        AcceptCase{"non_ascii_content_type_is_bytes", "x", with("Content-Type", "application/json\xC3\xA9"), "ab", "x",
                   Body(Bytes{'a', 'b'}), 1},
        AcceptCase{"media_type_with_parameters", "x", with("Content-Type", "Application/JSON ; charset=\"utf-8\""),
                   "[1]", "x", Body(Json::array({1})), 1},
        AcceptCase{"plus_callback", "x", with("Host-Callback", "+4294967295"), "{}", "x", Body(Json::object()),
                   4294967295u},
        // A cut-off sequence (E2 82) is one replacement, as browsers decode it.
        AcceptCase{"invalid_utf8_name", "a%FFb%E2%82", good_headers(), "{}",
                   "a\xEF\xBF\xBD"
                   "b\xEF\xBF\xBD",
                   Body(Json::object()), 1},
        AcceptCase{"bad_escape_kept", "100%zz%4", good_headers(), "{}", "100%zz%4", Body(Json::object()), 1},
        AcceptCase{"query_not_in_name", "a%7Cb?x=1", good_headers(), "{}", "a|b", Body(Json::object()), 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The outcome is stored as a variant, so one table covers JSON, bytes and failures.
struct AnswerCase {
    const char* name;
    Outcome outcome;
    std::string host_response;
    std::string content_type;
    std::string body;
};

class CommandAnswer : public testing::TestWithParam<AnswerCase> {};

TEST_P(CommandAnswer, CarriesTheOutcome) {
    const auto& c = GetParam();
    auto response = command_response(c.outcome);
    // A failed command is a 200 too. The page tells success from failure by Host-Response, which
    // its script can read across origins because the header is exposed.
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(webview::find_header(response.headers, "Host-Response"), c.host_response);
    EXPECT_EQ(webview::find_header(response.headers, "Content-Type"), c.content_type);
    EXPECT_EQ(webview::find_header(response.headers, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(webview::find_header(response.headers, "Access-Control-Expose-Headers"), "Host-Response");
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()), c.body);
}

// The index selects the variant's alternative outright: 0 for JSON, 1 for bytes. The expected
// bytes are given with length 2, as a plain C string would end at the zero byte. By default the
// library throws when it writes invalid UTF-8, so the last case shows that command_response
// replaces the bad byte instead.
INSTANTIATE_TEST_SUITE_P(Outcomes, CommandAnswer,
                         testing::Values(AnswerCase{"json", Outcome(std::in_place_index<0>, Json{{"k", "v"}}), "ok",
                                                    "application/json", R"({"k":"v"})"},
                                         AnswerCase{"bytes", Outcome(std::in_place_index<1>, Bytes{0, 255}), "ok",
                                                    "application/octet-stream", std::string("\0\xFF", 2)},
                                         AnswerCase{"failure", Outcome(Failure{Json("it broke")}), "error",
                                                    "application/json", R"("it broke")"},
                                         AnswerCase{"invalid_utf8_is_replaced",
                                                    Outcome(std::in_place_index<0>, Json("a\xFF")), "ok",
                                                    "application/json", "\"a\xEF\xBF\xBD\""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::commands
