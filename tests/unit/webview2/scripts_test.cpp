/*
 * Checks how scripts given to run_script reach ExecuteScript: none lost or doubled, in order, and
 * with at most two calls in flight. Both tests send scripts, pump this thread's loop until the
 * fake runtime has recorded them, then take the recorded texts apart and compare them with what
 * was sent.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tests/unit/webview2/fixture.h"

namespace vexu::testing::webview2 {
namespace {

// Both texts must match the back end's guard byte for byte, since the splitting below finds
// scripts by them alone.
constexpr std::string_view kOpen = "try {\n";
constexpr std::string_view kClose = "\n} catch (error) { console.error(error); }\n";

// The scripts of one ExecuteScript text: one script as it is, or several each in its guard, one after another.
std::vector<std::string> scripts_of(const std::string& text) {
    if (!text.starts_with(kOpen)) return {text};
    std::vector<std::string> scripts;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text.compare(at, kOpen.size(), kOpen) != 0) {
            ADD_FAILURE() << "not a guarded script at " << at << ":\n" << text;
            return scripts;
        }
        // The first closing text ends the script, so a script that itself contained that text
        // would be cut short there.
        std::size_t end = text.find(kClose, at + kOpen.size());
        if (end == std::string::npos) {
            ADD_FAILURE() << "a guard does not close:\n" << text;
            return scripts;
        }
        scripts.push_back(text.substr(at + kOpen.size(), end - at - kOpen.size()));
        at = end + kClose.size();
    }
    return scripts;
}

class Webview2Scripts : public BackEnd {
protected:
    void SetUp() override { view_ = create_or_fail(); }

    // Rebuilds the list from the runtime's record at each call, so polling it sees new calls;
    // batch boundaries do not show in it.
    std::vector<std::string> executed() const {
        std::vector<std::string> scripts;
        for (const auto& text : runtime_.arguments_of("ICoreWebView2::ExecuteScript"))
            for (auto& script : scripts_of(text)) scripts.push_back(std::move(script));
        return scripts;
    }

    std::shared_ptr<vexu::webview::WebView> view_;
};

TEST_F(Webview2Scripts, FromWorkerThreadsRunOnceEachInEachSendersOrder) {
    ASSERT_TRUE(view_);
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([view = view_, t] {
            for (int i = 0; i < kEach; ++i)
                view->run_script("window.__seen.push('" + std::to_string(t) + ":" + std::to_string(i) + "');");
        });
    }
    // The senders may wait for the page to take what is queued, which takes this thread's loop.
    ASSERT_TRUE(pump_until([&] { return executed().size() >= std::size_t{kThreads * kEach}; }, 30000))
        << executed().size() << " of " << kThreads * kEach;
    for (auto& sender : senders) sender.join();
    // Pumping on after the count is reached gives a script that runs twice time to show up in the
    // size check.
    pump_for(50);

    std::vector<int> next(kThreads, 0);
    auto scripts = executed();
    EXPECT_EQ(scripts.size(), std::size_t{kThreads * kEach});
    for (const auto& script : scripts) {
        int thread = 0, index = 0;
        // For example, push('2:7') gives thread 2 and index 7, which must equal next[2]; that then
        // becomes 8. Senders may interleave freely.
        ASSERT_EQ(std::sscanf(script.c_str(), "window.__seen.push('%d:%d');", &thread, &index), 2) << script;
        ASSERT_GE(thread, 0);
        ASSERT_LT(thread, kThreads);
        EXPECT_EQ(index, next[thread]) << "sender " << thread;
        next[thread] = index + 1;
    }
    EXPECT_LE(runtime_.core()->most_scripts_in_flight(), 2);
}

TEST_F(Webview2Scripts, KeepAtMostTwoBatchesInFlight) {
    ASSERT_TRUE(view_);
    // Held calls stay unanswered until release_held, so the first two scripts fill both places and
    // the later two have to wait.
    runtime_.hold("ICoreWebView2::ExecuteScript");
    for (const char* script : {"one();", "two();", "three();", "four();"}) {
        view_->run_script(script);
        // Pumping after each script lets it go out before the next is sent; otherwise several
        // could share one call.
        pump_for(30);
    }
    EXPECT_EQ(runtime_.count("ICoreWebView2::ExecuteScript"), 2u) << runtime_.describe_calls();
    // The page answers: what waited goes out, together, and nothing is lost or doubled.
    runtime_.release_held();
    ASSERT_TRUE(pump_until([&] { return executed().size() == 4; })) << runtime_.describe_calls();
    EXPECT_EQ(executed(), (std::vector<std::string>{"one();", "two();", "three();", "four();"}));
    EXPECT_LE(runtime_.core()->most_scripts_in_flight(), 2);
}

}  // namespace
}  // namespace vexu::testing::webview2
