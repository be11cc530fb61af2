#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vexu::platform::signature {

// One DER element of a signature: its tag, and where it, its content and its end are.
struct DerElement {
    std::uint8_t tag = 0;
    std::size_t start = 0;
    std::size_t content = 0;
    std::size_t end = 0;
};

// The element at `at` of `der`, which must end by `limit`. The elements of a signature have one-byte tags and
// definite lengths of at most four bytes; anything else is not read.
std::optional<DerElement> der_element_at(std::span<const std::uint8_t> der, std::size_t at, std::size_t limit);

}  // namespace vexu::platform::signature
