#include <cstddef>
#include <cstdint>
#include <span>

#include "tools/vexu-retag/elf_sections.h"

// Any bytes must give a section list or an error; a read past the input is a fault that the sanitizer reports.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto sections = vexu::tools::read_elf_sections(std::span<const std::uint8_t>(data, size));
    if (sections) {
        for (const auto& section : *sections)
            if (section.in_file && (section.offset > size || section.size > size - section.offset)) __builtin_trap();
    }
    return 0;
}
