// JSON that no page of ours sends, through both ways into the bridge: a request's body and a message posted to
// the message port. Each must be answered with a text or dropped, never end the program.
#include <gtest/gtest.h>

#include "commands/bridge/arguments.h"
#include "commands/bridge/bridge.h"
#include "tests/support/recording_webview.h"

namespace vexu::commands {
namespace {

using vexu::testing::RecordingWebView;

constexpr std::string_view kKey = "0123456789abcdefghij";

// Deep enough (400 KB of text) that a recursive copy or write of the value overflows an 8 MiB stack.
constexpr std::size_t kDeep = 200000;

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// "join" reads its argument `value` as any JSON value and answers with its type's name, as a command that takes
// a value of more than one form would.
class ReadingGroup final : public CommandGroup {
public:
    std::string_view name() const override { return "path"; }
    bool handle(Invocation invocation, Answer answer) override {
        if (invocation.command != "join") return false;
        auto value = Arguments(invocation).required_json("value");
        if (!value) {
            answer.fail(value.error());
        } else {
            answer.ok((*value)->type_name());
        }
        return true;
    }
};

class HostileJson : public ::testing::Test {
protected:
    HostileJson()
        : bridge_(BridgeOptions{
              DispatcherOptions{
                  std::string(kKey),
                  &acl::resolved_access_table(),
                  {"page://localhost", "ipc://localhost"},
                  [this](std::string_view name) -> CommandGroup* { return name == group_.name() ? &group_ : nullptr; },
                  [this](std::string_view line) { report_.emplace_back(line); }},
              [this](std::string_view label) { return label == "main" ? view_ : nullptr; },
          }) {}

    std::optional<webview::Response> request(const std::string& body, std::string key = std::string(kKey)) {
        webview::Request request{"POST",
                                 "ipc://localhost/plugin%3Apath%7Cjoin",
                                 {{"Content-Type", "application/json"},
                                  {"Host-Invoke-Key", std::move(key)},
                                  {"Origin", "page://localhost"},
                                  {"Host-Callback", "1"},
                                  {"Host-Error", "2"}},
                                 Bytes(body.begin(), body.end()),
                                 "main"};
        std::optional<webview::Response> answer;
        bridge_.handle_request(request, webview::Responder([&](webview::Response r) { answer = std::move(r); }));
        return answer;
    }

    // A fallback message whose payload is `payload`, written as JSON text.
    std::vector<std::string> post(const std::string& payload, std::string key = std::string(kKey),
                                  std::string document = "page://localhost/index.html") {
        std::string text = R"({"cmd":"plugin:path|join","callback":11,"error":12,"payload":)" + payload +
                           R"(,"options":{},"__HOST_INVOKE_KEY__":")" + key + "\"}";
        bridge_.handle_message(webview::Message{text, std::move(document), "main"});
        return view_->take_scripts();
    }

    ReadingGroup group_;
    std::vector<std::string> report_;
    std::shared_ptr<RecordingWebView> view_ = std::make_shared<RecordingWebView>();
    Bridge bridge_;
};

struct BodyCase {
    const char* name;
    std::string body;
    int status;
    std::string text;  // the answer's body
};

void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

class HostileBody : public HostileJson, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(HostileBody, IsAnsweredWithTheReadersText) {
    const auto& c = GetParam();
    auto answer = request(c.body);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(std::string(answer->body.begin(), answer->body.end()), c.text);
}

std::string too_deep_at(std::size_t column) {
    return "parse error at line 1, column " + std::to_string(column) +
           ": syntax error while parsing value - nesting deeper than 512 levels";
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, HostileBody,
    ::testing::Values(
        BodyCase{"number_too_large", "1e999", 500, "[json.exception.out_of_range.406] number overflow parsing '1e999'"},
        BodyCase{"negative_number_too_large", R"({"value":-1e999})", 500,
                 "[json.exception.out_of_range.406] number overflow parsing '-1e999'"},
        BodyCase{"arrays_too_deep", nested_arrays(kDeep), 500, too_deep_at(513)},
        BodyCase{"argument_too_deep", R"({"value":)" + nested_arrays(kDeep) + "}", 500, too_deep_at(521)},
        BodyCase{"argument_as_deep_as_allowed", R"({"value":)" + nested_arrays(511) + "}", 200, R"("array")"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostileJson, ATooDeepBodyIsRefusedWhateverTheKey) {
    // The body is read before the key is checked, as every other fault of a request is.
    auto answer = request(nested_arrays(kDeep), "wrong");
    ASSERT_TRUE(answer);
    EXPECT_EQ(std::string(answer->body.begin(), answer->body.end()), too_deep_at(513));
}

TEST_F(HostileJson, ATooDeepMessageWithTheWrongKeyIsDroppedAndReported) {
    EXPECT_TRUE(post(nested_arrays(kDeep), "wrong", "https://example.com/frame.html").empty());
    EXPECT_EQ(report_.size(), 1u);
}

TEST_F(HostileJson, ATooDeepMessageWithTheKeyFailsWithTheReadersText) {
    // The message itself is one level: its payload reaches the limit one level sooner than a request's body.
    EXPECT_EQ(post(nested_arrays(kDeep)), (std::vector<std::string>{"window['_12'](\"" + too_deep_at(573) + "\")"}));
    EXPECT_EQ(post(R"({"value":)" + nested_arrays(510) + "}"), (std::vector<std::string>{R"(window['_11']("array"))"}));
}

TEST_F(HostileJson, AMessageWithANumberTooLargeIsDropped) {
    // The callbacks cannot be trusted from a text the reader refuses, so nothing is answered.
    EXPECT_TRUE(post(R"({"value":1e999})").empty());
    EXPECT_TRUE(report_.empty());
}

}  // namespace
}  // namespace vexu::commands
