/*
 * Checks how resolve_base_directory turns a directory kind and an application identifier into a
 * Linux folder, and how base_directory_from_variable reads names such as $TEMP. The folder tests
 * build on IsolatedFolders, which points the environment at a temporary home before each test; the
 * fallback tests then unset variables to see what is used in their place. The table of names needs
 * no environment and uses a plain parameterized fixture.
 */
#include "commands/path/base_directory.h"

#include <gtest/gtest.h>

#include "isolated_folders.h"
#include "platform/folders.h"

namespace vexu::commands {
namespace {

// Becomes a folder name of its own below the base for the App kinds; the log folder adds "logs"
// beneath it.
constexpr std::string_view identifier = "com.vexu-ui-installer.app";

struct MappingCase {
    std::string name;
    BaseDirectory directory;
    // Kept relative because the root is a temporary folder, known only once the fixture exists.
    std::string below_root;  // the expected folder, relative to the test's root
};

// Lets GoogleTest print a failing row. The kind is shown as its number, since a scoped enum has no
// stream output of its own.
std::ostream& operator<<(std::ostream& out, const MappingCase& c) {
    return out << static_cast<int>(c.directory) << " -> " << c.below_root;
}

// IsolatedFolders already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class BaseDirectoryMapping : public IsolatedFolders, public ::testing::WithParamInterface<MappingCase> {};

TEST_P(BaseDirectoryMapping, ResolvesToItsLinuxCounterpart) {
    auto path = resolve_base_directory(GetParam().directory, identifier);
    // Reading the path of a failed result must be avoided, so the test stops here and shows the
    // error's message.
    ASSERT_TRUE(path.ok()) << path.error().message;
    EXPECT_EQ(*path, root() / GetParam().below_root);
}

// Some pairs are easy to get wrong: Data lies in the config folder while LocalData lies in the
// data folder, and AppCache lies below data although Cache has a folder of its own. The user
// folders, such as home/Music, come from the user-dirs.dirs file the fixture writes. Resource and
// Template are left out here and tested further down.
INSTANTIATE_TEST_SUITE_P(
    Folders, BaseDirectoryMapping,
    ::testing::Values(
        MappingCase{"audio", BaseDirectory::Audio, "home/Music"}, MappingCase{"cache", BaseDirectory::Cache, "cache"},
        MappingCase{"config", BaseDirectory::Config, "config"}, MappingCase{"data", BaseDirectory::Data, "config"},
        MappingCase{"local_data", BaseDirectory::LocalData, "data"},
        MappingCase{"document", BaseDirectory::Document, "home/Documents"},
        MappingCase{"download", BaseDirectory::Download, "home/Downloads"},
        MappingCase{"picture", BaseDirectory::Picture, "home/Pictures"},
        MappingCase{"public", BaseDirectory::Public, "home/Public"},
        MappingCase{"video", BaseDirectory::Video, "home/Videos"}, MappingCase{"temp", BaseDirectory::Temp, "tmp"},
        MappingCase{"app_config", BaseDirectory::AppConfig, "config/com.vexu-ui-installer.app"},
        MappingCase{"app_data", BaseDirectory::AppData, "config/com.vexu-ui-installer.app"},
        MappingCase{"app_local_data", BaseDirectory::AppLocalData, "data/com.vexu-ui-installer.app"},
        MappingCase{"app_cache", BaseDirectory::AppCache, "data/com.vexu-ui-installer.app"},
        MappingCase{"app_log", BaseDirectory::AppLog, "data/com.vexu-ui-installer.app/logs"},
        MappingCase{"desktop", BaseDirectory::Desktop, "home/Desktop"},
        MappingCase{"executable", BaseDirectory::Executable, "bin"},
        MappingCase{"font", BaseDirectory::Font, "data/fonts"}, MappingCase{"home", BaseDirectory::Home, "home"},
        MappingCase{"runtime", BaseDirectory::Runtime, "runtime"}),
    [](const auto& info) { return std::string(info.param.name); });

class BaseDirectoryFallback : public IsolatedFolders {};

// The one folder here that lies outside the test's root: it depends on where the test program is,
// not on the variables the fixture sets.
TEST_F(BaseDirectoryFallback, ResourceIsTheFolderOfTheProgramFile) {
    auto program = platform::executable_path();
    ASSERT_TRUE(program.has_value());
    auto path = resolve_base_directory(BaseDirectory::Resource, identifier);
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(*path, program->parent_path());
}

TEST_F(BaseDirectoryFallback, TempIsTmpWithoutTmpdir) {
    // SetUp has already set TMPDIR, so it has to be removed here; TearDown brings back the value
    // from before the test.
    unset("TMPDIR");
    auto path = resolve_base_directory(BaseDirectory::Temp, identifier);
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(*path, "/tmp");
}

// HOME stays set, so each base moves to its usual place below it: .cache, .config and
// .local/share. AppData and AppLog show that the identifier, and "logs" after it, are added to the
// fallback just as to a set variable.
TEST_F(BaseDirectoryFallback, XdgBasesFallBackBelowHome) {
    unset("XDG_CACHE_HOME");
    unset("XDG_DATA_HOME");
    unset("XDG_CONFIG_HOME");
    auto cache = resolve_base_directory(BaseDirectory::Cache, identifier);
    auto app_data = resolve_base_directory(BaseDirectory::AppData, identifier);
    auto log = resolve_base_directory(BaseDirectory::AppLog, identifier);
    ASSERT_TRUE(cache.ok() && app_data.ok() && log.ok());
    EXPECT_EQ(*cache, root() / "home/.cache");
    EXPECT_EQ(*app_data, root() / "home/.config/com.vexu-ui-installer.app");
    EXPECT_EQ(*log, root() / "home/.local/share/com.vexu-ui-installer.app/logs");
}

// With HOME gone as well, the config base has nothing left to fall back to, so AppConfig fails
// along with Home and Audio. Runtime fails once its own variable is unset.
TEST_F(BaseDirectoryFallback, FoldersTheSystemLacksAreUnknown) {
    unset("XDG_RUNTIME_DIR");
    unset("XDG_CONFIG_HOME");
    unset("HOME");
    for (auto directory : {BaseDirectory::Runtime, BaseDirectory::Template, BaseDirectory::AppConfig,
                           BaseDirectory::Home, BaseDirectory::Audio}) {
        auto path = resolve_base_directory(directory, identifier);
        // The streamed text is evaluated only when the assertion fails, which is when path holds a
        // value, so dereferencing it there is valid.
        ASSERT_FALSE(path.ok()) << static_cast<int>(directory) << " gave " << *path;
        EXPECT_EQ(path.error().message, "unknown path");
    }
}

// HOME and the user-dirs.dirs file are both present here, unlike in the test above; the only thing
// lacking is a Templates entry, and no default such as home/Templates may be made up for it.
TEST_F(BaseDirectoryFallback, TemplatesAreUnknownWhenTheUserListsNone) {
    auto path = resolve_base_directory(BaseDirectory::Template, identifier);
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error().message, "unknown path");
}

struct VariableCase {
    std::string name;
    std::string variable;
    // Empty when the text names no directory.
    std::optional<BaseDirectory> directory;
};

class BaseDirectoryVariable : public ::testing::TestWithParam<VariableCase> {};

TEST_P(BaseDirectoryVariable, NamesItsFolder) {
    // Compares two optionals, so an unknown name passes only if the result is empty too.
    EXPECT_EQ(base_directory_from_variable(GetParam().variable), GetParam().directory) << GetParam().variable;
}

// The whole text must match, dollar sign and capitals included. $EXE is known while $EXECUTABLE is
// not, and $TEMP/x is refused, so a caller has to separate the variable from the rest of a path
// first.
INSTANTIATE_TEST_SUITE_P(Names, BaseDirectoryVariable,
                         ::testing::Values(VariableCase{"AUDIO", "$AUDIO", BaseDirectory::Audio},
                                           VariableCase{"RESOURCE", "$RESOURCE", BaseDirectory::Resource},
                                           VariableCase{"TEMP", "$TEMP", BaseDirectory::Temp},
                                           VariableCase{"APPDATA", "$APPDATA", BaseDirectory::AppData},
                                           VariableCase{"APPLOCALDATA", "$APPLOCALDATA", BaseDirectory::AppLocalData},
                                           VariableCase{"EXE", "$EXE", BaseDirectory::Executable},
                                           VariableCase{"TEMPLATE", "$TEMPLATE", BaseDirectory::Template},
                                           VariableCase{"EXECUTABLE_unknown", "$EXECUTABLE", std::nullopt},
                                           VariableCase{"without_dollar", "TEMP", std::nullopt},
                                           VariableCase{"lower_case", "$temp", std::nullopt},
                                           VariableCase{"with_path", "$TEMP/x", std::nullopt},
                                           VariableCase{"dollar_alone", "$", std::nullopt},
                                           VariableCase{"empty", "", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::commands
