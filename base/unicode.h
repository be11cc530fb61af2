#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The one UTF-8 and UTF-16 codec. Well-formed means what the Unicode standard and web browsers mean: no overlong
// forms, no encoded surrogates, nothing above U+10FFFF, and in UTF-16 no unpaired surrogate. Lossy conversions
// put U+FFFD where the input is not well-formed: in UTF-8 one for each maximal part of a sequence that could
// have begun a valid one, as browsers decode.
namespace vexu {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One character's worth of UTF-8 at an index.
struct Utf8Step {
    enum class Kind {
        Valid,       // `length` bytes make the character `code_point`
        Invalid,     // the first `length` bytes (1 to 3) can begin no valid sequence with the byte after them
        Incomplete,  // the input ends inside a sequence that was valid so far; `length` is what is left of it
    };
    Kind kind = Kind::Valid;
    char32_t code_point = kReplacementCharacter;  // U+FFFD unless valid
    std::size_t length = 0;                       // at least 1
};

// Decodes the sequence that starts at `index`, which must be inside `bytes`.
Utf8Step decode_utf8_step(std::string_view bytes, std::size_t index);

bool is_valid_utf8(std::string_view bytes);

// `bytes` as well-formed UTF-8.
std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of a code point, which must be a Unicode scalar value.
void append_utf8(std::string& text, char32_t code_point);

// UTF-8 to UTF-16 and back. The strict forms give nothing when the input is not well-formed.
std::optional<std::u16string> utf8_to_utf16(std::string_view text);
std::u16string utf8_to_utf16_lossy(std::string_view text);
std::optional<std::string> utf16_to_utf8(std::u16string_view text);
std::string utf16_to_utf8_lossy(std::u16string_view text);

enum class ByteOrder { LittleEndian, BigEndian };

// Bytes of UTF-16 in the given order as UTF-8; an odd last byte, like an unpaired surrogate, becomes U+FFFD.
std::string utf16_bytes_to_utf8_lossy(std::string_view bytes, ByteOrder order);

}  // namespace vexu
