#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"
#include "tools/vexu-retag/program_layout.h"

namespace vexu::tools {

// Whether the file starts as an ELF file does.
bool is_elf_file(std::span<const std::uint8_t> file);

// Reads the section table of a 64-bit little-endian ELF file. Every offset and size is checked against the file,
// so a truncated or damaged file gives an error rather than a read past its end.
Result<ProgramLayout> read_elf_sections(std::span<const std::uint8_t> file);

}  // namespace vexu::tools
