#pragma once

#include <string_view>

namespace vexu::commands {

// Whether `text` is well-formed UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace vexu::commands
