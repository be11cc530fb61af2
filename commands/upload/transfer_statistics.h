#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace vexu::commands::upload {

// A monotonic clock, injectable so that the statistics can be tested.
using Clock = std::function<std::chrono::steady_clock::time_point()>;
Clock steady_clock();

// Counts the body bytes of one transfer and keeps the speed figure that every progress message carries: bytes per
// millisecond (integer division) times 1024, recomputed once at least 500 ms have accumulated.
class TransferStatistics {
public:
    // Starts the time mark now.
    explicit TransferStatistics(Clock clock);

    // Counts a piece of `bytes` bytes that has just been written and returns the speed figure.
    std::uint64_t record(std::uint64_t bytes);

    std::uint64_t total_written() const { return total_written_; }
    std::uint64_t speed() const { return speed_; }

private:
    static constexpr std::uint64_t kPeriodMs = 500;

    Clock clock_;
    std::chrono::steady_clock::time_point mark_;
    std::uint64_t accumulated_bytes_ = 0;
    // Whole milliseconds. It restarts from 0 once it reaches the period, so one piece's elapsed time (at most the
    // clock's range) is all it ever holds beyond 500: 64 bits cannot overflow.
    std::uint64_t accumulated_ms_ = 0;
    std::uint64_t speed_ = 0;
    std::uint64_t total_written_ = 0;
};

}  // namespace vexu::commands::upload
