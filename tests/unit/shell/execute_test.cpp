/*
 * Sends execute requests that start real processes under a POSIX shell, and compares the answer's
 * code, signal, stdout and stderr, or the failure text when the request is refused. A fixture or
 * test first allows a program entry, then names that entry in its request. Scripts written to the
 * temporary folder leave mark files, which show whether something ran even when its output is not
 * part of the answer. A program that ran and ended badly is still a result; a failure means that
 * the request was turned down or the program could not be started.
 */
#include <cstdlib>

#include "shell_fixture.h"

namespace vexu::commands {
namespace {

using namespace testing_support;

// A request names the entry by name, and cmd is what gets started. With args true the request may
// bring its own arguments.
const Json kInterpreter = {{"name", "cmd"}, {"cmd", "cmd"}, {"args", true}};
const Json kShell = {{"name", "sh"}, {"cmd", "sh"}, {"args", true}};

// The script is the argument at position 1, after -c at position 0; the NUL cases below count on
// that order.
Json shell_request(const std::string& script, Json options = Json::object()) {
    return {{"program", "sh"}, {"args", {"-c", script}}, {"options", std::move(options)}};
}

// The page's own request starts the target through the interpreter and comes back at once with nothing
// written; the target itself runs on its own.
class PageRequest : public ShellGroupTest {
protected:
    void SetUp() override {
        ShellGroupTest::SetUp();
        allow(kInterpreter);
    }

