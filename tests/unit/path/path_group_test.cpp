/*
 * Sends JSON bodies to the path command group through handle() and compares each answer with an
 * expected result or failure text. The tables are built before a fixture exists, so they name
 * folders by markers, and the test body fills these in once the test's own root is known. run()
 * carries a case to the group and turns the outcome into one comparable value, whichever way the
 * command ended. Cases that need a changed environment, a body of raw bytes or an unknown command
 * stand as separate tests after the tables.
 */
#include "commands/path/path_group.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/text.h"
#include "isolated_folders.h"
#include "path_services.h"
#include "platform/folders.h"

namespace vexu::commands {
namespace {

// What a command answered: a JSON result or a failure text.
struct Answered {
    // True for a Json outcome, false for a Failure; the failure's value is then kept in the same
    // Json field, so both kinds are compared alike.
    bool ok = false;
    Json value;
};

// Replaces "{root}", "{exe}" and "{cwd}" with the test's root, the test program's folder and the current folder.
std::string fill(std::string text, const std::filesystem::path& root) {
    // All three values are worked out on each call, whichever markers the text holds. They go in
    // unescaped, so JSON text filled here still parses only while the folder names need no JSON
    // escaping.
    const std::pair<std::string, std::string> markers[] = {
        {"{root}", root.string()},
        {"{exe}", platform::executable_path().value_or("").parent_path().string()},
        {"{cwd}", std::filesystem::current_path().string()},
    };
    // Each pass works on the result of the one before: "{root}/tmp" becomes the root's path
    // followed by "/tmp", and the other two passes find nothing to replace.
    for (const auto& [marker, value] : markers) text = replace_all(std::move(text), marker, value);
    return text;
}

// gtest builds a new fixture for each test, so no group state passes from one case to the next.
class PathCommands : public IsolatedFolders {
protected:
    // The base set-up runs first, so the group is initialised with the isolated folders in place.
    // A failed ASSERT here makes gtest skip the test body, which could do nothing useful with a
    // group that did not start.
    void SetUp() override {
        IsolatedFolders::SetUp();
        ASSERT_TRUE(group_.initialise(services_).ok());
    }

    // Runs one command; nothing when the group does not know it.
    std::optional<Answered> run(const std::string& command, const Json& body) {
        // The callback below holds this local by reference, so the group has to answer before
        // handle() returns; run() does not wait for a later answer.
        std::optional<Answered> answered;
        Invocation invocation;
        invocation.full_name = "plugin:path|" + command;
        invocation.command = command;
        invocation.body = body;
        bool handled = group_.handle(std::move(invocation), Answer([&answered](Outcome outcome) {
                                         // An outcome that is neither a Json nor a Failure leaves
                                         // `answered` empty, and the check below then reports the
                                         // handled command as unanswered.
                                         if (const auto* json = std::get_if<Json>(&outcome))
                                             answered = Answered{true, *json};
                                         if (const auto* failure = std::get_if<Failure>(&outcome))
                                             answered = Answered{false, failure->value};
                                     }));
        // Fails both for a handled command without an answer and for an answer to a command the
        // group turned down. It is an EXPECT because ASSERT returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_EQ(handled, answered.has_value()) << command << " must answer exactly when it is handled";
        return answered;
    }

