/*
 * Parses decimal text whole or not at all.
 */
#include "commands/bridge/numbers.h"

#include <charconv>

namespace vexu::commands {

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit, so "12a" leaves `end` short of the text;
    // "4294967296" overflows and sets `error`.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace vexu::commands
