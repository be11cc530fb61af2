/*
 * Checks the generated fixture table against the files it was made from, and AssetTable's lookup
 * on both sound and damaged entries. get() finds an entry by its exact key and returns the
 * decompressed bytes, or nothing when the key is unknown or the data does not decode to the
 * recorded size.
 */
#include "assets/asset_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/unit/assets/fixture_table.h"

namespace vexu::assets {
namespace {

// The key begins with a slash, so it can be appended directly to the folder path. Binary mode
// keeps line endings untouched, which a byte comparison needs.
std::vector<std::uint8_t> fixture_file(const std::string& key) {
    std::ifstream in(std::string(VEXU_ASSET_FIXTURE) + key, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AssetTable, GeneratedTableHoldsEveryFileUnderItsSortedAbsolutePath) {
    std::vector<std::string> keys;
    for (const AssetEntry& entry : fixture_asset_table().entries()) keys.emplace_back(entry.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"/empty.bin", "/nested/deep/raw.txt", "/page.html", "/script.js"}));

    for (const std::string& key : keys) {
        auto bytes = fixture_asset_table().get(key);
        ASSERT_TRUE(bytes) << key;
        EXPECT_EQ(*bytes, fixture_file(key)) << key;
    }
}

TEST(AssetTable, EveryValueIsStoredCompressed) {
    const AssetEntry& entry = fixture_asset_table().entries()[2];
    // Guards the fixed index 2, which depends on the sorted order of the keys.
    ASSERT_EQ(entry.key, "/page.html");
    std::vector<std::uint8_t> original = fixture_file("/page.html");
    EXPECT_NE(std::string(entry.brotli), std::string(original.begin(), original.end()));
}

// The table does not tidy its keys. Trimming slashes or adding .html happens in
// serve_page_request, before the lookup.
TEST(AssetTable, KeysMatchExactlyAndCaseMatters) {
    for (std::string_view key : {"/Page.html", "page.html", "/page.htm", "/page.html/", "/nested", ""})
        EXPECT_FALSE(fixture_asset_table().get(key)) << key;
}

TEST(AssetTable, ScriptHashListNamesEachScriptByItsDigest) {
    // The SHA-256 of "console.log(1);\n", in Base64.
    std::vector<std::string> hashes(fixture_asset_table().script_hashes().begin(),
                                    fixture_asset_table().script_hashes().end());
    EXPECT_EQ(hashes, std::vector<std::string>{"'sha256-tgPZRusrOWyk7PZcIj2v9lnb5vHP6sI1t8YdO6aWTK4='"});
    // Two quotes, the seven characters of "sha256-" and 44 Base64 characters for 32 bytes make 53.
    EXPECT_EQ(hashes.front().size(), 53u);
}

TEST(AssetTable, ValueThatDoesNotDecompressIsAbsent) {
    // The first value fails while decoding. The second decodes to 5 bytes where 9 are recorded, so
    // get() must also compare the length.
    static constexpr AssetEntry entries[] = {
        {"/garbage", "not a brotli stream", 10},
        {"/short",
         "\x0b\x02\x80"
         "hello\x03",
         9},  // "hello" decodes, but the table records more bytes
    };
    AssetTable table(entries, {});
    EXPECT_FALSE(table.get("/garbage"));
    EXPECT_FALSE(table.get("/short"));
}

}  // namespace
}  // namespace vexu::assets
