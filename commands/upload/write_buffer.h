#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>

#include "platform/result.h"

namespace vexu::commands::upload {

// Where buffered bytes end up.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual Result<void> write(std::span<const std::uint8_t> bytes) = 0;
};

// The file a download writes: created when missing, truncated when present. The folder must exist. Failures
// carry the system's message and " (os error N)".
class OutputFile final : public ByteSink {
public:
    static Result<std::unique_ptr<OutputFile>> create(const std::filesystem::path& path);

    Result<void> write(std::span<const std::uint8_t> bytes) override;
    // Closes the file, reporting what the system reports on closing.
    Result<void> close();

private:
    struct CloseFile {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    explicit OutputFile(std::FILE* file) : file_(file) {}
    std::unique_ptr<std::FILE, CloseFile> file_;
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
