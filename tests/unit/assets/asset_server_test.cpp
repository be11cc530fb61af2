/*
 * Checks how a page address becomes a response: status, body, media type and the allowed origin.
 * serve_page_request cuts the origin, query and fragment, decodes the path and looks it up,
 * falling back to /index.html when nothing fits. With one argument it answers from the built-in
 * table; the other form takes a table, which lets the failure tests use one without an entry
 * document. Expected bodies are read straight from the same table, so these tests cover the choice
 * of file and not its contents.
 */
#include "assets/asset_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/assets/fixture_table.h"

namespace vexu::assets {
namespace {

// A missing header becomes the text "(none)", so a comparison fails with a readable message
// instead of reading an empty optional.
std::string header(const webview::Response& response, std::string_view name) {
    auto value = webview::find_header(response.headers, name);
    return value ? std::string(*value) : "(none)";
}

std::string text(const webview::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The built-in table's key that starts and ends as given; the script and stylesheet carry hashed names.
std::string key_like(std::string_view prefix, std::string_view suffix) {
    std::vector<std::string> found;
    for (const AssetEntry& entry : built_in_asset_table().entries())
        if (entry.key.starts_with(prefix) && entry.key.ends_with(suffix)) found.emplace_back(entry.key);
    // With no match or several, the result is a text such as "(2 keys)". It does not begin with a
    // slash like the real keys, and it shows the cause in the failure message.
    return found.size() == 1 ? found.front() : "(" + std::to_string(found.size()) + " keys)";
}

std::string stylesheet() { return key_like("/assets/", ".css"); }

// key and media_type are separate because they can disagree: a missing .svg is answered with the
// bytes of /index.html but the type of an SVG.
struct Case {
    std::string name;
    std::string url;  // "{css}" stands for the stylesheet's path
    std::string key;  // the file whose bytes must be served
    std::string media_type;
};

// GoogleTest finds this overload through the namespace of Case and uses it to show the address
// when a case fails.
void PrintTo(const Case& c, std::ostream* out) { *out << '"' << c.url << '"'; }

// Puts the stylesheet's real path in place of the first "{css}", whose length is the 5 below. This
// happens while the test runs, so the case list needs no hashed name; other texts pass unchanged.
std::string expand(std::string text) {
    if (auto at = text.find("{css}"); at != std::string::npos) text.replace(at, 5, stylesheet());
    return text;
}

class AssetServerEdgeCases : public testing::TestWithParam<Case> {};

TEST_P(AssetServerEdgeCases, AnswersWithTheFileAndMediaType) {
    const Case& c = GetParam();
    webview::Response response = serve_page_request(page_origin() + expand(c.url));

    auto expected = built_in_asset_table().get(expand(c.key));
    // Stops here if the case names a file that is not in the table, since the optional is
    // dereferenced below.
    ASSERT_TRUE(expected) << expand(c.key);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, *expected);
    EXPECT_EQ(header(response, "Content-Type"), c.media_type);
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), page_origin());
    // Together with the two checks above, this rules out further headers.
    EXPECT_EQ(response.headers.size(), 2u);
}

