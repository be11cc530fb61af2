/*
 * Turns 16 random bytes into printable text that start-up puts in both the builder and the page's
 * start script.
 */
#include "host/invoke_key.h"

#include <cstdint>

#include "platform/fatal.h"
#include "platform/random.h"

namespace vexu::host {

std::string encode_invoke_key(const std::array<std::byte, 16>& bytes) {
    std::string key;
    key.reserve(20);
    for (std::size_t group = 0; group < 4; ++group) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | std::to_integer<std::uint32_t>(bytes[group * 4 + i]);
        char digits[5];
        // Digits come out least significant first, so they are stored from the back. Five are
        // enough because 85^5 = 4437053125 exceeds 2^32; a group of value 86 gives "00011".
        for (int i = 4; i >= 0; --i) {
            digits[i] = kZ85Alphabet[value % 85];
            value /= 85;
        }
        key.append(digits, 5);
    }
    return key;
}

std::string make_invoke_key() {
    std::array<std::byte, 16> bytes{};
    if (!platform::fill_random(bytes)) platform::fatal("failed to generate the invoke key: no random bytes");
    return encode_invoke_key(bytes);
}

}  // namespace vexu::host
