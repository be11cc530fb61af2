#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vexu::tools {

// One entry of a program file's section table.
struct ProgramSection {
    std::string name;
    // Where the section's bytes start in the file.
    std::uint64_t offset = 0;
    // The section's size in memory.
    std::uint64_t size = 0;
    // How many of those bytes the file holds, from `offset` on; the loader fills the rest with zeros. Sections that
    // take room only in memory (such as zero-filled data) hold none.
    std::uint64_t file_size = 0;
};

// What re-tagging needs to know of a program file.
struct ProgramLayout {
    std::vector<ProgramSection> sections;
    // A signature covers the file's bytes, so changing any of them breaks it.
    bool signed_file = false;
};

// Little-endian fields of a file, read with their bounds checked.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> file) : file_(file) {}

    bool has(std::uint64_t offset, std::uint64_t size) const {
        return offset <= file_.size() && size <= file_.size() - offset;
    }

    template <class T>
    std::optional<T> read(std::uint64_t offset) const {
        if (!has(offset, sizeof(T))) return std::nullopt;
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(T{file_[offset + i]} << (8 * i));
        return value;
    }

private:
    std::span<const std::uint8_t> file_;
};

}  // namespace vexu::tools
