#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "commands/path/path_group.h"
#include "tests/support/test_home.h"
#include "tests/unit/path/path_services.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "tests/support/scoped_variable.h"
#endif

namespace vexu::commands {
namespace {

// Points the system's temporary folder at `folder` for the test's scope: TMP, which GetTempPathW reads first, on
// Windows, where it is set in UTF-16 so that no code page stands between; TMPDIR elsewhere.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::filesystem::path& folder) {
#ifdef _WIN32
        wchar_t old[32768];
        const DWORD length = ::GetEnvironmentVariableW(L"TMP", old, 32768);
        if (length > 0 && length < 32768) old_ = std::wstring(old, length);
        ::SetEnvironmentVariableW(L"TMP", (folder.wstring() + L"\\").c_str());
#else
        variable_.emplace("TMPDIR", folder.string());
#endif
    }
    ~TemporaryFolder() {
#ifdef _WIN32
        ::SetEnvironmentVariableW(L"TMP", old_ ? old_->c_str() : nullptr);
#endif
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

private:
#ifdef _WIN32
    std::optional<std::wstring> old_;
#else
    std::optional<vexu::testing::ScopedVariable> variable_;
#endif
};

// The page learns where to put the setup program from here. A user folder whose name the system's narrow code
// page cannot spell (Windows reads narrow paths in it) must still come back as its own letters, in UTF-8.
TEST(TemporaryFolderText, ComesBackInUtf8WhateverItsLetters) {
    vexu::testing::TestHome home;
    const std::filesystem::path folder = home.tmp() / std::u8string(u8"例 José");
    std::filesystem::create_directories(folder);
    TemporaryFolder temporary(folder);

    PathGroup group;
    PathServices services;
    ASSERT_TRUE(group.initialise(services).ok());
    std::optional<Outcome> outcome;
    Invocation invocation;
    invocation.full_name = "plugin:path|resolve_directory";
    invocation.command = "resolve_directory";
    invocation.body = Json{{"directory", 12}};
    ASSERT_TRUE(group.handle(std::move(invocation), Answer([&outcome](Outcome o) { outcome = std::move(o); })));

    ASSERT_TRUE(outcome.has_value());
    const Json* answer = std::get_if<Json>(&*outcome);
    ASSERT_NE(answer, nullptr);
    std::string text = answer->get<std::string>();
    // Windows names the folder with its trailing separator.
    if (text.ends_with('\\') || text.ends_with('/')) text.pop_back();
    const std::u8string expected = folder.u8string();
    EXPECT_EQ(text, std::string(expected.begin(), expected.end()));
}

}  // namespace
}  // namespace vexu::commands
