#include "commands/upload/transfer_statistics.h"

#include <gtest/gtest.h>

#include <vector>

namespace vexu::commands::upload {
namespace {

using std::chrono::milliseconds;

struct Piece {
    std::uint64_t bytes;
    std::chrono::microseconds after;  // since the previous piece, or since the statistics started
};

struct StatisticsCase {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<std::uint64_t> speeds;  // the figure after each piece
};

std::vector<Piece> repeat(std::size_t times, Piece piece) { return std::vector<Piece>(times, piece); }

std::vector<Piece> join(std::vector<Piece> a, const std::vector<Piece>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class TransferStatisticsTest : public ::testing::TestWithParam<StatisticsCase> {};

TEST_P(TransferStatisticsTest, GivesTheSpeedFigureAfterEachPiece) {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    TransferStatistics statistics([&now] { return now; });
    std::vector<std::uint64_t> speeds;
    std::uint64_t total = 0;
    for (const auto& piece : GetParam().pieces) {
        now += piece.after;
        speeds.push_back(statistics.record(piece.bytes));
        total += piece.bytes;
    }
    EXPECT_EQ(speeds, GetParam().speeds);
    EXPECT_EQ(statistics.total_written(), total);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, TransferStatisticsTest,
    ::testing::Values(
        // 50,000 bytes over 500 ms: 100 bytes a millisecond, times 1024.
        StatisticsCase{"TenThousandEveryHundredMs",
                       repeat(10, {10'000, milliseconds(100)}),
                       {0, 0, 0, 0, 102'400, 102'400, 102'400, 102'400, 102'400, 102'400}},
        // The counters restart after the fifth piece, so the tenth reflects only the faster second half.
        StatisticsCase{"CountersRestartAfterEachRecomputation",
                       join(repeat(5, {10'000, milliseconds(100)}), repeat(5, {20'000, milliseconds(100)})),
                       {0, 0, 0, 0, 102'400, 102'400, 102'400, 102'400, 102'400, 204'800}},
        // 100 / 600 truncates to 0 before the multiplication.
        StatisticsCase{"HundredBytesEverySixHundredMs", repeat(4, {100, milliseconds(600)}), {0, 0, 0, 0}},
        StatisticsCase{"DivisionTruncatesBeforeMultiplying", {{999, milliseconds(500)}}, {1024}},
        // Milliseconds are counted whole: 0.9 ms pieces add nothing, so the figure never moves.
        StatisticsCase{"PartsOfAMillisecondAreDropped", repeat(600, {1, std::chrono::microseconds(900)}),
                       std::vector<std::uint64_t>(600, 0)},
        // A clock that reads earlier than the mark counts as no time at all.
        StatisticsCase{"ClockGoingBackCountsAsZero",
                       {{1000, milliseconds(400)}, {1000, milliseconds(-300)}, {1000, milliseconds(100)}},
                       {0, 0, 6144}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::commands::upload
