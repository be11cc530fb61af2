#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vexu::commands {

// Reads an unsigned 32-bit decimal number with one optional leading "+", and nothing else.
std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace vexu::commands
