/*
 * Checks how an address under the page origin turns into an asset path, and how a candidate path
 * turns into a lookup key. Each table of Conversion rows feeds one parameterised test that makes a
 * single call and compares the whole string, so a new case is a new row. The request_path rows are
 * appended to page_origin() first, while the normalise_key rows go in bare. A plain test between
 * the two tables covers addresses of other origins.
 */
#include "assets/page_path.h"

#include <gtest/gtest.h>

#include <string>

namespace vexu::assets {
namespace {

struct Conversion {
    const char* name;
    std::string input;
    std::string expected;
};

void PrintTo(const Conversion& c, std::ostream* out) { *out << '"' << c.input << '"'; }

class RequestPath : public testing::TestWithParam<Conversion> {};

// The input is joined straight onto the origin, so a row that does not begin with a slash can
// alter the host or port: ".example/a" then names another origin and gives index.html.
TEST_P(RequestPath, IsTheDecodedPathWithoutItsLeadingSlash) {
    EXPECT_EQ(request_path(page_origin() + GetParam().input), GetParam().expected);
}

// Slashes are trimmed and the query is cut before decoding, so "/%2F" keeps its decoded slash and
// "/a%3Fb" keeps its question mark.
INSTANTIATE_TEST_SUITE_P(
    Addresses, RequestPath,
    testing::Values(Conversion{"empty", "", "index.html"}, Conversion{"slash", "/", "index.html"},
                    Conversion{"two_names", "/a/b", "a/b"}, Conversion{"trailing_slash", "/a/b/", "a/b"},
                    Conversion{"two_trailing_slashes", "/a//", "a/"},  // only one trailing slash goes
                    Conversion{"two_leading_slashes", "//a", "/a"},    // only one leading slash goes
                    Conversion{"two_slashes", "//", ""},               // one slash left, and it leads
                    Conversion{"escaped_letter", "/%62g.svg", "bg.svg"}, Conversion{"escaped_slash", "/%2F", "/"},
                    Conversion{"escaped_euro", "/%e2%82%ac", "\xE2\x82\xAC"},
                    Conversion{"escaped_invalid_byte", "/%FF.svg", "\xEF\xBF\xBD.svg"},
                    Conversion{"broken_escapes", "/%zz%6", "%zz%6"}, Conversion{"percent_at_end", "/100%", "100%"},
                    Conversion{"escaped_question_mark", "/a%3Fb", "a?b"},
                    Conversion{"query_and_fragment", "/a?b#c", "a"}, Conversion{"fragment_and_query", "/a#b?c", "a"},
                    Conversion{"query_without_path", "?/a", "index.html"},
                    Conversion{"other_host", ".example/a", "index.html"},
                    Conversion{"other_port", ":8080/a", "index.html"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequestPathOrigin, AnotherOriginHasAnEmptyPath) {
    // Both back ends' forms of the page origin, of which only this build's own is the page's.
    for (std::string other : {"page://localhost", "http://page.localhost"})
        if (other != page_origin()) EXPECT_EQ(request_path(other + "/vexu.svg"), "index.html") << other;
    EXPECT_EQ(request_path(webview::scheme_origin("ipc") + "/vexu.svg"), "index.html");
}

class NormalisedKey : public testing::TestWithParam<Conversion> {};

TEST_P(NormalisedKey, DropsEmptyAndDotSegmentsButKeepsDotDot) {
    EXPECT_EQ(normalise_key(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Candidates, NormalisedKey,
    testing::Values(Conversion{"file", "index.html", "/index.html"}, Conversion{"backslash", "a\\b", "/a/b"},
                    Conversion{"repeated_slash", "a//b", "/a/b"}, Conversion{"leading_dot", "./a", "/a"},
                    Conversion{"dot_segments", "a/./b/.", "/a/b"}, Conversion{"up_segment_kept", "a/../b", "/a/../b"},
                    Conversion{"backslashes_and_dots", "\\\\a\\.\\b\\", "/a/b"},
                    Conversion{"trailing_slash", "a/", "/a"}, Conversion{"empty", "", "/"},
                    Conversion{"slash", "/", "/"}, Conversion{"three_dots", "...", "/..."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::assets
