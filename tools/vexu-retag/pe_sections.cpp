#include "tools/vexu-retag/pe_sections.h"

#include <algorithm>

namespace vexu::tools {
namespace {

constexpr std::uint64_t kDosHeaderSize = 0x40;
constexpr std::uint64_t kNewHeaderPointer = 0x3C;
constexpr std::uint64_t kSignatureSize = 4;
constexpr std::uint64_t kCoffHeaderSize = 20;
constexpr std::uint64_t kSectionHeaderSize = 40;
constexpr std::uint64_t kSectionNameSize = 8;
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::uint64_t kDirectoryEntrySize = 8;
constexpr std::uint32_t kCertificateTableEntry = 4;

Error damaged(const std::string& what) { return make_error("the file is damaged: " + what); }

// Where the data directories start in the optional header, which differs between 32- and 64-bit programs.
std::optional<std::uint64_t> directories_offset(std::uint16_t magic) {
    if (magic == kMagicPe32) return 96;
    if (magic == kMagicPe32Plus) return 112;
    return std::nullopt;
}

}  // namespace

bool is_pe_file(std::span<const std::uint8_t> file) { return file.size() >= 2 && file[0] == 'M' && file[1] == 'Z'; }

Result<ProgramLayout> read_pe_sections(std::span<const std::uint8_t> file) {
    if (!is_pe_file(file)) return make_error("not a PE program file");
    ByteReader reader(file);
    if (!reader.has(0, kDosHeaderSize)) return damaged("its MZ header is cut short");
    const std::uint64_t pe_at = *reader.read<std::uint32_t>(kNewHeaderPointer);
    if (!reader.has(pe_at, kSignatureSize + kCoffHeaderSize)) return damaged("its PE header is missing or cut short");
    static constexpr std::uint8_t kSignature[] = {'P', 'E', 0, 0};
    if (!std::equal(std::begin(kSignature), std::end(kSignature), file.begin() + static_cast<std::ptrdiff_t>(pe_at)))
        return make_error("not a PE program file: its MZ header leads to no PE header");

    const std::uint64_t coff_at = pe_at + kSignatureSize;
    const std::uint64_t section_count = *reader.read<std::uint16_t>(coff_at + 2);
    const std::uint64_t optional_size = *reader.read<std::uint16_t>(coff_at + 16);
    const std::uint64_t optional_at = coff_at + kCoffHeaderSize;
    if (!reader.has(optional_at, optional_size)) return damaged("its optional header is cut short");

    ProgramLayout layout;
    // A certificate table holds the program's signature, whose digest covers the slot: the directory entry says
    // whether there is one. A program without the optional header's directories has none.
    auto magic = optional_size >= 2 ? reader.read<std::uint16_t>(optional_at) : std::nullopt;
    auto directories = magic ? directories_offset(*magic) : std::nullopt;
    if (!directories) return damaged("its optional header has an unknown format");
    if (optional_size < *directories) return damaged("its optional header is too short");
    const std::uint32_t directory_count = *reader.read<std::uint32_t>(optional_at + *directories - 4);
    if (directory_count > kCertificateTableEntry) {
        const std::uint64_t entry = *directories + kCertificateTableEntry * kDirectoryEntrySize;
        if (optional_size < entry + kDirectoryEntrySize) return damaged("its data directories run past the header");
        layout.signed_file = *reader.read<std::uint32_t>(optional_at + entry + 4) != 0;
    }

    const std::uint64_t table_at = optional_at + optional_size;
    if (section_count > file.size() / kSectionHeaderSize || !reader.has(table_at, section_count * kSectionHeaderSize))
        return damaged("its section table runs past the end of the file");
    const std::uint64_t headers_end = table_at + section_count * kSectionHeaderSize;

    layout.sections.reserve(section_count);
    for (std::uint64_t i = 0; i < section_count; ++i) {
        const std::uint64_t at = table_at + i * kSectionHeaderSize;
        // A name of 8 bytes has no terminating zero. Longer names ("/" and an offset into the symbol string
        // table) are kept as they stand: the slot's section never has one.
        auto name = file.subspan(at, kSectionNameSize);
        ProgramSection section;
        section.name.assign(name.begin(), std::find(name.begin(), name.end(), std::uint8_t{0}));
        const std::uint32_t virtual_size = *reader.read<std::uint32_t>(at + 8);
        const std::uint32_t raw_size = *reader.read<std::uint32_t>(at + 16);
        section.offset = *reader.read<std::uint32_t>(at + 20);
        // The file holds the section's bytes rounded up to the file alignment; an object file leaves the size in
        // memory at zero and the raw size is the section's.
        section.size = virtual_size != 0 ? virtual_size : raw_size;
        section.file_size = std::min<std::uint64_t>(section.size, raw_size);
        if (raw_size != 0) {
            if (!reader.has(section.offset, raw_size)) return damaged("a section's data runs past the end of the file");
            if (section.offset < headers_end) return damaged("a section's data overlaps its headers");
        }
        layout.sections.push_back(std::move(section));
    }
    return layout;
}

}  // namespace vexu::tools
