/*
 * Checks the platform path functions on Windows-style texts, through two tables of named rows and
 * two plain tests. A JoinCase row holds the parts for join_paths and the text expected back. A
 * RuleCase row holds a closure instead, so functions with different parameters share one test
 * body, which runs the closure and compares its text. The rows share no state.
 */
#include "platform/path_rules.h"

#include <gtest/gtest.h>

#include "join_case.h"
#include "rule_case.h"

// The path rules of the Windows back end, over UTF-8 as the path commands hand them texts. The rules themselves
// are windows_path_rules_test.cpp's; these cases show that each one arrives, with its text converted both ways.
namespace vexu::platform {
namespace {

TEST(WindowsPaths, SeparateWithBackslashesAndListWithSemicolons) {
    EXPECT_EQ(path_separator(), "\\");
    EXPECT_EQ(path_list_delimiter(), ";");
}

class WindowsPathJoin : public testing::TestWithParam<JoinCase> {};

TEST_P(WindowsPathJoin, GivesTheRebuiltPath) { EXPECT_EQ(join_paths(GetParam().parts), GetParam().expected); }

// The first part already ends in a backslash, and the result gains no second one. A later drive is
// kept as ordinary text here, unlike in append_path, and an empty list gives "." rather than an
// empty text. The last argument makes each row's name a test name, so names must be unique and
// keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsPathJoin,
    testing::Values(JoinCase{"temp_file",
                             {"C:\\Users\\J\xC3\xBCrgen\\AppData\\Local\\Temp\\", "vexu-browser.exe"},
                             "C:\\Users\\J\xC3\xBCrgen\\AppData\\Local\\Temp\\vexu-browser.exe"},
                    JoinCase{"later_drive_added", {"C:\\a", "D:\\b"}, "C:\\a\\D:\\b"}, JoinCase{"nothing", {}, "."}),
    [](const auto& info) { return std::string(info.param.name); });

class WindowsPathRule : public testing::TestWithParam<RuleCase> {};

TEST_P(WindowsPathRule, GivesTheExpectedText) { EXPECT_EQ(GetParam().call(), GetParam().expected); }

// Uses one name for both leading fields. The closure is only stored here; it runs later, inside
// the test body.
RuleCase rule(const char* name, std::function<std::string()> call, std::string expected) {
    return {name, name, std::move(call), std::move(expected)};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsPathRule,
    testing::Values(rule(
                        "append", [] { return append_path("C:\\Temp", "\xE2\x82\xAC"); }, "C:\\Temp\\\xE2\x82\xAC"),
                    rule(
                        "append_drive_replaces", [] { return append_path("C:\\Temp", "D:\\x"); }, "D:\\x"),
                    rule(
                        "below_folder", [] { return path_below_folder("C:\\Windows\\..\\x"); },
                        "_root_\\Windows\\_up_\\x"),
                    // A part with a drive starts afresh; one that starts with a separator keeps only the drive.
                    rule(
                        "resolve_drive_restarts",
                        [] {
                            // C:\a\b is dropped at D:\x, then ..\y steps out of x, which leaves
                            // D:\y.
                            return resolve_path("C:\\a", {"b", "D:\\x", "..\\y"});
                        },
                        "D:\\y"),
                    rule(
                        "resolve_root_keeps_drive",
                        [] {
                            return resolve_path("C:\\a\\b", {"\\x", "y"});
                        },
                        "C:\\x\\y"),
                    rule(
                        "resolve_relative",
                        [] {
                            // The forward slash separates too: C:\a\b\c, then .. removes c, then d
                            // is added.
                            return resolve_path("C:\\a", {"b/c", "..", "d"});
                        },
                        "C:\\a\\b\\d"),
                    rule(
                        "normalize", [] { return normalize_path("C:/a//./b/"); }, "C:\\a\\b"),
                    rule(
                        "dirname", [] { return path_dirname("C:\\a\\b"); }, "C:\\a"),
                    rule(
                        "basename", [] { return path_basename("C:\\a\\\xC3\xA9.exe", ".exe"); }, "\xC3\xA9"),
                    rule(
                        "extname", [] { return path_extname("C:\\a\\b.tar.gz"); }, ".gz")),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsPaths, AbsoluteMeansADriveWithARootOrAShare) {
    EXPECT_TRUE(is_absolute_path("C:\\a"));
    EXPECT_TRUE(is_absolute_path("\\\\server\\share"));
    // A leading separator without a drive still depends on the current drive, so it does not count
    // as absolute.
    EXPECT_FALSE(is_absolute_path("\\a"));
    EXPECT_FALSE(is_absolute_path("/tmp"));
}

}  // namespace
}  // namespace vexu::platform
