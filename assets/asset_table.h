#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vexu::assets {

// One page file: its absolute path ("/index.html") and its bytes as one Brotli stream.
struct AssetEntry {
    std::string_view key;
    std::string_view brotli;
    std::size_t size = 0;  // of the decompressed file
};

// The page's files, fixed at build time. Lookups only read constant data, so any number of threads may use one
// table at once.
class AssetTable {
public:
    // `entries` must be sorted by key, byte for byte.
    constexpr AssetTable(std::span<const AssetEntry> entries, std::span<const std::string_view> script_hashes)
        : entries_(entries), script_hashes_(script_hashes) {}

    // The decompressed bytes of the file under `key`, decompressed anew on every call; nothing when the key is
    // absent or its value does not decompress to the recorded size.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

    std::span<const AssetEntry> entries() const { return entries_; }

    // Content-security-policy sources for the page's scripts: "'sha256-" + Base64 of the digest + "'".
    std::span<const std::string_view> script_hashes() const { return script_hashes_; }

private:
    std::span<const AssetEntry> entries_;
    std::span<const std::string_view> script_hashes_;
};

// The table generated from the page's build output.
const AssetTable& built_in_asset_table();

}  // namespace vexu::assets
