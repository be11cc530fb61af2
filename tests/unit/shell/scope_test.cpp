/*
 * Checks which shell requests a configured scope lets through, and with what command line. A test
 * puts JSON entries into a Scope, read_shell_scope turns them into a readable form or reports a
 * broken entry, and match_shell_scope then picks the command and arguments for a request or
 * refuses it. Reading must succeed before anything can be matched. One table covers requests
 * against sound entries, another covers entries that must fail at reading, and a last test covers
 * the expansion of commands.
 */
#include <gtest/gtest.h>

#include "commands/shell/scope.h"

namespace vexu::commands {
namespace {

const std::string kRefused = "program not allowed on the configured shell scope: ";

// Stands in for the expansion of commands that read_shell_scope asks for, so the expected command
// is the entry's own text.
std::string unchanged(const std::string& command) { return command; }

struct MatchCase {
    const char* name;
    // The window's own entries and the global ones are kept apart because their order matters: the
    // window's are tried first.
    Json allow;
    Json global_allow;
    // Holds the program name, its arguments as JSON (null, one text or a list) and, where a case
    // gives it, whether a sidecar is meant.
    ShellRequest request;
    // The command and arguments that run; nothing when the request is refused.
    std::optional<std::pair<std::string, std::vector<std::string>>> runs;
    friend void PrintTo(const MatchCase& test, std::ostream* out) { *out << test.name; }
};

class ShellScopeMatching : public testing::TestWithParam<MatchCase> {};

TEST_P(ShellScopeMatching, RunsOrRefuses) {
    const MatchCase& test = GetParam();
    Scope scope;
    for (const auto& entry : test.allow) scope.allow.push_back(entry);
    for (const auto& entry : test.global_allow) scope.global_allow.push_back(entry);
    // Entries denied for the command play no part in matching.
    scope.deny.push_back(Json{{"name", test.request.program}, {"cmd", "denied"}, {"args", true}});

    // Must succeed for every case in this table, so that a refusal can only come from the matching
    // below.
    auto read = read_shell_scope(scope, unchanged);
    ASSERT_TRUE(read) << read.error().message;
    auto match = match_shell_scope(*read, test.request);
    if (!test.runs) {
        ASSERT_FALSE(match);
        // The message repeats the program as it was requested, so a request for `CMD` is refused
        // with `CMD` and not with the entry's `cmd`.
        EXPECT_EQ(match.error().message, kRefused + test.request.program);
        return;
    }
    ASSERT_TRUE(match) << match.error().message;
    EXPECT_EQ(match->command, test.runs->first);
    EXPECT_EQ(match->arguments, test.runs->second);
}

const Json kCmd = Json::array({{{"name", "cmd"}, {"cmd", "cmd"}, {"args", true}}});
// With `args` false a list in the request is dropped and the command runs bare, but a single
// non-empty text is refused.
const Json kNoArgs = Json::array({{{"name", "tool"}, {"cmd", "/opt/tool"}, {"args", false}}});
// Fixed texts are the whole argument list: whatever the request holds, even null, `--quiet --all`
// is what runs.
const Json kFixed = Json::array({{{"name", "tool"}, {"cmd", "/opt/tool"}, {"args", {"--quiet", "--all"}}}});
// Rules go by position. The validator is the second rule, so it tests the request's second
// argument: `ignored 42 dropped` runs as `--id 42`. The first argument is replaced by the fixed
// text and the third has no rule, so it is left out. A request too short to reach the validator is
// refused.
const Json kValidated =
    Json::array({{{"name", "tool"}, {"cmd", "/opt/tool"}, {"args", {"--id", {{"validator", "[0-9]+"}}}}}});
// A raw validator may match any part of the argument, so `a4b` passes `[0-9]`. Without `raw` the
// pattern has to cover the whole argument.
const Json kRawValidator =
    Json::array({{{"name", "tool"}, {"cmd", "/opt/tool"}, {"args", {{{"validator", "[0-9]"}, {"raw", true}}}}}});
// Has no `cmd`, which is accepted for a sidecar; a plain entry without one fails at reading.
const Json kSidecar = Json::array({{{"name", "helper"}, {"sidecar", true}, {"args", true}}});
const Json kNone = Json::array();

using Runs = std::pair<std::string, std::vector<std::string>>;

// Long enough that an engine that recursed once a character would overflow the test thread's stack.
const std::string kLongNumber(100'000, '7');

// Names are compared exactly, so neither another case nor a full path to the same program matches
// `cmd`. The validator cases pin down what a whole match means: `42; rm` fails, and so does `42`
// with a line break after it, which an engine whose `$` also matches before a final line break
// would let through. In the window and global case both lists define `a`, and the window's `first`
// must win over `second`. An entry that is only in the deny list allows nothing.
INSTANTIATE_TEST_SUITE_P(
    Requests, ShellScopeMatching,
    testing::Values(
        MatchCase{"page_request",
                  kCmd,
                  kNone,
                  {"cmd", Json{"/c", "start", "", "/tmp/a b.exe"}},
                  Runs{"cmd", {"/c", "start", "", "/tmp/a b.exe"}}},
        MatchCase{"any_args_null", kCmd, kNone, {"cmd", nullptr}, Runs{"cmd", {}}},
        MatchCase{"any_args_single_text", kCmd, kNone, {"cmd", "/c"}, Runs{"cmd", {"/c"}}},
        MatchCase{"name_with_other_case", kCmd, kNone, {"CMD", Json::array()}, std::nullopt},
        MatchCase{
            "full_path_of_interpreter", kCmd, kNone, {R"(C:\Windows\System32\cmd.exe)", Json::array()}, std::nullopt},
        MatchCase{"full_path_on_this_system", kCmd, kNone, {"/usr/bin/cmd", Json::array()}, std::nullopt},
        MatchCase{"unknown_name", kCmd, kNone, {"sh", Json::array()}, std::nullopt},
        MatchCase{"no_args_drops_request_list", kNoArgs, kNone, {"tool", Json{"x"}}, Runs{"/opt/tool", {}}},
        MatchCase{"no_args_refuses_single_text", kNoArgs, kNone, {"tool", "x"}, std::nullopt},
        MatchCase{"no_args_empty_text", kNoArgs, kNone, {"tool", ""}, Runs{"/opt/tool", {}}},
        MatchCase{"fixed_rules_replace_request",
                  kFixed,
                  kNone,
                  {"tool", Json{"rm", "-rf", "/"}},
                  Runs{"/opt/tool", {"--quiet", "--all"}}},
        MatchCase{"fixed_rules_for_null", kFixed, kNone, {"tool", nullptr}, Runs{"/opt/tool", {"--quiet", "--all"}}},
        MatchCase{"validator_matches",
                  kValidated,
                  kNone,
                  {"tool", Json{"ignored", "42", "dropped"}},
                  Runs{"/opt/tool", {"--id", "42"}}},
        MatchCase{"validator_must_match_whole", kValidated, kNone, {"tool", Json{"", "42; rm"}}, std::nullopt},
        MatchCase{"validator_matches_long_argument",
                  kValidated,
                  kNone,
                  {"tool", Json{"", kLongNumber}},
                  Runs{"/opt/tool", {"--id", kLongNumber}}},
        MatchCase{
            "validator_refuses_long_argument", kValidated, kNone, {"tool", Json{"", kLongNumber + ";"}}, std::nullopt},
        MatchCase{"validator_end_is_the_end_of_the_text", kValidated, kNone, {"tool", Json{"", "42\n"}}, std::nullopt},
        MatchCase{"validator_argument_missing", kValidated, kNone, {"tool", Json{"--id"}}, std::nullopt},
        MatchCase{"validator_with_null", kValidated, kNone, {"tool", nullptr}, std::nullopt},
        MatchCase{
            "raw_validator_matches_part", kRawValidator, kNone, {"tool", Json{"a4b"}}, Runs{"/opt/tool", {"a4b"}}},
        MatchCase{"sidecar_requested_for_plain_entry", kCmd, kNone, {"cmd", Json::array(), true}, std::nullopt},
        MatchCase{"plain_request_for_sidecar_entry", kSidecar, kNone, {"helper", Json::array(), false}, std::nullopt},
        MatchCase{"window_entries_before_global",
                  Json::array({{{"name", "a"}, {"cmd", "first"}}}),
                  Json::array({{{"name", "a"}, {"cmd", "second"}}, {{"name", "b"}, {"cmd", "third"}}}),
                  {"a", nullptr},
                  Runs{"first", {}}},
        MatchCase{"global_entry",
                  Json::array({{{"name", "a"}, {"cmd", "first"}}}),
                  Json::array({{{"name", "b"}, {"cmd", "third"}}}),
                  {"b", nullptr},
                  Runs{"third", {}}},
        MatchCase{"only_denied", kNone, kNone, {"cmd", nullptr}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReadCase {
    const char* name;
    Json entry;
    std::string error;
    friend void PrintTo(const ReadCase& test, std::ostream* out) { *out << test.name; }
};

class ShellScopeReading : public testing::TestWithParam<ReadCase> {};

TEST_P(ShellScopeReading, RefusesBrokenEntries) {
    Scope scope;
    scope.allow.push_back(GetParam().entry);
    auto read = read_shell_scope(scope, unchanged);
    ASSERT_FALSE(read);
    // Only the beginning is compared, as the rest of a message can be the regular expression
    // engine's own wording. substr accepts a length beyond the end, so a message that is too short
    // fails the comparison and does not throw.
    EXPECT_EQ(read.error().message.substr(0, GetParam().error.size()), GetParam().error);
}

// A pattern the engine cannot compile, lookahead included, makes the whole read fail; it does not
// wait for a request that would use it.
INSTANTIATE_TEST_SUITE_P(
    Entries, ShellScopeReading,
    testing::Values(
        ReadCase{"missing_command", {{"name", "x"}, {"args", true}}, "The shell scope `command` value is required."},
        ReadCase{"validator_that_does_not_compile",
                 {{"name", "x"}, {"cmd", "x"}, {"args", {{{"validator", "(unclosed"}}}}},
                 "the shell scope validator (unclosed is not a valid regular expression: missing )"},
        ReadCase{"validator_with_lookahead",
                 {{"name", "x"}, {"cmd", "x"}, {"args", {{{"validator", "(?=a)a"}}}}},
                 "the shell scope validator (?=a)a is not a valid regular expression: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShellScopeReading, ExpandsEveryCommandOnceWhenRead) {
    Scope scope;
    scope.allow.push_back(Json{{"name", "tool"}, {"cmd", "$TEMP/tool"}});
    int expansions = 0;
    // Counts its calls, so the check at the end can tell expansion at reading from expansion at
    // each match. The matched command must be the expanded path, not `$TEMP/tool`.
    auto read = read_shell_scope(scope, [&](const std::string& command) {
        ++expansions;
        return command == "$TEMP/tool" ? std::string("/scratch/tool") : command;
    });
    ASSERT_TRUE(read);
    auto match = match_shell_scope(*read, {"tool", nullptr});
    ASSERT_TRUE(match);
    EXPECT_EQ(match->command, "/scratch/tool");
    EXPECT_EQ(expansions, 1);
}

}  // namespace
}  // namespace vexu::commands
