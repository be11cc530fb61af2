#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "base/result.h"

namespace vexu::platform::pe {

// The little-endian fields that the headers of a program file are made of.
inline std::uint16_t le16(const std::uint8_t* bytes) { return std::uint16_t(bytes[0] | bytes[1] << 8); }
inline std::uint32_t le32(const std::uint8_t* bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// Random access to the bytes of a program file: a file on disk, or memory for a file read whole or the fuzzer.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Fills `out` with the bytes at `offset`, which the caller keeps within size(). A read failure is the only
    // failure.
    virtual Result<void> read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    Result<void> read(std::uint64_t offset, std::span<std::uint8_t> out) override {
        if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
        return {};
    }

private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace vexu::platform::pe
