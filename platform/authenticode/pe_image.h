#pragma once

#include <cstdint>
#include <vector>

#include "platform/authenticode/byte_source.h"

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

// Reads the headers of a Windows program and its certificate table, which must end the file, start on 8 bytes and
// hold the signature alone, padded with zeros to 8 bytes. Every offset and size is checked against the file before
// it is used.
Checked<PeSignatureLayout> read_pe_signature(ByteSource& source);

}  // namespace vexu::platform::signature
