#include "assets/asset_table.h"

#include <algorithm>

#include <brotli/decode.h>

namespace vexu::assets {

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
    auto found = std::lower_bound(entries_.begin(), entries_.end(), key,
                                  [](const AssetEntry& entry, std::string_view wanted) { return entry.key < wanted; });
    if (found == entries_.end() || found->key != key) return std::nullopt;

    std::vector<std::uint8_t> bytes(found->size);
    std::size_t decoded = bytes.size();
    const auto* encoded = reinterpret_cast<const std::uint8_t*>(found->brotli.data());
    auto result = BrotliDecoderDecompress(found->brotli.size(), encoded, &decoded, bytes.data());
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != found->size) return std::nullopt;
    return bytes;
}

}  // namespace vexu::assets
