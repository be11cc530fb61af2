/*
 * Runs decode_response_text over a table of bodies and content types and compares each result,
 * byte for byte, with the expected UTF-8 text. The table fixes what wins: a byte order mark beats
 * the charset label, a known label beats the default, and a missing or unknown label means UTF-8.
 */
#include "commands/upload/response_text.h"

#include <gtest/gtest.h>

namespace vexu::commands::upload {
namespace {

struct TextCase {
    const char* name;
    // Bodies holding a zero byte are built with an explicit length, because a plain literal would
    // end at the first zero.
    std::string body;
    const char* content_type;
    std::string text;
};

class ResponseTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ResponseTextTest, DecodesWithTheNamedCharset) {
    EXPECT_EQ(decode_response_text(GetParam().body, GetParam().content_type), GetParam().text);
}

// In MalformedUtf8IsReplaced, E2 82 begins a three-byte sequence that "z" cuts short: the two
// bytes together become one U+FFFD (EF BF BD), and the "z" is kept.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ResponseTextTest,
    ::testing::Values(
        TextCase{"NoCharsetMeansUtf8", "caf\xC3\xA9", "text/plain", "caf\xC3\xA9"},
        TextCase{"NoContentType", "Not Found", "", "Not Found"},
        TextCase{"Latin1", "caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
        TextCase{"QuotedLabelAfterOtherParameter", "\x80", "text/html; q=1; charset=\"windows-1252\"", "\xE2\x82\xAC"},
        TextCase{"UnknownLabelFallsBackToUtf8", "\xC3\xA9", "text/plain; charset=x-unknown", "\xC3\xA9"},
        TextCase{"Utf16LittleEndian", std::string("h\0i\0", 4), "text/plain; charset=utf-16le", "hi"},
        TextCase{"ByteOrderMarkWins", "\xEF\xBB\xBF\xC3\xA9", "text/plain; charset=latin1", "\xC3\xA9"},
        TextCase{"Utf16ByteOrderMarkWins", std::string("\xFF\xFEh\0", 4), "text/plain; charset=utf-8", "h"},
        TextCase{"MalformedUtf8IsReplaced", "a\xE2\x82z", "", "a\xEF\xBF\xBDz"},
        TextCase{"LegacyEncoding", "\x82\xA0", "text/plain; charset=Shift_JIS", "\xE3\x81\x82"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::commands::upload
