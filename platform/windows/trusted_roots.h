#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/code_signature.h"

namespace vexu::platform {

// The build's extra anchors, which the system does not know: a chain whose only fault is its unknown root is taken
// when that root is one of them. The system's own roots stay the system's, and its stores are never changed.
class TrustedRoots {
public:
    // Each certificate of `extra_anchors_pem`; a block that does not decode is left out.
    explicit TrustedRoots(std::string_view extra_anchors_pem);
    TrustedRoots(const TrustedRoots&) = delete;
    TrustedRoots& operator=(const TrustedRoots&) = delete;

    // Whether the certificate `der` is byte for byte one of the anchors.
    bool is_anchor(std::span<const std::uint8_t> der) const;

    // Their DER bytes.
    const std::vector<std::vector<std::uint8_t>>& anchors() const { return anchors_; }

private:
    std::vector<std::vector<std::uint8_t>> anchors_;
};

}  // namespace vexu::platform
