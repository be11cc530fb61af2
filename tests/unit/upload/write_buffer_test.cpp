/*
 * Pushes pieces of given sizes through a WriteBuffer into a sink that notes the size of each
 * write, then compares the sizes before and after the flush, and all the bytes at the end. The
 * expected sizes describe a buffer of 8192 bytes that is written out only when the next piece does
 * not fit, while pieces of 8192 bytes or more pass straight through.
 */
#include "commands/upload/write_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace vexu::commands::upload {
namespace {

class RecordingSink final : public ByteSink {
public:
    Result<void> write(std::span<const std::uint8_t> bytes) override {
        writes.push_back(bytes.size());
        content.insert(content.end(), bytes.begin(), bytes.end());
        return {};
    }
    std::vector<std::size_t> writes;
    std::vector<std::uint8_t> content;
};

struct BufferCase {
    const char* name;
    std::vector<std::size_t> pieces;
    std::vector<std::size_t> writes_before_flush;
    std::vector<std::size_t> writes_after_flush;
};

class WriteBufferTest : public ::testing::TestWithParam<BufferCase> {};

TEST_P(WriteBufferTest, GathersSmallPiecesAndPassesLargeOnes) {
    RecordingSink sink;
    WriteBuffer buffer(sink);
    std::vector<std::uint8_t> expected;
    // Counts on across pieces and wraps from 255 to 0, so lost or swapped bytes show in the
    // content comparison.
    std::uint8_t next = 0;
    for (std::size_t size : GetParam().pieces) {
        std::vector<std::uint8_t> piece(size);
        for (auto& byte : piece) byte = next++;
        expected.insert(expected.end(), piece.begin(), piece.end());
        ASSERT_TRUE(buffer.write(piece).ok());
    }
    EXPECT_EQ(sink.writes, GetParam().writes_before_flush);
    ASSERT_TRUE(buffer.flush().ok());
    EXPECT_EQ(sink.writes, GetParam().writes_after_flush);
    EXPECT_EQ(sink.content, expected);
}

// In OverflowWritesTheBufferFirst, 4096 + 4096 fills the buffer exactly and stays; one more byte
// would make 8193, so 8192 go out and the single byte waits for the flush.
INSTANTIATE_TEST_SUITE_P(
    Pieces, WriteBufferTest,
    ::testing::Values(BufferCase{"SmallPiecesWaitForTheFlush", {100, 200}, {}, {300}},
                      BufferCase{"ExactlyFullStaysBuffered", {4096, 4096}, {}, {8192}},
                      BufferCase{"OverflowWritesTheBufferFirst", {4096, 4096, 1}, {8192}, {8192, 1}},
                      BufferCase{"PieceNotFittingFlushesThenIsBuffered", {8000, 500}, {8000}, {8000, 500}},
                      BufferCase{"FullSizePieceBypasses", {8192}, {8192}, {8192}},
                      BufferCase{"LargePieceAfterSmallKeepsOrder", {100, 16384, 10}, {100, 16384}, {100, 16384, 10}},
                      BufferCase{"NothingToFlush", {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::commands::upload
