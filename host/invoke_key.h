#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vexu::host {

// The 85 digits of the invoke key, in value order.
inline constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Writes 16 bytes as four big-endian 32-bit numbers of five base-85 digits each: 20 characters.
std::string encode_invoke_key(const std::array<std::byte, 16>& bytes);

// A fresh key from the system's random source; without random bytes the process cannot go on and ends.
std::string make_invoke_key();

}  // namespace vexu::host
