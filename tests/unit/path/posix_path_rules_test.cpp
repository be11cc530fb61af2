/*
 * Compares the POSIX path rules with tables of input and expected text. Joining has a table of its
 * own because it takes a list of parts; the other text rules share one, where small helpers wrap
 * each call in a RuleCase so that a single test body can run them all. The tables also pin where
 * similar rules differ: join drops a leading ".." that normalize keeps, and join appends an
 * absolute part where resolve starts again from it.
 */
#include "platform/path_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "join_case.h"
#include "rule_case.h"

namespace vexu::platform {
namespace {

class PosixJoin : public testing::TestWithParam<JoinCase> {};

TEST_P(PosixJoin, GivesTheRebuiltPath) { EXPECT_EQ(join_paths(GetParam().parts), GetParam().expected); }

// The results read as if the parts were linked by slashes and then cleaned: {"", "a"} becomes
// "/a". In up_past_root, "/a/../../b" loses "a" to the first "..", the second has no effect at the
// root, and "/b" remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, PosixJoin,
    testing::Values(JoinCase{"nothing", {}, "."}, JoinCase{"up_cancels_name", {"a", ".."}, "."},
                    JoinCase{"up_at_start_dropped", {"..", "x"}, "x"},
                    JoinCase{"up_between_names", {"a", "..", "b"}, "b"}, JoinCase{"empty_first_part", {"", "a"}, "/a"},
                    JoinCase{"absolute_part_appended", {"a", "/b"}, "a/b"},
                    JoinCase{"dot_segment", {"a/b/", "./c"}, "a/b/c"},
                    JoinCase{"up_past_root", {"/a/", "../../b"}, "/b"}, JoinCase{"root", {"/"}, "/"},
                    JoinCase{"repeated_slashes", {"//a//", "b/"}, "/a/b"},
                    JoinCase{"temp_file", {"/tmp", "vexu-browser.exe"}, "/tmp/vexu-browser.exe"},
                    JoinCase{"temp_folder_with_slash", {"/tmp/", "vexu-browser.exe"}, "/tmp/vexu-browser.exe"},
                    // A backslash is an ordinary character here.
                    JoinCase{"backslash_is_a_character", {"C:\\a", "b"}, "C:\\a/b"}),
    [](const auto& info) { return std::string(info.param.name); });

class PosixRule : public testing::TestWithParam<RuleCase> {};

// The rule runs here and not while the table is built, so an exception from it counts against its
// own case.
TEST_P(PosixRule, GivesTheExpectedText) { EXPECT_EQ(GetParam().call(), GetParam().expected); }

// The lambda copies the texts with [=], as the helper's parameters are gone by the time the test
// runs. The rule's name goes in front of the case name because the table is shared: "root", for
// example, is used by three rules.
RuleCase append(std::string what, std::string base, std::string path, std::string expected) {
    return {"append", "append_" + what, [=] { return append_path(base, path); }, expected};
}
// Here ".." is not resolved but turned into the name "_up_", and a leading slash into "_root_", so
// the result cannot climb out of the folder it is put under.
RuleCase below(std::string what, std::string path, std::string expected) {
    return {"below folder", "below_folder_" + what, [=] { return path_below_folder(path); }, expected};
}
// For "../a/../..", "a" is cancelled by the ".." after it; the last ".." finds no name to cancel
// and stays, which gives "../..".
RuleCase normalize(std::string what, std::string path, std::string expected) {
    return {"normalize", "normalize_" + what, [=] { return normalize_path(path); }, expected};
}
// The current folder is an argument, so the expected texts do not depend on where the tests are
// started.
RuleCase resolve(std::string what, std::string current, std::vector<std::string> parts, std::string expected) {
    return {"resolve", "resolve_" + what, [=] { return resolve_path(current, parts); }, expected};
}
// A trailing slash does not count as a further level: "/a/b/" gives "/a", the same as "/a/b".
RuleCase dirname(std::string what, std::string path, std::string expected) {
    return {"dirname", "dirname_" + what, [=] { return path_dirname(path); }, expected};
}
// An empty suffix removes nothing. A suffix equal to the whole name stays too, so ".exe" does not
// become an empty name.
RuleCase basename(std::string what, std::string path, std::string suffix, std::string expected) {
    return {"basename", "basename_" + what, [=] { return path_basename(path, suffix); }, expected};
}
// A dot that starts the name begins no ending: ".bashrc" gives an empty text, but ".b.c" gives
// ".c" from its second dot.
RuleCase extname(std::string what, std::string path, std::string expected) {
    return {"extname", "extname_" + what, [=] { return path_extname(path); }, expected};
}

// Appending an empty path still adds the separator, so "/tmp" becomes "/tmp/", while an empty base
// adds none and "a" stays relative.
INSTANTIATE_TEST_SUITE_P(
    Cases, PosixRule,
    testing::Values(
        append("relative", "/tmp", "a/b", "/tmp/a/b"), append("base_with_slash", "/tmp/", "a", "/tmp/a"),
        append("absolute_path_replaces", "/tmp", "/etc", "/etc"), append("empty_path", "/tmp", "", "/tmp/"),
        append("empty_base", "", "a", "a"), below("plain", "a/b", "a/b"),
        below("root_and_up", "/etc/../x", "_root_/etc/_up_/x"), below("leading_ups", "../../x", "_up_/_up_/x"),
        below("dots_and_trailing_slash", "./a/./b/", "a/b"), below("empty", "", ""), normalize("empty", "", "."),
        normalize("repeated_slashes_and_dot", "a//b/./c/", "a/b/c"), normalize("up_past_root", "/a/../../b", "/b"),
        normalize("leading_ups_kept", "../a/../..", "../.."), normalize("back_to_current", "a/..", "."),
        normalize("double_slash", "//", "/"), resolve("relative_parts", "/home/u", {"a", "b"}, "/home/u/a/b"),
        resolve("absolute_part_restarts", "/home/u", {"a", "/etc", "x"}, "/etc/x"),
        resolve("up_past_root", "/home/u", {"../../../x"}, "/x"), resolve("no_parts", "/home/u", {}, "/home/u"),
        resolve("empty_part", "/home/u", {"", "a"}, "/home/u/a"), dirname("file", "/a/b", "/a"),
        dirname("trailing_slash", "/a/b/", "/a"), dirname("bare_name", "a", "."), dirname("empty", "", "."),
        dirname("root", "/", "/"), dirname("below_root", "/a", "/"), dirname("repeated_slashes", "a//b", "a"),
        basename("file", "/a/b", "", "b"), basename("trailing_slashes", "/a/b//", "", "b"),
        basename("root", "/", "", "/"), basename("empty", "", "", ""), basename("suffix_removed", "x.exe", ".exe", "x"),
        basename("whole_name_is_suffix", ".exe", ".exe", ".exe"),
        basename("other_suffix_kept", "x.exe", ".txt", "x.exe"), extname("last_ending", "/a/b.tar.gz", ".gz"),
        extname("trailing_dot", "a.", "."), extname("leading_dot", ".bashrc", ""), extname("dot_dot", "..", ""),
        extname("hidden_with_ending", "a/.b.c", ".c"), extname("dot_in_folder", "a.b/c", ""), extname("root", "/", "")),
    [](const auto& info) { return info.param.name; });

TEST(PosixPath, AbsolutePathsStartAtTheRoot) {
    EXPECT_TRUE(is_absolute_path("/"));
    EXPECT_TRUE(is_absolute_path("/a"));
    EXPECT_FALSE(is_absolute_path("a/b"));
    EXPECT_FALSE(is_absolute_path(""));
    // A drive letter means nothing here; this is a relative path with an ordinary name.
    EXPECT_FALSE(is_absolute_path("C:\\a"));
}

}  // namespace
}  // namespace vexu::platform
