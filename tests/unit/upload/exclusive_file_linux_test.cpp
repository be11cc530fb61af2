// The file a download writes, against what another user of the machine could have left at its path: a link, a
// named pipe, a file of their own or one they may write, a second name of one of ours; and against the system's
// own refusals of a write.
#include "platform/exclusive_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "tests/support/test_home.h"
#include "tests/unit/upload/net_fixture.h"

namespace vexu::platform {
namespace {

namespace fs = std::filesystem;
using commands::upload::testing::read_file;

// Another user's id: root may give files away to it, no one else may.
constexpr uid_t kOtherUser = 65534;

struct PlantedCase {
    const char* name;
    // Leaves something at `path`; `victim` is a file of the installing user that a link may point at.
    std::function<void(const fs::path& path, const fs::path& victim)> plant;
    std::string reason;
    bool needs_root = false;

    friend void PrintTo(const PlantedCase& c, std::ostream* out) { *out << c.name; }
};

class PlantedAtThePath : public ::testing::TestWithParam<PlantedCase> {
protected:
    vexu::testing::TestHome home_;
    fs::path path_ = home_.tmp() / "vexu-browser.exe";
    fs::path victim_ = home_.home() / ".profile";
};

TEST_P(PlantedAtThePath, IsRefusedAtOnceAndNothingIsWritten) {
    const PlantedCase& c = GetParam();
    if (c.needs_root && ::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    fs::create_directories(victim_.parent_path());
    std::ofstream(victim_) << "the user's own file";
    c.plant(path_, victim_);
    struct stat before {};
    ASSERT_EQ(::lstat(path_.c_str(), &before), 0);

    // A named pipe must not keep the opening waiting for a reader; the bound keeps a regression from hanging.
    auto opening = std::async(std::launch::async, [this] { return open_exclusive_file(path_); });
    ASSERT_EQ(opening.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the opening blocked";
    auto file = opening.get();
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().message, "refusing to write `" + path_.string() + "`: " + c.reason);

    EXPECT_EQ(read_file(victim_), "the user's own file");
    struct stat after {};
    ASSERT_EQ(::lstat(path_.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size) << "what was planted was changed";
}

void plant_file(const fs::path& path, mode_t mode) {
    std::ofstream(path) << "planted";
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Plants, PlantedAtThePath,
    ::testing::Values(PlantedCase{"world_writable_file", [](auto& path, auto&) { plant_file(path, 0666); },
                                  "other users may write to it"},
                      PlantedCase{"group_writable_file", [](auto& path, auto&) { plant_file(path, 0620); },
                                  "other users may write to it"},
                      PlantedCase{"another_users_file",
                                  [](auto& path, auto&) {
                                      plant_file(path, 0644);
                                      ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);
                                  },
                                  "it belongs to another user", true},
                      PlantedCase{"link_to_the_users_file",
                                  [](auto& path, auto& victim) { fs::create_symlink(victim, path); },
                                  "it is a symbolic link"},
                      PlantedCase{"link_to_nowhere",
                                  [](auto& path, auto& victim) { fs::create_symlink(victim.string() + ".new", path); },
                                  "it is a symbolic link"},
                      PlantedCase{"second_name_of_the_users_file",
                                  [](auto& path, auto& victim) { fs::create_hard_link(victim, path); },
                                  "it has other names (hard links)"},
                      PlantedCase{"named_pipe", [](auto& path, auto&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
                                  "it is not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

// In a folder that others may write, only the sticky bit keeps them from renaming a file of theirs over ours.
struct FolderCase {
    const char* name;
    mode_t mode;
    bool refused;
};

class DownloadFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(DownloadFolder, ThatOthersMayWriteWithoutTheStickyBitIsRefused) {
    vexu::testing::TestHome home;
    const fs::path folder = home.tmp() / "shared";
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), GetParam().mode), 0);
    const fs::path path = folder / "vexu-browser.exe";

    auto file = open_exclusive_file(path);
    if (!GetParam().refused) {
        EXPECT_TRUE(file.ok()) << file.error().message;
        return;
    }
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().message, "refusing to write `" + path.string() + "`: other users may write to its folder `" +
                                        folder.string() + "`, which has no sticky bit, and replace files in it");
    EXPECT_FALSE(fs::exists(path));
}

INSTANTIATE_TEST_SUITE_P(Modes, DownloadFolder,
                         ::testing::Values(FolderCase{"everyone_may_write", 0777, true},
                                           FolderCase{"the_group_may_write", 0770, true},
                                           FolderCase{"everyone_may_write_with_the_sticky_bit", 01777, false},
                                           FolderCase{"the_group_may_write_with_the_sticky_bit", 01770, false},
                                           FolderCase{"only_the_owner_may_write", 0755, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExclusiveFile, ANamedPipeWithAReaderIsRefusedToo) {
    vexu::testing::TestHome home;
    fs::path path = home.tmp() / "pipe";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto file = open_exclusive_file(path);
    ::close(reader);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().message, "refusing to write `" + path.string() + "`: it is not a regular file");
}

TEST(ExclusiveFile, IsCreatedForItsOwnerOnlyWhateverTheUmask) {
    vexu::testing::TestHome home;
    fs::path path = home.tmp() / "new.exe";
    mode_t old_mask = ::umask(0);
    auto file = open_exclusive_file(path);
    ::umask(old_mask);
    ASSERT_TRUE(file.ok()) << file.error().message;
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// A file-size limit makes the system refuse a write the way a full disk would.
TEST(ExclusiveFile, AFailedWriteCarriesTheSystemsText) {
    vexu::testing::TestHome home;
    auto file = open_exclusive_file(home.tmp() / "big.exe");
    ASSERT_TRUE(file.ok()) << file.error().message;

    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto written = (*file)->write(std::vector<std::uint8_t>(8192, 1));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message, "File too large (os error 27)");
}

}  // namespace
}  // namespace vexu::platform
