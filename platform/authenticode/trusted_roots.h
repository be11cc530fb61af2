#pragma once

#include <ctime>
#include <string_view>
#include <vector>

#include "platform/code_signature.h"
#include "platform/linux/openssl_handles.h"

namespace vexu::platform {

// Whether the system's roots are trusted beside the extra anchors. Only the fuzzer leaves them out, so that what an
// input reaches does not depend on the machine's CA bundle.
enum class SystemRoots { Trusted, Ignored };

// The certificates of the system's CA bundle and the extra anchors, parsed once; the system's certificate folder
// is looked up only as a chain needs it. Both system locations are OpenSSL's compiled-in ones, whatever the
// environment says.
class TrustedRoots {
public:
    TrustedRoots(std::string_view extra_anchors_pem, SystemRoots system);
    TrustedRoots(const TrustedRoots&) = delete;
    TrustedRoots& operator=(const TrustedRoots&) = delete;

    // A store of its own for one chain check, holding the roots and checking validity at `when` when it is given.
    // Null only when OpenSSL has no memory left.
    signature::X509StorePtr store(const std::time_t* when) const;

private:
    std::vector<signature::X509Ptr> certificates_;
    SystemRoots system_;
};

}  // namespace vexu::platform
