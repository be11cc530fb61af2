#include "platform/windows/trusted_roots.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <memory>

namespace vexu::platform {
namespace {

// The DER bytes of one PEM block, header and footer included; nothing when it does not decode.
std::vector<std::uint8_t> decoded(std::string_view block) {
    DWORD size = 0;
    if (!::CryptStringToBinaryA(block.data(), DWORD(block.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                                nullptr))
        return {};
    std::vector<std::uint8_t> der(size);
    if (!::CryptStringToBinaryA(block.data(), DWORD(block.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                                nullptr, nullptr))
        return {};
    der.resize(size);
    return der;
}

}  // namespace

TrustedRoots::TrustedRoots(std::string_view pem) {
    constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    // CryptStringToBinaryA decodes the first block it finds, so each is handed over on its own.
    for (std::size_t begin = pem.find(kBegin); begin != std::string_view::npos; begin = pem.find(kBegin, begin)) {
        const std::size_t end = pem.find(kEnd, begin);
        if (end == std::string_view::npos) break;
        std::vector<std::uint8_t> der = decoded(pem.substr(begin, end + kEnd.size() - begin));
        if (!der.empty()) anchors_.push_back(std::move(der));
        begin = end + kEnd.size();
    }
}

bool TrustedRoots::is_anchor(std::span<const std::uint8_t> der) const {
    return std::any_of(anchors_.begin(), anchors_.end(),
                       [der](const std::vector<std::uint8_t>& anchor) { return std::ranges::equal(anchor, der); });
}

std::shared_ptr<const TrustedRoots> read_trusted_roots(std::string_view extra_anchors_pem) {
    return std::make_shared<const TrustedRoots>(extra_anchors_pem);
}

}  // namespace vexu::platform
