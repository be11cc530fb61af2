#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/unicode.h"

// The system takes and gives UTF-16 as wchar_t text; everything of ours is UTF-8. A std::filesystem::path made
// from a narrow string reads it in the ANSI code page, so paths cross over through these as well.
namespace vexu::platform::windows {

inline std::wstring to_wide(std::string_view text) {
    std::u16string units = utf8_to_utf16_lossy(text);
    return std::wstring(units.begin(), units.end());
}

inline std::string from_wide(std::wstring_view text) {
    return utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

}  // namespace vexu::platform::windows
