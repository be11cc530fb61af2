#include "platform/charset.h"

#include <windows.h>

#include <array>
#include <utility>

#include "base/unicode.h"
#include "platform/windows/wide.h"

namespace vexu::platform {
namespace {

// The Windows code pages of the WHATWG legacy encodings. Where the WHATWG encoding is a superset of the
// character set its labels name (GBK, Shift_JIS, EUC-KR, Big5), the superset's code page is taken. Windows has
// none for ISO-8859-10, ISO-8859-14 and ISO-8859-16, which are therefore not converted here.
constexpr std::array<std::pair<std::string_view, UINT>, 32> kCodePages{{
    {"IBM866", 866},           {"ISO-8859-2", 28592},  {"ISO-8859-3", 28593},  {"ISO-8859-4", 28594},
    {"ISO-8859-5", 28595},     {"ISO-8859-6", 28596},  {"ISO-8859-7", 28597},  {"ISO-8859-8", 28598},
    {"ISO-8859-8-I", 38598},   {"ISO-8859-13", 28603}, {"ISO-8859-15", 28605}, {"KOI8-R", 20866},
    {"KOI8-U", 21866},         {"macintosh", 10000},   {"windows-874", 874},   {"windows-1250", 1250},
    {"windows-1251", 1251},    {"windows-1252", 1252}, {"windows-1253", 1253}, {"windows-1254", 1254},
    {"windows-1255", 1255},    {"windows-1256", 1256}, {"windows-1257", 1257}, {"windows-1258", 1258},
    {"x-mac-cyrillic", 10007}, {"GBK", 54936},         {"gb18030", 54936},     {"Big5", 950},
    {"EUC-JP", 20932},         {"ISO-2022-JP", 50220}, {"Shift_JIS", 932},     {"EUC-KR", 949},
}};

constexpr UINT kMacintosh = 10000;

std::optional<UINT> code_page(std::string_view encoding) {
    for (const auto& [name, page] : kCodePages)
        if (name == encoding) return page;
    return std::nullopt;
}

// ISO-2022-JP switches character sets with escape sequences, so its text cannot be cut into characters; the
// system takes no flags for it either.
bool is_stateful(UINT page) { return page >= 50220 && page <= 50229; }

std::optional<std::wstring> convert(UINT page, std::string_view bytes, DWORD flags) {
    if (bytes.empty()) return std::wstring();
    const int size = static_cast<int>(bytes.size());
    const int length = ::MultiByteToWideChar(page, flags, bytes.data(), size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(page, flags, bytes.data(), size, text.data(), length);
    return text;
}

// Windows gives the bytes that a single-byte code page leaves undefined private-use characters, where WHATWG
// decoders give U+FFFD; only the Mac's Apple sign (0xF0, U+F8FF) is private use in both.
bool is_private_use(wchar_t c) { return c >= 0xE000 && c <= 0xF8FF; }

std::wstring with_undefined_replaced(std::wstring text, UINT page, bool single_byte) {
    if (!single_byte || page == kMacintosh) return text;
    for (wchar_t& c : text)
        if (is_private_use(c)) c = static_cast<wchar_t>(kReplacementCharacter);
    return text;
}

// Character by character: the shortest run of bytes at each place that the system reads as characters; a byte
// that begins none becomes U+FFFD and the next byte is read afresh, as WHATWG decoders resume.
std::wstring convert_with_replacements(UINT page, std::string_view bytes) {
    constexpr std::size_t kLongestCharacter = 4;
    std::wstring text;
    for (std::size_t at = 0; at < bytes.size();) {
        bool read = false;
        for (std::size_t length = 1; length <= kLongestCharacter && at + length <= bytes.size(); ++length) {
            if (auto part = convert(page, bytes.substr(at, length), MB_ERR_INVALID_CHARS)) {
                text += *part;
                at += length;
                read = true;
                break;
            }
        }
        if (!read) {
            text += static_cast<wchar_t>(kReplacementCharacter);
            ++at;
        }
    }
    return text;
}

}  // namespace

std::optional<std::string> decode_legacy_text(std::string_view encoding, std::string_view bytes) {
    const auto page = code_page(encoding);
    CPINFO information{};
    if (!page || !::IsValidCodePage(*page) || !::GetCPInfo(*page, &information)) return std::nullopt;
    if (is_stateful(*page)) {
        auto text = convert(*page, bytes, 0);
        if (!text) return std::nullopt;
        return windows::from_wide(*text);
    }
    const bool single_byte = information.MaxCharSize == 1;
    auto text = convert(*page, bytes, MB_ERR_INVALID_CHARS);
    if (!text) text = convert_with_replacements(*page, bytes);
    return windows::from_wide(with_undefined_replaced(*std::move(text), *page, single_byte));
}

}  // namespace vexu::platform
