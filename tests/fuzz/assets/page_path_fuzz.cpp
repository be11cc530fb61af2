// Feeds arbitrary addresses and file heads to the request-path rules, the UTF-8 pass and the media-type naming,
// and checks the properties the server relies on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assets/media_type.h"
#include "assets/page_path.h"
#include "base/unicode.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vexu::assets;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // Decoding is lossless for valid text, so a second pass changes nothing.
    const std::string text = vexu::utf8_lossy(input);
    require(vexu::utf8_lossy(text) == text);

    // Every address gives a request path that is valid UTF-8. It may be empty: "//" keeps one slash, which then
    // goes as the leading one.
    const std::string path = request_path(page_origin() + std::string(input));
    require(vexu::utf8_lossy(path) == path);

    // A key is absolute, has no empty or "." segment and no backslash, and normalising it again keeps it.
    const std::string key = normalise_key(input);
    require(key.front() == '/');
    require(key.find('\\') == std::string::npos);
    require(key == "/" || (key.find("//") == std::string::npos && !key.ends_with('/')));
    require(key.find("/./") == std::string::npos && !key.ends_with("/."));
    require(normalise_key(key) == key);

    const std::string_view media_type = media_type_for(path, {data, size});
    require(!media_type.empty());
    return 0;
}
