/*
 * Converts between UTF-8 and UTF-16, strictly or with U+FFFD in place of malformed input. Two
 * walkers split the input into code points and pass each one to a callback, which appends it in
 * the other encoding. For UTF-8, decode_utf8_step alone decides what is well-formed, so
 * validation, strict and lossy conversion cannot disagree. The strict and lossy forms run the same
 * walk and differ only in whether they heed the walker's result. No state outlives a call.
 */
#include "base/unicode.h"

#include <cstdint>

namespace vexu {
namespace {

bool is_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Each surrogate carries ten bits of the code point less 0x10000, the high one the upper ten. D83D
// DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The arguments must already be known as a
// high and a low surrogate, or the subtractions wrap around.
char32_t combine_surrogates(char32_t high, char32_t low) { return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00); }

void append_utf16(std::u16string& units, char32_t code_point) {
    if (code_point < 0x10000) {
        units.push_back(static_cast<char16_t>(code_point));
        return;
    }
    // The inverse of combine_surrogates: U+1F600 leaves 0xF600, whose upper bits 0x3D and lower
    // bits 0x200 give D83D DE00.
    code_point -= 0x10000;
    units.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
    units.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
}

// Walks UTF-16 units, handing each character, or U+FFFD for an unpaired surrogate, to `emit`. Returns whether
// every unit was part of a character.
template <class Unit, class Emit>
bool walk_utf16(std::size_t count, const Unit& unit_at, const Emit& emit) {
    bool well_formed = true;
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t unit = unit_at(i);
        // The bound on i + 1 comes before the read, so a high surrogate in last place counts as
        // unpaired and nothing past the end is fetched.
        if (is_high_surrogate(unit) && i + 1 < count && is_low_surrogate(unit_at(i + 1))) {
            emit(combine_surrogates(unit, unit_at(i + 1)));
            // Skips the low surrogate just used, which would otherwise be reported as unpaired on
            // the next round.
            ++i;
        } else if (is_surrogate(unit)) {
            // The unit after an unpaired surrogate is read on its own.
            well_formed = false;
            emit(kReplacementCharacter);
        } else {
            emit(unit);
        }
    }
    return well_formed;
}

// Walks UTF-8, handing each character, or one U+FFFD for each malformed part, to `emit`.
template <class Emit>
bool walk_utf8(std::string_view bytes, const Emit& emit) {
    bool well_formed = true;
    for (std::size_t index = 0; index < bytes.size();) {
        const Utf8Step step = decode_utf8_step(bytes, index);
        // Malformed input is told by the kind, not by the code point, because U+FFFD can also
        // stand in the input as a valid character (EF BF BD).
        well_formed &= step.kind == Utf8Step::Kind::Valid;
        emit(step.code_point);
        // The length is at least 1 even for malformed input, so the walk always ends.
        index += step.length;
    }
    return well_formed;
}

}  // namespace

