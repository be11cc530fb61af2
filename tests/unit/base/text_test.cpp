#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace vexu {
namespace {

struct ReplaceCase {
    const char* name;
    std::string text;
    std::string from;
    std::string to;
    std::string expected;
    friend void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }
};

class ReplaceAll : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAll, ReplacesEveryOccurrenceOnce) {
    const ReplaceCase& c = GetParam();
    EXPECT_EQ(replace_all(c.text, c.from, c.to), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAll,
    ::testing::Values(ReplaceCase{"none", "no marker here", "__X__", "1", "no marker here"},
                      ReplaceCase{"every_one", "__X__ and __X__, __X__", "__X__", "1", "1 and 1, 1"},
                      ReplaceCase{"adjacent", "__X____X__", "__X__", "ab", "abab"},
                      ReplaceCase{"whole_text", "__X__", "__X__", "", ""},
                      // What was put in is not looked at again, so a value holding the marker ends.
                      ReplaceCase{"value_holds_the_marker", "a__X__b", "__X__", "[__X__]", "a[__X__]b"},
                      // Left to right without overlaps, as the marker's occurrences are counted.
                      ReplaceCase{"overlapping", "aaaa", "aa", "b", "bb"},
                      ReplaceCase{"empty_marker", "text", "", "x", "text"},
                      ReplaceCase{"multi_byte", "a\xE2\x80\xA8z", "\xE2\x80\xA8", "\\u2028", "a\\u2028z"}),
    [](const ::testing::TestParamInfo<ReplaceCase>& info) { return std::string(info.param.name); });

// Only A-Z and a-z change case: the characters on either side of both ranges, and every byte of another
// character set or of UTF-8, stay as they are whatever the locale.
TEST(AsciiCase, ChangesOnlyTheAsciiLetters) {
    EXPECT_EQ(ascii_lowercase("@AZ[`az{"), "@az[`az{");
    EXPECT_EQ(ascii_lowercase("Content-TYPE 0-9"), "content-type 0-9");
    EXPECT_EQ(ascii_lowercase("\xC4\xD6\xDC \xC3\x84"), "\xC4\xD6\xDC \xC3\x84");
    EXPECT_EQ(ascii_upper('a'), 'A');
    EXPECT_EQ(ascii_upper('{'), '{');
    EXPECT_EQ(ascii_upper('\xE4'), '\xE4');
    EXPECT_EQ(ascii_upper(u'z'), u'Z');
    EXPECT_EQ(ascii_upper(u'\u00E4'), u'\u00E4');
    EXPECT_EQ(ascii_lower(L'\u0130'), L'\u0130');
}

struct CompareCase {
    const char* a;
    const char* b;
    bool equal;
    bool prefix;  // b starts a without regard to case
};

TEST(AsciiCase, ComparesWithoutCaseOnlyTheAsciiLetters) {
    const CompareCase cases[] = {
        {"Location: x", "location:", false, true},
        {"CHARSET", "charset", true, true},
        {"charset", "charsets", false, false},
        {"", "", true, true},
        {"Accept", "", false, true},
        {"@", "`", false, false},  // one apart from 'A' and 'a' alike
        {"[", "{", false, false},
        {"\xC4", "\xE4", false, false},  // Latin-1's Ä and ä
        {"\xC3\x84", "\xC3\xA4", false, false},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(equal_ignoring_ascii_case(c.a, c.b), c.equal);
        EXPECT_EQ(equal_ignoring_ascii_case(c.b, c.a), c.equal);
        EXPECT_EQ(starts_with_ignoring_ascii_case(c.a, c.b), c.prefix);
    }
}

}  // namespace
}  // namespace vexu
