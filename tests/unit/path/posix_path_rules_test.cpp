#include "platform/path_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "join_case.h"

namespace vexu::platform {
namespace {

class PosixJoin : public testing::TestWithParam<JoinCase> {};

TEST_P(PosixJoin, GivesTheRebuiltPath) { EXPECT_EQ(join_paths(GetParam().parts), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Cases, PosixJoin,
                         testing::Values(JoinCase{{}, "."},
                                         JoinCase{{"a", ".."}, "."},
                                         JoinCase{{"..", "x"}, "x"},
                                         JoinCase{{"a", "..", "b"}, "b"},
                                         JoinCase{{"", "a"}, "/a"},
                                         JoinCase{{"a", "/b"}, "a/b"},
                                         JoinCase{{"a/b/", "./c"}, "a/b/c"},
                                         JoinCase{{"/a/", "../../b"}, "/b"},
                                         JoinCase{{"/"}, "/"},
                                         JoinCase{{"//a//", "b/"}, "/a/b"},
                                         JoinCase{{"/tmp", "vexu-browser.exe"}, "/tmp/vexu-browser.exe"},
                                         JoinCase{{"/tmp/", "vexu-browser.exe"}, "/tmp/vexu-browser.exe"},
                                         // A backslash is an ordinary character here.
                                         JoinCase{{"C:\\a", "b"}, "C:\\a/b"}));

// The rules that take one or two texts and give one.
struct RuleCase {
    const char* rule;
    std::function<std::string()> call;
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const RuleCase& c) { return out << c.rule; }

class PosixRule : public testing::TestWithParam<RuleCase> {};

TEST_P(PosixRule, GivesTheExpectedText) { EXPECT_EQ(GetParam().call(), GetParam().expected); }

RuleCase append(std::string base, std::string path, std::string expected) {
    return {"append", [=] { return append_path(base, path); }, expected};
}
RuleCase below(std::string path, std::string expected) {
    return {"below folder", [=] { return path_below_folder(path); }, expected};
}
RuleCase normalize(std::string path, std::string expected) {
    return {"normalize", [=] { return normalize_path(path); }, expected};
}
RuleCase resolve(std::string current, std::vector<std::string> parts, std::string expected) {
    return {"resolve", [=] { return resolve_path(current, parts); }, expected};
}
RuleCase dirname(std::string path, std::string expected) {
    return {"dirname", [=] { return path_dirname(path); }, expected};
}
RuleCase basename(std::string path, std::string suffix, std::string expected) {
    return {"basename", [=] { return path_basename(path, suffix); }, expected};
}
RuleCase extname(std::string path, std::string expected) {
    return {"extname", [=] { return path_extname(path); }, expected};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PosixRule,
    testing::Values(append("/tmp", "a/b", "/tmp/a/b"), append("/tmp/", "a", "/tmp/a"), append("/tmp", "/etc", "/etc"),
                    append("/tmp", "", "/tmp/"), append("", "a", "a"),
                    below("a/b", "a/b"), below("/etc/../x", "_root_/etc/_up_/x"), below("../../x", "_up_/_up_/x"),
                    below("./a/./b/", "a/b"), below("", ""),
                    normalize("", "."), normalize("a//b/./c/", "a/b/c"), normalize("/a/../../b", "/b"),
                    normalize("../a/../..", "../.."), normalize("a/..", "."), normalize("//", "/"),
                    resolve("/home/u", {"a", "b"}, "/home/u/a/b"), resolve("/home/u", {"a", "/etc", "x"}, "/etc/x"),
                    resolve("/home/u", {"../../../x"}, "/x"), resolve("/home/u", {}, "/home/u"),
                    resolve("/home/u", {"", "a"}, "/home/u/a"),
                    dirname("/a/b", "/a"), dirname("/a/b/", "/a"), dirname("a", "."), dirname("", "."),
                    dirname("/", "/"), dirname("/a", "/"), dirname("a//b", "a"),
                    basename("/a/b", "", "b"), basename("/a/b//", "", "b"), basename("/", "", "/"),
                    basename("", "", ""), basename("x.exe", ".exe", "x"), basename(".exe", ".exe", ".exe"),
                    basename("x.exe", ".txt", "x.exe"),
                    extname("/a/b.tar.gz", ".gz"), extname("a.", "."), extname(".bashrc", ""), extname("..", ""),
                    extname("a/.b.c", ".c"), extname("a.b/c", ""), extname("/", "")));

TEST(PosixPath, AbsolutePathsStartAtTheRoot) {
    EXPECT_TRUE(is_absolute_path("/"));
    EXPECT_TRUE(is_absolute_path("/a"));
    EXPECT_FALSE(is_absolute_path("a/b"));
    EXPECT_FALSE(is_absolute_path(""));
    EXPECT_FALSE(is_absolute_path("C:\\a"));
}

}  // namespace
}  // namespace vexu::platform
