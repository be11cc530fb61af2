/*
 * Finds a file by binary search over the sorted entries, then decompresses it.
 */
#include "assets/asset_table.h"

#include <algorithm>

#include "compressed/compressed_file.h"

namespace vexu::assets {

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
    auto found = std::lower_bound(entries_.begin(), entries_.end(), key,
                                  [](const AssetEntry& entry, std::string_view wanted) { return entry.key < wanted; });
    // lower_bound stops at the first key not below the wanted one, which may be another key.
    if (found == entries_.end() || found->key != key) return std::nullopt;
    return compressed::decompress({found->brotli, found->size});
}

}  // namespace vexu::assets
