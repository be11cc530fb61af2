// Joins and rebuilds arbitrary path parts by both systems' rules and checks what every result must hold. The
// input is split at zero bytes into parts; the Windows rules get them as UTF-16 through the UTF-8 reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "platform/path_rules.h"
#include "platform/windows/rules/path_rules.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

std::vector<std::string> split_parts(std::string_view input) {
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        std::size_t end = input.find('\0', start);
        parts.emplace_back(input.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// A POSIX join is a clean path: no empty, "." or ".." components, no trailing separator but the root's.
void check_posix(const std::vector<std::string>& parts) {
    std::string joined = vexu::platform::join_paths(parts);
    require(!joined.empty());
    require(joined.find("//") == std::string::npos);
    require(joined == "/" || joined.back() != '/');
    std::string padded = "/" + joined + "/";
    require(joined == "." || padded.find("/./") == std::string::npos);
    require(padded.find("/../") == std::string::npos);
    require(vexu::platform::join_paths({joined}) == joined);

    for (const auto& part : parts) {
        std::string below = vexu::platform::path_below_folder(part);
        require(vexu::platform::append_path("/folder", below).starts_with("/folder/"));
        require(("/" + below + "/").find("/../") == std::string::npos);
    }
}

// Windows results must come back out as text, and a folder-bound path can never climb out or carry a prefix.
void check_windows(const std::vector<std::string>& parts) {
    namespace windows = vexu::platform::windows;
    std::vector<std::u16string> wide;
    for (const auto& part : parts) wide.push_back(vexu::utf8_to_utf16_lossy(part));

    std::u16string joined = windows::join(wide);
    require(!joined.empty());
    (void)windows::path_to_utf8(joined);
    (void)windows::simplify_verbatim(joined);
    for (const auto& part : wide) {
        std::u16string below = windows::rebuild_below_folder(part);
        require(windows::append(u"C:\\folder", below).starts_with(u"C:\\folder\\"));
        require((u"\\" + below + u"\\").find(u"\\..\\") == std::u16string::npos);
        (void)windows::append(joined, part);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parts = split_parts(std::string_view(reinterpret_cast<const char*>(data), size));
    check_posix(parts);
    check_windows(parts);
    return 0;
}
