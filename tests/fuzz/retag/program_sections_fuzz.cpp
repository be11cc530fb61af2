#include <cstddef>
#include <cstdint>
#include <span>

#include "tools/vexu-retag/elf_sections.h"
#include "tools/vexu-retag/pe_sections.h"

namespace {

// Every section a reader accepts must lie inside the file.
void check_inside(const vexu::Result<vexu::tools::ProgramLayout>& layout, std::size_t size) {
    if (!layout) return;
    for (const auto& section : layout->sections)
        if (section.offset > size || section.file_size > size - section.offset) __builtin_trap();
}

}  // namespace

// Any bytes must give a section list or an error from both readers; a read past the input is a fault that the
// sanitizer reports.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    check_inside(vexu::tools::read_elf_sections(file), size);
    check_inside(vexu::tools::read_pe_sections(file), size);
    return 0;
}
