/*
 * Feeds a Bridge with fallback messages and with requests, and checks the scripts it runs in a
 * recording web view or the responses it gives. message() builds a message whose callback ids are
 * 11 for success and 12 for failure, and post() delivers it and returns the recorded scripts,
 * where those ids appear as window['_11'] and window['_12']. EchoGroup supplies JSON, bytes or a
 * failure depending on the command. Large payloads go through ChannelDataQueue::instance(), which
 * outlives a single test.
 */
#include "commands/bridge/bridge.h"

#include <gtest/gtest.h>

#include "commands/bridge/channel.h"
#include "commands/bridge/channel_fetch_group.h"
#include "tests/support/recording_webview.h"

namespace vexu::commands {
namespace {

using vexu::testing::RecordingWebView;

constexpr std::string_view kKey = "0123456789abcdefghij";

// Answers "echo" with its arguments, "bytes" with raw bytes of the length asked for, and fails "fail".
class EchoGroup final : public CommandGroup {
public:
    // The group poses as "path" and answers to join, basename and dirname because the access table
    // grants these; a name missing from the table would be refused before it got here.
    std::string_view name() const override { return "path"; }
    bool handle(Invocation invocation, Answer answer) override {
        // Throws if the body holds raw bytes, so a test that reaches this group must send JSON.
        const Json& body = std::get<Json>(invocation.body);
        if (invocation.command == "join") {
            answer.ok(body);
        } else if (invocation.command == "basename") {
            // Parentheses give that many bytes of value 1, so size 2 yields 1,1; braces would mean
            // a list of two elements.
            answer.ok_bytes(Bytes(body.at("size").get<std::size_t>(), 1));
        } else if (invocation.command == "dirname") {
            answer.fail("no dirname");
        } else {
            return false;
        }
        return true;
    }
};

class BridgeTest : public ::testing::Test {
protected:
    // The last callback finds a web view for "main" and gives null for other labels, which is how
    // a closed web view is imitated.
    BridgeTest()
        : bridge_(BridgeOptions{
              DispatcherOptions{std::string(kKey),
                                &acl::resolved_access_table(),
                                {"page://localhost", "ipc://localhost"},
                                [this](std::string_view name) -> CommandGroup* {
                                    if (name == channel_.name()) return &channel_;
                                    return name == group_.name() ? &group_ : nullptr;
                                },
                                [this](std::string_view line) { report_.emplace_back(line); }},
              [this](std::string_view label) { return label == "main" ? view_ : nullptr; },
          }) {}

    std::vector<std::string> post(Json message, std::string document = "page://localhost/index.html") {
        bridge_.handle_message(webview::Message{message.dump(), std::move(document), "main"});
        // The list is not emptied between calls: after four posts it holds four scripts. A test
        // that expects one script has to post once.
        return view_->scripts();
    }

    // The message has no origin field; the address of the document given to post() decides whether
    // the caller is local. The options are an object so that a test can add headers to them.
    static Json message(std::string cmd, Json payload, std::string key = std::string(kKey)) {
        return {{"cmd", std::move(cmd)},
                {"callback", 11},
                {"error", 12},
                {"payload", std::move(payload)},
                {"options", {{"customProtocolIpcBlocked", true}}},
                {"__HOST_INVOKE_KEY__", std::move(key)}};
    }

