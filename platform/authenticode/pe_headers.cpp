/*
 * Turns the raw headers of a PE file into checked offsets. read_headers comes first, and the
 * Headers it returns steer read_directory and read_section_headers. ByteSource::read leaves bounds
 * to its caller, so each range is compared with the file, or with the optional header already
 * found to lie inside it, before it is read. A failed read is passed up as Fault::Unreadable,
 * apart from the faults that describe the headers themselves.
 */
#include "platform/authenticode/pe_headers.h"

#include <algorithm>
#include <array>

namespace vexu::platform::pe {
namespace {

constexpr std::uint64_t kDosHeaderSize = 0x40;
constexpr std::uint64_t kNewHeaderPointer = 0x3C;
constexpr std::uint64_t kSignatureSize = 4;
constexpr std::uint64_t kCoffHeaderSize = 20;
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::uint64_t kChecksumField = 64;
constexpr std::uint64_t kSectionHeaderSize = 40;
constexpr std::uint64_t kSectionNameSize = 8;

Problem problem(Fault fault, std::string detail = {}) { return Problem{fault, std::move(detail)}; }

// Subtracts instead of adding, since offset + size could wrap around and pass. With a 100-byte
// file, offset 90 and size 20, the test is 20 <= 10 and fails.
bool inside(const ByteSource& source, std::uint64_t offset, std::uint64_t size) {
    return offset <= source.size() && size <= source.size() - offset;
}

Read<void> read_into(ByteSource& source, std::uint64_t offset, std::span<std::uint8_t> out) {
    if (auto read = source.read(offset, out); !read) return problem(Fault::Unreadable, read.error().message);
    return {};
}

// Reads N bytes at `offset`, which the caller has checked are inside the file.
template <std::size_t N>
Read<std::array<std::uint8_t, N>> read_at(ByteSource& source, std::uint64_t offset) {
    std::array<std::uint8_t, N> bytes{};
    VEXU_TRY(read_into(source, offset, bytes));
    return bytes;
}

// Where the data directories start in the optional header, which differs between 32- and 64-bit programs.
std::optional<std::uint64_t> directories_start(std::uint16_t magic) {
    if (magic == kMagicPe32) return 96;
    if (magic == kMagicPe32Plus) return 112;
    return std::nullopt;
}

}  // namespace

Read<Headers> read_headers(ByteSource& source) {
    // A file too short for the two letters is NotPe; one that has them but ends within the 64-byte
    // header is CutShort.
    if (!inside(source, 0, 2)) return problem(Fault::NotPe);
    const auto mz = VEXU_TRY(read_at<2>(source, 0));
    if (mz[0] != 'M' || mz[1] != 'Z') return problem(Fault::NotPe);
    if (!inside(source, 0, kDosHeaderSize)) return problem(Fault::CutShort, "the MZ header is cut short");
    const std::uint64_t pe_at = le32(VEXU_TRY(read_at<4>(source, kNewHeaderPointer)).data());

    // `pe_at` is any 32-bit value the file holds, so it is checked here before anything is read
    // through it.
    if (!inside(source, pe_at, kSignatureSize + kCoffHeaderSize))
        return problem(Fault::CutShort, "the PE header is missing or cut short");
    const auto pe = VEXU_TRY(read_at<kSignatureSize + kCoffHeaderSize>(source, pe_at));
    if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0)
        return problem(Fault::NotPe, "the MZ header leads to no PE header");

