// Any bytes, read as UTF-8 and as UTF-16: the lossy readings are well-formed, the strict ones agree with them
// exactly when the input was well-formed, and converting back and forth loses nothing of a lossy result.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/unicode.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string lossy = vexu::utf8_lossy(bytes);
    require(vexu::is_valid_utf8(lossy));
    require(vexu::is_valid_utf8(bytes) == (lossy == bytes));
    const auto strict = vexu::utf8_to_utf16(bytes);
    require(strict.has_value() == vexu::is_valid_utf8(bytes));
    const std::u16string units = vexu::utf8_to_utf16_lossy(bytes);
    require(vexu::utf16_to_utf8(units) == lossy);

    for (auto order : {vexu::ByteOrder::LittleEndian, vexu::ByteOrder::BigEndian}) {
        const std::string from_utf16 = vexu::utf16_bytes_to_utf8_lossy(bytes, order);
        require(vexu::is_valid_utf8(from_utf16));
        const auto back = vexu::utf8_to_utf16(from_utf16);
        require(back.has_value() && vexu::utf16_to_utf8_lossy(*back) == from_utf16);
    }
    return 0;
}
