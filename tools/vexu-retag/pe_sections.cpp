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

}  // namespace

bool is_pe_file(std::span<const std::uint8_t> file) { return file.size() >= 2 && file[0] == 'M' && file[1] == 'Z'; }

Result<ProgramLayout> read_pe_sections(std::span<const std::uint8_t> file) {
    pe::MemorySource source(file);
    auto headers = pe::read_headers(source);
    if (!headers) return refusal(headers.error());

    ProgramLayout layout;
    // A certificate table holds the program's signature, whose digest covers the slot: the directory entry says
    // whether there is one. A program without the optional header's directories has none.
    auto certificates = pe::read_directory(source, *headers, pe::kCertificateTableDirectory);
    if (!certificates) return refusal(certificates.error());
    layout.signed_file = certificates->has_value() && (*certificates)->size != 0;

    auto sections = pe::read_section_headers(source, *headers);
    if (!sections) return refusal(sections.error());
    layout.sections.reserve(sections->size());
    for (const pe::SectionHeader& header : *sections) {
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

}  // namespace vexu::tools
