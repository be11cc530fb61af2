#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/unicode.h"

namespace vexu::commands {

// The path that a text from the page names. The page's texts are UTF-8, but a std::filesystem::path made from a
// narrow string reads it in the system's narrow encoding, which on Windows is the ANSI code page: a user folder
// such as "José" would name another folder. The char8_t form is read as UTF-8 on every system. Bytes that are not
// UTF-8 (the page's JSON has none) become U+FFFD, which names no file, rather than an exception.
inline std::filesystem::path utf8_path(std::string_view text) {
    const std::string valid = is_valid_utf8(text) ? std::string(text) : utf8_lossy(text);
    return std::filesystem::path(std::u8string(valid.begin(), valid.end()));
}

// A path as the page reads it, in UTF-8.
inline std::string utf8_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace vexu::commands
