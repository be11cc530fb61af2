/*
 * Checks which callers may run which commands, and with what scope, against two tables: the
 * built-in one from resolved_access_table() and kTable, written by hand below. A command name and
 * a Caller go to check_access, which yields the matching grant entries or nothing; those entries
 * then go to resolve_scope, which collects the allow and deny lists. The built-in table is pinned
 * by counts and contents, so a change to the granted commands must be matched here. kTable covers
 * what the built-in one has no rows for, such as denials. glob_match is tested by itself at the
 * end.
 */
#include "commands/acl/access_check.h"

#include <gtest/gtest.h>

namespace vexu::commands::acl {
namespace {

// The order is window label, webview label, origin kind and address. Both labels are main here, so
// a grant through either one would fit.
const Caller kPage{"main", "main", OriginKind::local, "page://localhost"};

TEST(ResolvedTable, GrantsTheFiveCommandsThePageSends) {
    const AccessTable& table = resolved_access_table();
    for (std::string_view command :
         {"plugin:path|resolve_directory", "plugin:path|join", "plugin:upload|download", "plugin:process|exit"}) {
        auto entries = check_access(table, command, kPage);
        ASSERT_TRUE(entries) << command;
        // front() on an empty list is undefined, so the size is asserted first; a failed ASSERT
        // leaves the test at once.
        ASSERT_EQ(entries->size(), 1u);
        EXPECT_FALSE(entries->front()->scope_id) << command;
    }
    auto execute = check_access(table, "plugin:shell|execute", kPage);
    ASSERT_TRUE(execute);
    ASSERT_EQ(execute->size(), 1u);
    // Unlike the four commands above, this one carries a scope id, which resolve_scope follows to
    // the row holding the allowed command line.
    EXPECT_EQ(execute->front()->scope_id, 1u);
    Scope scope = resolve_scope(table, "shell", *execute);
    // Parsed values are compared, not text, so the spacing inside the literal does not matter.
    EXPECT_EQ(
        scope.allow,
        (std::vector<Json>{Json::parse(
            R"({"name": "cmd", "cmd": "cmd", "args": ["/c", "start", "", {"validator": ".+", "verified": true}]})")}));
    EXPECT_TRUE(scope.deny.empty());
}

TEST(ResolvedTable, HoldsNinetySixCommandsForTheMainWindowOnly) {
    const AccessTable& table = resolved_access_table();
    // An exact count makes a grant that is added or dropped by accident fail here, even if no
    // other test names the command.
    EXPECT_EQ(table.allowed.size(), 96u);
    EXPECT_TRUE(table.denied.empty());
    EXPECT_TRUE(table.global_scopes.empty());
    ASSERT_EQ(table.scopes.size(), 1u);
    EXPECT_EQ(table.scopes[0].id, 1u);
    EXPECT_TRUE(table.scopes[0].lists.deny.empty());

    const Caller second{"second", "second", OriginKind::local, "page://localhost"};
    // Keeps both labels of the page and changes the origin, while the caller above keeps the local
    // origin and changes the labels. A refusal in the loop therefore has one cause.
    const Caller remote{"main", "main", OriginKind::remote, "https://example.com"};
    for (const auto& command : table.allowed) {
        ASSERT_EQ(command.entries.size(), 1u) << command.command;
        EXPECT_TRUE(check_access(table, command.command, kPage)) << command.command;
        EXPECT_FALSE(check_access(table, command.command, second)) << command.command;
        EXPECT_FALSE(check_access(table, command.command, remote)) << command.command;
    }
}

TEST(ResolvedTable, RefusesWhatIsNotGranted) {
    // The caller is the one that passes elsewhere, so the name alone causes the refusal. The last
    // names show that lookup needs the full form: "plugin:path" lacks the command and "join" lacks
    // the plugin, though "plugin:path|join" is granted.
    for (std::string_view command : {"plugin:prevent-default|keyboard", "plugin:prevent-default|pointer",
                                     "plugin:shell|spawn", "plugin:path", "plugin:__HOST_CHANNEL__|fetch", "join"})
        EXPECT_FALSE(check_access(resolved_access_table(), command, kPage)) << command;
}

// A hand-made table: a denial that covers a grant, a grant for another window only, web view patterns and a
// remote address pattern.
constexpr std::string_view kMain[] = {"main"};
constexpr std::string_view kAnyWindow[] = {"*"};
// The question mark takes exactly one character: tool-1 and tool-x fit, tool- does not.
constexpr std::string_view kTools[] = {"tool-?"};
constexpr std::string_view kExample[] = {"https://*.example.com"};
constexpr std::string_view kScopeAllow[] = {R"({"path":"$TEMP/*"})"};
constexpr std::string_view kGlobalDeny[] = {R"({"path":"/etc/*"})"};
// An entry holds windows, webviews, origin kind, remote addresses and scope id. One fitting label
// list is enough: main/main passes through the window list although no webview is listed.
constexpr AccessEntry kGrantMain[] = {{kMain, {}, OriginKind::local, {}, 7}};
constexpr AccessEntry kGrantAny[] = {{kAnyWindow, {}, OriginKind::local, {}, std::nullopt}};
constexpr AccessEntry kDenyTools[] = {{{}, kTools, OriginKind::local, {}, std::nullopt}};
constexpr AccessEntry kGrantRemote[] = {{kMain, {}, OriginKind::remote, kExample, std::nullopt}};
// With no windows listed, only the webview label can fit: main/tool-x is granted and main/main
// refused, so an empty list matches nothing rather than everything.
constexpr AccessEntry kGrantToolsOnly[] = {{{}, kTools, OriginKind::local, {}, std::nullopt}};
constexpr CommandAccess kAllowed[] = {
    {"plugin:fs|read", kGrantMain},
    {"plugin:fs|stat", kGrantRemote},
    {"plugin:fs|write", kGrantAny},
    {"plugin:fs|zap", kGrantToolsOnly},
};
// Covers the same command as kGrantAny. The caller second/tool-1 fits both rows and must be
// refused, so a denial outweighs a grant.
constexpr CommandAccess kDenied[] = {{"plugin:fs|write", kDenyTools}};
// The id must equal the 7 in kGrantMain, which is the only link between that grant and this scope.
constexpr CommandScope kScopes[] = {{7, {kScopeAllow, {}}}};
// Keyed by the group, the part of a command name between "plugin:" and the bar, and not by a scope
// id.
constexpr GlobalScope kGlobal[] = {{"fs", {{}, kGlobalDeny}}};
constexpr AccessTable kTable{kAllowed, kDenied, kScopes, kGlobal};

// One call of check_access on kTable; granted tells whether it must return a value at all, not
// which entries it holds.
struct CheckCase {
    const char* name;
    std::string_view command;
    Caller caller;
    bool granted;
};

class AccessCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(AccessCheck, DenialFirstThenAnyMatchingGrant) {
    const auto& c = GetParam();
    EXPECT_EQ(check_access(kTable, c.command, c.caller).has_value(), c.granted);
}

// The local and remote cases are paired to show that an entry serves one origin kind only: a
// remote caller with a fitting address still cannot use the local grant for read, and a local
// caller cannot use the remote grant for stat. The lambda supplies the test names, which must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccessCheck,
    testing::Values(
        CheckCase{"granted", "plugin:fs|read", {"main", "main", OriginKind::local, ""}, true},
        CheckCase{"other_window", "plugin:fs|read", {"second", "second", OriginKind::local, ""}, false},
        CheckCase{"wildcard_window", "plugin:fs|write", {"second", "second", OriginKind::local, ""}, true},
        CheckCase{"denied_by_webview_glob", "plugin:fs|write", {"second", "tool-1", OriginKind::local, ""}, false},
        CheckCase{"glob_needs_one_char", "plugin:fs|write", {"second", "tool-", OriginKind::local, ""}, true},
        CheckCase{"only_another_label", "plugin:fs|zap", {"main", "main", OriginKind::local, ""}, false},
        CheckCase{"webview_pattern_grants", "plugin:fs|zap", {"main", "tool-x", OriginKind::local, ""}, true},
        CheckCase{"remote_pattern_fits",
                  "plugin:fs|stat",
                  {"main", "main", OriginKind::remote, "https://app.example.com"},
                  true},
        CheckCase{"remote_pattern_misses",
                  "plugin:fs|stat",
                  {"main", "main", OriginKind::remote, "https://example.org"},
                  false},
        CheckCase{"remote_entry_not_local", "plugin:fs|stat", {"main", "main", OriginKind::local, ""}, false},
        CheckCase{"local_entry_not_remote",
                  "plugin:fs|read",
                  {"main", "main", OriginKind::remote, "https://app.example.com"},
                  false},
        CheckCase{"unknown", "plugin:fs|list", {"main", "main", OriginKind::local, ""}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The two sources stay apart in the result: the entry's id 7 fills allow, and the group "fs" fills
// global_deny. The lists without a source come back empty.
TEST(AccessScope, JoinsTheEntriesScopesAndTheGroupsGlobalScope) {
    auto entries = check_access(kTable, "plugin:fs|read", {"main", "main", OriginKind::local, ""});
    ASSERT_TRUE(entries);
    Scope scope = resolve_scope(kTable, "fs", *entries);
    // The inner pair of strings makes a JSON object with the key path. The text $TEMP is expected
    // back as written, not replaced by a folder.
    EXPECT_EQ(scope.allow, (std::vector<Json>{Json{{"path", "$TEMP/*"}}}));
    EXPECT_TRUE(scope.deny.empty());
    EXPECT_TRUE(scope.global_allow.empty());
    EXPECT_EQ(scope.global_deny, (std::vector<Json>{Json{{"path", "/etc/*"}}}));
}

struct GlobCase {
    const char* name;
    const char* pattern;
    const char* text;
    bool matches;
};

class Glob : public testing::TestWithParam<GlobCase> {};

TEST_P(Glob, Matches) {
    EXPECT_EQ(glob_match(GetParam().pattern, GetParam().text), GetParam().matches)
        << GetParam().pattern << " vs " << GetParam().text;
}

// A pattern must cover the whole text, so "m*n" fits main but not mainx. "*a*a*a*a" needs four
// letters a and banana has three, which forces the matcher to try and give up several splits. A
// closing bracket placed first in a set is a member of it, and an opening bracket that is never
// closed stands for itself.
INSTANTIATE_TEST_SUITE_P(
    Patterns, Glob,
    testing::Values(
        GlobCase{"same_text", "main", "main", true}, GlobCase{"longer_text", "main", "mains", false},
        GlobCase{"shorter_text", "main", "mai", false}, GlobCase{"star_matches_empty", "*", "", true},
        GlobCase{"star_matches_all", "*", "anything", true}, GlobCase{"star_inside", "m*n", "main", true},
        GlobCase{"star_inside_longer_text", "m*n", "mainx", false}, GlobCase{"star_twice", "*a*a*", "banana", true},
        GlobCase{"star_four_times", "*a*a*a*a", "banana", false},
        GlobCase{"question_needs_a_character", "?", "", false}, GlobCase{"question_one_character", "w-?", "w-1", true},
        GlobCase{"range", "w-[0-9]", "w-7", true}, GlobCase{"range_outside", "w-[0-9]", "w-x", false},
        GlobCase{"negated_range", "w-[!0-9]", "w-x", true}, GlobCase{"negated_range_inside", "w-[!0-9]", "w-3", false},
        GlobCase{"bracket_first_in_set", "[]]", "]", true}, GlobCase{"unclosed_bracket_is_literal", "[ab", "[ab", true},
        GlobCase{"empty_matches_empty", "", "", true}, GlobCase{"empty_pattern_nonempty_text", "", "x", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::commands::acl