    // Declared before group_, so it is destroyed after it: the group is handed this object in
    // SetUp() and may use it for as long as it lives.
    PathServices services_;
    PathGroup group_;
};

// One row of the command tables. `ok` decides how `expected` is read, so a successful text result
// carries its own JSON quotes, while a failure text is written bare.
struct CommandCase {
    // Becomes the last part of the gtest name, so it has to be unique within its table and made of
    // letters, digits and underscores.
    std::string name;
    std::string command;
    std::string body;  // JSON text, with the markers of fill()
    bool ok;
    std::string expected;  // JSON text of the result, or the failure text; with the markers of fill()
};

// gtest prints parameters through this operator; without it a failing case would show up as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const CommandCase& c) { return out << c.command << " " << c.body; }

// WithParamInterface adds just GetParam(). TestWithParam would bring in a second testing::Test
// base beside the one the fixture already has.
class PathCommandAnswers : public PathCommands, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(PathCommandAnswers, AreTheExpectedResultOrFailure) {
    const auto& c = GetParam();
    // The markers are filled before parsing, while the body is still plain text.
    auto answered = run(c.command, Json::parse(fill(c.body, root())));
    // Has to be fatal, because the lines below dereference the optional.
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(answered->ok, c.ok) << answered->value.dump();
    // Results are compared as parsed values, so "true" matches a JSON boolean and not the text
    // "true". A failure text is wrapped in a Json string instead, to match how run() stored it.
    EXPECT_EQ(answered->value, c.ok ? Json::parse(fill(c.expected, root())) : Json(fill(c.expected, root())));
}

// Pattern for numbers outside the known folders; the first '%' marks where the number goes. The
// list ends at 23, so 24 gets this text, while 23 passes the check and fails with "unknown path".
const std::string refused_directory =
    "invalid args `directory` for command `resolve_directory`: invalid value: %, expected one of: 1, 2, 3, 4, 5, 6, "
    "7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23";

// Builds one case for a refused number: "24" gives the body {"directory": 24} and a text with
// "invalid value: 24". The number is passed as text so that the same digits land in both places,
// including -1 and 70000, which do not fit a u16.
CommandCase refused(const std::string& name, const std::string& number) {
    std::string text = refused_directory;
    text.replace(text.find('%'), 1, number);
    return {name, "resolve_directory", R"({"directory": )" + number + "}", false, text};
}

// A null `path` counts as none given. An absolute `path` replaces the folder for number 4, but for
// number 11 it is rebuilt below the folder, so "/etc/../x" ends as "_root_/etc/_up_/x". Wrong
// types have texts of their own, apart from the one for unknown numbers.
INSTANTIATE_TEST_SUITE_P(
    ResolveDirectory, PathCommandAnswers,
    ::testing::Values(
        CommandCase{"temp", "resolve_directory", R"({"directory": 12})", true, R"("{root}/tmp")"},
        CommandCase{"temp_null_path", "resolve_directory", R"({"directory": 12, "path": null})", true,
                    R"("{root}/tmp")"},
        CommandCase{"temp_file", "resolve_directory", R"({"directory": 12, "path": "vexu-browser.exe"})", true,
                    R"("{root}/tmp/vexu-browser.exe")"},
        CommandCase{"app_local_data_relative", "resolve_directory", R"({"directory": 15, "path": "a/b"})", true,
                    R"("{root}/data/com.vexu-ui-installer.app/a/b")"},
        CommandCase{"absolute_path_kept", "resolve_directory", R"({"directory": 4, "path": "/etc/hosts"})", true,
                    R"("/etc/hosts")"},
        CommandCase{"resource_path_below_folder", "resolve_directory", R"({"directory": 11, "path": "/etc/../x"})",
                    true, R"("{exe}/_root_/etc/_up_/x")"},
        CommandCase{"executable", "resolve_directory", R"({"directory": 19})", true, R"("{root}/bin")"},
        CommandCase{"font", "resolve_directory", R"({"directory": 20})", true, R"("{root}/data/fonts")"},
        CommandCase{"runtime", "resolve_directory", R"({"directory": 22})", true, R"("{root}/runtime")"},
        CommandCase{"template_unknown", "resolve_directory", R"({"directory": 23})", false, "unknown path"},
        refused("refused_0", "0"), refused("refused_24", "24"), refused("refused_65535", "65535"),
        refused("refused_70000", "70000"), refused("refused_minus_1", "-1"),
        CommandCase{"directory_as_string", "resolve_directory", R"({"directory": "12"})", false,
                    "invalid args `directory` for command `resolve_directory`: invalid type: string \"12\", "
                    "expected u16"},
        CommandCase{"directory_as_fraction", "resolve_directory", R"({"directory": 12.5})", false,
                    "invalid args `directory` for command `resolve_directory`: invalid type: floating point `12.5`, "
                    "expected u16"},
        CommandCase{"directory_missing", "resolve_directory", R"({})", false,
                    "invalid args `directory` for command `resolve_directory`: command resolve_directory missing "
                    "required key directory"},
        CommandCase{"path_as_integer", "resolve_directory", R"({"directory": 12, "path": 5})", false,
                    "invalid args `path` for command `resolve_directory`: invalid type: integer `5`, expected a "
                    "string"}),
    [](const auto& info) { return std::string(info.param.name); });

// In resolve_relative the parts start from the current folder: "a" is added, then "../b" removes
// it again and leaves "{cwd}/b". In resolve_absolute "/x/./y" discards what came before it.
INSTANTIATE_TEST_SUITE_P(
    OtherCommands, PathCommandAnswers,
    ::testing::Values(
        CommandCase{"join", "join", R"({"paths": ["{root}/tmp", "vexu-browser.exe"]})", true,
                    R"("{root}/tmp/vexu-browser.exe")"},
        CommandCase{"join_nothing", "join", R"({"paths": []})", true, R"(".")"},
        CommandCase{"join_missing_paths", "join", R"({})", false,
                    "invalid args `paths` for command `join`: command join missing required key paths"},
        CommandCase{"join_paths_as_string", "join", R"({"paths": "a"})", false,
                    "invalid args `paths` for command `join`: invalid type: string \"a\", expected a sequence"},
        CommandCase{"resolve_relative", "resolve", R"({"paths": ["a", "../b"]})", true, R"("{cwd}/b")"},
        CommandCase{"resolve_absolute", "resolve", R"({"paths": ["a", "/x/./y"]})", true, R"("/x/y")"},
        CommandCase{"normalize", "normalize", R"({"path": "a//b/../c/"})", true, R"("a/c")"},
        CommandCase{"dirname", "dirname", R"({"path": "/a/b.exe"})", true, R"("/a")"},
        CommandCase{"basename", "basename", R"({"path": "/a/b.exe"})", true, R"("b.exe")"},
        CommandCase{"basename_with_ending", "basename", R"({"path": "/a/b.exe", "ext": ".exe"})", true, R"("b")"},
        CommandCase{"extname", "extname", R"({"path": "/a/b.exe"})", true, R"(".exe")"},
        CommandCase{"is_absolute_true", "is_absolute", R"({"path": "/a"})", true, "true"},
        CommandCase{"is_absolute_false", "is_absolute", R"({"path": "a"})", true, "false"},
        CommandCase{"dirname_path_as_integer", "dirname", R"({"path": 1})", false,
                    "invalid args `path` for command `dirname`: invalid type: integer `1`, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

// A path with a NUL in it would name another file once the system reads it, so it is refused, never shortened.
INSTANTIATE_TEST_SUITE_P(
    NulCharacters, PathCommandAnswers,
    ::testing::Values(
        CommandCase{"join", "join", R"({"paths": ["{root}/tmp", "a.exe\u0000.txt"]})", false,
                    "the path at position 1 contains a NUL character"},
        CommandCase{"resolve", "resolve", R"({"paths": ["a\u0000", "b"]})", false,
                    "the path at position 0 contains a NUL character"},
        CommandCase{"resolve_directory", "resolve_directory", R"({"directory": 12, "path": "a.exe\u0000.txt"})", false,
                    "`path` contains a NUL character"},
        CommandCase{"normalize", "normalize", R"({"path": "/a\u0000/b"})", false, "`path` contains a NUL character"},
        CommandCase{"dirname", "dirname", R"({"path": "/a\u0000/b"})", false, "`path` contains a NUL character"},
        CommandCase{"extname", "extname", R"({"path": "/a.exe\u0000.txt"})", false, "`path` contains a NUL character"},
        CommandCase{"basename", "basename", R"({"path": "/a/b.exe\u0000"})", false, "`path` contains a NUL character"},
        CommandCase{"basename_ending", "basename", R"({"path": "/a/b.exe", "ext": ".exe\u0000"})", false,
                    "`ext` contains a NUL character"},
        CommandCase{"is_absolute", "is_absolute", R"({"path": "/a\u0000"})", false, "`path` contains a NUL character"}),
    [](const auto& info) { return std::string(info.param.name); });

// The byte 0xFF cannot occur in UTF-8 and a JSON string has to be UTF-8, so the command must fail
// rather than answer with an altered path.
TEST_F(PathCommands, APathThatIsNotUtf8CannotBeAnswered) {
    set("TMPDIR", root() / "\xFF");
    auto answered = run("resolve_directory", {{"directory", 12}});
    ASSERT_TRUE(answered.has_value());
    EXPECT_FALSE(answered->ok);
    EXPECT_EQ(answered->value, "path contains invalid UTF-8 characters");
}

TEST_F(PathCommands, AFolderTheSystemLacksIsAnUnknownPath) {
    // Number 22 resolves to the root's runtime folder in the table above; with the variable gone,
    // the same request has to fail.
    unset("XDG_RUNTIME_DIR");
    auto answered = run("resolve_directory", {{"directory", 22}});
    ASSERT_TRUE(answered.has_value());
    EXPECT_FALSE(answered->ok);
    EXPECT_EQ(answered->value, "unknown path");
}

// Calls the group directly because run() accepts JSON bodies only.
TEST_F(PathCommands, ArgumentsSentAsBytesAreRefused) {
    Invocation invocation;
    invocation.command = "join";
    invocation.body = Bytes{1, 2};
    std::optional<Outcome> outcome;
    ASSERT_TRUE(group_.handle(std::move(invocation), Answer([&outcome](Outcome o) { outcome = std::move(o); })));
    // The emptiness check comes first, since the variant may be read only when an outcome arrived.
    ASSERT_TRUE(outcome && std::holds_alternative<Failure>(*outcome));
    EXPECT_EQ(std::get<Failure>(*outcome).value,
              "invalid args `paths` for command `join`: command join expected a value for key paths but the IPC call "
              "used a bytes payload");
}

// run() returns nothing here only if no answer came, and its own check fails unless handle() also
// returned false.
TEST_F(PathCommands, UnknownCommandsAreLeftToTheBridge) { EXPECT_FALSE(run("exists", {{"path", "/"}}).has_value()); }

}  // namespace
}  // namespace vexu::commands
