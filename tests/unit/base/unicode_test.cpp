/*
 * Checks the conversions between UTF-8 and UTF-16, strict and lossy, and the decoder that reads
 * one UTF-8 sequence at a time. Three tables drive parameterised tests: UTF-8 input, single
 * decoding steps, and UTF-16 input given both as units and as bytes. The first and third run the
 * strict and lossy functions on the same row, so that the two cannot drift apart on what is valid
 * or how much one replacement covers. A last test sends every scalar value through the codec and
 * back.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace vexu {
namespace {

// One input of UTF-8 and what each reading of it gives.
struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;
    std::string lossy;     // as well-formed UTF-8
    std::u16string utf16;  // the lossy UTF-16
    friend void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }
};

// U+FFFD in UTF-8. It is a std::string rather than a literal so that the rows can join it to
// literals with +.
const std::string kFffd = "\xEF\xBF\xBD";

class Utf8Reading : public ::testing::TestWithParam<Utf8Case> {};

// The strict conversion must fail exactly when is_valid_utf8 says no, and where it succeeds it
// must equal the lossy one. Turning the expected UTF-16 back must give the lossy text, which also
// catches a row whose two expectations disagree.
TEST_P(Utf8Reading, GivesTheSameCharactersEveryWay) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy);
    EXPECT_EQ(utf8_to_utf16_lossy(c.bytes), c.utf16);
    auto strict = utf8_to_utf16(c.bytes);
    EXPECT_EQ(strict.has_value(), c.valid);
    if (strict) {
        EXPECT_EQ(*strict, c.utf16);
    }
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.lossy) << "the lossy UTF-16 must hold exactly the lossy text";
}

// Literals such as "a\xFF" "b" are split because a hex escape takes in every hex digit after it,
// and b is one. How many replacements a row expects depends on how far the bytes could still begin
// a valid character. ED may only be followed by 80 to 9F, so ED A0 80 breaks at its second byte
// and gives three replacements, whereas F0 9F A6 is a good beginning and gives one for all three
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Inputs, Utf8Reading,
    ::testing::Values(
        Utf8Case{"empty", "", true, "", u""}, Utf8Case{"ascii", "/tmp/a.exe", true, "/tmp/a.exe", u"/tmp/a.exe"},
        Utf8Case{"two_three_and_four_bytes", "\xC3\xBC\xE2\x82\xAC\xF0\x9D\x84\x9E", true,
                 "\xC3\xBC\xE2\x82\xAC\xF0\x9D\x84\x9E", u"\u00FC\u20AC\U0001D11E"},
        Utf8Case{"last_below_the_surrogates", "\xED\x9F\xBF", true, "\xED\x9F\xBF", u"\uD7FF"},
        Utf8Case{"last_code_point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        Utf8Case{"byte_never_in_utf8",
                 "a\xFF"
                 "b",
                 false, "a" + kFffd + "b", u"a\uFFFDb"},
        Utf8Case{"overlong_two_bytes", "\xC0\xAF", false, kFffd + kFffd, u"\uFFFD\uFFFD"},
        // E0 80 can begin nothing valid, so the lead alone is one replacement and 80 and AF are one each.
        Utf8Case{"overlong_three_bytes", "\xE0\x80\xAF", false, kFffd + kFffd + kFffd, u"\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"encoded_surrogate", "\xED\xA0\x80", false, kFffd + kFffd + kFffd, u"\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"above_the_last_code_point", "\xF4\x90\x80\x80", false, kFffd + kFffd + kFffd + kFffd,
                 u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        // A valid beginning cut short is one replacement, and the byte that broke it starts anew.
        Utf8Case{"cut_by_another_character",
                 "\xE2\x82"
                 "A",
                 false, kFffd + "A", u"\uFFFDA"},
        Utf8Case{"cut_by_the_end", "A\xF0\x9D\x84", false, "A" + kFffd, u"A\uFFFD"},
        Utf8Case{"lone_continuation", "\x80\x80", false, kFffd + kFffd, u"\uFFFD\uFFFD"},
        Utf8Case{"stray_continuation_between_letters",
                 "a\x80"
                 "b",
                 false, "a" + kFffd + "b", u"a\uFFFDb"},
        Utf8Case{"lead_without_continuation", "\xC3(", false, kFffd + "(", u"\uFFFD("},
        Utf8Case{"four_byte_cut_before_a_letter", "\xF0\x9F\xA6x", false, kFffd + "x", u"\uFFFDx"},
        Utf8Case{"last_of_the_basic_plane", "\xEF\xBF\xBF", true, "\xEF\xBF\xBF", u"\uFFFF"},
        Utf8Case{"lead_alone_at_the_end", "\xC3", false, kFffd, u"\uFFFD"},
        Utf8Case{"four_bytes_cut_by_the_end", "\xF0\x9F\x98", false, kFffd, u"\uFFFD"},
        Utf8Case{"overlong_four_bytes", "\xF0\x80\x80\xAF", false, kFffd + kFffd + kFffd + kFffd,
                 u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"lead_past_the_last_plane", "\xF5\x80", false, kFffd + kFffd, u"\uFFFD\uFFFD"},
        Utf8Case{"beyond_the_basic_plane", "fox=\xF0\x9F\xA6\x8A", true, "fox=\xF0\x9F\xA6\x8A", u"fox=\U0001F98A"}),
    [](const auto& info) { return std::string(info.param.name); });

struct StepCase {
    const char* name;
    std::string bytes;
    Utf8Step::Kind kind;
    // The replacement character in the rows whose kind is not Valid.
    char32_t code_point;
    // Bytes the step covers. For a broken sequence that is its valid beginning, without the byte
    // that broke it: F0 9D followed by A gives 2.
    std::size_t length;
    friend void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }
};

class Utf8StepReading : public ::testing::TestWithParam<StepCase> {};

// Bytes after the first sequence must not affect the step: the euro sign's row ends in "!" and
// still has length 3.
TEST_P(Utf8StepReading, SaysWhatTheFirstSequenceIs) {
    const StepCase& c = GetParam();
    Utf8Step step = decode_utf8_step(c.bytes, 0);
    EXPECT_EQ(step.kind, c.kind);
    EXPECT_EQ(step.code_point, c.code_point);
    EXPECT_EQ(step.length, c.length);
}

// Invalid and Incomplete differ in whether more input could help. F0 9D followed by A can never
// become a character, while F0 9D 84 at the end of the text lacks just one byte.
INSTANTIATE_TEST_SUITE_P(Steps, Utf8StepReading,
                         ::testing::Values(StepCase{"ascii", "A", Utf8Step::Kind::Valid, U'A', 1},
                                           StepCase{"euro_sign", "\xE2\x82\xAC!", Utf8Step::Kind::Valid, U'\u20AC', 3},
                                           StepCase{"invalid_lead", "\xF5\x80", Utf8Step::Kind::Invalid,
                                                    kReplacementCharacter, 1},
                                           StepCase{"broken_after_two",
                                                    "\xF0\x9D"
                                                    "A",
                                                    Utf8Step::Kind::Invalid, kReplacementCharacter, 2},
                                           StepCase{"ends_after_three", "\xF0\x9D\x84", Utf8Step::Kind::Incomplete,
                                                    kReplacementCharacter, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Utf16Case {
    const char* name;
    std::u16string units;
    // False as soon as one surrogate has no partner; the strict conversion then gives nothing at
    // all, while the lossy one replaces just that unit.
    bool valid;
    std::string lossy;
    friend void PrintTo(const Utf16Case& c, std::ostream* out) { *out << c.name; }
};

class Utf16Reading : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16Reading, PairsSurrogatesAndReplacesLoneOnes) {
    const Utf16Case& c = GetParam();
    EXPECT_EQ(utf16_to_utf8_lossy(c.units), c.lossy);
    auto strict = utf16_to_utf8(c.units);
    EXPECT_EQ(strict.has_value(), c.valid);
    if (strict) {
        EXPECT_EQ(*strict, c.lossy);
    }

    // The same units as bytes, in both orders.
    std::string little;
    std::string big;
    // Each unit is split by hand, so D834 becomes 34 D8 in little and D8 34 in big. The braces
    // append exactly two chars, which keeps the zero byte of a unit such as 0041.
    for (char16_t unit : c.units) {
        little += {char(unit & 0xFF), char(unit >> 8)};
        big += {char(unit >> 8), char(unit & 0xFF)};
    }
    EXPECT_EQ(utf16_bytes_to_utf8_lossy(little, ByteOrder::LittleEndian), c.lossy);
    EXPECT_EQ(utf16_bytes_to_utf8_lossy(big, ByteOrder::BigEndian), c.lossy);
    // With the units A D834 the lone surrogate already gives one replacement, and the leftover
    // byte must add a second instead of merging with it.
    EXPECT_EQ(utf16_bytes_to_utf8_lossy(little + "x", ByteOrder::LittleEndian), c.lossy + kFffd)
        << "an odd last byte is a replacement of its own";
}

// In two_highs_then_low the first D834 is replaced, and the second still pairs with DD1E: 10000 +
// (34 << 10) + 11E is 1D11E, all in hex.
INSTANTIATE_TEST_SUITE_P(
    Inputs, Utf16Reading,
    ::testing::Values(Utf16Case{"empty", u"", true, ""},
                      Utf16Case{"plain", u"C:\\Users\\J\u00FCrgen", true, "C:\\Users\\J\xC3\xBCrgen"},
                      Utf16Case{"pair", u"\U0001D11E", true, "\xF0\x9D\x84\x9E"},
                      Utf16Case{"lone_high_then_letter",
                                u"\xD834"
                                u"A",
                                false, kFffd + "A"},
                      Utf16Case{"lone_low", u"A\xDD1E", false, "A" + kFffd},
                      Utf16Case{"two_highs_then_low", u"\xD834\xD834\xDD1E", false, kFffd + "\xF0\x9D\x84\x9E"},
                      Utf16Case{"high_at_the_end", u"A\xD834", false, "A" + kFffd}),
    [](const auto& info) { return std::string(info.param.name); });

// Every scalar value goes to UTF-8 and UTF-16 and comes back unchanged, and the step decoder reads it whole.
TEST(UnicodeCodec, EveryScalarValueRoundTrips) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are not scalar values and have no valid UTF-8 form, so the strict checks
        // below would fail on them.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string utf8;
        append_utf8(utf8, c);
        Utf8Step step = decode_utf8_step(utf8, 0);
        // ASSERT ends the test at the first bad value; with over a million values, EXPECT could
        // flood the output.
        ASSERT_EQ(step.kind, Utf8Step::Kind::Valid) << std::hex << std::uint32_t(c);
        ASSERT_EQ(step.code_point, c);
        ASSERT_EQ(step.length, utf8.size());
        auto utf16 = utf8_to_utf16(utf8);
        ASSERT_TRUE(utf16.has_value());
        ASSERT_EQ(utf16_to_utf8(*utf16), utf8);
    }
}

}  // namespace
}  // namespace vexu
