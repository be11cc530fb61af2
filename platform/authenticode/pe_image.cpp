#include "platform/authenticode/pe_image.h"

#include <algorithm>
#include <array>
#include <span>

namespace vexu::platform::signature {
namespace {

constexpr std::uint64_t kDosHeaderSize = 0x40;
constexpr std::uint64_t kNewHeaderPointer = 0x3C;
constexpr std::uint64_t kCoffHeaderSize = 20;
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::uint64_t kChecksumField = 64;
constexpr std::uint32_t kSecurityEntry = 4;
constexpr std::uint64_t kDirectoryEntrySize = 8;
constexpr std::uint64_t kCertificateHeaderSize = 8;
constexpr std::uint64_t kCertificateAlignment = 8;
constexpr std::uint16_t kCertificateRevision2 = 0x0200;
constexpr std::uint16_t kCertificateTypePkcsSignedData = 0x0002;

std::uint16_t le16(const std::uint8_t* bytes) { return std::uint16_t(bytes[0] | bytes[1] << 8); }
std::uint32_t le32(const std::uint8_t* bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// Reads N bytes at `offset`, or says the file is too short for them with `what` it was looking for.
template <std::size_t N>
Checked<std::array<std::uint8_t, N>> read_at(ByteSource& source, std::uint64_t offset, SignatureProblem problem,
                                             const char* what) {
    std::array<std::uint8_t, N> bytes{};
    if (offset > source.size() || source.size() - offset < N) return reject(problem, what);
    if (auto read = source.read(offset, bytes); !read)
        return reject(SignatureProblem::Unreadable, read.error().message);
    return bytes;
}

void put32(std::vector<std::uint8_t>& bytes, std::uint64_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = std::uint8_t(value >> (8 * i));
}

std::uint64_t padded(std::uint64_t length) {
    return (length + kCertificateAlignment - 1) / kCertificateAlignment * kCertificateAlignment;
}

// The length of the table's first entry, once every entry has been walked: each one padded with zeros to 8 bytes,
// together exactly the table. Only one entry is accepted, because a second would be bytes of the file that no
// signature covers; signing tools nest further signatures inside the first instead.
Checked<std::uint64_t> signature_entry_length(std::span<const std::uint8_t> table) {
    const auto damaged = SignatureProblem::Malformed;
    constexpr const char* kSizeMismatch = "the certificate table's size does not match its entries";
    std::uint64_t first = 0;
    std::uint64_t entries = 0;
    for (std::uint64_t at = 0; at < table.size(); ++entries) {
        const std::uint64_t left = table.size() - at;
        if (left < kCertificateHeaderSize) return reject(damaged, kSizeMismatch);
        const std::uint64_t length = le32(table.data() + at);
        if (entries == 0 && (length < kCertificateHeaderSize || length > left))
            return reject(damaged, "the certificate table's first entry has an impossible length");
        if (length < kCertificateHeaderSize || padded(length) > left) return reject(damaged, kSizeMismatch);
        const auto padding = table.subspan(at + length, padded(length) - length);
        if (std::any_of(padding.begin(), padding.end(), [](std::uint8_t byte) { return byte != 0; }))
            return reject(damaged, "the certificate table's padding is not zero");
        if (entries == 0) first = length;
        at += padded(length);
    }
    if (entries > 1) return reject(damaged, "the certificate table has more than one entry");
    return first;
}

}  // namespace

Checked<PeSignatureLayout> read_pe_signature(ByteSource& source, std::uint64_t table_limit) {
    const auto not_pe = SignatureProblem::NotWindowsProgram;
    const auto damaged = SignatureProblem::Malformed;

    auto dos = read_at<kDosHeaderSize>(source, 0, not_pe, "");
    if (!dos.ok()) return dos.error();
    if (dos.value()[0] != 'M' || dos.value()[1] != 'Z') return reject(not_pe);
    const std::uint64_t pe_offset = le32(dos.value().data() + kNewHeaderPointer);

    auto coff = read_at<4 + kCoffHeaderSize + 2>(source, pe_offset, not_pe, "");
    if (!coff.ok()) return coff.error();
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
    const std::uint64_t directories = count_field + 4;
    if (optional_size < directories) return reject(damaged, "the optional header is too short");

    auto count = read_at<4>(source, optional_offset + count_field, damaged, "the optional header is cut short");
    if (!count.ok()) return count.error();
    const std::uint64_t security_field = directories + kSecurityEntry * kDirectoryEntrySize;
    if (le32(count.value().data()) <= kSecurityEntry) return reject(SignatureProblem::NotSigned);
    if (optional_size < security_field + kDirectoryEntrySize)
        return reject(damaged, "the data directories run past the optional header");

    PeSignatureLayout layout;
    layout.checksum_offset = optional_offset + kChecksumField;
    layout.security_entry_offset = optional_offset + security_field;
    auto entry =
        read_at<kDirectoryEntrySize>(source, layout.security_entry_offset, damaged, "the optional header is cut short");
    if (!entry.ok()) return entry.error();
    layout.table_offset = le32(entry.value().data());
    layout.table_size = le32(entry.value().data() + 4);

    if (layout.table_size == 0) return reject(SignatureProblem::NotSigned);
    // The digest covers everything around the table, so the table may not overlap the fields it leaves out.
    if (layout.table_offset < layout.security_entry_offset + kDirectoryEntrySize)
        return reject(damaged, "the certificate table overlaps the headers");
    if (layout.table_offset > source.size() || source.size() - layout.table_offset < layout.table_size)
        return reject(damaged, "the certificate table runs past the end of the file");
    if (layout.table_size < kCertificateHeaderSize) return reject(damaged, "the certificate table is too short");
    if (layout.table_size > table_limit) return reject(damaged, "the certificate table is too large");
    // The digest leaves the table out, so the table may hold nothing but the signature, and nothing may follow it:
    // bytes anywhere else outside the digest could be changed without breaking the signature.
    if (layout.table_offset + layout.table_size != source.size())
        return reject(damaged, "the certificate table is not at the end of the file");
    if (layout.table_offset % kCertificateAlignment != 0)
        return reject(damaged, "the certificate table is not aligned to 8 bytes");

    std::vector<std::uint8_t> table(layout.table_size);
    if (auto read = source.read(layout.table_offset, table); !read)
        return reject(SignatureProblem::Unreadable, read.error().message);
    auto length = signature_entry_length(table);
    if (!length.ok()) return length.error();
    if (le16(table.data() + 4) != kCertificateRevision2 || le16(table.data() + 6) != kCertificateTypePkcsSignedData)
        return reject(damaged, "the certificate table's first entry is not an Authenticode signature");

    table.resize(length.value());
    table.erase(table.begin(), table.begin() + kCertificateHeaderSize);
    layout.signature = std::move(table);
    return layout;
}

std::uint32_t pe_checksum(std::span<const std::uint8_t> file) {
    // The sum of the file's 16-bit little-endian words, a last odd byte counted alone, with every carry folded back
    // in, plus the file's length.
    std::uint64_t sum = 0;
    for (std::size_t at = 0; at < file.size(); at += 2) {
        sum += file[at] | (at + 1 < file.size() ? std::uint32_t(file[at + 1]) << 8 : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return std::uint32_t(((sum >> 16) + sum) & 0xFFFF) + std::uint32_t(file.size());
}

std::vector<std::uint8_t> with_signature(std::span<const std::uint8_t> program, const PeSignatureLayout& layout,
                                         std::span<const std::uint8_t> signature) {
    const std::uint64_t entry = padded(kCertificateHeaderSize + signature.size());
    std::vector<std::uint8_t> file(program.begin(), program.begin() + std::ptrdiff_t(layout.table_offset));
    const std::uint64_t table = file.size();
    file.resize(table + entry, 0);
    put32(file, table, std::uint32_t(entry));
    put32(file, table + 4, kCertificateRevision2 | std::uint32_t(kCertificateTypePkcsSignedData) << 16);
    std::copy(signature.begin(), signature.end(), file.begin() + std::ptrdiff_t(table + kCertificateHeaderSize));
    put32(file, layout.security_entry_offset + 4, std::uint32_t(entry));
    put32(file, layout.checksum_offset, 0);
    put32(file, layout.checksum_offset, pe_checksum(file));
    return file;
}

}  // namespace vexu::platform::signature
