#pragma once

#include "platform/authenticode/byte_source.h"
#include "platform/authenticode/checked.h"

namespace vexu::platform::signature {

// Checks the Authenticode signature of the program in `source`: the image digest, the signed content's own
// signature, the signer's chain for code signing and its publisher.
Checked<void> check_authenticode(pe::ByteSource& source, const CodeSignatureExpectation& expectation);

}  // namespace vexu::platform::signature
