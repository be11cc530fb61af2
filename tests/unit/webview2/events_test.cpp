/*
 * Raises fake runtime events on a web view and checks what the back end makes of them: resource
 * requests, page and frame messages, new windows, navigations, process failures and the closing of
 * the window. Each test first makes its web view through the fixture, then hands fake event
 * arguments to the fake core or frame. The outcome is read from two sides: what the options'
 * handlers recorded in the fixture's vectors, and what the back end left on the arguments, such as
 * a response, a deferral or a cancellation. An answer given through a responder counts as
 * delivered only after the loop has been pumped.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/webview2/frame.h"
#include "tests/unit/webview2/fixture.h"

namespace vexu::testing::webview2 {
namespace {

// The view of a literal ends before its terminating zero, so the result compares equal to a body
// that holds just the text.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Makes the web view before each test body. A failure there is recorded but leaves view_ null, so
// each test starts with ASSERT_TRUE(view_) before it goes on.
class Webview2Requests : public BackEnd {
protected:
    void SetUp() override { view_ = create_or_fail(); }
    // Being a member of the derived class, this share of the web view is released before the
    // fixture's window, loop and runtime are destroyed.
    std::shared_ptr<vexu::webview::WebView> view_;
};

struct ForeignRequest {
    const char* uri;
    // Whether the request is for one of the host's hosts, and so answered at once rather than left to go out.
    bool ours;
};

class Webview2RequestsRefused : public Webview2Requests, public ::testing::WithParamInterface<ForeignRequest> {};

// Covers both ways a request can miss the handlers. In either case the matter is settled while the
// event is being raised, so there is no deferral and nothing has to be pumped before the checks.
TEST_P(Webview2RequestsRefused, NeverReachAHandlerAndOursNeverReachTheNetwork) {
    ASSERT_TRUE(view_);
    const auto& sent = GetParam();
    auto args = request({sent.uri});
    // The streamed part is evaluated only when the check fails, so front() is never called on an
    // empty vector.
    EXPECT_TRUE(requests_.empty()) << requests_.front().url;
    EXPECT_EQ(args->deferral(), nullptr);
    if (!sent.ours) {
        // Another host's request that the filter's pattern matched: left to the runtime.
        EXPECT_EQ(args->response(), nullptr);
        return;
    }
    ASSERT_NE(args->response(), nullptr) << runtime_.describe_calls();
    EXPECT_EQ(args->response()->status(), 404);
    EXPECT_EQ(args->response()->body(), bytes("not served"));
    EXPECT_EQ(args->response()->header("Content-Type"), "text/plain");
}

// In the first three cases a served host name appears only in the path, in the query or as the
// start of a longer host name, so the request belongs to somebody else. The other four name a
// served host exactly but with another scheme or with port 8080, and get the 404.
INSTANTIATE_TEST_SUITE_P(Places, Webview2RequestsRefused,
                         ::testing::Values(ForeignRequest{"http://example.com/page.localhost/index.html", false},
                                           ForeignRequest{"http://example.com/?to=http://ipc.localhost/", false},
                                           ForeignRequest{"http://page.localhost.example.com/", false},
                                           ForeignRequest{"https://page.localhost/index.html", true},
                                           ForeignRequest{"http://page.localhost:8080/index.html", true},
                                           ForeignRequest{"http://ipc.localhost:8080/invoke", true},
                                           ForeignRequest{"ws://ipc.localhost/", true}));

TEST_F(Webview2Requests, ReachTheirSchemesHandlerWithWhatTheRuntimeShowed) {
    ASSERT_TRUE(view_);
    // Zeros at both ends and bytes that are not valid UTF-8: a body treated as a C string would
    // come out empty, and one converted as text would be altered.
    const std::vector<std::uint8_t> body = {0, 1, 2, 0xff, 0xfe, '{', '}', 0};
    auto page = request({"http://page.localhost/index.html?a=1#top"});
    auto bridge = request(
        {"http://ipc.localhost/invoke",
         "POST",
         {{"Origin", "http://page.localhost"}, {"Content-Type", "application/octet-stream"}, {"X-Vexu-Key", "k"}},
         body});
    // Both schemes' handlers append to the same vector, so index 0 is the page request and index 1
    // the bridge request, in the order they were raised.
    ASSERT_EQ(requests_.size(), 2u);
    EXPECT_EQ(requests_[0].method, "GET");
    // The query and the fragment both reach the handler; nothing is cut from the address.
    EXPECT_EQ(requests_[0].url, "http://page.localhost/index.html?a=1#top");
    EXPECT_TRUE(requests_[0].body.empty());
    EXPECT_EQ(requests_[0].webview_label, "main");
    EXPECT_EQ(requests_[1].method, "POST");
    EXPECT_EQ(requests_[1].url, "http://ipc.localhost/invoke");
    EXPECT_EQ(requests_[1].body, body);
    const vexu::webview::Headers headers = {
        {"Origin", "http://page.localhost"}, {"Content-Type", "application/octet-stream"}, {"X-Vexu-Key", "k"}};
    EXPECT_EQ(requests_[1].headers, headers);
    // Each is held for its answer.
    for (auto* args : {page.Get(), bridge.Get()}) {
        ASSERT_NE(args->deferral(), nullptr);
        EXPECT_FALSE(args->answered());
    }
}

// Answers twice from a worker thread and checks that one response is put and one deferral
// completed, in that order.
TEST_F(Webview2Requests, AreAnsweredOnceFromAnyThreadThroughTheirDeferral) {
    ASSERT_TRUE(view_);
    auto args = request({"http://ipc.localhost/invoke", "POST", {}, bytes("{}")});
    ASSERT_EQ(responders_.size(), 1u);
    vexu::webview::Response response{200, {{"Content-Type", "application/json"}, {"X-Answer", "yes"}}, bytes("[1]")};
    // The responder is copied into the worker, while the response is captured by reference and
    // must live until the join below.
    std::thread worker([&, responder = responders_[0]] {
        responder(response);
        // A second answer is ignored.
        responder(vexu::webview::Response{500, {}, bytes("late")});
    });
    // The loop is not pumped while this waits, so a responder that blocked until the loop's thread
    // had done the work would hang the test here.
    worker.join();
    ASSERT_TRUE(pump_until([&] { return args->answered(); })) << runtime_.describe_calls();
    // Pumps on after the first answer, so that a second one still waiting in the loop would show
    // in the counts below.
    pump_for(50);
    auto* answer = args->response();
    EXPECT_EQ(answer->status(), 200);
    // The response was given a status only; the reason phrase is derived from it.
    EXPECT_EQ(answer->reason(), "OK");
    // Headers are handed over as one string, separated by CR LF and with none after the last.
    EXPECT_EQ(answer->headers(), "Content-Type: application/json\r\nX-Answer: yes");
    EXPECT_EQ(answer->body(), bytes("[1]"));
    EXPECT_EQ(args->responses_put(), 1);
    EXPECT_EQ(args->deferral()->completions(), 1);
    // The response is in place before the deferral lets the runtime go on.
    auto calls = runtime_.calls();
    auto put = std::find_if(calls.begin(), calls.end(), [](const Call& call) {
        return call.name == "ICoreWebView2WebResourceRequestedEventArgs::put_Response";
    });
    auto completed = std::find_if(calls.begin(), calls.end(),
                                  [](const Call& call) { return call.name == "ICoreWebView2Deferral::Complete"; });
    // If no response was put, the first iterator is calls.end(), which is not less than any other,
    // so the check fails then too. A missing completion is caught by the count above.
    EXPECT_LT(put, completed);
}

// An empty body is passed on as no content at all, not as a stream of length zero.
TEST_F(Webview2Requests, AnEmptyBodyGoesWithoutAStream) {
    ASSERT_TRUE(view_);
    auto args = request({"http://page.localhost/empty"});
    ASSERT_EQ(responders_.size(), 1u);
    // Answered on the test's own thread this time. The wait below still pumps, so the test holds
    // whether the answer is put at once or from a later task.
    responders_[0](vexu::webview::Response{204, {}, {}});
    ASSERT_TRUE(pump_until([&] { return args->answered(); })) << runtime_.describe_calls();
    EXPECT_EQ(args->response()->status(), 204);
    EXPECT_FALSE(args->response()->has_content());
}

// A run of requests that nobody answers: how many are raised, and how many body bytes each one
// carries.
struct Unanswered {
    int count;
    std::size_t body_size;
};

class Webview2RequestsUnanswered : public Webview2Requests, public ::testing::WithParamInterface<Unanswered> {};

// Raises requests without answering them until the back end must give one up. The first one raised
// has to end with a 500, while the last one raised stays pending.
TEST_P(Webview2RequestsUnanswered, AreHeldWithinBoundsAndTheOldestEndsWith500) {
    ASSERT_TRUE(view_);
    const auto& held = GetParam();
    // Holds a reference to the arguments of each request, so that they can still be examined after
    // the back end has let go of them.
    std::vector<ComPtr<FakeWebResourceRequestedEventArgs>> sent;
    for (int i = 0; i < held.count; ++i) {
        sent.push_back(
            request({"http://ipc.localhost/invoke", "POST", {}, std::vector<std::uint8_t>(held.body_size, 'x')}));
        // The bridge drops the responder of a request it refuses to answer.
        responders_.clear();
    }
    ASSERT_TRUE(pump_until([&] { return sent.front()->answered(); })) << runtime_.describe_calls();
    EXPECT_EQ(sent.front()->response()->status(), 500);
    // Under the web's cross-origin rules a page of another origin cannot read an answer without
    // this header, so its fetch fails instead of yielding a 500.
    EXPECT_FALSE(sent.front()->response()->header("Access-Control-Allow-Origin"));
    // The newest is still held: never completed without a response, which would send it to the network.
    pump_for(50);
    EXPECT_EQ(sent.back()->deferral()->completions(), 0);
    EXPECT_EQ(sent.back()->response(), nullptr);
}

// 17 requests with empty bodies can only go over a limit on their number. Three bodies of 3 << 20
// = 3,145,728 bytes, 9,437,184 in all, are few requests, so there it is the held size that goes
// over.
INSTANTIATE_TEST_SUITE_P(Bounds, Webview2RequestsUnanswered,
                         ::testing::Values(Unanswered{17, 0}, Unanswered{3, std::size_t{3} << 20}));

class Webview2Page : public Webview2Requests {};

TEST_F(Webview2Page, MessagesCarryTheirDocumentsAddress) {
    ASSERT_TRUE(view_);
    auto* core = runtime_.core();
    auto top = make_fake<FakeWebMessageReceivedEventArgs>(runtime_, "http://page.localhost/index.html",
                                                          std::string("{\"cmd\":1}"));
    auto framed = make_fake<FakeWebMessageReceivedEventArgs>(runtime_, "http://frame.test/inner.html",
                                                             std::string("from a frame"));
    // A message posted as an object has JSON but no text. It is raised between the two text
    // messages, so the second recorded entry also shows that dropping it does not disturb the one
    // that follows.
    auto not_text = make_fake<FakeWebMessageReceivedEventArgs>(runtime_, "http://page.localhost/index.html",
                                                               std::nullopt, "{\"a\":1}");
    core->raise_web_message_received(top.Get());
    core->raise_web_message_received(not_text.Get());
    core->raise_web_message_received(framed.Get());
    // Three were raised and two are kept: only messages that are text reach on_message.
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[0].text, "{\"cmd\":1}");
    EXPECT_EQ(messages_[0].document_url, "http://page.localhost/index.html");
    EXPECT_EQ(messages_[0].webview_label, "main");
    EXPECT_EQ(messages_[1].text, "from a frame");
    // The address is taken from each message's own arguments, not from the page the web view
    // shows.
    EXPECT_EQ(messages_[1].document_url, "http://frame.test/inner.html");
}

// A framed document posts to its frame's port, not the web view's; the frame's address goes with it, so that the
// access check sees a foreign document for what it is.
TEST_F(Webview2Page, MessagesFromAFrameCarryTheFramesAddress) {
    ASSERT_TRUE(view_);
    auto frame = make_fake<FakeFrame>(runtime_, "inner");
    auto created = make_fake<FakeFrameCreatedEventArgs>(runtime_, frame);
    runtime_.core()->raise_frame_created(created.Get());
    // The back end must subscribe while the frame-created event is being raised. Without exactly
    // one handler the message raised below would be lost or heard twice.
    ASSERT_EQ(frame->web_message_received_handlers(), 1u) << runtime_.describe_calls();
    auto message = make_fake<FakeWebMessageReceivedEventArgs>(runtime_, "http://frame.test/inner.html",
                                                              std::string("{\"cmd\":2}"));
    frame->raise_web_message_received(message.Get());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "{\"cmd\":2}");
    EXPECT_EQ(messages_[0].document_url, "http://frame.test/inner.html");
    // The label is still that of the web view; the frame's own name, "inner", does not replace it.
    EXPECT_EQ(messages_[0].webview_label, "main");
}

TEST_F(Webview2Page, AFrameWithoutAPortOfItsOwnIsLeftAlone) {
    ASSERT_TRUE(view_);
    // Makes the fake frame answer only for the first frame interface, as an older runtime does.
    // The frame's message event belongs to a later interface, so the back end finds nothing to
    // subscribe to and must still return S_OK.
    runtime_.offer_up_to("ICoreWebView2Frame", "ICoreWebView2Frame");
    auto frame = make_fake<FakeFrame>(runtime_, "inner");
    auto created = make_fake<FakeFrameCreatedEventArgs>(runtime_, frame);
    EXPECT_EQ(runtime_.core()->raise_frame_created(created.Get()), S_OK);
    EXPECT_EQ(frame->web_message_received_handlers(), 0u);
}

TEST_F(Webview2Page, ClosingTheWindowClosesTheControllerAndEndsTheLoopWithZero) {
    ASSERT_TRUE(view_);
    // The local variable hides the fixture's method of the same name even within its own
    // initialiser, hence the explicit this.
    HWND window = reinterpret_cast<HWND>(this->window().native_id());
    // SendMessageW returns only after the window has handled the message, so the checks below need
    // no pumping.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    ASSERT_TRUE(runtime_.controller());
    EXPECT_TRUE(runtime_.controller()->closed());
    // The last window gone, the loop ends by itself; the watchdog's 99 says it did not.
    std::atomic<bool> over{false};
    // Gives the loop 200 waits of 50 ms, about 10 s, to end. Without it a loop that failed to
    // notice the closed window would hang the whole test run.
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !over; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!over) loop_->quit(99);
    });
    int code = loop_->run([] {});
    // Set before the join, so that the watchdog leaves after its current 50 ms wait instead of
    // using up the full 10 s.
    over = true;
    watchdog.join();
    EXPECT_EQ(code, 0);
    // What the page sends now goes nowhere, and nothing waits for it.
    view_->run_script("late();");
    pump_for(50);
    EXPECT_EQ(runtime_.count("ICoreWebView2::ExecuteScript"), 0u);
}

// An event marked as handled without being given a window makes the runtime open none of its own.
// The page's own address gets the same treatment as a foreign one and about:blank.
TEST_F(Webview2Page, NewWindowsAreHandledWithoutAWindow) {
    ASSERT_TRUE(view_);
    for (const char* uri : {"http://page.localhost/index.html", "https://example.com/", "about:blank"}) {
        auto args = make_fake<FakeNewWindowRequestedEventArgs>(runtime_, uri);
        runtime_.core()->raise_new_window_requested(args.Get());
        EXPECT_TRUE(args->handled()) << uri;
        EXPECT_FALSE(args->new_window_given()) << uri;
    }
}

// One address with two verdicts: the first for the top document, whether reached directly or by a
// redirect, and the second for a frame inside the page.
struct Navigation {
    const char* uri;
    bool top_allowed;
    bool frame_allowed;
};

// Derives from BackEnd directly, since frame_places has to be in the options before the web view
// is made and Webview2Requests would already have made one.
class Webview2Navigation : public BackEnd, public ::testing::WithParamInterface<Navigation> {};

TEST_P(Webview2Navigation, KeepsToThePageOriginAndTheFramePlaces) {
    auto given = options();
    given.frame_places = {"http://frame.test"};
    auto view = create(std::move(given));
    ASSERT_TRUE(view);
    const auto& navigation = GetParam();
    auto top = make_fake<FakeNavigationStartingEventArgs>(runtime_, navigation.uri);
    // The last argument marks the navigation as redirected. It is judged by its address like a
    // direct one, so a redirect cannot lead the page to a place it could not open itself.
    auto redirected = make_fake<FakeNavigationStartingEventArgs>(runtime_, navigation.uri, true);
    auto frame = make_fake<FakeNavigationStartingEventArgs>(runtime_, navigation.uri);
    runtime_.core()->raise_navigation_starting(top.Get());
    runtime_.core()->raise_navigation_starting(redirected.Get());
    // Frame navigations arrive through an event of their own, so the same address can be refused
    // at the top and allowed in a frame.
    runtime_.core()->raise_frame_navigation_starting(frame.Get());
    EXPECT_EQ(top->cancelled(), !navigation.top_allowed);
    EXPECT_EQ(redirected->cancelled(), !navigation.top_allowed);
    EXPECT_EQ(frame->cancelled(), !navigation.frame_allowed);
}

INSTANTIATE_TEST_SUITE_P(Places, Webview2Navigation,
                         ::testing::Values(Navigation{"http://page.localhost/index.html", true, true},
                                           Navigation{"http://page.localhost/other.html?x=1#y", true, true},
                                           Navigation{"https://page.localhost/index.html", false, false},
                                           Navigation{"http://page.localhost:8080/index.html", false, false},
                                           Navigation{"http://ipc.localhost/", false, false},
                                           Navigation{"http://page.localhost.example.com/", false, false},
                                           Navigation{"http://example.com/", false, false},
                                           Navigation{"about:blank", false, false},
                                           Navigation{"data:text/html,<p>hi</p>", false, false},
                                           Navigation{"javascript:alert(1)", false, false},
                                           Navigation{"file:///C:/Windows/win.ini", false, false},
                                           Navigation{"http://frame.test/inner.html", false, true},
                                           Navigation{"http://frame.test:8443/inner.html", false, true},
                                           Navigation{"https://frame.test/inner.html", false, false}));

// One process failure as the runtime reports it, and the text the host should get for it.
struct Failure {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    COREWEBVIEW2_PROCESS_FAILED_REASON reason;
    // False stands for a runtime whose event arguments tell the kind of failure but offer no
    // interface for the reason.
    bool with_reason;
    // What on_page_lost hears, or nothing.
    const char* lost;
};

// Expected for the reasons CRASHED, TERMINATED and UNEXPECTED alike.
constexpr const char* kCrashed = "the web process that showed the page crashed";
// The general wording, expected when the process failed to launch or when the reason cannot be
// read.
constexpr const char* kEnded = "the web process that showed the page ended";

class Webview2ProcessFailed : public Webview2Requests, public ::testing::WithParamInterface<Failure> {};

TEST_P(Webview2ProcessFailed, LosesThePageOnlyWhenItsRendererOrTheBrowserEnds) {
    ASSERT_TRUE(view_);
    const auto& failure = GetParam();
    // Has to be set before the event is raised, because the back end asks the arguments for the
    // newer interface while handling it.
    if (!failure.with_reason)
        runtime_.offer_up_to("ICoreWebView2ProcessFailedEventArgs", "ICoreWebView2ProcessFailedEventArgs");
    auto args = make_fake<FakeProcessFailedEventArgs>(runtime_, failure.kind, failure.reason);
    runtime_.core()->raise_process_failed(args.Get());
    // Comparing with a vector of one element also checks that the loss is reported exactly once.
    if (failure.lost)
        EXPECT_EQ(pages_lost_, std::vector<std::string>{failure.lost});
    else
        EXPECT_TRUE(pages_lost_.empty()) << pages_lost_.front();
}

// The kind decides whether the page is lost, and the reason only picks the words. A crashed GPU
// process or frame renderer therefore reports nothing, although its reason is CRASHED. The browser
// case without a reason also carries CRASHED, but the back end cannot read it and falls back to
// kEnded.
INSTANTIATE_TEST_SUITE_P(Kinds, Webview2ProcessFailed,
                         ::testing::Values(Failure{COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                                                   COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, true, kCrashed},
                                           Failure{COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                                                   COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED, true, kCrashed},
                                           Failure{COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
                                                   COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED, true, kCrashed},
                                           Failure{COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                                                   COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY, true,
                                                   "the web process that showed the page went over its memory limit"},
                                           Failure{COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                                                   COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED, true, kEnded},
                                           Failure{COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
                                                   COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, false, kEnded},
                                           Failure{COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
                                                   COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE, true, nullptr},
                                           Failure{COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED,
                                                   COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, true, nullptr},
                                           Failure{COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED,
                                                   COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, true, nullptr}));

}  // namespace
}  // namespace vexu::testing::webview2
