#include "commands/upload/response_text.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vexu::commands::upload {
namespace {

enum class Encoding { utf8, windows1252, utf16le, utf16be };

std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\f";
    std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The charset parameter of a media type, or "".
std::string charset_of(std::string_view content_type) {
    std::size_t at = content_type.find(';');
    while (at != std::string_view::npos) {
        std::string_view rest = content_type.substr(at + 1);
        std::size_t next = rest.find(';');
        std::string_view parameter = trim(rest.substr(0, next));
        std::size_t equals = parameter.find('=');
        if (equals != std::string_view::npos && lower(trim(parameter.substr(0, equals))) == "charset") {
            std::string_view value = trim(parameter.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return lower(trim(value));
        }
        at = next == std::string_view::npos ? next : at + 1 + next;
    }
    return {};
}

Encoding encoding_for(std::string_view label) {
    static constexpr std::array<std::string_view, 17> windows1252 = {
        "ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
        "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252",
        "x-cp1252"};
    static constexpr std::array<std::string_view, 7> utf16le = {
        "csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"};
    if (std::find(windows1252.begin(), windows1252.end(), label) != windows1252.end()) return Encoding::windows1252;
    if (std::find(utf16le.begin(), utf16le.end(), label) != utf16le.end()) return Encoding::utf16le;
    if (label == "utf-16be" || label == "unicodefffe") return Encoding::utf16be;
    return Encoding::utf8;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

// UTF-8 with each maximal ill-formed subpart replaced by one U+FFFD, as browsers decode it.
std::string decode_utf8(std::string_view bytes) {
    std::string out;
    std::uint32_t code_point = 0;
    int needed = 0;
    int seen = 0;
    unsigned lower_bound = 0x80;
    unsigned upper_bound = 0xBF;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned byte = static_cast<unsigned char>(bytes[i]);
        if (needed == 0) {
            if (byte < 0x80) {
                out += static_cast<char>(byte);
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                if (byte == 0xE0) lower_bound = 0xA0;
                if (byte == 0xED) upper_bound = 0x9F;
                needed = 2;
                code_point = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0) lower_bound = 0x90;
                if (byte == 0xF4) upper_bound = 0x8F;
                needed = 3;
                code_point = byte & 0x07;
            } else {
                append_utf8(out, kReplacement);
            }
            continue;
        }
        if (byte < lower_bound || byte > upper_bound) {
            // The sequence broke off: one replacement for it, and this byte starts afresh.
            code_point = 0;
            needed = seen = 0;
            lower_bound = 0x80;
            upper_bound = 0xBF;
            append_utf8(out, kReplacement);
            --i;
            continue;
        }
        lower_bound = 0x80;
        upper_bound = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++seen == needed) {
            append_utf8(out, code_point);
            code_point = 0;
            needed = seen = 0;
        }
    }
    if (needed != 0) append_utf8(out, kReplacement);
    return out;
}

std::string decode_windows1252(std::string_view bytes) {
    // The code points of 0x80 to 0x9F; the other bytes are their own code points.
    static constexpr std::array<std::uint16_t, 32> high = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    for (unsigned char byte : bytes) append_utf8(out, byte >= 0x80 && byte <= 0x9F ? high[byte - 0x80] : byte);
    return out;
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
    std::string out;
    std::uint32_t lead = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        unsigned first = static_cast<unsigned char>(bytes[i]);
        unsigned second = static_cast<unsigned char>(bytes[i + 1]);
        std::uint32_t unit = big_endian ? (first << 8 | second) : (second << 8 | first);
        if (lead != 0) {
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
                lead = 0;
                continue;
            }
            append_utf8(out, kReplacement);
            lead = 0;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            lead = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, unit);
        }
    }
    if (lead != 0 || bytes.size() % 2 != 0) append_utf8(out, kReplacement);
    return out;
}

}  // namespace

std::string decode_response_text(std::string_view body, std::string_view content_type) {
    Encoding encoding = encoding_for(charset_of(content_type));
    if (body.substr(0, 3) == "\xEF\xBB\xBF") {
        encoding = Encoding::utf8;
        body.remove_prefix(3);
    } else if (body.substr(0, 2) == "\xFE\xFF") {
        encoding = Encoding::utf16be;
        body.remove_prefix(2);
    } else if (body.substr(0, 2) == "\xFF\xFE") {
        encoding = Encoding::utf16le;
        body.remove_prefix(2);
    }
    switch (encoding) {
        case Encoding::windows1252: return decode_windows1252(body);
        case Encoding::utf16le: return decode_utf16(body, false);
        case Encoding::utf16be: return decode_utf16(body, true);
        case Encoding::utf8: break;
    }
    return decode_utf8(body);
}

}  // namespace vexu::commands::upload
