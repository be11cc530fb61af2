#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "platform/registry.h"
#include "tests/gui/support/harness.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/unwritable_folder.h"

namespace vexu::testing {
namespace {

namespace fs = std::filesystem;
using platform::KeyAccess;
using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryValueType;

constexpr const char* kTitle = "VEXU Browser Installer";

// The value's bytes for a text, built from a UTF-16 literal so that the compiler does the encoding.
std::vector<std::uint8_t> utf16le_with_terminator(std::u16string_view units) {
    std::vector<std::uint8_t> bytes;
    for (char16_t unit : units) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The test reads and seeds the store through its own interface, pointed at the test's home like the program's.
class AttributionWindow : public ::testing::Test {
protected:
    fs::path key_folder() const { return home_.config() / "registry" / "HKEY_CURRENT_USER" / "Software" / "Vexu"; }

    RegistryKey key(KeyAccess access = KeyAccess::All) {
        auto opened = RegistryKey::create_or_open(RegistryRoot::CurrentUser, "Software\\Vexu", {.access = access});
        EXPECT_TRUE(opened) << opened.error().message;
        return std::move(opened).value();
    }

    std::set<std::string> values_in_key() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(key_folder())) names.insert(entry.path().filename().string());
        return names;
    }

    // A copy of the built program carrying `text` in its slot, made by the re-tagging tool.
    fs::path retagged_program(const std::string& text) {
        fs::path copy = home_.tmp() / "vexu-installer-retagged";
        CommandOutput made =
            run_command({VEXU_RETAG_PROGRAM, "--output", copy.string(), installer_program().string(), text});
        EXPECT_EQ(made.status.exit_code, 0);
        return copy;
    }

    // Starts the program and waits for its window, then closes the window as the user would and waits for the
    // exit. The program writes the record before its loop handles any event, so the record is final by then.
    void start_and_close(const fs::path& program) {
        ChildProcess child(ChildOptions{.argv = {program.string()}, .environment = home_.environment()});
        std::vector<std::uint64_t> windows;
        for (int attempt = 0; attempt < 200 && windows.empty(); ++attempt) {
            windows = find_windows(child.pid(), kTitle);
            if (windows.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(windows.size(), 1u) << "the program's window did not open";
        close_window(windows[0]);
        auto status = child.wait_for_exit(std::chrono::seconds(10));
        ASSERT_TRUE(status.has_value()) << "the program did not end after its window closed";
        EXPECT_EQ(status->exit_code, 0);
    }

    TestHome home_;
    ScopedVariable home_variable_{"HOME", home_.home().string()};
    ScopedVariable config_variable_{"XDG_CONFIG_HOME", home_.config().string()};
};

TEST_F(AttributionWindow, AStartWritesTheDefaultTextAsUtf16WithItsTerminator) {
    ASSERT_NO_FATAL_FAILURE(start_and_close(installer_program()));
    auto value = key(KeyAccess::Read).read_value("campaign");
    ASSERT_TRUE(value) << value.error().message;
    EXPECT_EQ(value->type, RegistryValueType::String);
    EXPECT_EQ(value->data, utf16le_with_terminator(u"campaign=PARTNER_CN&source=reuters.com"));
    EXPECT_EQ(value->data.size(), 78u);
}

TEST_F(AttributionWindow, ASecondStartLeavesOneValueWithTheLastTextAndOtherValuesAlone) {
    const std::vector<std::uint8_t> other = {0x2A, 0x00, 0x00, 0x00};
    ASSERT_TRUE(key().set_value("installed", RegistryValueType::Dword, other));

    ASSERT_NO_FATAL_FAILURE(start_and_close(installer_program()));
    fs::path retagged = retagged_program("campaign=\xC3\x89T\xC3\x89&source=\xE4\xBE\x8B.jp\xF0\x9F\xA6\x8A__");
    ASSERT_NO_FATAL_FAILURE(start_and_close(retagged));

    auto value = key(KeyAccess::Read).read_value("campaign");
    ASSERT_TRUE(value) << value.error().message;
    EXPECT_EQ(value->data, utf16le_with_terminator(u"campaign=\u00C9T\u00C9&source=\u4F8B.jp\U0001F98A"));
    auto kept = key(KeyAccess::Read).read_value("installed");
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(kept->type, RegistryValueType::Dword);
    EXPECT_EQ(kept->data, other);
    EXPECT_EQ(values_in_key(), (std::set<std::string>{"campaign", "installed"}));
}

// With the key's folder closed to the user the write fails; the window opens all the same and the value written
// by an earlier start stays as it was. Root ignores permission bits, so for root the folder is made immutable.
TEST_F(AttributionWindow, AKeyFolderTheUserMayNotChangeKeepsItsValueAndTheWindowStillOpens) {
    const auto earlier = utf16le_with_terminator(u"campaign=EARLIER");
    ASSERT_TRUE(key().set_value("campaign", RegistryValueType::String, earlier));
    UnwritableFolder locked(key_folder());
    if (!locked.active()) GTEST_SKIP() << locked.reason();

    ASSERT_NO_FATAL_FAILURE(start_and_close(installer_program()));
    auto value = key(KeyAccess::Read).read_value("campaign");
    ASSERT_TRUE(value) << value.error().message;
    EXPECT_EQ(value->data, earlier);
    EXPECT_EQ(values_in_key(), (std::set<std::string>{"campaign"}));
}

// The same failure in a form that stops every user on every file system: a file where a key's folder belongs.
TEST_F(AttributionWindow, AFileInPlaceOfTheKeyFolderIsLeftAloneAndTheWindowStillOpens) {
    fs::path software = home_.config() / "registry" / "HKEY_CURRENT_USER" / "Software";
    fs::create_directories(software.parent_path());
    std::ofstream(software) << "not a key";

    ASSERT_NO_FATAL_FAILURE(start_and_close(installer_program()));
    EXPECT_TRUE(fs::is_regular_file(software));
    EXPECT_EQ(read_file(software), "not a key");
}

}  // namespace
}  // namespace vexu::testing
