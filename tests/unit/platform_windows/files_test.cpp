/*
 * Exercises exclusive opening, file identity and whole-file replacement against real files on
 * Windows. Each fixture holds its own TempFolder, and a test first puts a file, link or folder
 * there, then calls the function and reads the disk back through contents, names or the file
 * attributes. Results are tested for success before their value or error is used. Error texts from
 * the system are matched by their number, because the words vary with the system's language.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/exclusive_file.h"
#include "platform/file_identity.h"
#include "platform/replace_file.h"
#include "temp_folder.h"

namespace vexu::platform {
namespace {

using testing::TempFolder;
using testing::utf8;

// Binary mode keeps "\r\n" as two bytes, so comparisons are exact. A file that cannot be opened
// gives an empty string, which then fails against any expected text.
std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::vector<std::uint8_t> bytes(std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

class ExclusiveFiles : public ::testing::Test {
protected:
    TempFolder folder_;
    // Must stay below folder_, since members are initialised in declaration order and this one
    // reads the folder's path. It only names the file; nothing is created yet.
    std::filesystem::path file_ = folder_.path() / L"vexu-browser.exe";
};

TEST_F(ExclusiveFiles, EmptiesAnExistingFileAndWritesAfterWhatWasWritten) {
    // The temporary stream closes at the end of this statement, before the exclusive open. Its 17
    // bytes are longer than the 4 written later, so a missing truncation would show as a leftover
    // tail.
    std::ofstream(file_) << "an older download";
    auto file = open_exclusive_file(file_);
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_TRUE((*file)->write(bytes("MZ")));
    ASSERT_TRUE((*file)->write(bytes("..")));
    ASSERT_TRUE((*file)->finish());
    EXPECT_EQ(contents(file_), "MZ..");
}

// Readers, such as a signature check, may look while it is held; a second writer may not.
TEST_F(ExclusiveFiles, ASecondWriterIsRefusedWhileAReaderMayRead) {
    auto first = open_exclusive_file(file_);
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE((*first)->write(bytes("MZ")));
    ASSERT_TRUE((*first)->finish());

    // The first writer has finished but still exists, and that alone keeps the file held.
    auto second = open_exclusive_file(file_);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "refusing to write `" + utf8(file_) + "`: another installer is using it");
    // The refused open must not have emptied the file on its way to the error.
    EXPECT_EQ(contents(file_), "MZ");

    // Resets the pointer inside the result, not the result itself. Destroying the writer is what
    // lets the next open succeed.
    first->reset();
    EXPECT_TRUE(open_exclusive_file(file_));
}

TEST_F(ExclusiveFiles, AFileWithAnotherNameIsRefusedAndKeepsItsBytes) {
    std::ofstream(folder_.path() / L"planted") << "planted";
    // The new name comes first and the existing file second. Both names then share the same bytes,
    // so emptying file_ would also empty "planted".
    ASSERT_TRUE(::CreateHardLinkW(file_.c_str(), (folder_.path() / L"planted").c_str(), nullptr));
    auto file = open_exclusive_file(file_);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message, "refusing to write `" + utf8(file_) + "`: it has other names (hard links)");
    EXPECT_EQ(contents(folder_.path() / L"planted"), "planted");
}

TEST_F(ExclusiveFiles, AFolderIsRefused) {
    std::filesystem::create_directory(file_);
    auto file = open_exclusive_file(file_);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message, "refusing to write `" + utf8(file_) + "`: it is not a regular file");
}

TEST_F(ExclusiveFiles, ASymbolicLinkIsRefusedAndItsTargetKept) {
    std::ofstream(folder_.path() / L"target") << "target";
    if (!::CreateSymbolicLinkW(file_.c_str(), (folder_.path() / L"target").c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "this system makes no symbolic link for this user (error " << ::GetLastError() << ")";
    // Wine 8 reports success and makes no link.
    const DWORD attributes = ::GetFileAttributesW(file_.c_str());
    // GetFileAttributesW describes the link itself, not its target. The invalid value needs its
    // own test because it has all bits set and would otherwise look like a reparse point.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        GTEST_SKIP() << "this system made no symbolic link, though it said it did";
    auto file = open_exclusive_file(file_);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message, "refusing to write `" + utf8(file_) + "`: it is a symbolic link");
    EXPECT_EQ(contents(folder_.path() / L"target"), "target");
}

TEST_F(ExclusiveFiles, AMissingFolderFailsWithTheSystemsText) {
    auto file = open_exclusive_file(folder_.path() / L"missing" / L"x.exe");
    ASSERT_FALSE(file);
    // Error 3 is a missing folder on the way to the file; a missing file in an existing folder
    // gives 2, as in the identity tests.
    EXPECT_TRUE(file.error().message.ends_with(" (os error 3)")) << file.error().message;
}

class FileIdentities : public ::testing::Test {
protected:
    // Uses EXPECT because ASSERT cannot return from a function that gives a value. On failure the
    // caller goes on with a default FileIdentity and the test is already marked as failed.
    FileIdentity identity(const std::filesystem::path& path) {
        auto identity = identify_file(path);
        EXPECT_TRUE(identity) << identity.error().message;
        return identity ? *identity : FileIdentity{};
    }

    TempFolder folder_;
};

TEST_F(FileIdentities, StayWhileTheFileIsUntouchedAndChangeWithAWrite) {
    std::filesystem::path path = folder_.path() / L"a";
    std::ofstream(path) << "one";
    FileIdentity first = identity(path);
    EXPECT_EQ(identity(path), first);
    EXPECT_EQ(first.size, 3u);
    EXPECT_NE(first.inode, 0u);

    // Appending keeps the same file, so the inode stays while the size goes from 3 to 3 + 3 = 6.
    std::ofstream(path, std::ios::app) << "two";
    FileIdentity second = identity(path);
    EXPECT_NE(second, first);
    EXPECT_EQ(second.inode, first.inode);
    EXPECT_EQ(second.size, 6u);
}

TEST_F(FileIdentities, TellTwoFilesOfTheSameContentApart) {
    std::ofstream(folder_.path() / L"a") << "same";
    std::ofstream(folder_.path() / L"b") << "same";
    EXPECT_NE(identity(folder_.path() / L"a").inode, identity(folder_.path() / L"b").inode);
    EXPECT_EQ(identity(folder_.path() / L"a").device, identity(folder_.path() / L"b").device);
}

TEST_F(FileIdentities, ChangeWhenOnlyTheAttributesChange) {
    std::filesystem::path path = folder_.path() / L"a";
    std::ofstream(path) << "one";
    FileIdentity before = identity(path);
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    // Must be read before the attributes go back to normal, as that second change would move the
    // change time again. The reset is needed because Windows refuses to delete a read-only file.
    FileIdentity after = identity(path);
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(after.modified_ns, before.modified_ns);
    EXPECT_NE(after.changed_ns, before.changed_ns);
}

TEST_F(FileIdentities, AMissingFileFailsWithTheSystemsText) {
    auto missing = identify_file(folder_.path() / L"missing");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.ends_with(" (os error 2)")) << missing.error().message;
}

class ReplacedFiles : public ::testing::Test {
protected:
    // Directory order is unspecified, so this suits only the one-name comparisons below, where a
    // leftover temporary file would appear as a second entry.
    std::vector<std::wstring> names() const {
        std::vector<std::wstring> result;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
            result.push_back(entry.path().filename().wstring());
        return result;
    }

    TempFolder folder_;
    std::filesystem::path file_ = folder_.path() / L"vexu-installer.exe";
};

TEST_F(ReplacedFiles, HoldExactlyTheNewBytesAndLeaveNothingBeside) {
    std::ofstream(file_) << "old and longer";
    // The length is explicit because the text holds a zero byte: 3 letters, "\r\n", the zero and
    // "x" make 7. Without it the string would end after 5.
    const std::string data("new\r\n\0x", 7);
    ASSERT_TRUE(replace_file(file_, bytes(data), std::filesystem::perms::owner_all));
    EXPECT_EQ(contents(file_), data);
    EXPECT_EQ(names(), std::vector<std::wstring>{L"vexu-installer.exe"});
    EXPECT_EQ(::GetFileAttributesW(file_.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY), 0u);
}

// Windows files have no mode bits; a file nobody may write is a read-only file.
TEST_F(ReplacedFiles, WithoutWritePermissionBecomeReadOnly) {
    ASSERT_TRUE(replace_file(file_, bytes("x"), std::filesystem::perms::owner_read));
    EXPECT_NE(::GetFileAttributesW(file_.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    ::SetFileAttributesW(file_.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(ReplacedFiles, AFailureLeavesTheOldFileAndNoTemporaryFile) {
    // A folder with something in it stands where the file should go, which makes the replacement
    // fail.
    std::filesystem::create_directory(file_);
    std::ofstream(file_ / L"inside") << "kept";
    auto replaced = replace_file(file_, bytes("new"), std::filesystem::perms::owner_all);
    ASSERT_FALSE(replaced);
    EXPECT_NE(replaced.error().message.find(" (os error "), std::string::npos) << replaced.error().message;
    EXPECT_EQ(contents(file_ / L"inside"), "kept");
    EXPECT_EQ(names(), std::vector<std::wstring>{L"vexu-installer.exe"});
}

}  // namespace
}  // namespace vexu::platform