    Headers headers;
    headers.section_count = le16(pe.data() + kSignatureSize + 2);
    headers.optional_size = le16(pe.data() + kSignatureSize + 16);
    headers.optional_offset = pe_at + kSignatureSize + kCoffHeaderSize;
    if (!inside(source, headers.optional_offset, headers.optional_size))
        return problem(Fault::Damaged, "the optional header is cut short");
    // Stays empty both for a header too small to hold its 2-byte format number and for an unknown
    // number, so one test below rejects both.
    std::optional<std::uint64_t> directories;
    if (headers.optional_size >= 2)
        directories = directories_start(le16(VEXU_TRY(read_at<2>(source, headers.optional_offset)).data()));
    if (!directories) return problem(Fault::Damaged, "the optional header has an unknown format");
    // Guarantees that the checksum field at 64 and the directory count, which ends where the
    // directories start, lie inside the optional header. The unchecked read of the count below
    // depends on this.
    if (headers.optional_size < *directories) return problem(Fault::Damaged, "the optional header is too short");

    headers.checksum_offset = headers.optional_offset + kChecksumField;
    headers.directories_offset = headers.optional_offset + *directories;
    headers.directory_count = le32(VEXU_TRY(read_at<4>(source, headers.directories_offset - 4)).data());
    // Follows the size the header declares, not the number of directories, so extra bytes after
    // the directories are skipped.
    headers.section_table_offset = headers.optional_offset + headers.optional_size;
    return headers;
}

Read<std::optional<DirectoryEntry>> read_directory(ByteSource& source, const Headers& headers, std::uint32_t index) {
    // The count comes from the file and may promise more entries than the optional header has room
    // for, hence the second check below. For a 32-bit program, entry 4 starts at 96 + 4 * 8 = 128
    // and ends at 136, so an optional header of 128 bytes is rejected even if the count is 16.
    if (headers.directory_count <= index) return std::optional<DirectoryEntry>();
    DirectoryEntry entry;
    entry.entry_offset = headers.directories_offset + std::uint64_t(index) * kDirectoryEntrySize;
    if (entry.entry_offset + kDirectoryEntrySize > headers.optional_offset + headers.optional_size)
        return problem(Fault::Damaged, "the data directories run past the optional header");
    const auto bytes = VEXU_TRY(read_at<kDirectoryEntrySize>(source, entry.entry_offset));
    entry.address = le32(bytes.data());
    entry.size = le32(bytes.data() + 4);
    return std::optional(entry);
}

Read<std::vector<SectionHeader>> read_section_headers(ByteSource& source, const Headers& headers) {
    // The count is compared with the file first, so that the table's size cannot overflow.
    if (headers.section_count > source.size() / kSectionHeaderSize ||
        !inside(source, headers.section_table_offset, headers.section_count * kSectionHeaderSize))
        return problem(Fault::Damaged, "the section table runs past the end of the file");
    // The end of the section table counts as the end of all headers; section data may start
    // exactly here but no earlier.
    const std::uint64_t headers_end = headers.section_table_offset + headers.section_count * kSectionHeaderSize;
    std::vector<std::uint8_t> table(headers.section_count * kSectionHeaderSize);
    VEXU_TRY(read_into(source, headers.section_table_offset, table));

    std::vector<SectionHeader> sections;
    sections.reserve(headers.section_count);
    for (std::uint64_t at = 0; at < table.size(); at += kSectionHeaderSize) {
        const std::uint8_t* entry = table.data() + at;
        SectionHeader section;
        // A name that fills all 8 bytes has no zero, so find returns the end of the field and the
        // whole field is kept.
        section.name.assign(entry, std::find(entry, entry + kSectionNameSize, std::uint8_t{0}));
        section.virtual_size = le32(entry + 8);
        section.raw_size = le32(entry + 16);
        section.raw_offset = le32(entry + 20);
        // A section without bytes in the file, such as one for zeroed memory, may carry any
        // offset, so its offset is not checked.
        if (section.raw_size != 0) {
            if (!inside(source, section.raw_offset, section.raw_size))
                return problem(Fault::Damaged, "a section's data runs past the end of the file");
            if (section.raw_offset < headers_end)
                return problem(Fault::Damaged, "a section's data overlaps its headers");
        }
        sections.push_back(std::move(section));
    }
    return sections;
}

}  // namespace vexu::platform::pe
