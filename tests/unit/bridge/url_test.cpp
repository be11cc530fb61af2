/*
 * Checks parse_url against a table in which each row gives an address and either the scheme, host
 * and path it must yield or nothing when it must be refused. One test body runs once per row,
 * comparing first whether there is a result and only then its parts. The rows require query,
 * fragment, user and port to leave no trace in the result, and the letters of the host to come out
 * in lower case.
 */
#include "commands/bridge/url.h"

#include <gtest/gtest.h>

namespace vexu::commands {
namespace {

struct UrlCase {
    // Also the suffix of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    std::string text;
    std::optional<ParsedUrl> expected;  // nothing when the text is refused
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UrlCase; without it a failing row would be printed as raw bytes.
void PrintTo(const UrlCase& c, std::ostream* out) { *out << c.name; }

class UrlReading : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlReading, ReadsDocumentAddressesAndRefusesTheRest) {
    const auto& c = GetParam();
    auto url = parse_url(c.text);
    // Ends the test on a mismatch, since the block below dereferences c.expected whenever url has
    // a value.
    ASSERT_EQ(url.has_value(), c.expected.has_value());
    if (url) {
        EXPECT_EQ(url->scheme, c.expected->scheme);
        EXPECT_EQ(url->host, c.expected->host);
        EXPECT_EQ(url->path, c.expected->path);
    }
}

ParsedUrl page(std::string path) { return ParsedUrl{"page", "localhost", std::move(path)}; }

// Browsers leave these characters unescaped in a document's address (the URL standard's percent-encode sets for
// the query and the fragment do not hold them), so window.location.href can carry every one.
INSTANTIATE_TEST_SUITE_P(
    Addresses, UrlReading,
    ::testing::Values(UrlCase{"page", "page://localhost/index.html", page("/index.html")},
                      UrlCase{"braces_in_query", "page://localhost/index.html?q={%22a%22:1}", page("/index.html")},
                      UrlCase{"braces_in_fragment", "page://localhost/index.html#{x}", page("/index.html")},
                      UrlCase{"grave_caret_bar_in_query", "page://localhost/?a=`b`&c=^|d", page("/")},
                      UrlCase{"brackets_and_backslash_in_query", "page://localhost/?a[]=1&b=\\", page("/")},
                      UrlCase{"caret_bar_backslash_in_path", "page://localhost/a^b|c\\d", page("/a^b|c\\d")},
                      UrlCase{"remote_with_port_and_user", "https://user:pw@Example.COM:8443/f.html?x={}",
                              ParsedUrl{"https", "example.com", "/f.html"}},
                      UrlCase{"ipv6_host", "http://[::1]:80/x", ParsedUrl{"http", "[::1]", "/x"}},
                      UrlCase{"percent_encoded_host", "page://L%C3%B3cal/x", ParsedUrl{"page", "l%c3%b3cal", "/x"}},
                      UrlCase{"no_authority", "about:blank", ParsedUrl{"about", "", "blank"}},
                      UrlCase{"empty", "", std::nullopt}, UrlCase{"no_scheme", "no address", std::nullopt},
                      UrlCase{"space", "page://localhost/a b", std::nullopt},
                      UrlCase{"control", "page://localhost/a\x01", std::nullopt},
                      UrlCase{"delete", "page://localhost/a\x7f", std::nullopt},
                      UrlCase{"quote", "page://localhost/?a=\"b\"", std::nullopt},
                      UrlCase{"angle_brackets", "page://localhost/?a=<b>", std::nullopt},
                      UrlCase{"brace_in_host", "page://local{host}/", std::nullopt},
                      UrlCase{"bar_in_host", "page://local|host/", std::nullopt},
                      UrlCase{"bad_port", "http://a:99999/", std::nullopt},
                      UrlCase{"empty_host", "http:///x", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::commands