// Whichever of ? and # comes first ends the path, so "/#/vexu.svg" asks for the root. Decoding
// precedes lookup: %62 is the letter b, which makes "/%62g.svg" find /bg.svg. A path with "..",
// plain or encoded, does not reach the file behind it and gets the entry document, yet keeps the
// SVG type of its ending. Backslashes, doubled slashes and a leading "./" lead to the same file as
// the plain path.
INSTANTIATE_TEST_SUITE_P(
    BuiltInTable, AssetServerEdgeCases,
    testing::Values(Case{"Root", "", "/index.html", "text/html"},
                    Case{"RootWithSlash", "/", "/index.html", "text/html"},
                    Case{"RootWithTwoSlashes", "//", "/index.html", "text/html"},
                    Case{"EntryDocument", "/index.html", "/index.html", "text/html"},
                    Case{"HtmlCandidate", "/index", "/index.html", "text/html"},
                    Case{"MissingIcon", "/favicon.ico", "/index.html", "text/html"},
                    Case{"MissingNestedPath", "/nothing/here", "/index.html", "text/html"},
                    Case{"MissingFolderWithSlash", "/fonts/", "/index.html", "text/html"},
                    Case{"MissingSvgIsNeverSniffed", "/missing.svg", "/index.html", "image/svg+xml"},
                    Case{"QueryAndFragmentCut", "/vexu.svg?v=2#top", "/vexu.svg", "image/svg+xml"},
                    Case{"FragmentBeforeQuestionMark", "/visual.png#a?b", "/visual.png", "image/png"},
                    Case{"FragmentHidesThePath", "/#/vexu.svg", "/index.html", "text/html"},
                    Case{"StylesheetWithTrailingSlash", "{css}/", "{css}", "text/css"},
                    Case{"PercentEncodedLetter", "/%62g.svg", "/bg.svg", "image/svg+xml"},
                    Case{"CaseMatters", "/Index.html", "/index.html", "text/html"},
                    Case{"DotDotDoesNotClimb", "/fonts/../bg.svg", "/index.html", "image/svg+xml"},
                    Case{"EncodedDotDotDoesNotClimb", "/%2e%2e/bg.svg", "/index.html", "image/svg+xml"},
                    Case{"Backslashes", "/fonts\\PlusJakartaSans-Bold.ttf", "/fonts/PlusJakartaSans-Bold.ttf",
                         "application/font-sfnt"},
                    Case{"DoubledSlashes", "//fonts//PlusJakartaSans-Regular.ttf", "/fonts/PlusJakartaSans-Regular.ttf",
                         "application/font-sfnt"},
                    Case{"LeadingDot", "/./visual.png", "/visual.png", "image/png"}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The first address begins with the text of the page origin but continues into another host name,
// so comparing the beginning alone is not enough. Each address ends in vexu.svg and still gets
// text/html, unlike a missing .svg on the page origin: on another origin the path is not used for
// the type either.
TEST(AssetServer, AddressOnAnotherOriginGetsTheEntryDocument) {
    for (std::string url :
         {page_origin() + ".example/vexu.svg", webview::scheme_origin("ipc") + "/vexu.svg", std::string("vexu.svg")}) {
        webview::Response response = serve_page_request(url);
        EXPECT_EQ(response.status, 200) << url;
        EXPECT_EQ(response.body, *built_in_asset_table().get("/index.html")) << url;
        EXPECT_EQ(header(response, "Content-Type"), "text/html") << url;
    }
}

TEST(AssetServer, EveryPageFileHasItsMediaType) {
    struct File {
        std::string key;
        std::string media_type;
    };
    const std::vector<File> files{
        {"/index.html", "text/html"},
        {key_like("/assets/", ".js"), "text/javascript"},
        {stylesheet(), "text/css"},
        {"/fonts/PlusJakartaSans-Regular.ttf", "application/font-sfnt"},
        {"/fonts/PlusJakartaSans-Bold.ttf", "application/font-sfnt"},
        {"/vexu.svg", "image/svg+xml"},
        {"/bg.svg", "image/svg+xml"},
        {"/visual.png", "image/png"},
    };
    // Equal sizes make a file added to the page fail here until it is listed above with its type.
    ASSERT_EQ(built_in_asset_table().entries().size(), files.size());
    for (const File& file : files) {
        webview::Response response = serve_page_request(page_origin() + file.key);
        EXPECT_EQ(response.status, 200) << file.key;
        EXPECT_EQ(response.body, *built_in_asset_table().get(file.key)) << file.key;
        EXPECT_EQ(header(response, "Content-Type"), file.media_type) << file.key;
    }
    // One hash for the one script that key_like finds under /assets/.
    EXPECT_EQ(built_in_asset_table().script_hashes().size(), 1u);
}

TEST(AssetServer, TableWithoutEntryDocumentAnswers500WithTheRequestPath) {
    struct Miss {
        std::string url;
        std::string body;
    };
    // The message holds the path after clean-up: the query and outer slashes are gone, and
    // %62ad.svg reads bad.svg. An empty path is reported as index.html. The error is text/plain
    // even for an .svg address.
    for (const Miss& miss : std::vector<Miss>{{"/", "asset not found: index.html"},
                                              {"/nothing/here/?x", "asset not found: nothing/here"},
                                              {"/%62ad.svg", "asset not found: bad.svg"}}) {
        webview::Response response = serve_page_request(fixture_asset_table(), page_origin() + miss.url);
        EXPECT_EQ(response.status, 500) << miss.url;
        EXPECT_EQ(text(response.body), miss.body);
        EXPECT_EQ(header(response, "Content-Type"), "text/plain");
        EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), page_origin());
        EXPECT_EQ(response.headers.size(), 2u);
    }
}

// A file whose stored bytes cannot be decoded is treated like one that is absent, so the answer is
// the same 500 and message as for a table without the entry.
TEST(AssetServer, EntryDocumentThatDoesNotDecompressIsMissing) {
    static constexpr AssetEntry entries[] = {{"/index.html", "not a brotli stream", 20}};
    webview::Response response = serve_page_request(AssetTable(entries, {}), page_origin() + "/");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(text(response.body), "asset not found: index.html");
}

// "/page" finds /page.html through the added ending. The byte FF is invalid in UTF-8 and becomes
// the replacement character EF BF BD in the HTML, while the .txt file keeps it.
TEST(AssetServer, HtmlIsReadAsUtf8AndOtherFilesAreSentAsTheyAre) {
    webview::Response page = serve_page_request(fixture_asset_table(), page_origin() + "/page");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(text(page.body), "<!doctype html><p>caf\xEF\xBF\xBD</p>\n");
    EXPECT_EQ(header(page, "Content-Type"), "text/html");

    webview::Response raw = serve_page_request(fixture_asset_table(), page_origin() + "/nested/deep/raw.txt");
    EXPECT_EQ(text(raw.body), "raw \xFF bytes\n");
    EXPECT_EQ(header(raw, "Content-Type"), "text/plain");

    webview::Response empty = serve_page_request(fixture_asset_table(), page_origin() + "/empty.bin");
    // An empty file counts as found: status 200 with no body, and no fallback to the entry
    // document.
    EXPECT_EQ(empty.status, 200);
    EXPECT_TRUE(empty.body.empty());
    EXPECT_EQ(header(empty, "Content-Type"), "application/octet-stream");
}

}  // namespace
}  // namespace vexu::assets
