/*
 * Checks how keys and values lie on disk when the registry is a folder tree, with a folder for a
 * key and a file in it for a value. The fixture points HOME and XDG_CONFIG_HOME into a fresh home,
 * opens keys through RegistryKey and then looks at the folders directly. That shows what a read
 * through the key would hide, such as left-over files or folders made for a refused name. Failures
 * are provoked by locking the key's folder, by putting a plain file in its way or by planting
 * damaged value files.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>

#include "tests/support/scoped_variable.h"
#include "tests/support/test_home.h"
#include "tests/support/unwritable_folder.h"

namespace vexu::platform {
namespace {

using testing::ScopedVariable;
using testing::TestHome;
using testing::UnwritableFolder;

class RegistryStore : public ::testing::Test {
protected:
    std::filesystem::path key_folder() const {
        return home_.config() / "registry" / "HKEY_CURRENT_USER" / "Software" / "Vexu";
    }
    // Throws if the key folder does not exist, so a test opens the key first. Every entry counts,
    // which makes a left-over temporary file show up in the comparison.
    std::set<std::string> files_in_key() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(key_folder()))
            names.insert(entry.path().filename().string());
        return names;
    }
    RegistryKey open_key(KeyAccess access = KeyAccess::All) {
        auto key = RegistryKey::create_or_open(RegistryRoot::CurrentUser, "Software\\Vexu", {.access = access});
        EXPECT_TRUE(key) << key.error().message;
        return std::move(key).value();
    }

    // Members are built in this order and destroyed in reverse. The two variables take their paths
    // from home_, so it must stay ahead of them, and it outlives the variables that point into it.
    TestHome home_;
    ScopedVariable home_variable_{"HOME", home_.home().string()};
    ScopedVariable config_variable_{"XDG_CONFIG_HOME", home_.config().string()};
};

const std::vector<std::uint8_t> kCampaign = {'a', 0, '=', 0, 'b', 0, 0, 0};
const std::vector<std::uint8_t> kOther = {0x01, 0x00, 0x00, 0x00};

TEST_F(RegistryStore, CreatesTheKeyFolderWithItsParentsAndOneFilePerValue) {
    RegistryKey key = open_key();
    EXPECT_TRUE(std::filesystem::is_directory(key_folder()));
    ASSERT_TRUE(key.set_value("campaign", RegistryValueType::String, kCampaign));
    EXPECT_EQ(files_in_key(), (std::set<std::string>{"campaign"}));
}

TEST_F(RegistryStore, FallsBackToTheConfigFolderInHomeWhenTheVariableIsUnset) {
    ScopedVariable unset{"XDG_CONFIG_HOME", std::nullopt};
    auto key = RegistryKey::create_or_open(RegistryRoot::CurrentUser, "Software\\Vexu");
    ASSERT_TRUE(key) << key.error().message;
    ASSERT_TRUE(key->set_value("campaign", RegistryValueType::String, kCampaign));
    EXPECT_TRUE(
        std::filesystem::is_regular_file(home_.home() / ".config/registry/HKEY_CURRENT_USER/Software/Vexu/campaign"));
}

// The round trip itself is the shared table's (registry_round_trip_test.cpp); here, what it leaves on disk.
TEST_F(RegistryStore, OverwritingLeavesOneFilePerValueAndNoTemporaryFile) {
    RegistryKey key = open_key();
    ASSERT_TRUE(key.set_value("other", RegistryValueType::Dword, kOther));
    ASSERT_TRUE(key.set_value("campaign", RegistryValueType::String, {{'o', 0, 0, 0}}));
    ASSERT_TRUE(key.set_value("campaign", RegistryValueType::String, kCampaign));
    EXPECT_EQ(files_in_key(), (std::set<std::string>{"campaign", "other"}));
}

// A reader that opened the value before a write keeps reading the old value whole: the new value arrives as a
// new file under the same name rather than by rewriting the old file in place, where a crash could tear it.
TEST_F(RegistryStore, AWriteReplacesTheFileInsteadOfRewritingIt) {
    RegistryKey key = open_key();
    ASSERT_TRUE(key.set_value("campaign", RegistryValueType::String, kCampaign));
    // The descriptor stays with the file that carried the name at this moment. After a replacement
    // it still leads to the old bytes, whereas a rewrite in place would show the new ones through
    // it.
    int old_file = ::open((key_folder() / "campaign").c_str(), O_RDONLY);
    ASSERT_GE(old_file, 0);
    std::string before(64, '\0');
    // pread takes its offset as an argument and leaves the descriptor's position alone, so both
    // reads start at byte 0. The 64 bytes are an upper bound, cut down to what was read.
    before.resize(static_cast<std::size_t>(::pread(old_file, before.data(), before.size(), 0)));

    ASSERT_TRUE(key.set_value("campaign", RegistryValueType::String, std::vector<std::uint8_t>(1000, 'n')));

    std::string after(64, '\0');
    after.resize(static_cast<std::size_t>(::pread(old_file, after.data(), after.size(), 0)));
    ::close(old_file);
    EXPECT_EQ(after, before);
    EXPECT_EQ(key.read_value("campaign")->data, std::vector<std::uint8_t>(1000, 'n'));
}

TEST_F(RegistryStore, AKeyFolderTheUserMayNotChangeRefusesWritesAndKeepsItsValue) {
    ASSERT_TRUE(open_key().set_value("campaign", RegistryValueType::String, kCampaign));
    UnwritableFolder locked(key_folder());
    if (!locked.active()) GTEST_SKIP() << locked.reason();

    // The folder exists already, so it is the missing right to write that makes the opening fail,
    // before any value is touched.
    auto for_writing = RegistryKey::create_or_open(RegistryRoot::CurrentUser, "Software\\Vexu");
    EXPECT_FALSE(for_writing);
    // Opened for reading it still reads, but a write through it fails too.
    RegistryKey for_reading = open_key(KeyAccess::Read);
    EXPECT_FALSE(for_reading.set_value("campaign", RegistryValueType::String, {{'x', 0, 0, 0}}));
    EXPECT_EQ(for_reading.read_value("campaign")->data, kCampaign);
}

TEST_F(RegistryStore, AWriteIntoAFolderThatTurnedUnwritableFailsAndKeepsTheValue) {
    // Here the handle is opened while the folder can still be written, so the refusal has to come
    // from the write itself. The file list at the end shows that the failed attempt left nothing
    // beside the old value.
    RegistryKey key = open_key();
    ASSERT_TRUE(key.set_value("campaign", RegistryValueType::String, kCampaign));
    UnwritableFolder locked(key_folder());
    if (!locked.active()) GTEST_SKIP() << locked.reason();

    EXPECT_FALSE(key.set_value("campaign", RegistryValueType::String, {{'x', 0, 0, 0}}));
    EXPECT_EQ(key.read_value("campaign")->data, kCampaign);
    EXPECT_EQ(files_in_key(), (std::set<std::string>{"campaign"}));
}

TEST_F(RegistryStore, AFileWhereAKeyFolderBelongsMakesCreationFail) {
    std::filesystem::create_directories(home_.config() / "registry" / "HKEY_CURRENT_USER");
    std::ofstream(home_.config() / "registry" / "HKEY_CURRENT_USER" / "Software") << "not a key";
    auto key = RegistryKey::create_or_open(RegistryRoot::CurrentUser, "Software\\Vexu");
    ASSERT_FALSE(key);
    EXPECT_NE(key.error().message.find("(os error "), std::string::npos) << key.error().message;
}

struct UnsafeName {
    const char* name;
    std::string text;
};

class UnsafeSubkeys : public RegistryStore, public ::testing::WithParamInterface<UnsafeName> {};

// Key names become folder names, so none may reach outside the user's registry folder.
TEST_P(UnsafeSubkeys, AreRefusedAndCreateNothing) {
    EXPECT_FALSE(RegistryKey::create_or_open(RegistryRoot::CurrentUser, GetParam().text));
    // Software is an ordinary first part in several of the names, so its absence shows that no
    // folder is made before the whole name is checked. In the ups case, the three steps up from
    // Software lead through HKEY_CURRENT_USER and registry to the configuration folder, where
    // escaped would appear.
    EXPECT_FALSE(std::filesystem::exists(home_.config() / "registry" / "HKEY_CURRENT_USER" / "Software"));
    EXPECT_FALSE(std::filesystem::exists(home_.config() / "escaped"));
}

INSTANTIATE_TEST_SUITE_P(Names, UnsafeSubkeys,
                         ::testing::Values(UnsafeName{"empty", ""}, UnsafeName{"ups", "Software\\..\\..\\..\\escaped"},
                                           UnsafeName{"up_alone", ".."}, UnsafeName{"dot", "Software\\."},
                                           UnsafeName{"empty_part", "Software\\\\Vexu"},
                                           UnsafeName{"leading_separator", "\\Software"},
                                           UnsafeName{"trailing_separator", "Software\\"},
                                           UnsafeName{"slashes_and_ups", "Software/../../../escaped"}),
                         [](const auto& info) { return std::string(info.param.name); });

class UnsafeValueNames : public RegistryStore, public ::testing::WithParamInterface<UnsafeName> {};

TEST_P(UnsafeValueNames, AreRefusedForWritingAndReading) {
    RegistryKey key = open_key();
    EXPECT_FALSE(key.set_value(GetParam().text, RegistryValueType::String, kCampaign));
    EXPECT_FALSE(key.read_value(GetParam().text));
    EXPECT_TRUE(files_in_key().empty());
}

// The nul case gives its length of 3 explicitly, since a string built from the bare literal would
// end at the zero byte and test the name a instead.
INSTANTIATE_TEST_SUITE_P(Names, UnsafeValueNames,
                         ::testing::Values(UnsafeName{"empty", ""}, UnsafeName{"dot", "."}, UnsafeName{"up", ".."},
                                           UnsafeName{"up_and_name", "../campaign"}, UnsafeName{"slash", "a/b"},
                                           UnsafeName{"nul", std::string("a\0b", 3)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryStore, AClosedKeyWritesNoFile) {
    RegistryKey key = open_key();
    key.close();
    EXPECT_FALSE(key.set_value("campaign", RegistryValueType::String, kCampaign));
    EXPECT_TRUE(files_in_key().empty());
}

TEST_F(RegistryStore, ReadingADamagedValueFails) {
    RegistryKey key = open_key();
    // The two files are damaged in different ways: the first has no newline that could end a type
    // line, the second has such a line but it names an unknown type. Both are written past the
    // key, directly into its folder.
    std::ofstream(key_folder() / "no-type-line") << "abc";
    std::ofstream(key_folder() / "unknown-type") << "REG_NONSENSE\nabc";
    EXPECT_FALSE(key.read_value("no-type-line"));
    EXPECT_FALSE(key.read_value("unknown-type"));
}

}  // namespace
}  // namespace vexu::platform
