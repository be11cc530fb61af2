#include "commands/upload/write_buffer.h"

#include <gtest/gtest.h>

#include "tests/support/test_home.h"

#include <filesystem>
#include <fstream>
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

struct FileErrorCase {
    const char* name;
    const char* path;  // relative paths are inside the test's own folder
    bool fails_on_create;
    std::string text;
};

class OutputFileTest : public ::testing::TestWithParam<FileErrorCase> {
protected:
    vexu::testing::TestHome home_;
};

TEST_P(OutputFileTest, ReportsTheSystemsErrorText) {
    const auto& param = GetParam();
    std::filesystem::path path = param.path[0] == '/' ? std::filesystem::path(param.path) : home_.tmp() / param.path;
    auto file = OutputFile::create(path);
    if (param.fails_on_create) {
        ASSERT_FALSE(file.ok());
        EXPECT_EQ(file.error().message, param.text);
        return;
    }
    ASSERT_TRUE(file.ok()) << file.error().message;
    std::vector<std::uint8_t> bytes(8192, 1);
    auto written = (*file)->write(bytes);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message, param.text);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, OutputFileTest,
    ::testing::Values(
        FileErrorCase{"MissingFolder", "missing/file.bin", true, "No such file or directory (os error 2)"},
        FileErrorCase{"PathIsAFolder", ".", true, "Is a directory (os error 21)"},
        FileErrorCase{"FullDisk", "/dev/full", false, "No space left on device (os error 28)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputFile, TruncatesAnExistingFile) {
    vexu::testing::TestHome home;
    auto path = home.tmp() / "file.bin";
    std::ofstream(path) << "an older and longer content";
    auto file = OutputFile::create(path);
    ASSERT_TRUE(file.ok()) << file.error().message;
    ASSERT_TRUE((*file)->write(std::vector<std::uint8_t>{'n', 'e', 'w'}).ok());
    ASSERT_TRUE((*file)->close().ok());
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "new");
}

}  // namespace
}  // namespace vexu::commands::upload
