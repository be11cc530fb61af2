/*
 * Checks the step that turns manifests and capabilities into a ResolvedTable, and the one that
 * writes such a table as C++ source. resolve() takes the manifests and a list of capabilities,
 * expands each permission into commands, and returns either the table or an error whose message
 * names the offending permission or prefix. The tests build their input with manifests() and
 * capability(). emit_source() is tested on a table filled in by hand, so it does not depend on
 * resolve().
 */
#include "commands/acl/resolver/resolve.h"

#include <gtest/gtest.h>

namespace vexu::commands::acl::resolver {
namespace {

// A permission is a manifest prefix, a colon and a name, and the prefix may itself hold a colon,
// as in core:files. Commands come out under the group instead: core:files:allow-read-all becomes
// plugin:files|read_all, with hyphens standing for underscores.
std::vector<Json> manifests() {
    return {
        Json::parse(R"({"prefix": "core", "default": ["core:files:default"]})"),
        Json::parse(R"({"prefix": "core:files", "group": "files", "commands": ["read_all", "write", "stat"],
                        "default": ["allow-read-all", "allow-stat", "deny-write"]})"),
        Json::parse(R"({"prefix": "run", "group": "run", "commands": ["exec", "spawn"], "default": ["allow-spawn"],
                        "global_scope": {"allow": [], "deny": ["/bin/rm"]}})"),
    };
}

// A local capability for the window main. Json::array() is spelled out because bare braces would
// not make an empty array.
Json capability(Json permissions) {
    return {{"windows", {"main"}}, {"webviews", Json::array()}, {"local", true}, {"permissions", permissions}};
}

TEST(Resolve, ExpandsSetsThroughOtherManifestsAndNumbersScopes) {
    // "core:default" leads to core:files:default and from there to two grants and one denial, none
    // with a scope. The two run permissions bring scopes of their own, numbered from 1 in the
    // order listed: exec gets 1 and spawn gets 2.
    auto table = resolve(manifests(), {capability(Json::parse(R"([
        "core:default",
        {"identifier": "run:allow-exec", "allow": [{"cmd": "ls"}], "deny": [{"cmd": "rm"}]},
        {"identifier": "run:allow-spawn", "allow": [{"cmd": "sh"}]}
    ])"))});
    ASSERT_TRUE(table) << table.error().message;
    std::vector<std::string> allowed;
    for (const auto& [name, entries] : table->allowed) allowed.push_back(name);
    EXPECT_EQ(allowed, (std::vector<std::string>{"plugin:files|read_all", "plugin:files|stat", "plugin:run|exec",
                                                 "plugin:run|spawn"}));
    ASSERT_EQ(table->denied.count("plugin:files|write"), 1u);
    // The subscript creates an empty list for a missing command, so it is at(0) that throws and
    // fails the test.
    EXPECT_EQ(table->allowed["plugin:run|exec"].at(0).scope_id, 1u);
    EXPECT_EQ(table->allowed["plugin:run|spawn"].at(0).scope_id, 2u);
    EXPECT_FALSE(table->allowed["plugin:files|stat"].at(0).scope_id);
    EXPECT_EQ(table->scopes.at(1).deny, (std::vector<Json>{Json{{"cmd", "rm"}}}));
    // This scope comes from the run manifest itself, not from a permission, and its value is a
    // plain string where the others are objects.
    EXPECT_EQ(table->global_scopes.at("run").deny, (std::vector<Json>{Json("/bin/rm")}));
    EXPECT_EQ(table->allowed["plugin:files|stat"].at(0).windows, (std::vector<std::string>{"main"}));
}

TEST(Resolve, RemoteUrlsGiveRemoteEntriesBesideTheLocalOnes) {
    Json remote = capability(Json::array({"core:files:allow-stat"}));
    // The helper leaves local set to true, so this adds remote use to the capability and does not
    // replace local use.
    remote["remote"] = {{"urls", {"https://*.example.com"}}};
    auto table = resolve(manifests(), {remote});
    ASSERT_TRUE(table) << table.error().message;
    const auto& entries = table->allowed.at("plugin:files|stat");
    ASSERT_EQ(entries.size(), 2u);
    // The order is part of the expectation: the local entry comes first and has no addresses, the
    // remote one follows.
    EXPECT_TRUE(entries[0].local);
    EXPECT_TRUE(entries[0].remote_urls.empty());
    EXPECT_FALSE(entries[1].local);
    EXPECT_EQ(entries[1].remote_urls, (std::vector<std::string>{"https://*.example.com"}));
}

// The permission is placed alone in one capability; failure is the complete message, compared word
// for word.
struct BadCase {
    const char* name;
    std::vector<Json> manifests;
    Json permission;
    std::string failure;
};

class ResolveFailure : public testing::TestWithParam<BadCase> {};

TEST_P(ResolveFailure, NamesTheCulprit) {
    auto table = resolve(GetParam().manifests, {capability(Json::array({GetParam().permission}))});
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error().message, GetParam().failure);
}

// "core:files:allow-read" fails because the command is read_all and a partial name does not count.
// "default" has no colon and so no prefix. In the cycle, a:default leads to b:default and back to
// a:default, which must end in an error instead of endless recursion.
INSTANTIATE_TEST_SUITE_P(Cases, ResolveFailure,
                         testing::Values(BadCase{"unknown_manifest", manifests(), "disk:default",
                                                 "permission disk:default names an unknown manifest"},
                                         BadCase{"unknown_command", manifests(), "core:files:allow-read",
                                                 "permission core:files:allow-read names no command of its manifest"},
                                         BadCase{"no_manifest", manifests(), "default",
                                                 "permission default names no manifest"},
                                         BadCase{"cycle",
                                                 {Json::parse(R"({"prefix": "a", "default": ["b:default"]})"),
                                                  Json::parse(R"({"prefix": "b", "default": ["a:default"]})")},
                                                 "a:default",
                                                 "permission set a:default includes itself"},
                                         BadCase{"duplicate_prefix",
                                                 {Json::parse(R"({"prefix": "a"})"), Json::parse(R"({"prefix": "a"})")},
                                                 "a:default",
                                                 "two manifests with the prefix a"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Emit, WritesTextsAsEscapedLiterals) {
    ResolvedTable table;
    table.allowed["plugin:a|b"].push_back(Entry{{"ma\"in\\"}, {}, true, {}, 1});
    // The text is escaped twice. JSON first turns the line break into a backslash and an n, and
    // the C++ literal then doubles that backslash. The accented letter stays two raw bytes in the
    // JSON and becomes \303\251 only in the literal.
    table.scopes[1] = ScopeLists{{Json{{"q", "a?\n\xC3\xA9"}}}, {}};
    std::string source = emit_source(table);
    EXPECT_NE(source.find(R"("ma\"in\\")"), std::string::npos);
    // The question mark is escaped so that no "??" pair can form a trigraph; the line break and the two bytes
    // of the accented letter are octal escapes.
    EXPECT_NE(source.find(R"("{\"q\":\"a\077\\n\303\251\"}")"), std::string::npos) << source;
}

}  // namespace
}  // namespace vexu::commands::acl::resolver
