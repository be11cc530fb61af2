/*
 * Finds the Authenticode signature in a Windows program and gives its bytes, together with the
 * offsets of the fields that the digest leaves out. The walk goes from the DOS header to the PE
 * and COFF headers, the optional header, its security entry and the certificate table, each step
 * placed by what the one before it held. Offsets and lengths come from the file itself, so they
 * are checked against the file's size before they are used. Early failures mean the file is no
 * Windows program, later ones that it is damaged or not signed.
 */
#include "platform/linux/pe_image.h"

#include <array>

namespace vexu::platform::signature {
namespace {

constexpr std::uint64_t kDosHeaderSize = 0x40;
constexpr std::uint64_t kNewHeaderPointer = 0x3C;
constexpr std::uint64_t kCoffHeaderSize = 20;
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
// Counted from the start of the optional header, and the same in both of its layouts.
constexpr std::uint64_t kChecksumField = 64;
// An index counted from 0, so a file needs at least five directory entries to have this one.
constexpr std::uint32_t kSecurityEntry = 4;
constexpr std::uint64_t kDirectoryEntrySize = 8;
constexpr std::uint64_t kCertificateHeaderSize = 8;
constexpr std::uint16_t kCertificateRevision2 = 0x0200;
constexpr std::uint16_t kCertificateTypePkcsSignedData = 0x0002;
// Real signatures, nested ones included, take kilobytes; the cap keeps a hostile file from making the reader
// hold gigabytes and keeps every length within what OpenSSL's int-sized APIs take.
constexpr std::uint64_t kMaxCertificateTable = 64 << 20;

// Put together byte by byte, so neither the host's byte order nor the alignment of `bytes`
// matters: 0B 01 gives 0x10B.
std::uint16_t le16(const std::uint8_t* bytes) { return std::uint16_t(bytes[0] | bytes[1] << 8); }
std::uint32_t le32(const std::uint8_t* bytes) {
    // Each byte is widened first: as a plain int, a top byte of 0x80 or more would be shifted into
    // the sign bit.
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// Reads N bytes at `offset`, or says the file is too short for them with `what` it was looking for.
template <std::size_t N>
Checked<std::array<std::uint8_t, N>> read_at(ByteSource& source, std::uint64_t offset, SignatureProblem problem,
                                             const char* what) {
    std::array<std::uint8_t, N> bytes{};
    // Compares by subtraction because offset + N could wrap, and the first test keeps the
    // subtraction from going below zero. With a size of 100, an offset of 90 leaves 10 bytes, too
    // few for an N of 20.
    if (offset > source.size() || source.size() - offset < N) return reject(problem, what);
    // A failed read within the file's size says nothing about its format, so it is reported as
    // Unreadable and not as `problem`.
    if (auto read = source.read(offset, bytes); !read)
        return reject(SignatureProblem::Unreadable, read.error().message);
    return bytes;
}

}  // namespace

Checked<PeSignatureLayout> read_pe_signature(ByteSource& source) {
    const auto not_pe = SignatureProblem::NotWindowsProgram;
    const auto damaged = SignatureProblem::Malformed;

    auto dos = read_at<kDosHeaderSize>(source, 0, not_pe, "");
    if (!dos.ok()) return dos.rejection();
    if (dos.value()[0] != 'M' || dos.value()[1] != 'Z') return reject(not_pe);
    const std::uint64_t pe_offset = le32(dos.value().data() + kNewHeaderPointer);

    // One read takes the 4 signature bytes, the COFF header and the 2-byte magic that opens the
    // optional header, 26 bytes in all.
    auto coff = read_at<4 + kCoffHeaderSize + 2>(source, pe_offset, not_pe, "");
    if (!coff.ok()) return coff.rejection();
    const std::uint8_t* header = coff.value().data();
    if (header[0] != 'P' || header[1] != 'E' || header[2] != 0 || header[3] != 0) return reject(not_pe);
    const std::uint64_t optional_size = le16(header + 4 + 16);
    const std::uint64_t optional_offset = pe_offset + 4 + kCoffHeaderSize;
    const std::uint16_t magic = le16(header + 4 + kCoffHeaderSize);

    // The two optional-header layouts differ in where the data directories start.
    std::uint64_t count_field = 0;
    if (magic == kMagicPe32)
        count_field = 92;
    else if (magic == kMagicPe32Plus)
        count_field = 108;
    else
        return reject(damaged, "the optional header has an unknown format");
    // The directories follow the 4-byte count, at 96 for PE32 and 112 for PE32+. The security
    // entry lies 4 * 8 = 32 bytes further on, at 128 or 144.
    const std::uint64_t directories = count_field + 4;
    if (optional_size < directories) return reject(damaged, "the optional header is too short");

    auto count = read_at<4>(source, optional_offset + count_field, damaged, "the optional header is cut short");
    if (!count.ok()) return count.rejection();
    const std::uint64_t security_field = directories + kSecurityEntry * kDirectoryEntrySize;
    // A header with four entries or fewer is well formed but has no place for a signature, so this
    // is not damage.
    if (le32(count.value().data()) <= kSecurityEntry) return reject(SignatureProblem::NotSigned);
    if (optional_size < security_field + kDirectoryEntrySize)
        return reject(damaged, "the data directories run past the optional header");

    PeSignatureLayout layout;
    layout.checksum_offset = optional_offset + kChecksumField;
    layout.security_entry_offset = optional_offset + security_field;
    auto entry = read_at<kDirectoryEntrySize>(source, layout.security_entry_offset, damaged,
                                              "the optional header is cut short");
    if (!entry.ok()) return entry.rejection();
    // The security entry holds a plain file offset, where other directory entries hold a virtual
    // address, so no section table is needed to find the certificates.
    layout.table_offset = le32(entry.value().data());
    layout.table_size = le32(entry.value().data() + 4);

    // Comes before the offset is judged: an empty entry usually has offset 0 too, which would
    // otherwise be reported as overlapping the headers.
    if (layout.table_size == 0) return reject(SignatureProblem::NotSigned);
    // The digest covers everything around the table, so the table may not overlap the fields it leaves out.
    if (layout.table_offset < layout.security_entry_offset + kDirectoryEntrySize)
        return reject(damaged, "the certificate table overlaps the headers");
    if (layout.table_offset > source.size() || source.size() - layout.table_offset < layout.table_size)
        return reject(damaged, "the certificate table runs past the end of the file");
    if (layout.table_size < kCertificateHeaderSize) return reject(damaged, "the certificate table is too short");
    if (layout.table_size > kMaxCertificateTable) return reject(damaged, "the certificate table is too large");

    auto certificate = read_at<kCertificateHeaderSize>(source, layout.table_offset, damaged, "");
    if (!certificate.ok()) return certificate.rejection();
    // The length counts its own 8-byte header. The bounds below keep the subtraction in the resize
    // from wrapping, and keep the buffer within the cap already put on the table.
    const std::uint64_t length = le32(certificate.value().data());
    if (length < kCertificateHeaderSize || length > layout.table_size)
        return reject(damaged, "the certificate table's first entry has an impossible length");
    if (le16(certificate.value().data() + 4) != kCertificateRevision2 ||
        le16(certificate.value().data() + 6) != kCertificateTypePkcsSignedData)
        return reject(damaged, "the certificate table's first entry is not an Authenticode signature");

    // A table of 1000 bytes whose first entry has length 996 gives a signature of 988 bytes.
    // Further entries in the table are not looked at.
    layout.signature.resize(length - kCertificateHeaderSize);
    if (auto read = source.read(layout.table_offset + kCertificateHeaderSize, layout.signature); !read)
        return reject(SignatureProblem::Unreadable, read.error().message);
    return layout;
}

}  // namespace vexu::platform::signature
