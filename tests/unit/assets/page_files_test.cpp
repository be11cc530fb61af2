#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "assets/asset_table.h"

namespace vexu::assets {
namespace {

std::uint32_t big_endian(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

// The length of each chunk of a PNG file, by chunk type, in file order.
std::vector<std::pair<std::string, std::uint32_t>> png_chunks(const std::vector<std::uint8_t>& png) {
    std::vector<std::pair<std::string, std::uint32_t>> chunks;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        std::uint32_t length = big_endian(png, at);
        chunks.emplace_back(std::string(png.begin() + at + 4, png.begin() + at + 8), length);
        at += 12 + std::size_t{length};
    }
    return chunks;
}

TEST(PageFiles, BrowserPictureIsA600By672PaletteImageWithSevenTranslucentColours) {
    auto png = built_in_asset_table().get("/visual.png");
    ASSERT_TRUE(png);
    ASSERT_GT(png->size(), 33u);
    EXPECT_EQ(big_endian(*png, 16), 600u);  // width, in the header chunk
    EXPECT_EQ(big_endian(*png, 20), 672u);  // height
    EXPECT_EQ((*png)[24], 8);               // bits per index
    EXPECT_EQ((*png)[25], 3);               // palette colour
    EXPECT_EQ((*png)[28], 0);               // not interlaced

    auto chunks = png_chunks(*png);
    ASSERT_GE(chunks.size(), 4u);
    EXPECT_EQ(chunks.front().first, "IHDR");
    EXPECT_EQ(chunks.back().first, "IEND");
    std::uint32_t transparency = 0;
    for (const auto& [type, length] : chunks)
        if (type == "tRNS") transparency = length;
    EXPECT_EQ(transparency, 7u);
}

TEST(PageFiles, FontFacesAreThePublishedTrueTypeFiles) {
    struct Face {
        std::string key;
        std::size_t size;
    };
    // The sizes of the 2.071 release's static faces: a different release of the font package changes them.
    const std::vector<Face> faces{{"/fonts/PlusJakartaSans-Regular.ttf", 94764},
                                  {"/fonts/PlusJakartaSans-Bold.ttf", 94784}};
    for (const Face& face : faces) {
        auto bytes = built_in_asset_table().get(face.key);
        ASSERT_TRUE(bytes) << face.key;
        EXPECT_EQ(bytes->size(), face.size) << face.key;
        EXPECT_EQ(big_endian(*bytes, 0), 0x00010000u) << face.key;
    }
}

}  // namespace
}  // namespace vexu::assets
