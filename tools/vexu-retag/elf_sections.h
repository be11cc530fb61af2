#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace vexu::tools {

// One entry of a program file's section table.
struct ElfSection {
    std::string name;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    // False for sections that take room only in memory (such as zero-filled data) and have no bytes in the file.
    bool in_file = true;
};

// Reads the section table of a 64-bit little-endian ELF file. Every offset and size is checked against the file,
// so a truncated or damaged file gives an error rather than a read past its end.
Result<std::vector<ElfSection>> read_elf_sections(std::span<const std::uint8_t> file);

}  // namespace vexu::tools
