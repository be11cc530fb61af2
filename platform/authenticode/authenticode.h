#pragma once

#include <optional>

#include "platform/authenticode/byte_source.h"

namespace vexu::platform::signature {

// Checks the Authenticode signature of the program in `source`: the image digest, the signed content's own
// signature, the signer's chain for code signing and its publisher. Nothing on success.
std::optional<SignatureRejection> check_authenticode(ByteSource& source, const CodeSignatureExpectation& expectation);

}  // namespace vexu::platform::signature
