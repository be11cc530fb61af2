/*
 * Sends commands to the upload group as the bridge would and checks what the page gets to see. A
 * command goes in through send(), its download waits as a task in the worker queue until
 * run_all(), and the file comes from a local HTTPS server. Channel scripts and the final answer
 * land in one event list of the web view, so a single comparison covers content and order.
 * Arguments are checked before a task is queued, so refusals show up without running the workers.
 */
#include "commands/upload/upload_group.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <regex>

#include "tests/support/net/https_server.h"
#include "tests/support/queued_workers.h"
#include "tests/unit/upload/net_fixture.h"

namespace vexu::commands {
namespace {

using namespace upload::testing;

// Records the scripts the channel runs and, in the same list, the command's answer, so that their order shows.
class RecordingWebView final : public webview::WebView {
public:
    // The group gets the web view through the Invocation; only run_script leaves a trace here, the
    // other overrides do nothing or report success.
    const std::string& label() const override { return label_; }
    void run_script(std::string script) override { record("script " + script); }
    void navigate(const std::string&) override {}
    void evaluate(std::string, std::function<void(Result<std::string>)>) override {}
    void snapshot(std::filesystem::path, std::function<void(Result<void>)>) override {}
    Result<void> set_autofill(bool, bool) override { return {}; }

