#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace vexu::commands {
namespace {

struct Utf8Case {
    std::string text;
    bool valid;
};

class Utf8Validity : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validity, AcceptsOnlyWellFormedText) { EXPECT_EQ(platform::is_valid_utf8(GetParam().text), GetParam().valid); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Validity,
    testing::Values(Utf8Case{"", true}, Utf8Case{"/tmp/vexu-browser.exe", true},
                    Utf8Case{"J\xC3\xBCrgen \xE2\x82\xAC \xF0\x9D\x84\x9E", true},
                    Utf8Case{"\xED\x9F\xBF", true},          // U+D7FF, just below the surrogates
                    Utf8Case{"\xF4\x8F\xBF\xBF", true},      // U+10FFFF, the last code point
                    Utf8Case{"/tmp/\xFF", false},            // never part of UTF-8
                    Utf8Case{"\xC0\xAF", false},             // overlong "/"
                    Utf8Case{"\xE0\x80\xAF", false},         // overlong "/" in three bytes
                    Utf8Case{"\xF0\x80\x80\xAF", false},     // overlong "/" in four bytes
                    Utf8Case{"\xED\xA0\x80", false},         // an encoded surrogate
                    Utf8Case{"\xF4\x90\x80\x80", false},     // above U+10FFFF
                    Utf8Case{"\xC3", false},                 // cut short at the end
                    Utf8Case{"\xE2\x82x", false},            // a continuation byte missing
                    Utf8Case{"\x80", false}));               // a continuation byte alone

}  // namespace
}  // namespace vexu::commands
