// A verified program is started only while its name still holds the file that was checked: the identity the
// check gives must be the one a later look at the name finds, and anything that changes the file must change it.
#include "commands/signature/verified_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/code_signature.h"
#include "tests/support/test_home.h"
#include "tests/unit/signature/fixtures.h"

namespace vexu::test {
namespace {

namespace fs = std::filesystem;

struct ChangeCase {
    const char* name;
    // Changes the verified program at `path`; `folder` is the test's own.
    std::function<void(const fs::path& path, const fs::path& folder)> change;
    bool still_verified;

    friend void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }
};

class VerifiedProgram : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(VerifiedProgram, IsStillTheFileThatWasCheckedOnlyUntilItChanges) {
    vexu::testing::TestHome home;
    const fs::path program = home.tmp() / "vexu-browser.exe";
    fs::copy_file(signing_fixture("good.exe"), program);
    auto identity = platform::verify_code_signature(program, test_expectation());
    ASSERT_TRUE(identity.ok()) << identity.error().message;
    commands::VerifiedFiles verified;
    verified.record(program.string(), *identity);

    GetParam().change(program, home.tmp());

    auto unchanged = verified.check_unchanged(program.string());
    if (GetParam().still_verified) {
        EXPECT_TRUE(unchanged.ok()) << unchanged.error().message;
    } else {
        ASSERT_FALSE(unchanged.ok());
        EXPECT_EQ(unchanged.error().message,
                  "`" + program.string() + "` is no longer the file whose signature was verified");
    }
}

const ChangeCase kChanges[] = {
    {"untouched", [](const fs::path&, const fs::path&) {}, true},
    {"read_again", [](const fs::path& path, const fs::path&) { (void)read_bytes(path); }, true},
    {"appended_to",
     [](const fs::path& path, const fs::path&) { std::ofstream(path, std::ios::binary | std::ios::app) << "x"; },
     false},
    {"written_time_moved",
     [](const fs::path& path, const fs::path&) {
         fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
     },
     false},
    // The same bytes, but another file: what was checked is not what the name holds now.
    {"replaced_by_a_copy",
     [](const fs::path& path, const fs::path& folder) {
         fs::copy_file(path, folder / "copy.exe");
         fs::rename(folder / "copy.exe", path);
     },
     false},
    {"removed", [](const fs::path& path, const fs::path&) { fs::remove(path); }, false},
};

INSTANTIATE_TEST_SUITE_P(Changes, VerifiedProgram, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::test
