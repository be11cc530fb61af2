/*
 * Checks how a file's media type is chosen from its bytes and its path. sniff_media_type looks
 * only at the leading bytes and may recognise nothing. media_type_for combines that result with
 * the path: an .svg ending decides at once, then a recognised body, then the ending, and text/html
 * remains when none of them helps. A body recognised merely as plain text gives way to a known
 * ending.
 */
#include "assets/media_type.h"

#include <gtest/gtest.h>

#include <string>

namespace vexu::assets {
namespace {

// Gives a view without copying, so the string must outlive the span. The test parameters passed
// here do.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct Sniff {
    std::string name;
    std::string bytes;
    std::string media_type;  // empty when nothing is recognised
};

class Sniffer : public testing::TestWithParam<Sniff> {};

TEST_P(Sniffer, NamesTheTypeFromTheLeadingBytes) {
    auto type = sniff_media_type(bytes_of(GetParam().bytes));
    // An unrecognised body is turned into an empty text, which lets one comparison serve both
    // outcomes.
    EXPECT_EQ(type ? std::string(*type) : "", GetParam().media_type);
}

using namespace std::string_literals;

// The s suffix keeps the zero bytes: without it, a literal beginning with \0 would become an empty
// string. HTML tags match in either case and after leading whitespace, but need a space or >
// behind them, so "<b", "<br/>" and "<htmlx>" are not recognised. RIFF files share their first
// four bytes and are told apart at offset 8, where WEBP or WAVE stands. A byte order mark is
// recognised before the tag behind it, giving text/plain.
INSTANTIATE_TEST_SUITE_P(Signatures, Sniffer,
                         testing::Values(Sniff{"Png", "\x89PNG\r\n\x1A\n"s, "image/png"},
                                         Sniff{"TrueType", "\0\x01\0\0\0\x10"s, "application/font-sfnt"},
                                         Sniff{"OpenType", "OTTO\0\x0A"s, "application/font-sfnt"},
                                         Sniff{"TrueTypeNeedsAllFiveBytes", "\0\x01\0\0"s, ""},
                                         Sniff{"Doctype", "<!DOCTYPE html>", "text/html"},
                                         Sniff{"LowerCaseAfterWhitespace", "\t\n\f\r <html lang=\"en\">", "text/html"},
                                         Sniff{"Comment", "<!-- note -->", "text/html"},
                                         Sniff{"Paragraph", "<p>", "text/html"}, Sniff{"Break", "<BR>", "text/html"},
                                         Sniff{"LongerTagIsNotAnOpening", "<htmlx>", ""},
                                         Sniff{"OpeningNeedsATerminator", "<b", ""},
                                         Sniff{"SlashIsNotATerminator", "<br/>", ""},
                                         Sniff{"TextBeforeTheTag", "x<html>", ""},
                                         Sniff{"ArchiveHoldingHtmlIsAnArchive", "PK\x03\x04<html>"s, "application/zip"},
                                         Sniff{"WebP", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
                                         Sniff{"Wave", "RIFF\x10\0\0\0WAVEfmt "s, "audio/x-wav"},
                                         Sniff{"Xml", "<?xml version=\"1.0\"?>", "text/xml"},
                                         Sniff{"ByteOrderMarkIsPlainText", "\xEF\xBB\xBF<html>", "text/plain"},
                                         Sniff{"Script", "var a=1;", ""}, Sniff{"Empty", "", ""}),
                         [](const testing::TestParamInfo<Sniff>& info) { return info.param.name; });

struct Naming {
    const char* name;
    std::string path;
    std::string body;
    std::string media_type;
};

// Shows the path when a case fails; the body may hold unprintable bytes.
void PrintTo(const Naming& n, std::ostream* out) { *out << n.path; }

class MediaType : public testing::TestWithParam<Naming> {};

TEST_P(MediaType, ComesFromTheBodyThenThePathEnding) {
    EXPECT_EQ(media_type_for(GetParam().path, bytes_of(GetParam().body)), GetParam().media_type);
}

// Only the ending of the last path part counts, so "dir.svg/file" has none and "index.svg.png" is
// a PNG. Endings are compared with their case, which leaves "a.PNG" with a plain body at the
// text/html fallback. The font case passes the length 5 because the body starts with a zero byte,
// and its signature outweighs the .woff ending. The same holds for favicon.ico with an HTML body,
// which is what a missing icon answered with the entry document looks like.
INSTANTIATE_TEST_SUITE_P(
    Paths, MediaType,
    testing::Values(Naming{"svg_never_sniffed", "vexu.svg", "<html lang=en>", "image/svg+xml"},  // never sniffed
                    Naming{"png_sniffed_before_ending", "index.svg.png", "\x89PNG", "image/png"},
                    Naming{"js", "a.js", "var a", "text/javascript"}, Naming{"mjs", "a.mjs", "", "text/javascript"},
                    Naming{"css", "a.css", ":root{}", "text/css"}, Naming{"less", "a.less", "", "text/css"},
                    Naming{"sass", "a.sass", "", "text/css"}, Naming{"styl", "a.styl", "", "text/css"},
                    Naming{"csv", "a.csv", "1,2", "text/csv"}, Naming{"json", "a.json", "{}", "application/json"},
                    Naming{"jsonld", "a.jsonld", "{}", "application/ld+json"}, Naming{"mp4", "a.mp4", "", "video/mp4"},
                    Naming{"bin", "a.bin", "", "application/octet-stream"},
                    Naming{"rtf", "a.rtf", "", "application/rtf"}, Naming{"txt_plain", "a.txt", "hello", "text/plain"},
                    Naming{"txt_with_html_body", "a.txt", "<html>", "text/html"},  // the body wins
                    Naming{"json_with_byte_order_mark", "a.json", "\xEF\xBB\xBF{}",
                           "application/json"},  // plain text gives way to the ending
                    Naming{"ico_with_html_body", "favicon.ico", "<!doctype html>", "text/html"},
                    Naming{"ico", "favicon.ico", "", "image/vnd.microsoft.icon"},
                    Naming{"woff_body", "font.woff", std::string("\0\x01\0\0\0", 5), "application/font-sfnt"},
                    Naming{"upper_case_ending_unknown", "a.PNG", "plain", "text/html"},
                    Naming{"no_ending", "README", "plain", "text/html"},
                    Naming{"html_plain_body", "a.html", "plain", "text/html"},
                    Naming{"ending_of_folder", "dir.svg/file", "plain", "text/html"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::assets
