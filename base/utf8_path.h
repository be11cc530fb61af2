#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/unicode.h"

namespace vexu {

// The path that a UTF-8 text names. A std::filesystem::path made from a narrow string reads it in the system's
// narrow encoding, which on Windows is the ANSI code page: a user folder such as "José" would name another folder.
// Where paths are UTF-16 the text is converted, and bytes that are not UTF-8 become U+FFFD, which names no file,
// rather than an exception; where paths are bytes, the text is already the path.
inline std::filesystem::path utf8_path(std::string_view text) {
    using Unit = std::filesystem::path::value_type;
    if constexpr (std::is_same_v<Unit, char>) {
        return std::filesystem::path(std::string(text));
    } else {
        const std::u16string units = utf8_to_utf16_lossy(text);
        return std::filesystem::path(std::basic_string<Unit>(units.begin(), units.end()));
    }
}

// A path as UTF-8 text, for messages and for the page.
inline std::string utf8_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace vexu
