/*
 * Starts cmd through the execute command and checks what it does with its arguments. Unsupported
 * forms end with code 1 and a reason on the error output, while a supported start command passes
 * the remaining arguments to its target. The refusals come from a process that has run, so they
 * are read from a result, not from a failure.
 */
#include "shell_fixture.h"

namespace vexu::commands {
namespace {

using namespace testing_support;

struct UnsupportedCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* reason;  // part of what it writes to its error output
    friend void PrintTo(const UnsupportedCase& test, std::ostream* out) { *out << test.name; }
};

// The command interpreter stand-in refuses, with a reason and a non-zero code, everything but `/c start`.
class InterpreterRefusal : public ShellGroupTest, public ::testing::WithParamInterface<UnsupportedCase> {};

TEST_P(InterpreterRefusal, SaysWhyAndEndsNonZero) {
    allow({{"name", "cmd"}, {"cmd", "cmd"}, {"args", true}});
    Json answer = result("execute", {{"program", "cmd"}, {"args", GetParam().arguments}});
    EXPECT_EQ(answer["code"], 1);
    EXPECT_EQ(answer["stdout"], "");
    EXPECT_NE(answer["stderr"].get<std::string>().find(GetParam().reason), std::string::npos) << answer.dump();
}

// My Title has a space and so counts as a title, which leaves nothing to start. The path / exists,
// so it is refused for not being a program rather than as missing.
INSTANTIATE_TEST_SUITE_P(
    Commands, InterpreterRefusal,
    ::testing::Values(
        UnsupportedCase{"no_arguments", {}, "only `cmd /c start"},
        UnsupportedCase{"keep_open", {"/k", "start", "x"}, "only `cmd /c start"},
        UnsupportedCase{"other_command", {"/c", "dir"}, "only the start command is supported, not dir"},
        UnsupportedCase{"start_switch", {"/c", "start", "", "/WAIT", "/bin/true"}, "the option /WAIT is not supported"},
        UnsupportedCase{"nothing_to_start", {"/c", "start"}, "no program given"},
        UnsupportedCase{"only_a_title", {"/c", "start", "My Title"}, "no program after the window title"},
        UnsupportedCase{"missing_program", {"/c", "start", "", "/nonexistent/setup"}, "cannot find /nonexistent/setup"},
        UnsupportedCase{"no_program_file", {"/c", "start", "", "/"}, "/ is not a program"}),
    [](const auto& info) { return std::string(info.param.name); });

// The capitals in /C and START show that case does not matter there. The shell's printf repeats
// its format for each argument, so "a b" and the empty one give a b| and |, which proves that
// neither was split or dropped and that the title was not passed on.
TEST_F(ShellGroupTest, InterpreterPassesArgumentsToTheStartedProgram) {
    allow({{"name", "cmd"}, {"cmd", "cmd"}, {"args", true}});
    const auto mark = folder_.path() / "arguments";
    const auto target = folder_.path() / "target";
    write_file(target, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + mark.string() + "'\n", true);
    Json answer =
        result("execute", {{"program", "cmd"}, {"args", {"/C", "START", "title here", target.string(), "a b", ""}}});
    EXPECT_EQ(answer["code"], 0) << answer.dump();
    ASSERT_TRUE(wait_for_file(mark));
    EXPECT_EQ(read_file(mark), "a b||");
}

}  // namespace
}  // namespace vexu::commands
