#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/authenticode/byte_source.h"

// The headers of a Windows (PE) program, read once for everything that looks into one: the signature check, the
// re-tagging tool and the tool that counter-signs the signed test programs. Every offset and size is checked
// against the file before it is used, so a truncated or hostile file gives a reason, never a read past its end.
namespace vexu::platform::pe {

enum class Fault {
    NotPe,       // no MZ header, or one that leads to no PE header
    CutShort,    // the MZ or PE header ends with the file
    Damaged,     // the headers are there and say something impossible
    Unreadable,  // the file could not be read
};

// Why the headers cannot be taken; `detail` says what was wrong, as in "the optional header is too short".
struct Problem {
    Fault fault;
    std::string detail;
};

template <class T>
using Read = Result<T, Problem>;

// Where the parts of the headers lie in the file.
struct Headers {
    std::uint64_t optional_offset = 0;
    std::uint64_t optional_size = 0;
    // The optional header's 4-byte CheckSum.
    std::uint64_t checksum_offset = 0;
    // The first 8-byte data directory entry, and how many entries the header counts.
    std::uint64_t directories_offset = 0;
    std::uint32_t directory_count = 0;
    std::uint64_t section_table_offset = 0;
    std::uint64_t section_count = 0;
};

// The data directory entry that says where the certificate table is (a file offset, not an address).
inline constexpr std::uint32_t kCertificateTableDirectory = 4;
inline constexpr std::uint64_t kDirectoryEntrySize = 8;

// The certificate table's entries: an 8-byte header (length, revision, type) and their data, each padded to 8 bytes.
inline constexpr std::uint64_t kCertificateHeaderSize = 8;
inline constexpr std::uint64_t kCertificateAlignment = 8;
inline constexpr std::uint16_t kCertificateRevision2 = 0x0200;
inline constexpr std::uint16_t kCertificateTypePkcsSignedData = 0x0002;

struct DirectoryEntry {
    std::uint64_t entry_offset = 0;  // where the entry itself is
    std::uint32_t address = 0;
    std::uint32_t size = 0;
};

struct SectionHeader {
    // Up to 8 bytes, without the zeros that end a shorter one. Longer names ("/" and an offset into the symbol
    // string table) stand as written.
    std::string name;
    std::uint32_t virtual_size = 0;
    std::uint32_t raw_size = 0;
    std::uint32_t raw_offset = 0;
};

// Reads the MZ header, the PE header and the fixed part of the optional header, 32- or 64-bit, which must lie
// wholly inside the file.
Read<Headers> read_headers(ByteSource& source);

// The data directory entry `index`, or nothing when the header counts fewer entries.
Read<std::optional<DirectoryEntry>> read_directory(ByteSource& source, const Headers& headers, std::uint32_t index);

// The section table, each section's data inside the file and after the headers.
Read<std::vector<SectionHeader>> read_section_headers(ByteSource& source, const Headers& headers);

}  // namespace vexu::platform::pe
