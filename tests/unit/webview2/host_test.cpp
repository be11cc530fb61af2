/*
 * Runs the whole application over the fake runtime and checks its answers to page and bridge
 * requests and its exit code after a process failure. run() starts the application with a hook
 * that posts the test's action to the loop once the window is ready, and a watchdog thread bounds
 * the wait. answer() builds on it: it raises one request, polls with when() until the request is
 * answered, then quits the loop. The arguments outlive the run, so the tests examine them
 * afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "assets/asset_server.h"
#include "host/application.h"
#include "host/context.h"
#include "tests/unit/webview2/fixture.h"

namespace vexu::testing::webview2 {
namespace {

using vexu::webview::EventLoop;

// Given to the builder and sent again in the Host-Invoke-Key header, so the bridge cases differ in
// other things than the key.
constexpr const char* kKey = "c0ffee00c0ffee00c0ffee00c0ffee00";

// Calls `then` once `ready` holds, looking again from each new task of the loop; bounded by `tries`.
void when(EventLoop& loop, std::function<bool()> ready, std::function<void()> then, int tries = 2000) {
    // When the tries run out, `then` is called although `ready` does not hold. The loop still gets
    // to quit, and the caller has to check the condition again.
    if (ready() || tries == 0) {
        then();
        return;
    }
    // Posting instead of waiting in place lets the loop run other tasks between two looks,
    // including the one that delivers the answer. 2000 tries of 5 ms come to at least 10 s.
    loop.post([&loop, ready = std::move(ready), then = std::move(then), tries] {
        Sleep(5);
        when(loop, ready, then, tries - 1);
    });
}

// The program's application, its groups and its bridge, over the fake runtime.
class Webview2Host : public ::testing::Test {
protected:
    // Runs the application until `act`, called on the loop's thread once the web view exists, ends it; gives the
    // exit code, or 99 when nothing ended it within 30 s.
    int run(std::function<void(EventLoop&)> act) {
        host::Builder builder;
        builder.invoke_key = kKey;
        builder.start_script = "window.__started = true;";
        host::Application app(std::move(builder), host::build_context(),
                              vexu::webview::webview2::make_event_loop(runtime_.factory()));
        if (auto initialised = app.initialise(); !initialised) {
            ADD_FAILURE() << initialised.error().message;
            return -1;
        }
        // Written on the loop's thread and read by the watchdog, hence atomic.
        std::atomic<EventLoop*> running{nullptr};
        std::atomic<bool> over{false};
        host::StartupHooks hooks;
        hooks.on_window_ready = [&](EventLoop& loop, vexu::webview::Window&, std::shared_ptr<vexu::webview::WebView>) {
            running = &loop;
            // Posted, so that the action runs as a task of its own after the hook has returned.
            // The reference to `act` stays valid because run() does not return before the loop has
            // ended.
            loop.post([&loop, &act] { act(loop); });
        };
        std::thread watchdog([&] {
            for (int i = 0; i < 600 && !over; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (auto* loop = running.load(); loop && !over) loop->quit(99);
        });
        int code = app.run(hooks);
        over = true;
        // Joined while the application still exists, because the watchdog may be using the pointer
        // to its loop.
        watchdog.join();
        app.notify_exit();
        return code;
    }

    // Raises a request and ends the run with 0 once it is answered.
    ComPtr<FakeWebResourceRequestedEventArgs> answer(const RequestSpec& spec) {
        ComPtr<FakeWebResourceRequestedEventArgs> args;
        int code = run([&](EventLoop& loop) {
            args = make_fake<FakeWebResourceRequestedEventArgs>(runtime_, spec);
            runtime_.core()->raise_web_resource_requested(args.Get());
            when(
                loop, [&] { return args->answered(); }, [&] { loop.quit(0); });
        });
        // The code is 0 even when the polling gave up without an answer, so callers also check
        // answered(). The arguments are null if the action never ran.
        EXPECT_EQ(code, 0);
        return args;
    }

    Runtime runtime_;
};

class Webview2HostPage : public Webview2Host, public ::testing::WithParamInterface<const char*> {};

TEST_P(Webview2HostPage, AnswersWithTheAssetServersStatusHeadersAndBody) {
    const std::string url = std::string("http://page.localhost") + GetParam();
    auto args = answer({url});
    ASSERT_TRUE(args && args->answered()) << runtime_.describe_calls();
    // The expected answer comes from calling the asset server directly with the same address. The
    // test thus checks that the answer passes through unchanged, not which status a path deserves.
    const auto expected = assets::serve_page_request(url);
    auto* response = args->response();
    EXPECT_EQ(response->status(), expected.status);
    for (const auto& [name, value] : expected.headers) EXPECT_EQ(response->header(name), value) << name;
    EXPECT_EQ(response->body(), expected.body);
}

// The last path is /../../secret with its dots percent-encoded, a climb out of the asset root.
INSTANTIATE_TEST_SUITE_P(Paths, Webview2HostPage,
                         ::testing::Values("/index.html", "/", "/no-such-file.js", "/%2e%2e/%2e%2e/secret"));

struct BridgeCase {
    const char* method;
    bool with_origin;
    // Empty means that the request carries no body at all.
    std::optional<std::string> body;
    int status;
    // The Host-Response header, or the body's text when there is none.
    const char* host_response;
    // Null leaves the body unchecked.
    const char* body_text;
};

class Webview2HostBridge : public Webview2Host, public ::testing::WithParamInterface<BridgeCase> {};

TEST_P(Webview2HostBridge, AnswersWhatTheRequestCarries) {
    const auto& sent = GetParam();
    // Decoded, the path reads plugin:path|basename: %3A is the colon and %7C the bar.
    RequestSpec spec{"http://ipc.localhost/plugin%3Apath%7Cbasename", sent.method};
    spec.headers = {
        {"Content-Type", "application/json"}, {"Host-Invoke-Key", kKey}, {"Host-Callback", "1"}, {"Host-Error", "2"}};
    if (sent.with_origin) spec.headers.emplace_back("Origin", "http://page.localhost");
    if (sent.body) spec.body = std::vector<std::uint8_t>(sent.body->begin(), sent.body->end());
    auto args = answer(spec);
    ASSERT_TRUE(args && args->answered()) << runtime_.describe_calls();
    auto* response = args->response();
    EXPECT_EQ(response->status(), sent.status);
    // A missing header reads as an empty string, which is what the cases without one expect.
    EXPECT_EQ(response->header("Host-Response").value_or(""), sent.host_response);
    if (sent.body_text) {
        auto body = response->body();
        EXPECT_EQ(std::string(body.begin(), body.end()), sent.body_text);
    }
}

// In the first case the JSON holds C:\dir\file.txt, and the command's result comes back as the
// JSON string "file.txt", quotes included. A command that fails still gets status 200, with
// "error" in Host-Response, whereas a POST without an Origin is refused with 500. OPTIONS needs no
// Origin.
INSTANTIATE_TEST_SUITE_P(
    Requests, Webview2HostBridge,
    ::testing::Values(BridgeCase{"POST", true, R"({"path":"C:\\dir\\file.txt"})", 200, "ok", "\"file.txt\""},
                      BridgeCase{"POST", false, R"({"path":"C:\\dir\\file.txt"})", 500, "", "missing Origin header"},
                      // Some runtimes drop a cross-origin POST's body: the command then hears of no arguments.
                      BridgeCase{"POST", true, std::nullopt, 200, "error", nullptr},
                      BridgeCase{"OPTIONS", false, std::nullopt, 200, "", ""}));

TEST_F(Webview2Host, AFailedRendererEndsTheProgramWithOneAndSaysWhy) {
    ::testing::internal::CaptureStderr();
    // The action never quits the loop. The application has to end by itself, or the watchdog's 99
    // would be the exit code.
    int code = run([&](EventLoop&) {
        auto args =
            make_fake<FakeProcessFailedEventArgs>(runtime_, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                                                  COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED);
        runtime_.core()->raise_process_failed(args.Get());
    });
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, host::kPageLostExitCode);
    EXPECT_NE(said.find("the web process that showed the page crashed"), std::string::npos) << said;
}

TEST_F(Webview2Host, AnUnresponsiveRendererEndsNothing) {
    int code = run([&](EventLoop& loop) {
        auto args = make_fake<FakeProcessFailedEventArgs>(runtime_,
                                                          COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
                                                          COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE);
        runtime_.core()->raise_process_failed(args.Get());
        // Quits from a later task, not from within the action, so that an end set off by the event
        // has a chance to come first and show as another exit code.
        loop.post([&loop] { loop.quit(0); });
    });
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vexu::testing::webview2
