#include "base/deliver_once.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexu {
namespace {

// What a DeliverOnce handed over, from whichever thread.
struct Received {
    std::mutex lock;
    std::vector<std::string> values;

    DeliverOnce<std::string> sink() {
        return DeliverOnce<std::string>([this](std::string value) {
            std::lock_guard guard(lock);
            values.push_back(std::move(value));
        });
    }
};

TEST(DeliverOnce, DeliversTheFirstValueAndIgnoresLaterOnesFromEveryCopy) {
    Received received;
    const auto once = received.sink();
    const auto copy = once;
    once("first");
    once("second");
    copy("from a copy");
    EXPECT_EQ(received.values, std::vector<std::string>{"first"});
}

// Callers on several threads race to answer; one wins, and no value is lost halfway or delivered twice.
TEST(DeliverOnce, DeliversOneValueWhenThreadsRace) {
    for (int round = 0; round < 50; ++round) {
        Received received;
        const auto once = received.sink();
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) threads.emplace_back([once, i] { once("thread " + std::to_string(i)); });
        for (auto& thread : threads) thread.join();
        ASSERT_EQ(received.values.size(), 1u) << round;
        EXPECT_EQ(received.values[0].rfind("thread ", 0), 0u);
    }
}

// Dropping every copy unanswered delivers nothing, and lets go of what the delivery held.
TEST(DeliverOnce, DroppedUnansweredDeliversNothingAndReleasesTheDelivery) {
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watched = held;
    int deliveries = 0;
    {
        DeliverOnce<int> once([held = std::move(held), &deliveries](int) { ++deliveries; });
        const auto copy = once;
    }
    EXPECT_EQ(deliveries, 0);
    EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace vexu
