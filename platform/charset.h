#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexu::platform {

// `bytes` in the legacy encoding named by its WHATWG name ("windows-1252", "Shift_JIS", "GBK"...) as UTF-8,
// with U+FFFD in place of every malformed sequence. Nothing when this system cannot convert that encoding.
std::optional<std::string> decode_legacy_text(std::string_view encoding, std::string_view bytes);

}  // namespace vexu::platform
