#include "assets/page_path.h"

#include <gtest/gtest.h>

#include <string>


namespace vexu::assets {
namespace {

struct Conversion {
    std::string input;
    std::string expected;
};

void PrintTo(const Conversion& c, std::ostream* out) { *out << '"' << c.input << '"'; }

class RequestPath : public testing::TestWithParam<Conversion> {};

TEST_P(RequestPath, IsTheDecodedPathWithoutItsLeadingSlash) {
    EXPECT_EQ(request_path("page://localhost" + GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Addresses, RequestPath,
                         testing::Values(Conversion{"", "index.html"}, Conversion{"/", "index.html"},
                                         Conversion{"/a/b", "a/b"}, Conversion{"/a/b/", "a/b"},
                                         Conversion{"/a//", "a/"},  // only one trailing slash goes
                                         Conversion{"//a", "/a"},   // only one leading slash goes
                                         Conversion{"//", ""},      // one slash left, and it leads
                                         Conversion{"/%62g.svg", "bg.svg"}, Conversion{"/%2F", "/"},
                                         Conversion{"/%e2%82%ac", "\xE2\x82\xAC"},
                                         Conversion{"/%FF.svg", "\xEF\xBF\xBD.svg"},
                                         Conversion{"/%zz%6", "%zz%6"}, Conversion{"/100%", "100%"},
                                         Conversion{"/a%3Fb", "a?b"}, Conversion{"/a?b#c", "a"},
                                         Conversion{"/a#b?c", "a"}, Conversion{"?/a", "index.html"},
                                         Conversion{".example/a", "index.html"},
                                         Conversion{":8080/a", "index.html"}));

TEST(RequestPathOrigin, AnotherOriginHasAnEmptyPath) {
    EXPECT_EQ(request_path("http://page.localhost/vexu.svg"), "index.html");
    EXPECT_EQ(request_path("ipc://localhost/vexu.svg"), "index.html");
}

class NormalisedKey : public testing::TestWithParam<Conversion> {};

TEST_P(NormalisedKey, DropsEmptyAndDotSegmentsButKeepsDotDot) {
    EXPECT_EQ(normalise_key(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Candidates, NormalisedKey,
                         testing::Values(Conversion{"index.html", "/index.html"}, Conversion{"a\\b", "/a/b"},
                                         Conversion{"a//b", "/a/b"}, Conversion{"./a", "/a"},
                                         Conversion{"a/./b/.", "/a/b"}, Conversion{"a/../b", "/a/../b"},
                                         Conversion{"\\\\a\\.\\b\\", "/a/b"}, Conversion{"a/", "/a"},
                                         Conversion{"", "/"}, Conversion{"/", "/"}, Conversion{"...", "/..."}));


}  // namespace
}  // namespace vexu::assets
