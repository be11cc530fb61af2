/*
 * Compares the Windows path rules, which work on UTF-16, with tables written in UTF-8. wide()
 * converts the inputs and narrow() the results, so a failing case prints as readable text. The
 * rules differ in how they treat drives, shares and the verbatim prefix, so most have a table and
 * a fixture of their own, and those that give one text from one or two share the RuleCase table.
 * The last two tests check the conversions themselves, on which the other results rest.
 */
#include "platform/windows/rules/path_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/unicode.h"
#include "join_case.h"
#include "rule_case.h"

namespace vexu::platform::windows {
namespace {

// The cases are written in UTF-8 with "\\" standing for one backslash, and go through the conversions both ways.
std::u16string wide(const std::string& text) { return utf8_to_utf16_lossy(text); }
// A result that cannot be converted is reported here and replaced by an empty text, so the
// caller's comparison still runs without reading a missing value.
std::string narrow(const std::u16string& text) {
    auto converted = path_to_utf8(text);
    EXPECT_TRUE(converted.ok());
    return converted ? *converted : std::string();
}

class WindowsJoin : public testing::TestWithParam<JoinCase> {};

// The parts are converted one by one and joined in UTF-16, so the separators in the result come
// from the rule and not from the test.
TEST_P(WindowsJoin, GivesTheRebuiltPath) {
    std::vector<std::u16string> parts;
    for (const auto& part : GetParam().parts) parts.push_back(wide(part));
    EXPECT_EQ(narrow(join(parts)), GetParam().expected);
}

// The verbatim prefix goes only where the plain path means the same: "C:\x" loses it, but "C:\con"
// holds a device name and keeps it. A share acts as the root, so ".." after "\\server\share"
// removes nothing. A second drive is added like a name and does not start the path again.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsJoin,
    testing::Values(JoinCase{"nothing", {}, "."}, JoinCase{"up_cancels_name", {"a", ".."}, "."},
                    JoinCase{"up_at_start_dropped", {"..", "x"}, "x"},
                    JoinCase{"up_between_names", {"a", "..", "b"}, "b"}, JoinCase{"empty_first_part", {"", "a"}, "\\a"},
                    JoinCase{"slash_becomes_backslash", {"a", "/b"}, "a\\b"},
                    JoinCase{"drive_after_drive", {"C:\\a", "D:\\b"}, "C:\\a\\D:\\b"},
                    JoinCase{"dot_segment", {"a/b/", "./c"}, "a\\b\\c"},
                    JoinCase{"up_past_drive_root", {"C:\\a\\", "..\\..\\b"}, "C:\\b"},
                    JoinCase{"verbatim_prefix_dropped", {"\\\\?\\C:\\x", "y"}, "C:\\x\\y"},
                    JoinCase{"verbatim_device_name_kept", {"\\\\?\\C:\\con", "y"}, "\\\\?\\C:\\con\\y"},
                    JoinCase{"drive_alone", {"C:"}, "C:\\"},
                    // The page's own use: the temporary directory, which ends with a backslash, and the file name.
                    JoinCase{"temp_file",
                             {"C:\\Users\\u\\AppData\\Local\\Temp\\", "vexu-browser.exe"},
                             "C:\\Users\\u\\AppData\\Local\\Temp\\vexu-browser.exe"},
                    JoinCase{"mixed_separators", {"C:/a//b", "c"}, "C:\\a\\b\\c"},
                    JoinCase{"unc_share_root", {"\\\\server\\share", "..", "x"}, "\\\\server\\share\\x"},
                    JoinCase{"device_namespace", {"\\\\.\\COM1", "x"}, "\\\\.\\COM1\\x"},
                    JoinCase{"verbatim_unc", {"\\\\?\\UNC\\server\\share\\a", "b"}, "\\\\?\\UNC\\server\\share\\a\\b"},
                    JoinCase{"verbatim_drive_root", {"\\\\?\\C:\\"}, "C:\\"}),
    [](const auto& info) { return std::string(info.param.name); });

// For a prefix that has to stay, `path` and `expected` are the same text.
struct VerbatimCase {
    std::string name;
    std::string path;
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const VerbatimCase& c) { return out << c.path; }

class WindowsVerbatim : public testing::TestWithParam<VerbatimCase> {};

// Behind "\\?\" Windows takes a path literally. Without it, slashes become separators, dot
// segments are resolved and dots or spaces at the end of a name are trimmed, so dropping the
// prefix from such a path could make it name something else.
TEST_P(WindowsVerbatim, DropsThePrefixOnlyWhenThePathReadsTheSameWithout) {
    EXPECT_EQ(narrow(simplify_verbatim(wide(GetParam().path))), GetParam().expected);
}

// The longest name that may lose the prefix; the table adds one more "n" to get a name of 256
// characters, which keeps it.
const std::string long_name(255, 'n');
// "C:\" and names of 9 characters with their separators make 3 + 25 * 10 + 7 = 260 characters.
std::string path_of_length(std::size_t length) {
    // `length` has to be at least 3, the size of this root, or the subtraction below would wrap
    // around.
    std::string path = "C:\\";
    while (path.size() + 10 <= length) path += "123456789\\";
    // Fills up to the exact length: 260 leaves 7 characters and 261 leaves 8. A remainder of 0, as
    // for 253, would leave a separator at the end, which is a reason of its own to keep the
    // prefix.
    path += std::string(length - path.size(), 'x');
    return path;
}

// Lengths are counted without the prefix: longest_path has 260 characters after its "\\?\" and is
// still shortened, while 261 is too many. The drive root may end with a separator, but a longer
// path may not. In control_character_kept a "z" follows \x01 because a hex digit there would be
// read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsVerbatim,
    testing::Values(VerbatimCase{"drive_path", "\\\\?\\C:\\a\\b", "C:\\a\\b"},
                    VerbatimCase{"drive_root", "\\\\?\\c:\\", "c:\\"},
                    // Not a drive path, or a drive without its root: the prefix stays.
                    VerbatimCase{"unc_kept", "\\\\?\\UNC\\server\\share\\a", "\\\\?\\UNC\\server\\share\\a"},
                    VerbatimCase{"relative_drive_kept", "\\\\?\\C:a", "\\\\?\\C:a"},
                    VerbatimCase{"not_verbatim", "C:\\a", "C:\\a"},
                    // Components that are not plain names.
                    VerbatimCase{"up_segment_kept", "\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\a\\..\\b"},
                    VerbatimCase{"dot_segment_kept", "\\\\?\\C:\\a\\.\\b", "\\\\?\\C:\\a\\.\\b"},
                    VerbatimCase{"empty_segment_kept", "\\\\?\\C:\\a\\\\b", "\\\\?\\C:\\a\\\\b"},
                    VerbatimCase{"trailing_separator_kept", "\\\\?\\C:\\a\\", "\\\\?\\C:\\a\\"},
                    VerbatimCase{"control_character_kept", "\\\\?\\C:\\a\x01z", "\\\\?\\C:\\a\x01z"},
                    VerbatimCase{"less_than_kept", "\\\\?\\C:\\a<b", "\\\\?\\C:\\a<b"},
                    VerbatimCase{"colon_kept", "\\\\?\\C:\\a:b", "\\\\?\\C:\\a:b"},
                    VerbatimCase{"slash_kept", "\\\\?\\C:\\a/b", "\\\\?\\C:\\a/b"},
                    VerbatimCase{"asterisk_kept", "\\\\?\\C:\\a*", "\\\\?\\C:\\a*"},
                    VerbatimCase{"trailing_space_kept", "\\\\?\\C:\\name ", "\\\\?\\C:\\name "},
                    VerbatimCase{"trailing_dot_kept", "\\\\?\\C:\\name.", "\\\\?\\C:\\name."},
                    // Name and path lengths at and beyond their limits.
                    VerbatimCase{"longest_name", "\\\\?\\C:\\" + long_name, "C:\\" + long_name},
                    VerbatimCase{"name_too_long", "\\\\?\\C:\\" + long_name + "n", "\\\\?\\C:\\" + long_name + "n"},
                    VerbatimCase{"longest_path", "\\\\?\\" + path_of_length(260), path_of_length(260)},
                    VerbatimCase{"path_too_long", "\\\\?\\" + path_of_length(261), "\\\\?\\" + path_of_length(261)},
                    // Device names, anywhere in the path.
                    VerbatimCase{"device_name_with_ending_kept", "\\\\?\\C:\\NUL.txt\\a", "\\\\?\\C:\\NUL.txt\\a"},
                    VerbatimCase{"device_name_at_end_kept", "\\\\?\\C:\\a\\lpt9", "\\\\?\\C:\\a\\lpt9"},
                    VerbatimCase{"com0_is_no_device", "\\\\?\\C:\\a\\COM0", "C:\\a\\COM0"}),
    [](const auto& info) { return std::string(info.param.name); });

