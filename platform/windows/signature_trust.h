#pragma once

#include <windows.h>

#include <filesystem>

#include "platform/authenticode/checked.h"

namespace vexu::platform::signature {

// Checks the code signature of the program open as `file`, named `path`, with the system's trust verification over
// that handle, so that what is judged is what was opened. A chain that ends in a root the system does not know
// passes only when that root is one of the extra anchors and the chain has no other fault; the publisher is the
// signer certificate's organisation or common name, exactly.
Checked<void> check_signature_trust(HANDLE file, const std::filesystem::path& path,
                                    const CodeSignatureExpectation& expectation);

}  // namespace vexu::platform::signature
