#pragma once

#include <string>
#include <string_view>

// Text rules that every layer needs and that do not depend on the system.
namespace vexu::platform {

// Decodes "%XX" escapes; a "%" not followed by two hexadecimal digits stands for itself.
std::string percent_decode(std::string_view text);

// Reads `bytes` as UTF-8 and writes it back as UTF-8, with every invalid sequence replaced by U+FFFD: one
// replacement for each maximal part of a sequence that could have begun a valid one, as web browsers decode.
std::string decode_utf8_lossy(std::string_view bytes);

// Whether `text` is well-formed UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace vexu::platform
