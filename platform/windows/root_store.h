#pragma once

// The system's headers come first: OpenSSL's own undo the names of wincrypt.h that clash with its types.
#include <windows.h>
#include <wincrypt.h>

#include "platform/authenticode/trusted_roots.h"

namespace vexu::platform::windows {

// The roots in a certificate store of the system's, each with the uses the store allows it (its enhanced key usage
// property) as OpenSSL's trust settings, so that a chain for code signing or time-stamping ends in it only when
// the store allows that use; a root the store allows no use is left out. The store is only read.
SystemRoots roots_in_store(HCERTSTORE store);

}  // namespace vexu::platform::windows
