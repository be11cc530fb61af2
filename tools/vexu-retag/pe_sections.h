#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"
#include "tools/vexu-retag/program_layout.h"

namespace vexu::tools {

// Whether the file starts as a Windows program does, with an MZ header.
bool is_pe_file(std::span<const std::uint8_t> file);

// Reads the section table of a PE (Windows) program, 32- or 64-bit, and whether it carries a certificate table
// (an Authenticode signature). Every offset and size is checked against the file, so a truncated or damaged file
// gives an error rather than a read past its end.
Result<ProgramLayout> read_pe_sections(std::span<const std::uint8_t> file);

}  // namespace vexu::tools
