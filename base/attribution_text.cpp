#include "base/attribution_text.h"

#include "base/unicode.h"

namespace vexu {

std::string_view trim_attribution_fill(std::string_view slot) {
    // The fill byte never occurs inside a multi-byte UTF-8 sequence, so each trailing fill byte is a whole
    // character and removing bytes removes characters.
    while (!slot.empty() && slot.back() == kAttributionFill) slot.remove_suffix(1);
    return slot;
}

std::vector<std::uint8_t> registry_string_data(std::string_view text) {
    // A slot rewritten by hand may hold bytes that are not UTF-8; each bad sequence becomes U+FFFD, so the value
    // still reads.
    std::u16string units = utf8_to_utf16_lossy(text);
    units.push_back(u'\0');
    std::vector<std::uint8_t> data;
    data.reserve(units.size() * 2);
    for (char16_t unit : units) {
        data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return data;
}

}  // namespace vexu
