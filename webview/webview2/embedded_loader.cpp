/*
 * Unpacks a Brotli-compressed embedded file in a single call, into a buffer sized from the length
 * recorded with it.
 */
#include "webview/webview2/embedded_loader.h"

#include <brotli/decode.h>

namespace vexu::webview::webview2 {

std::optional<std::vector<std::uint8_t>> decompress(const EmbeddedFile& file) {
    std::vector<std::uint8_t> bytes(file.size);
    // Passed in as the buffer's capacity, it comes back as the number of bytes produced.
    std::size_t size = bytes.size();
    if (BrotliDecoderDecompress(file.brotli.size(), reinterpret_cast<const std::uint8_t*>(file.brotli.data()), &size,
                                bytes.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
        size != file.size)
        return std::nullopt;
    return bytes;
}

}  // namespace vexu::webview::webview2
