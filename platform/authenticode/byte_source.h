#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "platform/code_signature.h"

namespace vexu::platform::signature {

// Random access to the bytes of the program being checked: a file on disk, or memory for the fuzzer.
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

// A value, or the reason the file is rejected.
template <class T>
using Checked = Result<T, SignatureRejection>;

inline SignatureRejection reject(SignatureProblem problem, std::string detail = {}) {
    return SignatureRejection{problem, std::move(detail)};
}

}  // namespace vexu::platform::signature