    // Both run_script and the answer callback come through here, and the lock keeps the list whole
    // if they are called from different threads.
    void record(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Returns a copy made under the lock, so a test can walk through it while later events are
    // still free to arrive.
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::string label_ = "main";
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

using vexu::testing::QueuedWorkers;

// Turns an outcome into one comparable line. JSON is dumped, so a null result reads "ok null" and
// a text failure keeps its quotes, as in fail "invalid channel ID". The success value is picked by
// index 0, the other two by type.
std::string describe(const Outcome& outcome) {
    if (const auto* json = std::get_if<0>(&outcome)) return "ok " + json->dump();
    if (std::holds_alternative<Bytes>(outcome)) return "bytes";
    return "fail " + std::get<Failure>(outcome).value.dump();
}

class UploadGroupTest : public ::testing::Test {
protected:
    // initialise() queues one task of its own. Running it here leaves the queue empty, so a test
    // that expects one task after send() counts only the download.
    UploadGroupTest() : server_(test_ca().issue()), group_(options()) {
        EXPECT_TRUE(group_.initialise(workers_).ok());
        // The group parses its roots on the pool from the start; what the tests count is the tasks after that.
        EXPECT_EQ(workers_.tasks.size(), 1u);
        workers_.run_all();
    }

    // Static because the constructor calls it while group_ is still being built. The test CA's
    // root makes the client accept the certificate that the same CA issued to server_.
    static UploadGroupOptions options() {
        UploadGroupOptions options;
        options.tls_roots_pem = test_ca().root_pem();
        return options;
    }

    // Returns what handle() returns: true when the group took the command, even if it then refuses
    // the arguments, and false when the command is not one of its own. The answer callback holds
    // its own shared pointer to the web view, so the view outlives a task that is still queued.
    bool send(const std::string& command, Json body) {
        Invocation invocation;
        invocation.full_name = "plugin:upload|" + command;
        invocation.command = command;
        invocation.body = std::move(body);
        invocation.webview = webview_;
        Answer answer([view = webview_](Outcome outcome) { view->record("answer " + describe(outcome)); });
        return group_.handle(std::move(invocation), std::move(answer));
    }

    // A complete, valid argument set that tests alter one key at a time. The 7 in the channel text
    // is the number that comes back in the scripts as window['_7'].
    Json arguments(const std::string& url) const {
        return Json{{"url", url},
                    {"filePath", file_.string()},
                    {"headers", Json::object()},
                    {"onProgress", "__CHANNEL__:7"},
                    {"id", 123}};
    }

    // Declaration order matters: the proxy variables are cleared before the server and the group
    // are built, file_ needs home_ first, and group_ comes last so that it is destroyed before the
    // workers it was initialised with.
    ProxyEnvironment environment_;
    vexu::testing::TestHome home_;
    std::filesystem::path file_ = home_.tmp() / "vexu-browser.exe";
    net::HttpsServer server_;
    QueuedWorkers workers_;
    std::shared_ptr<RecordingWebView> webview_ = std::make_shared<RecordingWebView>();
    UploadGroup group_;
};

TEST_F(UploadGroupTest, DownloadsOnTheWorkersAndEndsTheChannelBeforeAnswering) {
    std::string body = pattern_body(20'000);
    server_.get("/file", net::serve_body(body));
    server_.start();

    // Accepting the command only queues the work: until run_all() there is one task and no event,
    // so nothing was downloaded on the calling thread.
    ASSERT_TRUE(send("download", arguments(server_.url("/file"))));
    EXPECT_EQ(workers_.tasks.size(), 1u);
    EXPECT_TRUE(webview_->events().empty());
    workers_.run_all();

    auto events = webview_->events();
    // At least one progress message, then the end of the channel, then the answer.
    ASSERT_GE(events.size(), 3u);
    const std::regex message(R"(script window\['_7'\]\(\{ message: (\{.*\}), index: (\d+) \}\))");
    std::uint64_t written = 0;
    // Leaves out the last two events, the end and the answer. How many progress messages come
    // before them depends on how the body arrives, so the test checks each one's index and running
    // sum, not their number.
    for (std::size_t i = 0; i + 2 < events.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(events[i], match, message)) << events[i];
        EXPECT_EQ(match[2].str(), std::to_string(i));
        auto piece = Json::parse(match[1].str())["progress"].get<std::uint64_t>();
        // For example, pieces of 12,000 and 8,000 bytes must report progressTotal 12000 and then
        // 20000. The speed depends on the clock, so it is taken from the message itself and only
        // its place is checked.
        written += piece;
        // Compact, and the members in the page's order.
        EXPECT_EQ(match[1].str(),
                  "{\"progress\":" + std::to_string(piece) + ",\"progressTotal\":" + std::to_string(written) +
                      ",\"total\":20000,\"transferSpeed\":" + Json::parse(match[1].str())["transferSpeed"].dump() +
                      "}");
    }
    EXPECT_EQ(written, body.size());
    // The end continues the numbering: after progress messages 0 to 2 there are five events, and
    // the end carries index 3.
    EXPECT_EQ(events[events.size() - 2],
              "script window['_7']({ end: true, index: " + std::to_string(events.size() - 2) + " })");
    EXPECT_EQ(events.back(), "answer ok null");
    EXPECT_EQ(read_file(file_), body);
}

// The page's path is UTF-8 text. A folder name that the system's narrow code page cannot spell (Windows reads narrow
// paths in it) must still be where the file goes.
TEST_F(UploadGroupTest, WritesToThePathThePageNamesWhateverItsLetters) {
    const std::u8string folder_name = u8"例 José";
    const std::filesystem::path folder = home_.tmp() / folder_name;
    std::filesystem::create_directories(folder);
    const std::u8string file_text = (folder / "vexu-browser.exe").u8string();
    server_.get("/file", net::serve_body("MZ setup"));
    server_.start();

    Json body = arguments(server_.url("/file"));
    // Copies the UTF-8 bytes unchanged into the JSON text. Going through string() would convert
    // the path to the narrow code page on Windows.
    body["filePath"] = std::string(file_text.begin(), file_text.end());
    ASSERT_TRUE(send("download", body));
    workers_.run_all();

    EXPECT_EQ(webview_->events().back(), "answer ok null");
    EXPECT_EQ(read_file(folder / "vexu-browser.exe"), "MZ setup");
}

// With no progress sent, the end takes index 0. The channel is closed before the failure is
// answered, just as on success.
TEST_F(UploadGroupTest, AFailedDownloadStillEndsTheChannel) {
    server_.get("/file", net::serve_status(404, "Not Found"));
    server_.start();
    ASSERT_TRUE(send("download", arguments(server_.url("/file"))));
    workers_.run_all();
    EXPECT_EQ(webview_->events(),
              (std::vector<std::string>{"script window['_7']({ end: true, index: 0 })",
                                        "answer fail \"request failed with status code 404: Not Found\""}));
}

// The server has only a POST handler for this path, so the success answer already shows that a
// "body" argument changes the method. The recorded request then confirms payload and header.
TEST_F(UploadGroupTest, PostsTheBodyWhenOneIsGiven) {
    server_.post("/file", net::serve_body("done"));
    server_.start();
    Json body = arguments(server_.url("/file"));
    body["body"] = "payload";
    body["headers"] = {{"X-Custom", "one"}};
    ASSERT_TRUE(send("download", body));
    workers_.run_all();
    ASSERT_EQ(webview_->events().back(), "answer ok null");
    auto received = server_.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].body, "payload");
    EXPECT_EQ(received[0].header("X-Custom"), "one");
}

struct ArgumentCase {
    const char* name;
    const char* key;
    Json value;  // null removes the key
    std::string text;
};

// Takes the fixture from UploadGroupTest and adds only the parameter, so plain and parameterised
// tests share one setup.
class UploadGroupArgumentTest : public UploadGroupTest, public ::testing::WithParamInterface<ArgumentCase> {};

// The answer must be there as soon as send() returns, with no run_all(), and the URL is never
// contacted because no task exists. send() still gives true, since the group has dealt with the
// command.
TEST_P(UploadGroupArgumentTest, RefusesBeforeStartingATask) {
    Json body = arguments("https://127.0.0.1:1/file");
    if (GetParam().value.is_null())
        body.erase(GetParam().key);
    else
        body[GetParam().key] = GetParam().value;
    ASSERT_TRUE(send("download", body));
    EXPECT_TRUE(workers_.tasks.empty());
    EXPECT_EQ(webview_->events(), std::vector<std::string>{"answer fail " + Json(GetParam().text).dump()});
}

// Each text names the offending argument in backquotes. A missing key and a value of the wrong
// type are worded differently, and a channel has separate texts for a bad prefix and a bad number.
INSTANTIATE_TEST_SUITE_P(
    Arguments, UploadGroupArgumentTest,
    ::testing::Values(
        ArgumentCase{"MissingUrl", "url", nullptr,
                     "invalid args `url` for command `download`: command download missing required key url"},
        ArgumentCase{"MissingHeaders", "headers", nullptr,
                     "invalid args `headers` for command `download`: command download missing required key headers"},
        ArgumentCase{"HeaderValueNotText", "headers", Json{{"X", 1}},
                     "invalid args `headers` for command `download`: invalid type: integer `1`, expected a string"},
        ArgumentCase{"BodyNotText", "body", 5,
                     "invalid args `body` for command `download`: invalid type: integer `5`, expected a string"},
        ArgumentCase{"NotAChannel", "onProgress", "7",
                     "invalid args `onProgress` for command `download`: invalid channel string"},
        ArgumentCase{"BadChannelId", "onProgress", "__CHANNEL__:x",
                     "invalid args `onProgress` for command `download`: invalid channel ID"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UploadGroupTest, AFilePathWithANulIsRefusedAndNothingIsCreated) {
    server_.get("/file", net::serve_body("MZ"));
    server_.start();
    Json body = arguments(server_.url("/file"));
    // The length 5 keeps the leading NUL and ".txt". A system call reading this path as a C string
    // would stop at the NUL and create file_ itself, which is why the test looks for exactly that
    // file.
    body["filePath"] = file_.string() + std::string("\0.txt", 5);
    ASSERT_TRUE(send("download", body));
    EXPECT_TRUE(workers_.tasks.empty());
    workers_.run_all();
    EXPECT_EQ(webview_->events(), std::vector<std::string>{"answer fail \"`filePath` contains a NUL character\""});
    EXPECT_FALSE(std::filesystem::exists(file_));
}

// A false return comes without an answer event, so the caller can still pass the command on.
// "upload" is declined like any foreign name, although the full name carries the group's prefix.
TEST_F(UploadGroupTest, LeavesOtherCommandsToTheBridge) {
    EXPECT_FALSE(send("upload", arguments("https://127.0.0.1:1/file")));
    EXPECT_FALSE(send("fetch", Json::object()));
    EXPECT_TRUE(workers_.tasks.empty());
    EXPECT_TRUE(webview_->events().empty());
}

}  // namespace
}  // namespace vexu::commands
