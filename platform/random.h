#pragma once

#include <cstddef>
#include <span>

namespace vexu::platform {

// Fills `out` from the system's cryptographic random source, trying the preferred source first and a second one
// when it fails. Returns false only when both fail.
[[nodiscard]] bool fill_random(std::span<std::byte> out);

}  // namespace vexu::platform
