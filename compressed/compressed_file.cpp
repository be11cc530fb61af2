/*
 * Unpacks an embedded file in one call into a buffer of its recorded size.
 */
#include "compressed/compressed_file.h"

#include <brotli/decode.h>

namespace vexu::compressed {

std::optional<std::vector<std::uint8_t>> decompress(const CompressedFile& file) {
    std::vector<std::uint8_t> bytes(file.size);
    // Goes in as the buffer's capacity and comes back as the bytes written, so a stream that ends
    // short is caught as well.
    std::size_t size = bytes.size();
    if (BrotliDecoderDecompress(file.brotli.size(), reinterpret_cast<const std::uint8_t*>(file.brotli.data()), &size,
                                bytes.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
        size != file.size)
        return std::nullopt;
    return bytes;
}

}  // namespace vexu::compressed
