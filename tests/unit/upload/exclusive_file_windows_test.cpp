// The file a download writes, against what could be at its path on Windows: a symbolic link (a reparse point), a
// second name of a file of the user's, a folder, and a program that already holds the file for writing.
#include "platform/exclusive_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "platform/windows/handle.h"
#include "tests/support/test_home.h"
#include "tests/unit/upload/net_fixture.h"

namespace vexu::platform {
namespace {

namespace fs = std::filesystem;
using commands::upload::testing::read_file;

struct PlantedCase {
    const char* name;
    // Leaves something at `path`; `victim` is a file of the user's that a link may point at. Gives the reason the
    // system cannot make it, when it cannot.
    std::function<std::optional<std::string>(const fs::path& path, const fs::path& victim)> plant;
    std::string reason;

    friend void PrintTo(const PlantedCase& c, std::ostream* out) { *out << c.name; }
};

class PlantedAtThePath : public ::testing::TestWithParam<PlantedCase> {
protected:
    vexu::testing::TestHome home_;
    fs::path path_ = home_.tmp() / "vexu-browser.exe";
    fs::path victim_ = home_.home() / "notes.txt";
};

TEST_P(PlantedAtThePath, IsRefusedAndNothingIsWritten) {
    const PlantedCase& c = GetParam();
    fs::create_directories(victim_.parent_path());
    std::ofstream(victim_) << "the user's own file";
    if (auto cannot = c.plant(path_, victim_)) GTEST_SKIP() << *cannot;

    auto file = open_exclusive_file(path_);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().message, "refusing to write `" + path_.string() + "`: " + c.reason);
    EXPECT_EQ(read_file(victim_), "the user's own file");
}

std::optional<std::string> symbolic_link(const fs::path& path, const fs::path& target) {
    // Unprivileged users may make links only in developer mode, which the flag asks for.
    if (!::CreateSymbolicLinkW(path.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        return "this system makes no symbolic link here (error " + std::to_string(::GetLastError()) + ")";
    // Wine 8 reports success and makes nothing.
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return "the system said it made a symbolic link, but there is none";
    return std::nullopt;
}

INSTANTIATE_TEST_SUITE_P(
    Plants, PlantedAtThePath,
    ::testing::Values(
        PlantedCase{"link_to_the_users_file", [](auto& path, auto& victim) { return symbolic_link(path, victim); },
                    "it is a symbolic link"},
        PlantedCase{"link_to_nowhere",
                    [](auto& path, auto& victim) { return symbolic_link(path, victim.wstring() + L".new"); },
                    "it is a symbolic link"},
        PlantedCase{"second_name_of_the_users_file",
                    [](auto& path, auto& victim) -> std::optional<std::string> {
                        if (::CreateHardLinkW(path.c_str(), victim.c_str(), nullptr)) return std::nullopt;
                        return "no hard link (error " + std::to_string(::GetLastError()) + ")";
                    },
                    "it has other names (hard links)"},
        PlantedCase{"a_folder",
                    [](auto& path, auto&) -> std::optional<std::string> {
                        fs::create_directory(path);
                        return std::nullopt;
                    },
                    "it is not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

// Another program that holds the file for writing, whatever sharing it allows, keeps the download out until it
// lets go.
TEST(ExclusiveFile, AFileAnotherProgramWritesIsRefusedUntilItLetsGo) {
    vexu::testing::TestHome home;
    fs::path path = home.tmp() / "vexu-browser.exe";
    std::ofstream(path) << "another program's data";
    windows::Handle other(::CreateFileW(path.c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(other) << ::GetLastError();

    auto refused = open_exclusive_file(path);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "refusing to write `" + path.string() + "`: another installer is using it");
    EXPECT_EQ(read_file(path), "another program's data");

    other.reset();
    auto file = open_exclusive_file(path);
    EXPECT_TRUE(file.ok()) << file.error().message;
}

}  // namespace
}  // namespace vexu::platform
