#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vexu::compressed {

// A file the program carries inside itself as one Brotli stream, made at build time by generate_asset_table.
struct CompressedFile {
    std::string_view brotli;
    std::size_t size = 0;  // decompressed
};

// The decompressed bytes of `file`, or nothing when they do not decompress to its size.
std::optional<std::vector<std::uint8_t>> decompress(const CompressedFile& file);

}  // namespace vexu::compressed
