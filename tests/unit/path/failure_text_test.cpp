// A failure of the system says what was being done and on what before the system's reason, so that whoever reads
// it can act on it; the texts the page is answered with as they are stay as they are.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/utf8_path.h"
#include "platform/append_file.h"
#include "platform/file_identity.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/replace_file.h"
#include "tests/support/test_home.h"

namespace vexu::platform {
namespace {

TEST(PlatformFailureText, FileFailuresNameTheOperationAndThePathInUtf8) {
    vexu::testing::TestHome home;
    const std::filesystem::path missing = home.tmp() / "no-such-folder" / utf8_path("Jos\xC3\xA9.txt");
    const std::string shown = utf8_text(missing);
    const std::uint8_t byte = 'x';
    struct Failure {
        const char* what;
        std::string text;
        std::string starts_with;
    };
    const Failure failures[] = {
        {"replace", replace_file(missing, {&byte, 1}, std::filesystem::perms::owner_all).error().message,
         "cannot replace `" + shown + "`: "},
        {"append", open_append_file(missing).error().message, "cannot open `" + shown + "` for appending: "},
        {"identify", identify_file(missing).error().message, "cannot identify `" + shown + "`: "},
    };
    for (const auto& failure : failures) {
        EXPECT_TRUE(failure.text.starts_with(failure.starts_with)) << failure.what << ": " << failure.text;
        EXPECT_NE(failure.text.find("Jos\xC3\xA9.txt`"), std::string::npos) << failure.what << ": " << failure.text;
        EXPECT_TRUE(failure.text.ends_with(")") && failure.text.find(" (os error ") != std::string::npos)
            << failure.what << ": " << failure.text;
    }
}

TEST(PlatformFailureText, ASearchOnPathNamesTheProgramAndTheStartsSearchDoesNot) {
    EXPECT_EQ(find_on_path("vexu-no-such-program").error().message, "program not found: `vexu-no-such-program`");
    EXPECT_EQ(find_on_path("").error().message, "program not found: ``");
    // The shell's execute answers the page with this text as it is.
    ProcessOptions options;
    options.program = "vexu-no-such-program";
    EXPECT_EQ(find_program(options).error().message, "program not found");
}

TEST(PlatformFailureText, AMissingKnownFolderSaysWhichAndWhy) {
    vexu::testing::TestHome home;
    for (int folder = 0; folder <= static_cast<int>(KnownFolder::Runtime); ++folder) {
        const auto known = static_cast<KnownFolder>(folder);
        const std::string name(known_folder_name(known));
        EXPECT_NE(name, "unknown") << "folder " << folder;
        auto path = known_folder(known);
        if (path) continue;
        const std::string start = "no `" + name + "` folder: ";
        EXPECT_TRUE(path.error().message.starts_with(start)) << path.error().message;
        EXPECT_GT(path.error().message.size(), start.size()) << name << " gives no reason";
    }
}

}  // namespace
}  // namespace vexu::platform
