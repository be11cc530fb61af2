#include "host/attribution_text.h"

namespace vexu::host {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

// Decodes the character at the start of `text`. An invalid sequence counts as one replaced character spanning
// its longest valid-looking prefix, as the WHATWG decoder does, so no following character is swallowed.
Decoded decode_one(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t continuation = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation = 2;
        if (lead == 0xE0) lower = 0xA0;  // overlong forms
        if (lead == 0xED) upper = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation = 3;
        if (lead == 0xF0) lower = 0x90;  // overlong forms
        if (lead == 0xF4) upper = 0x8F;  // beyond U+10FFFF
    } else {
        return {kReplacement, 1, false};
    }

    char32_t code_point = lead & (0x3F >> continuation);
    for (std::size_t i = 1; i <= continuation; ++i) {
        if (i >= text.size() || byte(i) < lower || byte(i) > upper) return {kReplacement, i, false};
        code_point = (code_point << 6) | (byte(i) & 0x3F);
        lower = 0x80;
        upper = 0xBF;
    }
    return {code_point, continuation + 1, true};
}

}  // namespace

std::string_view trim_attribution_fill(std::string_view slot) {
    // The fill byte never occurs inside a multi-byte UTF-8 sequence, so each trailing fill byte is a whole
    // character and removing bytes removes characters.
    while (!slot.empty() && slot.back() == kAttributionFill) slot.remove_suffix(1);
    return slot;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string units;
    while (!text.empty()) {
        Decoded decoded = decode_one(text);
        text.remove_prefix(decoded.length);
        char32_t c = decoded.code_point;
        if (c >= 0x10000) {
            c -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    return units;
}

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        Decoded decoded = decode_one(text);
        if (!decoded.valid) return false;
        text.remove_prefix(decoded.length);
    }
    return true;
}

std::vector<std::uint8_t> registry_string_data(std::string_view text) {
    std::u16string units = utf8_to_utf16(text);
    units.push_back(u'\0');
    std::vector<std::uint8_t> data;
    data.reserve(units.size() * 2);
    for (char16_t unit : units) {
        data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return data;
}

}  // namespace vexu::host