    // The empty argument after start fills the place of the window title. Without it, a target
    // path with a space would be taken for the title.
    Json run_page_request(const std::filesystem::path& target, Json options = Json::object()) {
        return result(
            "execute",
            {{"program", "cmd"}, {"args", {"/c", "start", "", target.string()}}, {"options", std::move(options)}});
    }
};

TEST_F(PageRequest, StartsTheTargetAndAnswersCodeZeroWithNoOutput) {
    // A user name with a space puts a space in the temporary folder's path.
    const auto target = folder_.path() / "Ann Lee" / "vexu-browser";
    const auto mark = folder_.path() / "started";
    // The script records its argument count: 0 shows that the path was not split at its space and
    // that the empty title was not passed on.
    write_file(target, "#!/bin/sh\necho \"started with $# arguments\" > '" + mark.string() + "'\n", true);

    Json answer = run_page_request(target);
    EXPECT_EQ(answer, (Json{{"code", 0}, {"signal", nullptr}, {"stdout", ""}, {"stderr", ""}}));
    // The target runs on after the answer has come back, so its mark may appear later and has to
    // be waited for.
    ASSERT_TRUE(wait_for_file(mark));
    EXPECT_EQ(read_file(mark), "started with 0 arguments\n");
}

TEST_F(PageRequest, HandsAWindowsProgramToWineOnPath) {
    const auto target = folder_.path() / "Ann Lee" / "vexu-browser.exe";
    const auto mark = folder_.path() / "wine-ran";
    // The length is given because the bytes hold NULs; built from the literal alone, the string
    // would end after three bytes.
    write_file(target, std::string("MZ\x90\0\3\0", 6));
    write_file(folder_.path() / "bin" / "wine", "#!/bin/sh\necho \"$1\" > '" + mark.string() + "'\n", true);

    // The folder with the fake wine comes first, so it is found ahead of an installed one, and the
    // rest of PATH stays usable.
    const std::string path = (folder_.path() / "bin").string() + ":" + std::getenv("PATH");
    Json answer = run_page_request(target, {{"env", {{"PATH", path}}}});
    EXPECT_EQ(answer["code"], 0) << answer.dump();
    ASSERT_TRUE(wait_for_file(mark));
    // The fake records only its first argument, so the full path here also shows that the space
    // did not split it.
    EXPECT_EQ(read_file(mark), target.string() + "\n");
}

TEST_F(PageRequest, WindowsProgramWithoutWineIsAFailureThatSaysSo) {
    const auto target = folder_.path() / "vexu-browser.exe";
    write_file(target, "MZ");
    // An existing but empty folder as the whole PATH hides any Wine installed on the machine
    // running the test.
    std::filesystem::create_directories(folder_.path() / "empty");

    Json answer = run_page_request(target, {{"env", {{"PATH", (folder_.path() / "empty").string()}}}});
    // The interpreter itself ran and reported the problem, so this arrives as a result with a
    // non-zero code, not as a failure of the command.
    EXPECT_NE(answer["code"], 0);
    EXPECT_NE(answer["stderr"].get<std::string>().find("needs Wine"), std::string::npos) << answer.dump();
}

TEST_F(PageRequest, PathWithASpaceAndNoTitleIsTakenAsTheTitleAndFails) {
    const auto target = folder_.path() / "Ann Lee" / "vexu-browser";
    write_file(target, "#!/bin/sh\n", true);

    // The space in the folder name makes start read the path as a window title, which leaves no
    // program to start.
    Json answer = result("execute", {{"program", "cmd"}, {"args", {"/c", "start", target.string()}}, {"options", {}}});
    EXPECT_NE(answer["code"], 0);
    EXPECT_NE(answer["stderr"].get<std::string>().find("title"), std::string::npos) << answer.dump();
}

TEST_F(PageRequest, TargetWithANulIsRefusedAndNothingStarts) {
    const auto target = folder_.path() / "target.sh";
    const auto mark = folder_.path() / "started";
    write_file(target, "#!/bin/sh\necho started > '" + mark.string() + "'\n", true);

    // The text before the NUL is the path of a runnable script. If the argument were cut at the
    // NUL, that script would start and leave its mark. The explicit length 4 keeps the NUL and the
    // three letters after it.
    const std::string with_nul = target.string() + std::string("\0zzz", 4);
    // Positions count from zero: /c is 0, start 1, the empty title 2 and the target 3.
    EXPECT_EQ(failure("execute", {{"program", "cmd"}, {"args", {"/c", "start", "", with_nul}}, {"options", {}}}),
              "the argument at position 3 contains a NUL character");
    EXPECT_FALSE(std::filesystem::exists(mark));
}

struct EnvironmentCase {
    const char* name;
    Json options;
    bool sees_host;
    bool sees_added;
    friend void PrintTo(const EnvironmentCase& test, std::ostream* out) { *out << test.name; }
};

// ShellGroupTest is already a test class, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class ChildEnvironment : public ShellGroupTest, public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(ChildEnvironment, FollowsTheEnvOption) {
    ::setenv("VEXU_SHELL_TEST_HOST", "host-value", 1);
    allow({{"name", "env"}, {"cmd", "env"}, {"args", true}});
    Json answer = result("execute", {{"program", "env"}, {"options", GetParam().options}});
    const std::string seen = answer["stdout"].get<std::string>();
    EXPECT_EQ(seen.find("VEXU_SHELL_TEST_HOST=host-value\n") != std::string::npos, GetParam().sees_host) << seen;
    EXPECT_EQ(seen.find("A=1\n") != std::string::npos, GetParam().sees_added) << seen;
    // Without the host's variables the output must match completely, so any other inherited
    // variable would fail the test too.
    if (!GetParam().sees_host) {
        EXPECT_EQ(seen, GetParam().sees_added ? "A=1\n" : "");
    }
}

// The env option has three states: left out, the child inherits the host's variables; null, it
// starts with none; an object, its entries are added to the inherited ones.
INSTANTIATE_TEST_SUITE_P(Options, ChildEnvironment,
                         ::testing::Values(EnvironmentCase{"absent", Json::object(), true, false},
                                           EnvironmentCase{"null", {{"env", nullptr}}, false, false},
                                           EnvironmentCase{"added", {{"env", {{"A", "1"}}}}, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class Execute : public ShellGroupTest {
protected:
    void SetUp() override {
        ShellGroupTest::SetUp();
        allow(kShell);
    }
};

TEST_F(Execute, RunsInTheRequestedWorkingDirectory) {
    Json answer = result("execute", shell_request("pwd", {{"cwd", folder_.path().string()}}));
    // The temporary folder may be reached through a symbolic link while pwd prints the resolved
    // path, so the expected path is resolved as well.
    EXPECT_EQ(answer["stdout"], std::filesystem::canonical(folder_.path()).string() + "\n");
}

TEST_F(Execute, MissingWorkingDirectoryIsTheSystemsError) {
    EXPECT_EQ(failure("execute", shell_request("pwd", {{"cwd", (folder_.path() / "gone").string()}})),
              "No such file or directory (os error 2)");
}

TEST_F(Execute, ReturnsTheExitCodeAndBothOutputs) {
    Json answer = result("execute", shell_request("echo out; echo err >&2; exit 3"));
    EXPECT_EQ(answer, (Json{{"code", 3}, {"signal", nullptr}, {"stdout", "out\n"}, {"stderr", "err\n"}}));
}

// $$ is the shell's own process number, so it ends itself with signal 9, which cannot be caught.
// The code is then null rather than a made-up number.
TEST_F(Execute, ProcessEndedByASignalHasNoCode) {
    Json answer = result("execute", shell_request("kill -9 $$"));
    EXPECT_EQ(answer["code"], nullptr);
    EXPECT_EQ(answer["signal"], 9);
}

TEST_F(Execute, WaitsUntilEveryHolderOfTheOutputHasClosedIt) {
    // The background child keeps the output pipe open after the shell itself has ended.
    Json answer = result("execute", shell_request("(sleep 1; echo late) & echo early"));
    EXPECT_EQ(answer["stdout"], "early\nlate\n");
}

TEST_F(Execute, LargeOutputOnBothStreamsDoesNotStall) {
    // Far more than a pipe holds, on both streams at once.
    Json answer =
        result("execute",
               shell_request(
                   "i=0; while [ $i -lt 20000 ]; do echo xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx; "
                   "echo yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy >&2; i=$((i+1)); done"));
    // Each pass writes 59 bytes to one stream and 50 to the other, line breaks included: 1,180,000
    // and 1,000,000 bytes in all. Reading one stream to its end before the other would block, as
    // the child would wait on the full second pipe.
    EXPECT_EQ(answer["stdout"].get<std::string>().size(), 20000u * 59);
    EXPECT_EQ(answer["stderr"].get<std::string>().size(), 20000u * 50);
}

// cat ends only when its input does, so with an input left open this test would hang instead of
// reaching done.
TEST_F(Execute, InputIsAtEndAtOnce) {
    Json answer = result("execute", shell_request("cat; echo done"));
    EXPECT_EQ(answer["stdout"], "done\n");
}

struct DecodingCase {
    const char* name;
    const char* printf_format;  // octal escapes: the shell's printf has no hexadecimal ones
    Json encoding;
    // A Json value rather than text, because the raw encoding answers with an array of byte
    // values.
    Json standard_output;
    friend void PrintTo(const DecodingCase& test, std::ostream* out) { *out << test.name; }
};

class OutputDecoding : public Execute, public ::testing::WithParamInterface<DecodingCase> {};

TEST_P(OutputDecoding, TurnsTheOutputIntoTheResult) {
    Json options = Json::object();
    // A null encoding leaves the key out of the request, so that row tests the default and not an
    // explicit null.
    if (!GetParam().encoding.is_null()) options["encoding"] = GetParam().encoding;
    Json answer = result("execute", shell_request(std::string("printf '") + GetParam().printf_format + "'", options));
    EXPECT_EQ(answer["stdout"], GetParam().standard_output);
}

// The doubled backslashes let the shell's printf, not the C++ compiler, read the octal escapes.
// For windows-1252, \200 is byte 0x80, the euro sign, which is E2 82 AC in UTF-8. For utf-16le,
// \377\376 is the byte order mark, which is dropped, and O\000 is one little-endian unit.
INSTANTIATE_TEST_SUITE_P(Encodings, OutputDecoding,
                         ::testing::Values(DecodingCase{"default_utf8", "caf\\303\\251", nullptr, "caf\xC3\xA9"},
                                           DecodingCase{"raw", "OK\\r\\n", "raw", Json::array({79, 75, 13, 10})},
                                           DecodingCase{"windows1252", "\\200 caf\\351", "windows-1252",
                                                        "\xE2\x82\xAC caf\xC3\xA9"},
                                           DecodingCase{"utf16le", "\\377\\376O\\000K\\000", "utf-16le", "OK"},
                                           DecodingCase{"utf8_label_replaces", "a\\377", "utf-8", "a\xEF\xBF\xBD"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program has run, so output that is not UTF-8 does not turn the run into a failure.
TEST_F(Execute, InvalidUtf8WithoutEncodingComesBackReplaced) {
    const auto mark = folder_.path() / "ran";
    Json answer =
        result("execute", shell_request("printf 'a\\377'; printf '\\300' >&2; echo yes > '" + mark.string() + "'"));
    // Byte 0xFF is never valid in UTF-8, and 0xC0 on the error stream is no better; each becomes
    // one replacement character, EF BF BD.
    EXPECT_EQ(answer["stdout"], "a\xEF\xBF\xBD");
    EXPECT_EQ(answer["stderr"], "\xEF\xBF\xBD");
    EXPECT_EQ(answer["code"], 0);
    EXPECT_EQ(read_file(mark), "yes\n");
}

// The label has to be checked before the start: found out only when decoding, the script would
// already have had its effect. The missing mark proves the order.
TEST_F(Execute, UnknownEncodingFailsBeforeAnythingStarts) {
    const auto mark = folder_.path() / "ran";
    EXPECT_EQ(failure("execute", shell_request("echo yes > '" + mark.string() + "'", {{"encoding", "utf-7"}})),
              "unknown encoding utf-7");
    EXPECT_FALSE(std::filesystem::exists(mark));
}

struct NulCase {
    const char* name;
    // Changes the request of a shell that would leave a mark, so that one of its texts holds a NUL.
    void (*spoil)(Json& request);
    std::string error;
    friend void PrintTo(const NulCase& test, std::ostream* out) { *out << test.name; }
};

// The length 1 is needed, since a string built from the literal alone would be empty and spoil
// nothing.
const std::string kNul("\0", 1);

class NulInRequest : public Execute, public ::testing::WithParamInterface<NulCase> {};

// Every such text is refused before anything starts; the shell, which the request would run, leaves no mark.
TEST_P(NulInRequest, IsRefusedBeforeAnythingStarts) {
    const auto mark = folder_.path() / "ran";
    // The working folder is set to a valid one so that the working_folder case has a text to add
    // its NUL to.
    Json request = shell_request("echo yes > '" + mark.string() + "'", {{"cwd", folder_.path().string()}});
    GetParam().spoil(request);
    EXPECT_EQ(failure("execute", request), GetParam().error);
    EXPECT_FALSE(std::filesystem::exists(mark));
}

// The request starts with -c at position 0 and the script at 1, so a pushed argument is reported
// at position 2 and a changed script at 1.
INSTANTIATE_TEST_SUITE_P(
    Texts, NulInRequest,
    ::testing::Values(
        NulCase{"argument", [](Json& r) { r["args"].push_back("x" + kNul + "y"); },
                "the argument at position 2 contains a NUL character"},
        NulCase{"argument_after_the_script", [](Json& r) { r["args"][1] = r["args"][1].get<std::string>() + kNul; },
                "the argument at position 1 contains a NUL character"},
        NulCase{"working_folder",
                [](Json& r) { r["options"]["cwd"] = r["options"]["cwd"].get<std::string>() + kNul + "x"; },
                "`cwd` contains a NUL character"},
        NulCase{"variable_value",
                [](Json& r) {
                    r["options"]["env"] = {{"A", "1" + kNul}};
                },
                "the value of the variable A in `env` contains a NUL character"},
        NulCase{"variable_name",
                [](Json& r) {
                    r["options"]["env"] = {{"A" + kNul + "B", "1"}};
                },
                "a variable name in `env` contains a NUL character"},
        NulCase{"program", [](Json& r) { r["program"] = "sh" + kNul; }, "`program` contains a NUL character"}),
    [](const auto& info) { return std::string(info.param.name); });

// Names are compared with their case, so SH does not find sh. An entry that is not marked as a
// sidecar is not found by a sidecar request either, and gets the same message.
TEST_F(Execute, RefusalsNameTheProgramAsSent) {
    EXPECT_EQ(failure("execute", {{"program", "SH"}, {"options", {}}}),
              "program not allowed on the configured shell scope: SH");
    EXPECT_EQ(failure("execute", {{"program", "sh"}, {"options", {{"sidecar", true}}}}),
              "program not allowed on the configured shell scope: sh");
}

// This entry is marked as a sidecar, so the request passes the scope check and fails on the
// setting instead.
TEST_F(Execute, CompanionProgramsAreNotConfigured) {
    allow({{"name", "helper"}, {"sidecar", true}, {"args", true}});
    EXPECT_EQ(failure("execute", {{"program", "helper"}, {"options", {{"sidecar", true}}}}),
              "no companion programs are configured (setting `companionPrograms`): helper");
}

TEST_F(Execute, RelativeProgramPathIsTakenFromTheHostsDirectory) {
    const auto here = std::filesystem::current_path();
    write_file(folder_.path() / "tools" / "tool", "#!/bin/sh\npwd\n", true);
    std::filesystem::create_directories(folder_.path() / "elsewhere");
    std::filesystem::current_path(folder_.path());
    allow({{"name", "tool"}, {"cmd", "tools/tool"}});
    // Both relative paths start from the host's directory. If tools/tool were looked up from the
    // child's working folder, it would be sought under elsewhere, where it does not exist.
    Json answer = result("execute", {{"program", "tool"}, {"options", {{"cwd", "elsewhere"}}}});
    // The current directory belongs to the whole process, so it is put back before later tests
    // run.
    std::filesystem::current_path(here);
    EXPECT_EQ(answer["stdout"], (std::filesystem::canonical(folder_.path()) / "elsewhere").string() + "\n");
}

TEST_F(Execute, ArgumentErrorsNameTheKey) {
    EXPECT_EQ(failure("execute", Json::object()),
              "invalid args `program` for command `execute`: command execute missing required key program");
    // A wrong type inside the options is reported against options, the top-level key, and not
    // against cwd.
    EXPECT_EQ(failure("execute", {{"program", "sh"}, {"options", {{"cwd", 5}}}}),
              "invalid args `options` for command `execute`: invalid type: integer `5`, expected a string");
}

TEST_F(Execute, ProgramThatCannotBeFound) {
    allow({{"name", "missing"}, {"cmd", "vexu-no-such-program"}});
    // A bare name that is not found gets this text; a command written with a slash gets the
    // system's error, as in the $NOWHERE case below.
    EXPECT_EQ(failure("execute", {{"program", "missing"}}), "program not found");
}

TEST_F(Execute, CommandStartingWithABaseDirectoryVariable) {
    const auto temp = folder_.path() / "temp";
    write_file(temp / "tool", "#!/bin/sh\necho from temp\n", true);
    const char* previous = std::getenv("TMPDIR");
    // The text is copied because setenv may invalidate the pointer that getenv returned; later the
    // pointer is only tested for null.
    const std::string restore = previous ? previous : "";
    ::setenv("TMPDIR", temp.c_str(), 1);
    allow({{"name", "tool"}, {"cmd", "$TEMP/tool"}});
    allow({{"name", "unknown-variable"}, {"cmd", "$NOWHERE/tool"}});
    Json answer = result("execute", {{"program", "tool"}});
    // A TMPDIR that was not set before is removed again, since an empty value would not be the
    // same as none.
    previous ? ::setenv("TMPDIR", restore.c_str(), 1) : ::unsetenv("TMPDIR");
    EXPECT_EQ(answer["stdout"], "from temp\n");
    // A variable that names no folder stays as it is written.
    EXPECT_EQ(failure("execute", {{"program", "unknown-variable"}}), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vexu::commands
