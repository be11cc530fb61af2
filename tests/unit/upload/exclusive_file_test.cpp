// The file a download writes, against a second installer writing the same path and against what the system
// refuses; what another user could have left at the path is the systems' own question (exclusive_file_*_test.cpp).
#include "platform/exclusive_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/os_error.h"
#include "tests/support/test_home.h"
#include "tests/unit/upload/net_fixture.h"

namespace vexu::platform {
namespace {

namespace fs = std::filesystem;
using commands::upload::testing::read_file;

// Checks open_exclusive_file from its caller's side: what it does to a file already there, to a
// path that is still held, and to a path that cannot be opened as a file. Success yields an object
// that takes write and then finish, and that holds the path until it is destroyed. The
// parameterized test at the end compares the whole error message, with separate rows for Windows
// and for other systems because their texts differ.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(ExclusiveFile, EmptiesAnExistingFileOfTheUsersOwn) {
    vexu::testing::TestHome home;
    fs::path path = home.tmp() / "old.exe";
    // The old text is longer than the new one so that a missing truncation shows: writing "new"
    // over its start would leave "newolder and longer content".
    std::ofstream(path) << "an older and longer content";
    // Whatever the umask gave it, the file is the user's alone to write.
    fs::permissions(path,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    auto file = open_exclusive_file(path);
    ASSERT_TRUE(file.ok()) << file.error().message;
    ASSERT_TRUE((*file)->write(bytes_of("new")).ok());
    ASSERT_TRUE((*file)->finish().ok());
    EXPECT_EQ(read_file(path), "new");
}

TEST(ExclusiveFile, ASecondWriterIsRefusedWhileTheFirstHoldsItAndEmptiesNothing) {
    vexu::testing::TestHome home;
    fs::path path = home.tmp() / "vexu-browser.exe";
    auto first = open_exclusive_file(path);
    ASSERT_TRUE(first.ok()) << first.error().message;
    ASSERT_TRUE((*first)->write(bytes_of("the first installer's download")).ok());
    ASSERT_TRUE((*first)->finish().ok());

    // The first file is already finished here, so this refusal shows that finish() does not end
    // the hold.
    auto second = open_exclusive_file(path);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message, "refusing to write `" + path.string() + "`: another installer is using it");
    // An open that truncated before it tested the hold would report the same refusal but leave
    // this file empty.
    EXPECT_EQ(read_file(path), "the first installer's download");

    // The arrow reaches through the result to the pointer inside it, so this destroys the open
    // file and ends its hold.
    first->reset();
    auto third = open_exclusive_file(path);
    EXPECT_TRUE(third.ok()) << "the hold outlived the file: " << third.error().message;
}

struct FailureCase {
    const char* name;
    std::string path;  // inside the test's folder
    std::string text;  // "@" stands for the path

    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

class ExclusiveFileFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ExclusiveFileFailure, CarriesTheSystemsText) {
    vexu::testing::TestHome home;
    fs::path path = home.tmp() / GetParam().path;
    std::string text = GetParam().text;
    // Only the first "@" is replaced, and a text without one is compared as it stands. For the
    // path "." the message keeps the trailing dot, since joining paths does not normalize them.
    if (auto at = text.find('@'); at != std::string::npos) text.replace(at, 1, path.string());
    auto file = open_exclusive_file(path);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().message, text);
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Failures, ExclusiveFileFailure,
                         ::testing::Values(FailureCase{"missing_folder", "missing\\file.bin", os_error_text(3)},
                                           FailureCase{"a_folder", ".",
                                                       "refusing to write `@`: it is not a regular file"}),
                         [](const auto& info) { return std::string(info.param.name); });
#else
// Here opening a folder for writing already fails in the system, so its own error comes back
// instead of the "not a regular file" refusal expected on Windows.
INSTANTIATE_TEST_SUITE_P(Failures, ExclusiveFileFailure,
                         ::testing::Values(FailureCase{"missing_folder", "missing/file.bin",
                                                       "No such file or directory (os error 2)"},
                                           FailureCase{"a_folder", ".", "Is a directory (os error 21)"}),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace vexu::platform
