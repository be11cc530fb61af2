// A document can send a command request with a body of any size. The host must refuse one far larger than any
// page sends, with a clear text, without freezing the window while the body arrives and without keeping it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/gui/robustness/process_figures.h"
#include "tests/gui/support/harness.h"

namespace vexu::testing {
namespace {

constexpr const char* kRefusal = "the request's body is larger than 16777216 bytes";

// Sends a body of `bytes` with the page's own invoke and gives its outcome.
std::string send_body(std::size_t bytes) {
    return "return await window.__HOST_INTERNALS__.invoke('plugin:path|join', new Uint8Array(" + std::to_string(bytes) +
           ")).then(() => 'resolved', (failure) => String(failure));";
}

class LargeBody : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(harness_.wait_for_page()); }

    TestHome home_;
    Harness harness_{home_};
};

TEST_F(LargeBody, OnePastTheLimitIsRefusedAndTheNextCommandIsAnswered) {
    auto at_the_limit = harness_.eval(send_body(std::size_t(16) << 20), std::chrono::seconds(60));
    ASSERT_TRUE(at_the_limit) << at_the_limit.error().message;
    // Read in whole: the command gets the bytes, which are not its arguments.
    EXPECT_EQ(*at_the_limit,
              "invalid args `paths` for command `join`: command join expected a value for key paths but the IPC call "
              "used a bytes payload");

    auto past_the_limit = harness_.eval(send_body((std::size_t(16) << 20) + 1), std::chrono::seconds(60));
    ASSERT_TRUE(past_the_limit) << past_the_limit.error().message;
    EXPECT_EQ(*past_the_limit, kRefusal);

    auto joined = harness_.eval(
        "return await window.__HOST_INTERNALS__.invoke('plugin:path|join', "
        "{ paths: ['a', 'b'] })");
    ASSERT_TRUE(joined) << joined.error().message;
    EXPECT_EQ(*joined, "a/b");
}

// A 768 MiB body once froze the window for seven to ten seconds and took the host to 3.3 GB. While it is sent,
// the test asks the window's thread for a round trip every 20 ms, one that the page plays no part in; it prints
// how long they took and what the host's memory was, and holds the host to what it keeps afterwards.
TEST_F(LargeBody, AHugeBodyLeavesTheWindowAnsweringAndIsNotKept) {
    const int pid = harness_.process().pid();
    const std::uint64_t before = resident_kib(pid);
    // Sent a moment after this round trip ends, so that the round trips below see all of it.
    ASSERT_TRUE(
        harness_.eval("setTimeout(() => window.__HOST_INTERNALS__.invoke('plugin:path|join', "
                      "new Uint8Array(768 << 20)).then((o) => { window.hugeOutcome = o; }, "
                      "(failure) => { window.hugeOutcome = String(failure); }), 100); return true"));
    // For twelve seconds, longer than the old freeze lasted; the page's own thread is busy for much of it, so
    // only the window's round trips run meanwhile.
    std::chrono::milliseconds slowest{0};
    int round_trips = 0;
    for (; round_trips < 600; ++round_trips) {
        auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(harness_.window_id());
        slowest = std::max(
            slowest, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto outcome = harness_.eval("return window.hugeOutcome ?? null", std::chrono::seconds(30));
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(*outcome, kRefusal);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::uint64_t after = resident_kib(pid);
    std::printf(
        "768 MiB body: %d round trips of the window's while it was sent, the slowest %lld ms; host resident "
        "memory %llu KiB before, peak %llu KiB, %llu KiB after\n",
        round_trips, static_cast<long long>(slowest.count()), static_cast<unsigned long long>(before),
        static_cast<unsigned long long>(peak_resident_kib(pid)), static_cast<unsigned long long>(after));
    EXPECT_LT(after, before + 64 * 1024) << "the host kept the body";
}

}  // namespace
}  // namespace vexu::testing
