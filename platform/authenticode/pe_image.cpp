#include "platform/authenticode/pe_image.h"

#include <algorithm>
#include <optional>
#include <span>

#include "platform/authenticode/der_element.h"

namespace vexu::platform::signature {
namespace {

// The signature check's reasons for headers it cannot take. A file without both headers, whole, is no Windows
// program at all.
SignatureRejection rejection_of(const pe::Problem& problem) {
    switch (problem.fault) {
        case pe::Fault::NotPe:
        case pe::Fault::CutShort: return reject(SignatureProblem::NotWindowsProgram);
        case pe::Fault::Damaged: return reject(SignatureProblem::Malformed, problem.detail);
        case pe::Fault::Unreadable: break;
    }
    return reject(SignatureProblem::Unreadable, problem.detail);
}

void put32(std::vector<std::uint8_t>& bytes, std::uint64_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = std::uint8_t(value >> (8 * i));
}

std::uint64_t padded(std::uint64_t length) {
    return (length + pe::kCertificateAlignment - 1) / pe::kCertificateAlignment * pe::kCertificateAlignment;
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
        if (left < pe::kCertificateHeaderSize) return reject(damaged, kSizeMismatch);
        const std::uint64_t length = pe::le32(table.data() + at);
        if (entries == 0 && (length < pe::kCertificateHeaderSize || length > left))
            return reject(damaged, "the certificate table's first entry has an impossible length");
        if (length < pe::kCertificateHeaderSize || padded(length) > left) return reject(damaged, kSizeMismatch);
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

Checked<void> check_signature_padding(std::span<const std::uint8_t> signature) {
    const std::optional<DerElement> element = der_element_at(signature, 0, signature.size());
    if (!element) return {};
    const auto padding = signature.subspan(element->end);
    if (std::any_of(padding.begin(), padding.end(), [](std::uint8_t byte) { return byte != 0; }))
        return reject(SignatureProblem::Malformed, "the certificate table's padding is not zero");
    return {};
}

Checked<PeSignatureLayout> read_pe_signature(pe::ByteSource& source, std::uint64_t table_limit) {
    const auto damaged = SignatureProblem::Malformed;
    auto headers = pe::read_headers(source);
    if (!headers) return rejection_of(headers.error());
    auto entry = pe::read_directory(source, *headers, pe::kCertificateTableDirectory);
    if (!entry) return rejection_of(entry.error());
    if (!entry->has_value()) return reject(SignatureProblem::NotSigned);

    PeSignatureLayout layout;
    layout.checksum_offset = headers->checksum_offset;
    layout.security_entry_offset = (*entry)->entry_offset;
    layout.table_offset = (*entry)->address;
    layout.table_size = (*entry)->size;

    if (layout.table_size == 0) return reject(SignatureProblem::NotSigned);
    // The digest covers everything around the table, so the table may not overlap the fields it leaves out.
    if (layout.table_offset < layout.security_entry_offset + pe::kDirectoryEntrySize)
        return reject(damaged, "the certificate table overlaps the headers");
    if (layout.table_offset > source.size() || source.size() - layout.table_offset < layout.table_size)
        return reject(damaged, "the certificate table runs past the end of the file");
    if (layout.table_size < pe::kCertificateHeaderSize) return reject(damaged, "the certificate table is too short");
    if (layout.table_size > table_limit) return reject(damaged, "the certificate table is too large");
    // The digest leaves the table out, so the table may hold nothing but the signature, and nothing may follow it:
    // bytes anywhere else outside the digest could be changed without breaking the signature.
    if (layout.table_offset + layout.table_size != source.size())
        return reject(damaged, "the certificate table is not at the end of the file");
    if (layout.table_offset % pe::kCertificateAlignment != 0)
        return reject(damaged, "the certificate table is not aligned to 8 bytes");

    std::vector<std::uint8_t> table(layout.table_size);
    if (auto read = source.read(layout.table_offset, table); !read)
        return reject(SignatureProblem::Unreadable, read.error().message);
    const std::uint64_t length = VEXU_TRY(signature_entry_length(table));
    if (pe::le16(table.data() + 4) != pe::kCertificateRevision2 ||
        pe::le16(table.data() + 6) != pe::kCertificateTypePkcsSignedData)
        return reject(damaged, "the certificate table's first entry is not an Authenticode signature");

    table.resize(length);
    table.erase(table.begin(), table.begin() + pe::kCertificateHeaderSize);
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
    const std::uint64_t entry = padded(pe::kCertificateHeaderSize + signature.size());
    std::vector<std::uint8_t> file(program.begin(), program.begin() + std::ptrdiff_t(layout.table_offset));
    const std::uint64_t table = file.size();
    file.resize(table + entry, 0);
    put32(file, table, std::uint32_t(entry));
    put32(file, table + 4, pe::kCertificateRevision2 | std::uint32_t(pe::kCertificateTypePkcsSignedData) << 16);
    std::copy(signature.begin(), signature.end(), file.begin() + std::ptrdiff_t(table + pe::kCertificateHeaderSize));
    put32(file, layout.security_entry_offset + 4, std::uint32_t(entry));
    put32(file, layout.checksum_offset, 0);
    put32(file, layout.checksum_offset, pe_checksum(file));
    return file;
}

}  // namespace vexu::platform::signature
