#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/authenticode/checked.h"
#include "platform/authenticode/pe_headers.h"

namespace vexu::platform::signature {

// Where a signed Windows program keeps what its image digest leaves out, and its signature.
struct PeSignatureLayout {
    std::uint64_t checksum_offset = 0;        // the optional header's 4-byte CheckSum
    std::uint64_t security_entry_offset = 0;  // the 8-byte certificate-table entry of the data directories
    std::uint64_t table_offset = 0;           // the certificate table itself (a file offset)
    std::uint64_t table_size = 0;
    // The bytes of the table's only entry after its header: an Authenticode PKCS #7 SignedData in DER, perhaps
    // followed by the zeros that pad the entry.
    std::vector<std::uint8_t> signature;
};

// Real signatures, nested ones included, take kilobytes; the cap keeps a hostile file from making the reader hold
// gigabytes and keeps every length within what OpenSSL's int-sized APIs take.
inline constexpr std::uint64_t kMaxCertificateTable = 64 << 20;

// Reads the headers of a Windows program and its certificate table, which must end the file, start on 8 bytes and
// hold the signature alone, padded with zeros to 8 bytes, and be no larger than `table_limit`. Every offset and size
// is checked against the file before it is used, and the table is read in one read.
Checked<PeSignatureLayout> read_pe_signature(pe::ByteSource& source, std::uint64_t table_limit = kMaxCertificateTable);

// Whether the bytes of the signature's entry after its DER SignedData are zeros, as the certificate table's padding
// must be. What follows the SignedData is covered by no digest, so anything else there would be data that can be
// changed without breaking the signature (Windows' padding check holds the same). When the SignedData's own header
// cannot be read, its size is unknown and the verifier that parses it says what is wrong.
Checked<void> check_signature_padding(std::span<const std::uint8_t> signature);

// The CheckSum of the optional header for the whole program file `file`, whose own CheckSum field holds zero.
std::uint32_t pe_checksum(std::span<const std::uint8_t> file);

// The signed program `program`, laid out as `layout` says, with the DER signature `signature` in place of its own:
// the table's one entry, padded with zeros to 8 bytes and counting its padding as signing tools write it, its size
// in the headers and the headers' checksum are rewritten, and every byte before the table stays as it was.
std::vector<std::uint8_t> with_signature(std::span<const std::uint8_t> program, const PeSignatureLayout& layout,
                                         std::span<const std::uint8_t> signature);

}  // namespace vexu::platform::signature