Utf8Step decode_utf8_step(std::string_view bytes, std::size_t index) {
    // Goes through unsigned char because plain char may be signed, and bytes from 0x80 up would
    // then compare as negative.
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    const unsigned char lead = byte(index);
    if (lead < 0x80) return {Utf8Step::Kind::Valid, lead, 1};
    // 80 to BF are continuation bytes, C0 and C1 could only begin overlong forms, and F5 to FF
    // would pass U+10FFFF, so none of them can lead a sequence.
    const std::size_t width = lead >= 0xC2 && lead <= 0xDF   ? 2
                              : lead >= 0xE0 && lead <= 0xEF ? 3
                              : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                             : 0;
    if (width == 0) return {Utf8Step::Kind::Invalid, kReplacementCharacter, 1};
    // The range of the byte after the lead is narrower where that keeps out overlong forms, surrogates and
    // values above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // E0 followed by 80 to 9F would encode a value below U+0800, which fits in two bytes.
    if (lead == 0xE0) low = 0xA0;
    // ED followed by A0 to BF would encode D800 to DFFF, the surrogates.
    if (lead == 0xED) high = 0x9F;
    // F0 followed by 80 to 8F would encode a value below U+10000, which fits in three bytes.
    if (lead == 0xF0) low = 0x90;
    // F4 followed by 90 or more would encode U+110000 or above.
    if (lead == 0xF4) high = 0x8F;
    // Keeps the payload bits of the lead: the mask is 0x1F, 0x0F or 0x07 for widths 2, 3 and 4.
    // For E2 82 AC the value goes from 2 to 0x82 to 0x20AC.
    char32_t code_point = lead & (0x7F >> width);
    for (std::size_t offset = 1; offset < width; ++offset) {
        if (index + offset >= bytes.size()) return {Utf8Step::Kind::Incomplete, kReplacementCharacter, offset};
        const unsigned char next = byte(index + offset);
        // The offending byte is left out of the length, so it is decoded afresh as a possible
        // lead: E2 82 41 gives one U+FFFD for two bytes and then "A".
        if (next < low || next > high) return {Utf8Step::Kind::Invalid, kReplacementCharacter, offset};
        code_point = (code_point << 6) | (next & 0x3F);
        // Only the first byte after the lead has a narrowed range; later ones may be anything from
        // 80 to BF.
        low = 0x80;
        high = 0xBF;
    }
    return {Utf8Step::Kind::Valid, code_point, width};
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t index = 0; index < bytes.size();) {
        const Utf8Step step = decode_utf8_step(bytes, index);
        if (step.kind != Utf8Step::Kind::Valid) return false;
        index += step.length;
    }
    return true;
}

void append_utf8(std::string& text, char32_t code_point) {
    if (code_point < 0x80) {
        text.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

std::string utf8_lossy(std::string_view bytes) {
    std::string text;
    // Only a first estimate: U+FFFD takes three bytes, so replacing single bad bytes can make the
    // text longer than the input.
    text.reserve(bytes.size());
    walk_utf8(bytes, [&](char32_t c) { append_utf8(text, c); });
    return text;
}

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
    std::u16string units;
    // Enough for any input, since no character or malformed part yields more UTF-16 units than it
    // has bytes; four bytes make two units.
    units.reserve(text.size());
    if (!walk_utf8(text, [&](char32_t c) { append_utf16(units, c); })) return std::nullopt;
    return units;
}

std::u16string utf8_to_utf16_lossy(std::string_view text) {
    std::u16string units;
    units.reserve(text.size());
    walk_utf8(text, [&](char32_t c) { append_utf16(units, c); });
    return units;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    // The walk runs to the end even after an unpaired surrogate, and the partly replaced text is
    // then dropped.
    if (!walk_utf16(
            text.size(), [&](std::size_t i) -> char32_t { return text[i]; }, [&](char32_t c) { append_utf8(out, c); }))
        return std::nullopt;
    return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    walk_utf16(
        text.size(), [&](std::size_t i) -> char32_t { return text[i]; }, [&](char32_t c) { append_utf8(out, c); });
    return out;
}

std::string utf16_bytes_to_utf8_lossy(std::string_view bytes, ByteOrder order) {
    auto unit_at = [&](std::size_t i) -> char32_t {
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        // The bytes AC 20 are 0x20AC in little-endian order and 0xAC20 in big-endian order. A byte
        // order mark gets no special treatment and comes out as a character.
        return order == ByteOrder::LittleEndian ? first | (second << 8) : (first << 8) | second;
    };
    std::string out;
    out.reserve(bytes.size());
    // The halved count rounds down, so unit_at never reads past an odd last byte.
    walk_utf16(bytes.size() / 2, unit_at, [&](char32_t c) { append_utf8(out, c); });
    if (bytes.size() % 2 != 0) append_utf8(out, kReplacementCharacter);
    return out;
}

}  // namespace vexu
