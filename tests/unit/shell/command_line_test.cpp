/*
 * Compares the Windows command lines that two functions build from an argument list with the exact
 * text expected, starting no process. command_line quotes for a program that splits its own line;
 * interpreter_command_line adds a switch and caret escaping for cmd on top of that quoting. Both
 * suites use one case type, so a row reads the same way in either table.
 */
#include <gtest/gtest.h>

#include "platform/windows/rules/command_line.h"

namespace vexu::platform::windows {
namespace {

struct QuotingCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* line;
    // GoogleTest finds this by argument-dependent lookup and prints the case name; without it a
    // failure would show the struct's raw bytes.
    friend void PrintTo(const QuotingCase& test, std::ostream* out) { *out << test.name; }
};

class CommandLineQuoting : public testing::TestWithParam<QuotingCase> {};

TEST_P(CommandLineQuoting, BuildsTheLineTheProgramSplitsBack) {
    EXPECT_EQ(command_line("cmd", GetParam().arguments), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineQuoting,
    testing::Values(QuotingCase{"none", {}, R"("cmd")"},
                    QuotingCase{"page_request",
                                {"/c", "start", "", R"(C:\Users\Ann Lee\vexu-browser.exe)"},
                                R"("cmd" /c start "" "C:\Users\Ann Lee\vexu-browser.exe")"},
                    QuotingCase{"empty", {""}, R"("cmd" "")"}, QuotingCase{"space", {"a b"}, R"("cmd" "a b")"},
                    QuotingCase{"tab", {"a\tb"}, "\"cmd\" \"a\tb\""},
                    QuotingCase{"quote_inside", {R"(say"hi")"}, R"("cmd" say\"hi\")"},
                    QuotingCase{"quote_inside_enclosed", {R"(say "hi")"}, R"("cmd" "say \"hi\"")"},
                    QuotingCase{"backslashes_before_quote", {R"(a\\"b)"}, R"("cmd" a\\\\\"b)"},
                    QuotingCase{"backslashes_not_before_quote", {R"(C:\dir\file)"}, R"("cmd" C:\dir\file)"},
                    QuotingCase{"backslash_at_end_plain", {R"(C:\dir\)"}, R"("cmd" C:\dir\)"},
                    QuotingCase{"backslashes_at_end_enclosed", {R"(C:\my dir\\)"}, R"("cmd" "C:\my dir\\\\")"},
                    QuotingCase{"only_quote", {"\""}, R"("cmd" \")"}),
    [](const auto& info) { return std::string(info.param.name); });

class InterpreterCommandLine : public testing::TestWithParam<QuotingCase> {};

// cmd reads the command after /c by its own rules, so every character it treats specially is escaped after the
// usual quoting; the started program sees the arguments above.
TEST_P(InterpreterCommandLine, KeepsAutoRunOutAndEscapesWhatCmdTreatsSpecially) {
    EXPECT_EQ(interpreter_command_line("cmd", GetParam().arguments), GetParam().line);
}

// A caret does not escape inside quotes, so a %b! closes the quotes before % and ! and opens them
// again after each: "a "^%"b"^!"". An & between quotes stays bare, also in say\"a&b\", because cmd
// gives the backslash no meaning and takes that quote as an opening one.
INSTANTIATE_TEST_SUITE_P(
    Arguments, InterpreterCommandLine,
    testing::Values(QuotingCase{"none", {}, R"("cmd" /d)"},
                    QuotingCase{"page_request",
                                {"/c", "start", R"(C:\Users\ANN&CO~1\AppData\Local\Temp\vexu-browser.exe)"},
                                R"("cmd" /d /c start C:\Users\ANN^&CO~1\AppData\Local\Temp\vexu-browser.exe)"},
                    QuotingCase{"quoted_for_a_space",
                                {"/c", "start", "", R"(C:\Users\Ann & Lee\x.exe)"},
                                R"("cmd" /d /c start "" "C:\Users\Ann & Lee\x.exe")"},
                    QuotingCase{"one_command_text", {"/c", "exit 3"}, R"("cmd" /d /c "exit 3")"},
                    QuotingCase{
                        "percent_in_and_out_of_quotes", {"%PATH%", "a %b!"}, R"("cmd" /d ^%PATH^% "a "^%"b"^!"")"},
                    QuotingCase{"every_special", {"&|<>()^!"}, R"("cmd" /d ^&^|^<^>^(^)^^^!)"},
                    QuotingCase{"quote_inside", {R"(say"a&b")"}, R"("cmd" /d say\"a&b\")"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::platform::windows
