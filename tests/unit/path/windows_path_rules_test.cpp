#include "platform/windows/rules/path_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "join_case.h"

namespace vexu::platform::windows {
namespace {

// The cases are written in UTF-8 with "\\" standing for one backslash, and go through the conversions both ways.
std::u16string wide(const std::string& text) { return path_from_utf8(text); }
std::string narrow(const std::u16string& text) {
    auto converted = path_to_utf8(text);
    EXPECT_TRUE(converted.ok());
    return converted ? *converted : std::string();
}

class WindowsJoin : public testing::TestWithParam<JoinCase> {};

TEST_P(WindowsJoin, GivesTheRebuiltPath) {
    std::vector<std::u16string> parts;
    for (const auto& part : GetParam().parts) parts.push_back(wide(part));
    EXPECT_EQ(narrow(join(parts)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsJoin,
    testing::Values(
        JoinCase{{}, "."},
        JoinCase{{"a", ".."}, "."},
        JoinCase{{"..", "x"}, "x"},
        JoinCase{{"a", "..", "b"}, "b"},
        JoinCase{{"", "a"}, "\\a"},
        JoinCase{{"a", "/b"}, "a\\b"},
        JoinCase{{"C:\\a", "D:\\b"}, "C:\\a\\D:\\b"},
        JoinCase{{"a/b/", "./c"}, "a\\b\\c"},
        JoinCase{{"C:\\a\\", "..\\..\\b"}, "C:\\b"},
        JoinCase{{"\\\\?\\C:\\x", "y"}, "C:\\x\\y"},
        JoinCase{{"\\\\?\\C:\\con", "y"}, "\\\\?\\C:\\con\\y"},
        JoinCase{{"C:"}, "C:\\"},
        // The page's own use: the temporary directory, which ends with a backslash, and the file name.
        JoinCase{{"C:\\Users\\u\\AppData\\Local\\Temp\\", "vexu-browser.exe"},
                 "C:\\Users\\u\\AppData\\Local\\Temp\\vexu-browser.exe"},
        JoinCase{{"C:/a//b", "c"}, "C:\\a\\b\\c"},
        JoinCase{{"\\\\server\\share", "..", "x"}, "\\\\server\\share\\x"},
        JoinCase{{"\\\\.\\COM1", "x"}, "\\\\.\\COM1\\x"},
        JoinCase{{"\\\\?\\UNC\\server\\share\\a", "b"}, "\\\\?\\UNC\\server\\share\\a\\b"},
        JoinCase{{"\\\\?\\C:\\"}, "C:\\"}));

struct VerbatimCase {
    std::string path;
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const VerbatimCase& c) { return out << c.path; }

class WindowsVerbatim : public testing::TestWithParam<VerbatimCase> {};

TEST_P(WindowsVerbatim, DropsThePrefixOnlyWhenThePathReadsTheSameWithout) {
    EXPECT_EQ(narrow(simplify_verbatim(wide(GetParam().path))), GetParam().expected);
}

const std::string long_name(255, 'n');
// "C:\" and names of 9 characters with their separators make 3 + 25 * 10 + 7 = 260 characters.
std::string path_of_length(std::size_t length) {
    std::string path = "C:\\";
    while (path.size() + 10 <= length) path += "123456789\\";
    path += std::string(length - path.size(), 'x');
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsVerbatim,
    testing::Values(
        VerbatimCase{"\\\\?\\C:\\a\\b", "C:\\a\\b"},
        VerbatimCase{"\\\\?\\c:\\", "c:\\"},
        // Not a drive path, or a drive without its root: the prefix stays.
        VerbatimCase{"\\\\?\\UNC\\server\\share\\a", "\\\\?\\UNC\\server\\share\\a"},
        VerbatimCase{"\\\\?\\C:a", "\\\\?\\C:a"},
        VerbatimCase{"C:\\a", "C:\\a"},
        // Components that are not plain names.
        VerbatimCase{"\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\a\\..\\b"},
        VerbatimCase{"\\\\?\\C:\\a\\.\\b", "\\\\?\\C:\\a\\.\\b"},
        VerbatimCase{"\\\\?\\C:\\a\\\\b", "\\\\?\\C:\\a\\\\b"},
        VerbatimCase{"\\\\?\\C:\\a\\", "\\\\?\\C:\\a\\"},
        VerbatimCase{"\\\\?\\C:\\a\x01z", "\\\\?\\C:\\a\x01z"},
        VerbatimCase{"\\\\?\\C:\\a<b", "\\\\?\\C:\\a<b"},
        VerbatimCase{"\\\\?\\C:\\a:b", "\\\\?\\C:\\a:b"},
        VerbatimCase{"\\\\?\\C:\\a/b", "\\\\?\\C:\\a/b"},
        VerbatimCase{"\\\\?\\C:\\a*", "\\\\?\\C:\\a*"},
        VerbatimCase{"\\\\?\\C:\\name ", "\\\\?\\C:\\name "},
        VerbatimCase{"\\\\?\\C:\\name.", "\\\\?\\C:\\name."},
        // Name and path lengths at and beyond their limits.
        VerbatimCase{"\\\\?\\C:\\" + long_name, "C:\\" + long_name},
        VerbatimCase{"\\\\?\\C:\\" + long_name + "n", "\\\\?\\C:\\" + long_name + "n"},
        VerbatimCase{"\\\\?\\" + path_of_length(260), path_of_length(260)},
        VerbatimCase{"\\\\?\\" + path_of_length(261), "\\\\?\\" + path_of_length(261)},
        // Device names, anywhere in the path.
        VerbatimCase{"\\\\?\\C:\\NUL.txt\\a", "\\\\?\\C:\\NUL.txt\\a"},
        VerbatimCase{"\\\\?\\C:\\a\\lpt9", "\\\\?\\C:\\a\\lpt9"},
        VerbatimCase{"\\\\?\\C:\\a\\COM0", "C:\\a\\COM0"}));

struct DeviceNameCase {
    std::string name;
    bool reserved;
};

std::ostream& operator<<(std::ostream& out, const DeviceNameCase& c) { return out << c.name; }

class WindowsDeviceNames : public testing::TestWithParam<DeviceNameCase> {};

TEST_P(WindowsDeviceNames, AreRecognisedWithoutCaseExtensionOrTrailingSpaces) {
    EXPECT_EQ(is_reserved_device_name(wide(GetParam().name)), GetParam().reserved) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsDeviceNames,
                         testing::Values(DeviceNameCase{"CON", true}, DeviceNameCase{"con", true},
                                         DeviceNameCase{"Aux.txt", true}, DeviceNameCase{"prn.tar.gz", true},
                                         DeviceNameCase{"NUL  ", true}, DeviceNameCase{"nul .log", true},
                                         DeviceNameCase{"COM1", true}, DeviceNameCase{"com9", true},
                                         DeviceNameCase{"LPT5.x", true}, DeviceNameCase{"COM0", false},
                                         DeviceNameCase{"COM10", false}, DeviceNameCase{"CONSOLE", false},
                                         DeviceNameCase{"xCON", false}, DeviceNameCase{"LPT", false},
                                         DeviceNameCase{"", false}));

struct AppendCase {
    std::string base;
    std::string path;
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const AppendCase& c) { return out << c.base << " + " << c.path; }

class WindowsAppend : public testing::TestWithParam<AppendCase> {};

TEST_P(WindowsAppend, AddsThePathAsTheSystemDoes) {
    EXPECT_EQ(narrow(append(wide(GetParam().base), wide(GetParam().path))), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsAppend,
    testing::Values(AppendCase{"C:\\Temp\\", "a\\b", "C:\\Temp\\a\\b"},
                    AppendCase{"C:\\Temp", "a", "C:\\Temp\\a"},
                    AppendCase{"C:\\Temp/", "a", "C:\\Temp/a"},
                    AppendCase{"C:", "a", "C:a"},
                    AppendCase{"C:\\Temp", "D:\\x", "D:\\x"},
                    AppendCase{"C:\\Temp", "D:x", "D:x"},
                    AppendCase{"C:\\Temp", "\\\\server\\share\\x", "\\\\server\\share\\x"},
                    AppendCase{"C:\\Temp\\a", "\\x", "C:\\x"},
                    AppendCase{"\\\\server\\share\\a", "/x", "\\\\server\\share/x"},
                    AppendCase{"\\\\?\\C:\\a", "\\x", "\\\\?\\C:\\x"},
                    AppendCase{"relative", "\\x", "\\x"}));

struct BelowFolderCase {
    std::string path;
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const BelowFolderCase& c) { return out << c.path; }

class WindowsBelowFolder : public testing::TestWithParam<BelowFolderCase> {};

TEST_P(WindowsBelowFolder, KeepsThePathInsideItsFolder) {
    std::u16string below = rebuild_below_folder(wide(GetParam().path));
    EXPECT_EQ(narrow(below), GetParam().expected);
    EXPECT_EQ(narrow(append(u"C:\\Program", below)), narrow(u"C:\\Program\\" + below));
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsBelowFolder,
                         testing::Values(BelowFolderCase{"a\\b", "a\\b"},
                                         BelowFolderCase{"C:\\Windows\\..\\x", "_root_\\Windows\\_up_\\x"},
                                         BelowFolderCase{"..\\..\\x", "_up_\\_up_\\x"},
                                         BelowFolderCase{"./a/./b/", "a\\b"},
                                         BelowFolderCase{"C:x", "x"},
                                         BelowFolderCase{"\\\\server\\share\\x", "_root_\\x"},
                                         BelowFolderCase{"/x", "_root_\\x"},
                                         BelowFolderCase{".\\C:\\x", ".\\C:\\x"},
                                         BelowFolderCase{"a\\..\\D:x", "a\\_up_\\D:x"},
                                         BelowFolderCase{"", ""}));

TEST(WindowsPathText, UnpairedSurrogatesCannotBecomeText) {
    for (std::u16string path : {std::u16string(u"C:\\a") + char16_t(0xD800), std::u16string(1, char16_t(0xDC00)) + u"x",
                                std::u16string{char16_t(0xDC00), char16_t(0xD800)}}) {
        auto text = path_to_utf8(path);
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error().message, "path contains invalid UTF-8 characters");
    }
}

TEST(WindowsPathText, RoundTripsEveryEncodedLength) {
    const std::string text = "C:\\Users\\J\xC3\xBCrgen\\\xE2\x82\xAC\\\xF0\x9D\x84\x9E.txt";
    std::u16string path = path_from_utf8(text);
    EXPECT_EQ(path, u"C:\\Users\\J\u00FCrgen\\\u20AC\\\U0001D11E.txt");
    EXPECT_EQ(narrow(path), text);
}

}  // namespace
}  // namespace vexu::platform::windows
