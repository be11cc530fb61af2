#pragma once

#include <string>
#include <string_view>

namespace vexu::assets {

// Reads `bytes` as UTF-8 and writes it back as UTF-8, with every invalid sequence replaced by U+FFFD: one
// replacement for each maximal part of a sequence that could have begun a valid one, as web browsers decode.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace vexu::assets
