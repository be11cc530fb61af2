/*
 * Compares the folder lookups with what Windows itself reports. The temporary directory is checked
 * against GetTempPathW, before and after TMP is changed. The user's folders are checked against
 * the Home answer plus a fixed tail from the case table, so those rows expect the default
 * locations inside the profile. Paths that may differ only in letter case go through folded first.
 */
#include "platform/folders.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace vexu::platform {
namespace {

using testing::TempFolder;
using testing::utf8;

// The system's answer, from the call every Windows program has.
std::wstring system_temp_path() {
    wchar_t buffer[MAX_PATH + 1];
    // The call fills the buffer before the string is built, and its return value is the length
    // without the terminator. A failure returns 0 and so gives an empty string.
    return std::wstring(buffer, ::GetTempPathW(MAX_PATH + 1, buffer));
}

TEST(TempDirectory, IsTheSystemsTextWithItsTrailingBackslash) {
    const std::wstring text = temp_directory().wstring();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), L'\\');
    EXPECT_EQ(text, system_temp_path());
}

TEST(TempDirectory, FollowsTheUsersTempVariable) {
    TempFolder folder;
    // GetTempPathW reads TMP, then TEMP; the answer ends in a backslash even when the variable does not.
    const std::wstring before = system_temp_path();
    ::SetEnvironmentVariableW(L"TMP", folder.path().c_str());
    // Read between the two variable changes, because TMP belongs to the whole process and other
    // tests use it too.
    const std::wstring text = temp_directory().wstring();
    ::SetEnvironmentVariableW(L"TMP", before.c_str());
    EXPECT_EQ(text, folder.path().wstring() + L"\\");
}

// Works in place on its own copy. Windows file names normally ignore case, so both sides of a
// comparison are put in capitals.
std::wstring folded(std::wstring text) {
    ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

struct FolderCase {
    std::string name;
    KnownFolder folder;
    // Where the folder lies below the user's profile; empty for the profile itself.
    std::wstring below_profile;
};

// Lets GoogleTest print a readable row when a case fails; the wide text is converted because the
// stream is narrow.
std::ostream& operator<<(std::ostream& out, const FolderCase& c) { return out << utf8(c.below_profile); }

class KnownFolders : public ::testing::TestWithParam<FolderCase> {};

TEST_P(KnownFolders, AreTheUsersShellFolders) {
    auto profile = known_folder(KnownFolder::Home);
    ASSERT_TRUE(profile);
    auto path = known_folder(GetParam().folder);
    ASSERT_TRUE(path);
    // Appending an empty path would add a trailing separator, and the home row would then no
    // longer match.
    std::filesystem::path expected = GetParam().below_profile.empty() ? *profile : *profile / GetParam().below_profile;
    EXPECT_EQ(folded(path->wstring()), folded(expected.wstring()));
}

INSTANTIATE_TEST_SUITE_P(Folders, KnownFolders,
                         ::testing::Values(FolderCase{"home", KnownFolder::Home, L""},
                                           FolderCase{"local_app_data", KnownFolder::LocalAppData, L"AppData\\Local"},
                                           FolderCase{"cache_is_local_app_data", KnownFolder::Cache, L"AppData\\Local"},
                                           FolderCase{"roaming_app_data", KnownFolder::RoamingAppData,
                                                      L"AppData\\Roaming"},
                                           FolderCase{"documents", KnownFolder::Documents, L"Documents"},
                                           FolderCase{"downloads", KnownFolder::Downloads, L"Downloads"},
                                           FolderCase{"music", KnownFolder::Music, L"Music"},
                                           FolderCase{"pictures", KnownFolder::Pictures, L"Pictures"},
                                           FolderCase{"videos", KnownFolder::Videos, L"Videos"},
                                           FolderCase{"desktop", KnownFolder::Desktop, L"Desktop"},
                                           FolderCase{"templates", KnownFolder::Templates,
                                                      L"AppData\\Roaming\\Microsoft\\Windows\\Templates"}),
                         [](const auto& info) { return info.param.name; });

TEST(KnownFolders, PublicIsSharedByEveryUser) {
    auto path = known_folder(KnownFolder::Public);
    ASSERT_TRUE(path);
    // Only the last component is fixed here, since the folder lies outside the user's profile.
    EXPECT_EQ(folded(path->filename().wstring()), L"PUBLIC");
    EXPECT_NE(folded(path->wstring()), folded(known_folder(KnownFolder::Home)->wstring()));
}

TEST(KnownFolders, WindowsHasNoProgramFontOrRunTimeFolderForTheUser) {
    // These have no Windows counterpart, so the result is empty and callers must test it before
    // use.
    EXPECT_FALSE(known_folder(KnownFolder::Executable));
    EXPECT_FALSE(known_folder(KnownFolder::Font));
    EXPECT_FALSE(known_folder(KnownFolder::Runtime));
}

TEST(ExecutablePath, IsTheRunningProgramFile) {
    auto path = executable_path();
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->is_absolute());
    // Tied to the file name of the test program: renaming that program means changing this text,
    // in capitals.
    EXPECT_EQ(folded(path->filename().wstring()), L"VEXU_PLATFORM_WINDOWS_TESTS.EXE");
    EXPECT_TRUE(std::filesystem::is_regular_file(*path));
}

TEST(OsName, IsWindows) { EXPECT_STREQ(os_name(), "windows"); }

}  // namespace
}  // namespace vexu::platform
