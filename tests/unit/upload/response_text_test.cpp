#include "commands/upload/response_text.h"

#include <gtest/gtest.h>

namespace vexu::commands::upload {
namespace {

struct TextCase {
    const char* name;
    std::string body;
    const char* content_type;
    std::string text;
};

class ResponseTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ResponseTextTest, DecodesWithTheNamedCharset) {
    EXPECT_EQ(decode_response_text(GetParam().body, GetParam().content_type), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ResponseTextTest,
    ::testing::Values(
        TextCase{"NoCharsetMeansUtf8", "caf\xC3\xA9", "text/plain", "caf\xC3\xA9"},
        TextCase{"NoContentType", "Not Found", "", "Not Found"},
        TextCase{"Latin1", "caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
        TextCase{"QuotedLabelAfterOtherParameter", "\x80", "text/html; q=1; charset=\"windows-1252\"", "\xE2\x82\xAC"},
        TextCase{"AsciiLabelIsWindows1252", "\x93x\x94", "text/plain;charset=us-ascii", "\xE2\x80\x9Cx\xE2\x80\x9D"},
        TextCase{"UnknownLabelFallsBackToUtf8", "\xC3\xA9", "text/plain; charset=x-unknown", "\xC3\xA9"},
        TextCase{"Utf16LittleEndian", std::string("h\0i\0", 4), "text/plain; charset=utf-16le", "hi"},
        TextCase{"Utf16BigEndianSurrogatePair", std::string("\xD8\x3D\xDE\x00", 4), "text/plain; charset=utf-16be",
                 "\xF0\x9F\x98\x80"},
        TextCase{"Utf16LoneSurrogate", std::string("\x00\xD8" "a\0", 4), "text/plain; charset=utf-16le",
                 "\xEF\xBF\xBD" "a"},
        TextCase{"ByteOrderMarkWins", "\xEF\xBB\xBF\xC3\xA9", "text/plain; charset=latin1", "\xC3\xA9"},
        // Each maximal ill-formed subpart becomes one replacement character.
        TextCase{"TruncatedSequence", "a\xE2\x82z", "", "a\xEF\xBF\xBDz"},
        TextCase{"InvalidLeadBytes", "\xC0\xAF", "", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        TextCase{"EncodedSurrogateIsRejected", "\xED\xA0\x80", "", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        TextCase{"SequenceCutAtTheEnd", "ok\xF0\x9F\x98", "", "ok\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::commands::upload
