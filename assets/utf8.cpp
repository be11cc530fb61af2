#include "assets/utf8.h"

namespace vexu::assets {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the allowed range of the first continuation byte
        if (lead < 0x80) {
            text.push_back(static_cast<char>(lead));
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // no overlong forms
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // no overlong forms
            if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
        } else {
            text += kReplacement;
            ++i;
            continue;
        }

        std::size_t seen = 1;
        while (seen < length && i + seen < bytes.size()) {
            auto next = static_cast<unsigned char>(bytes[i + seen]);
            if (next < low || next > high) break;
            low = 0x80;
            high = 0xBF;
            ++seen;
        }
        if (seen == length) {
            text.append(bytes.substr(i, length));
        } else {
            // The bytes up to the one that broke the sequence are replaced together; that byte starts anew.
            text += kReplacement;
        }
        i += seen;
    }
    return text;
}

}  // namespace vexu::assets
