// Whatever a child process writes, every decoding gives well-formed UTF-8, and strict UTF-8 accepts exactly the
// texts that the replacing decoder leaves unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/shell/output_encoding.h"

namespace {

constexpr std::string_view kEncodings[] = {
    "UTF-8",  "UTF-16LE", "UTF-16BE",       "windows-1252", "Shift_JIS",    "GBK",       "EUC-KR", "ISO-2022-JP",
    "EUC-JP", "Big5",     "x-user-defined", "replacement",  "ISO-8859-8-I", "macintosh", "KOI8-U", "windows-874"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto encoding = kEncodings[data[0] % std::size(kEncodings)];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string text = vexu::commands::decode_text(encoding, bytes);
    if (vexu::commands::utf8_error(text)) std::abort();

    if (encoding == "UTF-8" && !bytes.starts_with("\xEF\xBB\xBF")) {
        const bool strict_ok = !vexu::commands::utf8_error(bytes);
        if (strict_ok != (text == bytes)) std::abort();
    }
    return 0;
}
