/*
 * Checks how bytes become text, starting from the strict UTF-8 check and ending with a decoder
 * chosen by label. Three tables feed parameterised tests: messages from utf8_error, labels looked
 * up by encoding_for_label, and bytes converted by decode_text. The lookup yields encoding names
 * such as `windows-1252`, and decode_text takes names of that form, not labels. Two plain tests
 * then go through OutputEncoding, where a label is resolved first and decoding follows only if
 * that succeeded.
 */
#include <gtest/gtest.h>

#include "commands/shell/output_encoding.h"

namespace vexu::commands {
namespace {

// An empty `error` means the bytes must pass. GoogleTest uses the name as the test's suffix, so it
// must be unique in its table and hold only letters, digits and underscores.
struct Utf8Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> error;
    friend void PrintTo(const Utf8Case& test, std::ostream* out) { *out << test.name; }
};

class StrictUtf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(StrictUtf8, NamesTheFirstMalformedSequence) { EXPECT_EQ(utf8_error(GetParam().bytes), GetParam().error); }

// The length counts only the bytes that could still begin a valid sequence. In `x\xE2\x82(` the
// lead at index 1 and its first continuation fit and `(` does not, which gives 2 bytes from index
// 1. After ED a second byte of A0 would make a surrogate, and after F4 a 90 would pass U+10FFFF,
// so there the lead alone is counted. Input that merely stops too early is called incomplete
// instead.
INSTANTIATE_TEST_SUITE_P(
    Sequences, StrictUtf8,
    testing::Values(Utf8Case{"valid", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", std::nullopt},
                    Utf8Case{"byte_ff", "\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
                    Utf8Case{"lone_continuation_later", "ok\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
                    Utf8Case{"overlong_two_bytes", "\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
                    Utf8Case{"surrogate", "\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
                    Utf8Case{"bad_third_byte", "x\xE2\x82(", "invalid utf-8 sequence of 2 bytes from index 1"},
                    Utf8Case{"bad_fourth_byte", "\xF0\x9F\x98(", "invalid utf-8 sequence of 3 bytes from index 0"},
                    Utf8Case{"above_max", "\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
                    Utf8Case{"cut_at_end", "ab\xE2\x82", "incomplete utf-8 byte sequence from index 2"},
                    Utf8Case{"lead_at_end", "\xC3", "incomplete utf-8 byte sequence from index 0"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LabelCase {
    const char* name;
    const char* label;
    std::optional<std::string> encoding;
    friend void PrintTo(const LabelCase& test, std::ostream* out) { *out << test.label; }
};

class EncodingLabels : public testing::TestWithParam<LabelCase> {};

TEST_P(EncodingLabels, NameTheirEncoding) { EXPECT_EQ(encoding_for_label(GetParam().label), GetParam().encoding); }

// Case and surrounding white space do not matter, and several labels share one encoding: both
// Latin1 and us-ascii give windows-1252. `raw` must stay unknown here, although
// OutputEncoding::from_label accepts it, because it names no text encoding.
INSTANTIATE_TEST_SUITE_P(
    Labels, EncodingLabels,
    testing::Values(LabelCase{"utf_8", "utf-8", "UTF-8"}, LabelCase{"UTF8", "UTF8", "UTF-8"},
                    LabelCase{"latin1_with_spaces", " Latin1\t", "windows-1252"},
                    LabelCase{"us_ascii", "us-ascii", "windows-1252"}, LabelCase{"utf_16", "utf-16", "UTF-16LE"},
                    LabelCase{"sjis", "sjis", "Shift_JIS"}, LabelCase{"iso_2022_kr", "iso-2022-kr", "replacement"},
                    LabelCase{"raw_unknown", "raw", std::nullopt}, LabelCase{"utf_32_unknown", "utf-32", std::nullopt},
                    LabelCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct DecodeCase {
    const char* name;
    const char* encoding;
    // A std::string built with an explicit length, since UTF-16 input holds zero bytes that would
    // end a plain literal.
    std::string bytes;
    std::string text;
    friend void PrintTo(const DecodeCase& test, std::ostream* out) { *out << test.name; }
};

class LabelDecoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(LabelDecoding, ReplacesMalformedInputAndDropsTheOwnByteOrderMark) {
    EXPECT_EQ(decode_text(GetParam().encoding, GetParam().bytes), GetParam().text);
}

// Some literals are split because a hex escape swallows any hex digits after it: `\xFFb` would be
// one escape. The pair 3D D8 00 DE reads as D83D DE00, which is U+1F600. A lone D800 becomes one
// U+FFFD and the `A` after it survives. A sequence cut off at the end gives one U+FFFD however
// many of its bytes arrived, while FF FE read as UTF-8 gives two, one for each byte.
INSTANTIATE_TEST_SUITE_P(
    Encodings, LabelDecoding,
    testing::Values(DecodeCase{"utf8_bom_and_bad_byte", "UTF-8",
                               "\xEF\xBB\xBF"
                               "a\xFF"
                               "b",
                               "a\xEF\xBF\xBD"
                               "b"},
                    DecodeCase{"utf8_cut_sequence", "UTF-8", "a\xE2\x82", "a\xEF\xBF\xBD"},
                    DecodeCase{"utf8_keeps_utf16_mark", "UTF-8", "\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                    DecodeCase{"windows1252", "windows-1252", "\x80 caf\xE9", "\xE2\x82\xAC caf\xC3\xA9"},
                    DecodeCase{"windows1252_undefined_byte", "windows-1252", "\x81", "\xC2\x81"},
                    DecodeCase{"utf16le_with_mark", "UTF-16LE", std::string("\xFF\xFEO\0K\0", 6), "OK"},
                    DecodeCase{"utf16le_pair", "UTF-16LE", std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},
                    DecodeCase{"utf16le_lone_surrogate", "UTF-16LE",
                               std::string("\x00\xD8"
                                           "A\0",
                                           4),
                               "\xEF\xBF\xBD"
                               "A"},
                    DecodeCase{"utf16le_odd_byte", "UTF-16LE", std::string("A\0B", 3), "A\xEF\xBF\xBD"},
                    DecodeCase{"utf16be_with_mark", "UTF-16BE", std::string("\xFE\xFF\0O", 4), "O"},
                    DecodeCase{"shift_jis", "Shift_JIS", "\x82\xA0", "\xE3\x81\x82"},
                    DecodeCase{"shift_jis_cut", "Shift_JIS", "a\x82", "a\xEF\xBF\xBD"},
                    DecodeCase{"koi8r", "KOI8-R", "\xC1", "\xD0\xB0"},
                    DecodeCase{"x_user_defined", "x-user-defined", "a\x80", "a\xEF\x9E\x80"},
                    DecodeCase{"replacement", "replacement", "abc", "\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputEncoding, UnknownLabelFailsWithTheLabel) {
    auto encoding = OutputEncoding::from_label(std::string("klingon"));
    ASSERT_FALSE(encoding);
    EXPECT_EQ(encoding.error().message, "unknown encoding klingon");
}

// With `raw` the result is a JSON array of numbers instead of a string, and the line break stays
// in it as 13 and 10.
TEST(OutputEncoding, RawGivesByteValues) {
    auto encoding = OutputEncoding::from_label(std::string("raw"));
    ASSERT_TRUE(encoding);
    EXPECT_EQ(encoding->decode(Bytes{'O', 'K', '\r', '\n'}).value(), Json::array({79, 75, 13, 10}));
}

}  // namespace
}  // namespace vexu::commands
