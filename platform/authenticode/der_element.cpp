/*
 * Decodes one DER tag and length into offsets, keeping each step within `limit` so that callers
 * can slice the buffer by the result.
 */
#include "platform/authenticode/der_element.h"

namespace vexu::platform::signature {

std::optional<DerElement> der_element_at(std::span<const std::uint8_t> der, std::size_t at, std::size_t limit) {
    if (limit > der.size() || at > limit || limit - at < 2) return std::nullopt;
    DerElement element{der[at], at, at + 2, 0};
    if ((element.tag & 0x1F) == 0x1F) return std::nullopt;
    std::size_t length = der[at + 1];
    if (length & 0x80) {
        const std::size_t bytes = length & 0x7F;
        if (bytes == 0 || bytes > 4 || limit - element.content < bytes) return std::nullopt;
        length = 0;
        // Big-endian length bytes: 82 01 0A gives 0x010A, 266 bytes of content, and moves
        // `content` past the length field.
        for (std::size_t i = 0; i < bytes; ++i) length = length << 8 | der[element.content++];
    }
    if (length > limit - element.content) return std::nullopt;
    element.end = element.content + length;
    return element;
}

}  // namespace vexu::platform::signature
