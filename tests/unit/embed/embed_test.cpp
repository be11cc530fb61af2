/*
 * Checks that the functions generated from fixture files return exactly the bytes of those files.
 * Each row pairs such a function with its file's content spelled out as a literal, and one test
 * body compares the two and then looks at the byte just past the end.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "tests/unit/embed/fixtures/crlf.txt.h"
#include "tests/unit/embed/fixtures/empty.txt.h"
#include "tests/unit/embed/fixtures/escapes.txt.h"
#include "tests/unit/embed/fixtures/no_final_newline.txt.h"
#include "tests/unit/embed/fixtures/nul.bin.h"
#include "tests/unit/embed/fixtures/two_lines_of_bytes.txt.h"
#include "tests/unit/embed/fixtures/utf8.txt.h"

namespace vexu::embedded {
namespace {

using namespace std::string_view_literals;

struct EmbedCase {
    const char* name;
    // Since C++17 noexcept is part of the function's type, so a generated function declared
    // without it would not compile here.
    std::string_view (*embedded)() noexcept;
    // Written with the sv suffix, which takes the length from the literal: "a\0b"sv holds 3 bytes,
    // where a conversion from const char* would stop after 1.
    std::string_view file;  // the fixture's bytes on disk
};

class EmbeddedText : public testing::TestWithParam<EmbedCase> {};

TEST_P(EmbeddedText, HoldsTheFileByteForByte) {
    std::string_view text = GetParam().embedded();
    EXPECT_EQ(text, GetParam().file);
    // The C interfaces that take the text read up to a NUL; one follows it, outside the view.
    EXPECT_EQ(text.data()[text.size()], '\0');
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EmbeddedText,
                         testing::Values(EmbedCase{"LineEndsStayCrLf", crlf_fixture, "one\r\ntwo\r\n"sv},
                                         EmbedCase{"NoLineEndIsAdded", no_final_newline_fixture, "last line"sv},
                                         EmbedCase{"QuotesBackslashesAndTrigraphsStay", escapes_fixture,
                                                   "a\"b\\c'd ?\?= \\x41\t$\n"sv},
                                         EmbedCase{"Utf8Stays", utf8_fixture, "\xc3\xa9 \xe2\x80\xa8 \xe2\x82\xac\n"sv},
                                         EmbedCase{"ANulDoesNotEndTheText", nul_fixture, "a\0b"sv},
                                         EmbedCase{"AnEmptyFileIsEmpty", empty_fixture, ""sv},
                                         EmbedCase{"BytesBeyondOneLineOfTheSourceFollowOn", two_lines_fixture,
                                                   "0123456789abcdefghijklmnopqrstuvwxyzABCDE"sv}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::embedded
