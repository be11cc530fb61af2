/*
 * Recognises an ELF file by its first four bytes and turns its section table into a ProgramLayout.
 * The checks build on each other: the header's length, then the table's bounds, then the names'
 * bounds, and only then the entries. Reads that are dereferenced without a test rely on the check
 * before them, so the order must stay.
 */
#include "tools/vexu-retag/elf_sections.h"

#include <algorithm>
#include <iterator>

namespace vexu::tools {
namespace {

constexpr std::uint8_t kClass64 = 2;
constexpr std::uint8_t kLittleEndian = 1;
// The type of a section that takes room in memory but has no bytes in the file.
constexpr std::uint32_t kNoBits = 8;
constexpr std::uint16_t kExtendedIndex = 0xFFFF;
constexpr std::size_t kHeaderSize = 64;
constexpr std::size_t kSectionHeaderSize = 64;

Error damaged() { return make_error("the file's section table is damaged"); }

}  // namespace

bool is_elf_file(std::span<const std::uint8_t> file) {
    static constexpr std::uint8_t kMagic[] = {0x7F, 'E', 'L', 'F'};
    return file.size() >= std::size(kMagic) && std::equal(std::begin(kMagic), std::end(kMagic), file.begin());
}

Result<ProgramLayout> read_elf_sections(std::span<const std::uint8_t> file) {
    if (!is_elf_file(file)) return make_error("not an ELF program file");
    // The last header field read below is two bytes at 0x3E, which end exactly at byte 64.
    if (file.size() < kHeaderSize) return damaged();
    if (file[4] != kClass64 || file[5] != kLittleEndian)
        return make_error("only 64-bit little-endian ELF program files are supported");

    ByteReader reader(file);
    std::uint64_t table = *reader.read<std::uint64_t>(0x28);
    std::uint16_t entry_size = *reader.read<std::uint16_t>(0x3A);
    std::uint64_t count = *reader.read<std::uint16_t>(0x3C);
    std::uint64_t names_index = *reader.read<std::uint16_t>(0x3E);
    // A file without a section table is not damaged: it gives an empty layout, in which find_slot
    // then finds no slot.
    if (table == 0) return ProgramLayout{};
    if (entry_size != kSectionHeaderSize) return damaged();

    // Files with very many sections keep the real count and the names' index in the first, empty entry.
    if (count == 0 || names_index == kExtendedIndex) {
        auto first_size = reader.read<std::uint64_t>(table + 32);
        auto first_link = reader.read<std::uint32_t>(table + 40);
        if (!first_size || !first_link) return damaged();
        if (count == 0) count = *first_size;
        if (names_index == kExtendedIndex) names_index = *first_link;
    }
    // The division comes first so that the multiplication cannot overflow: a 6400-byte file allows
    // at most 100 entries. It also bounds the reserve below.
    if (count > file.size() / kSectionHeaderSize || !reader.has(table, count * kSectionHeaderSize)) return damaged();
    // This refuses a count of zero too, as no index is below it.
    if (names_index >= count) return damaged();

    auto header = [&](std::uint64_t index) { return table + index * kSectionHeaderSize; };
    std::uint64_t names_offset = *reader.read<std::uint64_t>(header(names_index) + 24);
    std::uint64_t names_size = *reader.read<std::uint64_t>(header(names_index) + 32);
    if (!reader.has(names_offset, names_size)) return damaged();
    auto names = file.subspan(names_offset, names_size);

    ProgramLayout layout;
    layout.sections.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t at = header(i);
        std::uint32_t name_at = *reader.read<std::uint32_t>(at);
        ProgramSection section;
        section.offset = *reader.read<std::uint64_t>(at + 24);
        section.size = *reader.read<std::uint64_t>(at + 32);
        // A section without file bytes keeps its size in memory, but only its offset is then
        // checked against the file.
        section.file_size = *reader.read<std::uint32_t>(at + 4) == kNoBits ? 0 : section.size;
        if (name_at >= names.size()) return damaged();
        // A name runs from its offset to the next zero byte, which must lie inside the names
        // section; otherwise the search would end without a terminator.
        auto name_end = std::find(names.begin() + name_at, names.end(), std::uint8_t{0});
        if (name_end == names.end()) return damaged();
        section.name.assign(names.begin() + name_at, name_end);
        if (!reader.has(section.offset, section.file_size)) return damaged();
        layout.sections.push_back(std::move(section));
    }
    return layout;
}

}  // namespace vexu::tools
