// A request to the bridge with a wrong invoke key is never answered. Any document can send such requests, so
// what the host keeps of them must not grow with how many were sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "tests/gui/robustness/process_figures.h"
#include "tests/gui/support/harness.h"

namespace vexu::testing {
namespace {

// Sends fifty 4 MiB requests with a wrong key and does not wait for them; then makes one keyed round trip, which
// the host answers only after it has taken in the requests sent before it.
constexpr const char* kRound = R"JS(
  const body = new Uint8Array(4 << 20);
  window.wrongKeySettled = window.wrongKeySettled ?? 0;
  for (let i = 0; i < 50; ++i) {
    fetch('ipc://localhost/plugin%3Apath%7Cjoin', {
      method: 'POST',
      headers: {
        'Content-Type': 'application/octet-stream',
        'Host-Callback': '1',
        'Host-Error': '2',
        'Host-Invoke-Key': 'not the key of this run',
      },
      body,
    }).then(() => { window.wrongKeySettled += 1; }, () => { window.wrongKeySettled += 1; });
  }
  await window.__HOST_INTERNALS__.invoke('plugin:path|resolve_directory', { directory: 12 });
  return true)JS";

TEST(ParkedRequests, WrongKeyRequestsDoNotPinTheHostsMemory) {
    TestHome home;
    Harness harness(home);
    ASSERT_TRUE(harness.wait_for_page());
    const int pid = harness.process().pid();

    std::printf("before the first round: host resident memory %llu KiB\n",
                static_cast<unsigned long long>(lasting_resident_kib(pid)));
    std::vector<std::uint64_t> rounds;
    for (int round = 0; round < 5; ++round) {
        auto sent = harness.eval(kRound, std::chrono::seconds(60));
        ASSERT_TRUE(sent) << sent.error().message;
        rounds.push_back(lasting_resident_kib(pid));
        std::printf("after round %d of 50 x 4 MiB with a wrong key: host resident memory %llu KiB\n", round + 1,
                    static_cast<unsigned long long>(rounds.back()));
    }
    // The first two rounds bring what rounds need at all (the allocator's pools, the requests still held); later
    // ones must add nothing lasting.
    std::uint64_t highest = *std::max_element(rounds.begin() + 1, rounds.end());
    EXPECT_LT(highest - rounds[1], 8u * 1024) << "rounds after the second kept adding to the host's memory";

    // The page itself is still served.
    auto answered = harness.eval(
        "return await window.__HOST_INTERNALS__.invoke('plugin:path|join', "
        "{ paths: ['a', 'b'] })");
    ASSERT_TRUE(answered) << answered.error().message;
    EXPECT_EQ(*answered, "a/b");
}

}  // namespace
}  // namespace vexu::testing
