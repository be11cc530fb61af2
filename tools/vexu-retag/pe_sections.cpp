#include "tools/vexu-retag/pe_sections.h"

#include <algorithm>

#include "platform/authenticode/pe_headers.h"

namespace vexu::tools {
namespace {

namespace pe = platform::pe;

Error refusal(const pe::Problem& problem) {
    if (problem.fault == pe::Fault::NotPe)
        return make_error(problem.detail.empty() ? "not a PE program file"
                                                 : "not a PE program file: " + problem.detail);
    return make_error("the file is damaged: " + problem.detail);
}

// The layout as the headers give it; the caller words the refusal.
pe::Read<ProgramLayout> layout_of(pe::ByteSource& source) {
    const pe::Headers headers = VEXU_TRY(pe::read_headers(source));
    ProgramLayout layout;
    // A certificate table holds the program's signature, whose digest covers the slot: the directory entry says
    // whether there is one. A program without the optional header's directories has none.
    const auto certificates = VEXU_TRY(pe::read_directory(source, headers, pe::kCertificateTableDirectory));
    layout.signed_file = certificates && certificates->size != 0;

    for (const pe::SectionHeader& header : VEXU_TRY(pe::read_section_headers(source, headers))) {
        ProgramSection section;
        section.name = header.name;
        section.offset = header.raw_offset;
        // The file holds the section's bytes rounded up to the file alignment; an object file leaves the size in
        // memory at zero and the raw size is the section's.
        section.size = header.virtual_size != 0 ? header.virtual_size : header.raw_size;
        section.file_size = std::min<std::uint64_t>(section.size, header.raw_size);
        layout.sections.push_back(std::move(section));
    }
    return layout;
}

}  // namespace

bool is_pe_file(std::span<const std::uint8_t> file) { return file.size() >= 2 && file[0] == 'M' && file[1] == 'Z'; }

Result<ProgramLayout> read_pe_sections(std::span<const std::uint8_t> file) {
    pe::MemorySource source(file);
    auto layout = layout_of(source);
    if (!layout) return refusal(layout.error());
    return std::move(layout).value();
}

}  // namespace vexu::tools
