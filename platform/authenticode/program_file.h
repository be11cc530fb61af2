#pragma once

#include <filesystem>
#include <memory>

#include "platform/authenticode/byte_source.h"
#include "platform/authenticode/checked.h"
#include "platform/file_identity.h"

namespace vexu::platform::signature {

// The program file a signature check reads, opened by the back end of the system it runs on. What is opened is
// the name's own entry: a link, or on Windows a reparse point, is refused rather than followed, and so is anything
// but a regular file. Where the system can, no one may write to the file while it is open.
class ProgramFile : public pe::ByteSource {
public:
    // Fails with the reason the file cannot be read, which completes "failed to read `P`: ".
    static Result<std::unique_ptr<ProgramFile>> open(const std::filesystem::path& path);

    // The file's identity now, as the file's start is later compared with.
    virtual Result<FileIdentity> identity() = 0;

    // The check of this open file's code signature, as the system it runs on has it: on Windows the system's own
    // trust verification, elsewhere the verifier over OpenSSL (authenticode.h).
    virtual Checked<void> check_signature(const CodeSignatureExpectation& expectation) = 0;
};

}  // namespace vexu::platform::signature
