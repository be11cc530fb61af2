#include "platform/charset.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <utility>

#include "base/unicode.h"

namespace vexu::platform {
namespace {

// The iconv names of the WHATWG legacy encodings. Where the WHATWG encoding is a superset of the character set
// its labels name (GBK, Shift_JIS, EUC-KR, Big5), the superset is converted.
constexpr std::array<std::pair<std::string_view, const char*>, 33> kIconvNames{{
    {"IBM866", "IBM866"},
    {"ISO-8859-2", "ISO-8859-2"},
    {"ISO-8859-3", "ISO-8859-3"},
    {"ISO-8859-4", "ISO-8859-4"},
    {"ISO-8859-5", "ISO-8859-5"},
    {"ISO-8859-6", "ISO-8859-6"},
    {"ISO-8859-7", "ISO-8859-7"},
    {"ISO-8859-8", "ISO-8859-8"},
    {"ISO-8859-8-I", "ISO-8859-8"},
    {"ISO-8859-10", "ISO-8859-10"},
    {"ISO-8859-13", "ISO-8859-13"},
    {"ISO-8859-14", "ISO-8859-14"},
    {"ISO-8859-15", "ISO-8859-15"},
    {"ISO-8859-16", "ISO-8859-16"},
    {"KOI8-R", "KOI8-R"},
    {"KOI8-U", "KOI8-RU"},
    {"macintosh", "MACINTOSH"},
    {"windows-874", "CP874"},
    {"windows-1250", "CP1250"},
    {"windows-1251", "CP1251"},
    {"windows-1252", "CP1252"},
    {"windows-1253", "CP1253"},
    {"windows-1254", "CP1254"},
    {"windows-1255", "CP1255"},
    {"windows-1256", "CP1256"},
    {"windows-1257", "CP1257"},
    {"windows-1258", "CP1258"},
    {"x-mac-cyrillic", "MAC-CYRILLIC"},
    {"GBK", "GB18030"},
    {"gb18030", "GB18030"},
    {"Big5", "BIG5-HKSCS"},
    {"EUC-JP", "EUC-JP"},
    {"ISO-2022-JP", "ISO-2022-JP"},
}};

const char* iconv_name(std::string_view encoding) {
    if (encoding == "Shift_JIS") return "CP932";
    if (encoding == "EUC-KR") return "CP949";
    for (const auto& [name, system_name] : kIconvNames)
        if (name == encoding) return system_name;
    return nullptr;
}

class Converter {
public:
    explicit Converter(const char* from) : handle_(::iconv_open("UTF-8", from)) {}
    ~Converter() {
        if (ok()) ::iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return handle_; }

private:
    iconv_t handle_;
};

// The WHATWG windows-1252 gives the five bytes that the Windows code page leaves undefined the C1 control
// characters of the same value; every other encoding turns a byte it cannot convert into U+FFFD.
char32_t replacement_for(std::string_view encoding, unsigned char byte) {
    if (encoding == "windows-1252" && byte >= 0x80 && byte <= 0x9F) return byte;
    return kReplacementCharacter;
}

}  // namespace

std::optional<std::string> decode_legacy_text(std::string_view encoding, std::string_view bytes) {
    const char* from = iconv_name(encoding);
    if (!from) return std::nullopt;
    Converter converter(from);
    if (!converter.ok()) return std::nullopt;

    std::string text;
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    std::array<char, 4096> buffer;
    // Converts what is left of the input; a null input flushes the shift state of stateful encodings such as
    // ISO-2022-JP. Gives the call's failure, 0 for none.
    auto convert = [&](bool flush) {
        char* out = buffer.data();
        std::size_t out_left = buffer.size();
        std::size_t done = flush ? ::iconv(converter.get(), nullptr, nullptr, &out, &out_left)
                                 : ::iconv(converter.get(), &in, &in_left, &out, &out_left);
        int failure = done == static_cast<std::size_t>(-1) ? errno : 0;
        text.append(buffer.data(), out);
        return failure;
    };
    while (in_left > 0) {
        int failure = convert(false);
        if (failure == EILSEQ) {
            append_utf8(text, replacement_for(encoding, static_cast<unsigned char>(*in)));
            ++in;
            --in_left;
        } else if (failure == EINVAL) {
            // The input ends inside a sequence.
            append_utf8(text, kReplacementCharacter);
            in_left = 0;
        } else if (failure != 0 && failure != E2BIG) {
            break;
        }
    }
    while (convert(true) == E2BIG) {
    }
    return text;
}

}  // namespace vexu::platform
