#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/result.h"

namespace vexu::commands::upload {

// Where buffered bytes end up.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual Result<void> write(std::span<const std::uint8_t> bytes) = 0;
};

// Gathers small pieces so that the sink sees writes of up to 8 KiB; pieces of 8 KiB or more go straight through.
class WriteBuffer {
public:
    static constexpr std::size_t kCapacity = 8192;

    explicit WriteBuffer(ByteSink& sink) : sink_(sink) {}

    Result<void> write(std::span<const std::uint8_t> piece);
    // Writes out what the buffer holds.
    Result<void> flush();

private:
    ByteSink& sink_;
    std::array<std::uint8_t, kCapacity> bytes_;
    std::size_t used_ = 0;
};

}  // namespace vexu::commands::upload
