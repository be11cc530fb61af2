#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vexu::webview::webview2 {

// A file the program carries inside itself as one Brotli stream.
struct EmbeddedFile {
    std::string_view brotli;
    std::size_t size = 0;  // decompressed
};

// Microsoft's WebView2Loader.dll as the SDK ships it; generated at build time.
const EmbeddedFile& embedded_loader();

// The decompressed bytes of `file`, or nothing when they do not decompress to its size.
std::optional<std::vector<std::uint8_t>> decompress(const EmbeddedFile& file);

}  // namespace vexu::webview::webview2
