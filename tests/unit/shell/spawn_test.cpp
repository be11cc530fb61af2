/*
 * Starts real `sh` children through the group and follows them by their channel. Spawn answers
 * with a process id, which later commands use to write input or kill, while output and the end
 * arrive as events in the recorded scripts. Tests wait for the channel's end record before they
 * compare events, except where on_exit itself does the waiting.
 */
#include "shell_fixture.h"

namespace vexu::commands {
namespace {

using namespace testing_support;

class Spawn : public ShellGroupTest {
protected:
    void SetUp() override {
        ShellGroupTest::SetUp();
        allow({{"name", "sh"}, {"cmd", "sh"}, {"args", true}});
    }

    // Returns 0 after recording a failure if the answer is no process id.
    std::uint32_t spawn(const std::string& script) {
        Json pid = result(
            "spawn",
            {{"program", "sh"}, {"args", {"-c", script}}, {"options", Json::object()}, {"onEvent", "__CHANNEL__:7"}});
        EXPECT_TRUE(pid.is_number_unsigned()) << pid.dump();
        return pid.is_number_unsigned() ? pid.get<std::uint32_t>() : 0;
    }

    // The channel's events once its end record has gone out.
    std::vector<Json> events_after_end() {
        auto deadline = std::chrono::steady_clock::now() + kBound;
        while (!channel_ended(webview_->scripts()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(channel_ended(webview_->scripts()));
        return channel_messages(webview_->scripts());
    }
};

Json event(const char* name, Json payload) { return Json{{"event", name}, {"payload", std::move(payload)}}; }

TEST_F(Spawn, ReportsLinesAndTheEndAndTakesInput) {
    // The shell's `read` keeps the carriage return in `$line`, yet the expected line ends in
    // neither `\r` nor `\n`. The error text has no line break at all and must still be reported.
    std::uint32_t pid = spawn("read line; echo \"got $line\"; printf 'no break' >&2");
    EXPECT_EQ(result("stdin_write", {{"pid", pid}, {"buffer", "hello\r\n"}}), nullptr);
    EXPECT_EQ(events_after_end(), (std::vector<Json>{event("Stdout", "got hello"), event("Stderr", "no break"),
                                                     event("Terminated", {{"code", 0}, {"signal", nullptr}})}));
}

TEST_F(Spawn, KillEndsTheChild) {
    // With `exec`, sleep takes over the process id, so the kill hits it directly and no grandchild
    // keeps the output pipes open.
    std::uint32_t pid = spawn("echo ready; exec sleep 60");
    EXPECT_EQ(result("kill", {{"pid", pid}}), nullptr);
    auto events = events_after_end();
    ASSERT_FALSE(events.empty());
    // Only the last event is compared, because the kill may come before or after `ready` is
    // printed.
    EXPECT_EQ(events.back(), event("Terminated", {{"code", nullptr}, {"signal", 9}}));
    EXPECT_EQ(failure("kill", {{"pid", pid}}),
              "no running child process started with spawn has the id " + std::to_string(pid));
}

TEST_F(Spawn, EveryTrackedChildEndsWhenTheRunLoopEnds) {
    spawn("exec sleep 60");
    group_.on_exit();
    // on_exit returns only once the child's end has been reported.
    EXPECT_EQ(channel_messages(webview_->scripts()),
              (std::vector<Json>{event("Terminated", {{"code", nullptr}, {"signal", 9}})}));
}

TEST_F(Spawn, ChannelArgumentIsRequired) {
    // The text `7` lacks the `__CHANNEL__:` prefix that spawn uses above.
    EXPECT_EQ(failure("spawn", {{"program", "sh"}, {"options", Json::object()}, {"onEvent", "7"}}),
              "invalid args `onEvent` for command `spawn`: invalid channel string");
}

}  // namespace
}  // namespace vexu::commands