// One name and whether Windows reserves it for a device.
struct DeviceNameCase {
    std::string name;
    std::string device;
    bool reserved;
};

std::ostream& operator<<(std::ostream& out, const DeviceNameCase& c) { return out << c.device; }

class WindowsDeviceNames : public testing::TestWithParam<DeviceNameCase> {};

// The name is judged by what stands before its first dot, without trailing spaces: "nul .log" is
// cut to "nul " and then to "nul". Cutting at the last dot would leave "prn.tar" from "prn.tar.gz"
// and miss the device.
TEST_P(WindowsDeviceNames, AreRecognisedWithoutCaseExtensionOrTrailingSpaces) {
    EXPECT_EQ(is_reserved_device_name(wide(GetParam().device)), GetParam().reserved) << GetParam().device;
}

// The whole stem has to match, so CONSOLE and xCON are ordinary names. COM and LPT need exactly
// one digit from 1 to 9: COM0, COM10 and a bare LPT are not reserved.
INSTANTIATE_TEST_SUITE_P(Cases, WindowsDeviceNames,
                         testing::Values(DeviceNameCase{"CON", "CON", true}, DeviceNameCase{"con", "con", true},
                                         DeviceNameCase{"Aux_with_ending", "Aux.txt", true},
                                         DeviceNameCase{"prn_with_two_endings", "prn.tar.gz", true},
                                         DeviceNameCase{"NUL_with_trailing_spaces", "NUL  ", true},
                                         DeviceNameCase{"nul_with_space_and_ending", "nul .log", true},
                                         DeviceNameCase{"COM1", "COM1", true}, DeviceNameCase{"com9", "com9", true},
                                         DeviceNameCase{"LPT5_with_ending", "LPT5.x", true},
                                         DeviceNameCase{"COM0", "COM0", false}, DeviceNameCase{"COM10", "COM10", false},
                                         DeviceNameCase{"CONSOLE", "CONSOLE", false},
                                         DeviceNameCase{"xCON", "xCON", false}, DeviceNameCase{"LPT", "LPT", false},
                                         DeviceNameCase{"empty", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A base folder, the path added to it and the combined text.
struct AppendCase {
    std::string name;
    std::string base;
    std::string path;
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const AppendCase& c) { return out << c.base << " + " << c.path; }

class WindowsAppend : public testing::TestWithParam<AppendCase> {};

// Unlike join, append lets the added path take over: one with a drive or share replaces the base,
// and one that starts at a root keeps only the base's drive or share.
TEST_P(WindowsAppend, AddsThePathAsTheSystemDoes) {
    EXPECT_EQ(narrow(append(wide(GetParam().base), wide(GetParam().path))), GetParam().expected);
}

// "C:" and "a" give "C:a" without a separator, since "C:\a" would mean the drive's root and not
// its current folder. Separators already present stay as written, so "C:\Temp/" keeps its slash.
// In rooted_path_keeps_drive, "\x" drops "\Temp\a" and leaves "C:\x".
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsAppend,
    testing::Values(AppendCase{"folder_with_separator", "C:\\Temp\\", "a\\b", "C:\\Temp\\a\\b"},
                    AppendCase{"folder_without_separator", "C:\\Temp", "a", "C:\\Temp\\a"},
                    AppendCase{"folder_with_slash", "C:\\Temp/", "a", "C:\\Temp/a"},
                    AppendCase{"drive_relative", "C:", "a", "C:a"},
                    AppendCase{"other_drive_absolute", "C:\\Temp", "D:\\x", "D:\\x"},
                    AppendCase{"other_drive_relative", "C:\\Temp", "D:x", "D:x"},
                    AppendCase{"unc_path", "C:\\Temp", "\\\\server\\share\\x", "\\\\server\\share\\x"},
                    AppendCase{"rooted_path_keeps_drive", "C:\\Temp\\a", "\\x", "C:\\x"},
                    AppendCase{"rooted_slash_in_unc", "\\\\server\\share\\a", "/x", "\\\\server\\share/x"},
                    AppendCase{"rooted_path_in_verbatim", "\\\\?\\C:\\a", "\\x", "\\\\?\\C:\\x"},
                    AppendCase{"rooted_path_after_relative", "relative", "\\x", "\\x"}),
    [](const auto& info) { return std::string(info.param.name); });

// `expected` is the relative path to be put under a folder, not the full path.
struct BelowFolderCase {
    std::string name;
    std::string path;
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const BelowFolderCase& c) { return out << c.path; }

class WindowsBelowFolder : public testing::TestWithParam<BelowFolderCase> {};

// Checks the rebuilt text first, and then that it really stays below a folder when append() adds
// it.
TEST_P(WindowsBelowFolder, KeepsThePathInsideItsFolder) {
    std::u16string below = rebuild_below_folder(wide(GetParam().path));
    EXPECT_EQ(narrow(below), GetParam().expected);
    // append() would let a path with a drive or root replace the base. Equality with plain
    // concatenation shows that the rebuilt path is not read that way: "C:\Windows\..\x" ends under
    // "C:\Program\_root_". For the empty path both sides end with a separator.
    EXPECT_EQ(narrow(append(u"C:\\Program", below)), narrow(u"C:\\Program\\" + below));
}

// The drive or share itself is dropped and a root leaves "_root_" in its place; "C:x" has no root
// and becomes just "x". In drive_after_dot the leading dot has to stay, because without it the
// rest, "C:\x", would be read as an absolute path.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsBelowFolder,
    testing::Values(BelowFolderCase{"plain", "a\\b", "a\\b"},
                    BelowFolderCase{"drive_and_up", "C:\\Windows\\..\\x", "_root_\\Windows\\_up_\\x"},
                    BelowFolderCase{"leading_ups", "..\\..\\x", "_up_\\_up_\\x"},
                    BelowFolderCase{"dots_and_slashes", "./a/./b/", "a\\b"},
                    BelowFolderCase{"drive_relative", "C:x", "x"},
                    BelowFolderCase{"unc_share", "\\\\server\\share\\x", "_root_\\x"},
                    BelowFolderCase{"slash_root", "/x", "_root_\\x"},
                    BelowFolderCase{"drive_after_dot", ".\\C:\\x", ".\\C:\\x"},
                    BelowFolderCase{"drive_after_up", "a\\..\\D:x", "a\\_up_\\D:x"}, BelowFolderCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Shared by four rules; the `rule` text of the case is what gtest prints for it.
class WindowsRule : public testing::TestWithParam<RuleCase> {};

TEST_P(WindowsRule, GivesTheExpectedText) { EXPECT_EQ(GetParam().call(), GetParam().expected); }

// The helpers' names differ from those of the tested functions on purpose: one called normalize in
// this inner namespace would hide the rule it is meant to call. The texts are copied into the
// lambda because it runs after the helper has returned.
RuleCase normalized(std::string what, std::string path, std::string expected) {
    return {"normalize", "normalize_" + what, [=] { return narrow(normalize(wide(path))); }, expected};
}
// This rule cuts the text and does not rewrite it: "a/b/c" gives "a/b" with its slash, where
// normalize would put backslashes.
RuleCase folder_of(std::string what, std::string path, std::string expected) {
    return {"dirname", "dirname_" + what, [=] { return narrow(dirname(wide(path))); }, expected};
}
// A drive root has no name and gives an empty text, unlike the POSIX rule, which gives "/" for
// "/". For "C:x" the drive is not part of the name.
RuleCase name_of(std::string what, std::string path, std::string suffix, std::string expected) {
    return {"basename", "basename_" + what, [=] { return narrow(basename(wide(path), wide(suffix))); }, expected};
}
// Only the last component is searched, so the dot in the folder of "a.b\c" gives no ending.
RuleCase extension_of(std::string what, std::string path, std::string expected) {
    return {"extname", "extname_" + what, [=] { return narrow(extname(wide(path))); }, expected};
}

// normalize leaves a bare "C:" alone, while join turns it into the drive's root. In up_past_root
// the first ".." removes "a" and the second stops at the root, giving "C:\b"; in leading_ups_kept
// there is no root to stop at, so the ".." stays. dirname of a path right below a share keeps the
// separator after the share, as that is its root.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsRule,
    testing::Values(
        normalized("empty", "", "."), normalized("slashes_and_dots", "C:/a//b/./c/", "C:\\a\\b\\c"),
        normalized("up_past_root", "C:\\a\\..\\..\\b", "C:\\b"),
        normalized("leading_ups_kept", "..\\a\\..\\..", "..\\.."), normalized("back_to_current", "a\\..", "."),
        normalized("drive_root", "C:\\", "C:\\"), normalized("drive_relative", "C:a\\.\\b", "C:a\\b"),
        normalized("bare_drive", "C:", "C:"), normalized("current_drive_root", "\\a\\..", "\\"),
        normalized("share_keeps_prefix", "\\\\server\\share\\..\\x", "\\\\server\\share\\x"),
        folder_of("file", "C:\\a\\b", "C:\\a"), folder_of("below_root", "C:\\a", "C:\\"),
        folder_of("root", "C:\\", "C:\\"), folder_of("trailing_separators", "a\\b\\\\", "a"),
        folder_of("bare_name", "a", "."), folder_of("empty", "", "."), folder_of("drive_relative", "C:a", "C:"),
        folder_of("share", "\\\\server\\share\\x", "\\\\server\\share\\"), folder_of("slashes_kept", "a/b/c", "a/b"),
        name_of("file", "C:\\a\\b.exe", "", "b.exe"), name_of("trailing_separator", "a\\b\\", "", "b"),
        name_of("root", "C:\\", "", ""), name_of("drive_relative", "C:x", "", "x"),
        name_of("suffix_removed", "C:\\x.exe", ".exe", "x"), name_of("whole_name_is_suffix", ".exe", ".exe", ".exe"),
        name_of("slash", "a/b", "", "b"), extension_of("last_ending", "C:\\a\\b.tar.gz", ".gz"),
        extension_of("leading_dot", "a\\.profile", ""), extension_of("dot_in_folder", "a.b\\c", ""),
        extension_of("trailing_dot", "a.", "."), extension_of("root", "C:\\", "")),
    [](const auto& info) { return info.param.name; });

// One path and whether it is absolute by the Windows rule.
struct AbsoluteCase {
    std::string name;
    std::string path;
    bool absolute;
};

std::ostream& operator<<(std::ostream& out, const AbsoluteCase& c) { return out << c.path; }

class WindowsAbsolute : public testing::TestWithParam<AbsoluteCase> {};

// Absolute means one place whatever the current drive and folder are.
TEST_P(WindowsAbsolute, NeedsADriveWithARootOrAShareOrDevice) {
    // A single leading separator is not enough, as "\x" still depends on the current drive; a
    // drive alone is not either, as "C:x" depends on that drive's current folder.
    EXPECT_EQ(is_absolute(wide(GetParam().path)), GetParam().absolute);
}

// Both separators count after a drive, so "C:/x" is as absolute as "C:\x". Verbatim and device
// paths are absolute through their prefix.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsAbsolute,
    testing::Values(AbsoluteCase{"drive_root", "C:\\x", true}, AbsoluteCase{"drive_slash", "C:/x", true},
                    AbsoluteCase{"drive_relative", "C:x", false}, AbsoluteCase{"current_drive_root", "\\x", false},
                    AbsoluteCase{"share", "\\\\server\\share\\x", true}, AbsoluteCase{"verbatim", "\\\\?\\C:\\x", true},
                    AbsoluteCase{"device", "\\\\.\\COM1", true}, AbsoluteCase{"relative", "a\\b", false},
                    AbsoluteCase{"empty", "", false}),
    [](const auto& info) { return info.param.name; });

TEST(WindowsPathText, UnpairedSurrogatesCannotBecomeText) {
    for (std::u16string path : {std::u16string(u"C:\\a") + char16_t(0xD800), std::u16string(1, char16_t(0xDC00)) + u"x",
                                std::u16string{char16_t(0xDC00), char16_t(0xD800)}}) {
        auto text = path_to_utf8(path);
        // Stops the test before error() is read from a result that holds a text instead.
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error().message, "path contains invalid UTF-8 characters");
    }
}

// The text has characters of one, two, three and four bytes in UTF-8; the last one takes a
// surrogate pair in UTF-16.
TEST(WindowsPathText, RoundTripsEveryEncodedLength) {
    const std::string text = "C:\\Users\\J\xC3\xBCrgen\\\xE2\x82\xAC\\\xF0\x9D\x84\x9E.txt";
    std::u16string path = utf8_to_utf16_lossy(text);
    // Checks the way in against a fixed literal. The round trip below alone would miss a mistake
    // that the two conversions make in opposite directions and so cancel out.
    EXPECT_EQ(path, u"C:\\Users\\J\u00FCrgen\\\u20AC\\\U0001D11E.txt");
    EXPECT_EQ(narrow(path), text);
}

}  // namespace
}  // namespace vexu::platform::windows
