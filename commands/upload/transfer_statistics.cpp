/*
 * Measures speed from the gaps between calls to record(), the first gap starting at construction.
 */
#include "commands/upload/transfer_statistics.h"

namespace vexu::commands::upload {

Clock steady_clock() {
    return [] { return std::chrono::steady_clock::now(); };
}

// The mark is read through the member, as the parameter has been moved from by then.
TransferStatistics::TransferStatistics(Clock clock) : clock_(std::move(clock)), mark_(clock_()) {}

std::uint64_t TransferStatistics::record(std::uint64_t bytes) {
    auto now = clock_();
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - mark_).count();
    accumulated_bytes_ += bytes;
    total_written_ += bytes;
    accumulated_ms_ += elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
    if (accumulated_ms_ >= kPeriodMs) {
        // 1,000,000 bytes in 500 ms give 2000 * 1024 = 2,048,000. Dividing first drops the
        // remainder, so fewer bytes than milliseconds give 0.
        speed_ = accumulated_bytes_ / accumulated_ms_ * 1024;
        accumulated_bytes_ = 0;
        accumulated_ms_ = 0;
    }
    mark_ = now;
    return speed_;
}

}  // namespace vexu::commands::upload