    ChannelFetchGroup channel_;
    EchoGroup group_;
    std::vector<std::string> report_;
    std::shared_ptr<RecordingWebView> view_ = std::make_shared<RecordingWebView>();
    Bridge bridge_;
};

TEST_F(BridgeTest, FallbackAnswersCallTheCallbackWithTheOutcomeItself) {
    // The library reads the nested braces as an object, because the inner list is a pair that
    // begins with a string: {"a":"b"}.
    post(message("plugin:path|join", {{"a", "b"}}));
    post(message("plugin:path|basename", {{"size", 2}}));
    post(message("plugin:path|dirname", Json::object()));
    post(message("plugin:shell|spawn", Json::object()));
    // A refusal by the access check arrives through the error id 12 just like a failure from the
    // group, and bytes arrive as an ArrayBuffer.
    EXPECT_EQ(view_->scripts(), (std::vector<std::string>{
                                    R"(window['_11']({"a":"b"}))",
                                    "window['_11'](new Uint8Array([1,1]).buffer)",
                                    R"(window['_12']("no dirname"))",
                                    R"(window['_12']("Command plugin:shell|spawn not allowed by ACL"))",
                                }));
}

TEST_F(BridgeTest, LargeFallbackAnswerIsFetchedAndPassedUnchanged) {
    // Two bytes are written into the script in the test above, but 1024 are not: the script
    // fetches them through the channel command and hands the result to callback 11.
    auto scripts = post(message("plugin:path|basename", {{"size", 1024}}));
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(scripts[0].find("invoke('plugin:__HOST_CHANNEL__|fetch'"), std::string::npos);
    EXPECT_NE(scripts[0].find("(message) => window['_11'](message)"), std::string::npos);
}

TEST_F(BridgeTest, FetchedPayloadComesBackInTheScriptAndIsNotQueuedAgain) {
    // 5000 bytes would be too many for an ordinary answer to go inline. If the answer to a fetch
    // followed that rule too, it would be queued again and the page would fetch without end.
    std::uint32_t id = ChannelDataQueue::instance().push(Bytes(5000, 3), DataOwner{"main", ""});
    Json fetch = message("plugin:__HOST_CHANNEL__|fetch", nullptr);
    fetch["options"]["headers"] = {{"Host-Channel-Id", std::to_string(id)}};
    auto scripts = post(fetch);
    ASSERT_EQ(scripts.size(), 1u);
    // Searching backwards from position 0 tests for a prefix. On failure just the first 80
    // characters are printed, not the text of all 5000 bytes.
    EXPECT_EQ(scripts[0].rfind("window['_11'](new Uint8Array([3,3,", 0), 0u) << scripts[0].substr(0, 80);
    EXPECT_EQ(scripts[0].find("Host-Channel-Id"), std::string::npos);
    // Nothing is left under the id, since the fetch took the entry out.
    EXPECT_FALSE(ChannelDataQueue::instance().take(id));
}

TEST_F(BridgeTest, FallbackWithWrongKeyIsDroppedAndReported) {
    // Not even the error callback is called; the report line is the one trace of the message.
    EXPECT_TRUE(post(message("plugin:path|join", Json::object(), "wrong")).empty());
    EXPECT_EQ(report_.size(), 1u);
}

TEST_F(BridgeTest, FallbackFromAnAddressThatDoesNotParseFails) {
    // The key is right here, so the failure can be told to the page through its error id.
    EXPECT_EQ(post(message("plugin:path|join", Json::object()), "no address"),
              (std::vector<std::string>{R"(window['_12']("invalid IPC request URL"))"}));
}

TEST_F(BridgeTest, FallbackFromARemoteDocumentIsRefused) {
    EXPECT_EQ(post(message("plugin:path|join", Json::object()), "https://example.com/frame.html"),
              (std::vector<std::string>{R"(window['_12']("Command plugin:path|join not allowed by ACL"))"}));
}

TEST_F(BridgeTest, TextsThatAreNoFallbackMessageAreIgnored) {
    for (std::string text : {"", "[]", "{", R"({"cmd":"plugin:path|join"})",
                             R"({"cmd":"plugin:path|join","callback":-1,"error":2,"__HOST_INVOKE_KEY__":"k"})"})
        bridge_.handle_message(webview::Message{text, "page://localhost/", "main"});
    EXPECT_TRUE(view_->scripts().empty());
    // The last text has a key other than kKey, yet nothing is reported: its negative callback id
    // gets it dropped before the key is looked at.
    EXPECT_TRUE(report_.empty());
}

TEST_F(BridgeTest, RequestAnswersThroughTheResponder) {
    // The escapes %3A and %7C stand for the colon and the bar, so the path names plugin:path|join.
    webview::Request request{"POST",
                             "ipc://localhost/plugin%3Apath%7Cjoin",
                             {{"Content-Type", "application/json"},
                              {"Host-Invoke-Key", std::string(kKey)},
                              {"Origin", "page://localhost"},
                              {"Host-Callback", "1"},
                              {"Host-Error", "2"}},
                             Bytes{'[', '1', ']'},
                             "main"};
    std::optional<webview::Response> answer;
    bridge_.handle_request(request, webview::Responder([&](webview::Response r) { answer = std::move(r); }));
    ASSERT_TRUE(answer);
    EXPECT_EQ(std::string(answer->body.begin(), answer->body.end()), "[1]");
    EXPECT_EQ(webview::find_header(answer->headers, "Host-Response"), "ok");

    // Cleared so that the check after the second call cannot pass on the first answer.
    answer.reset();
    request.webview_label = "closed";
    bridge_.handle_request(request, webview::Responder([&](webview::Response r) { answer = std::move(r); }));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 500);
    EXPECT_EQ(std::string(answer->body.begin(), answer->body.end()), "failed to acquire webview reference");
}

}  // namespace
}  // namespace vexu::commands
