#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/authenticode/openssl_handles.h"
#include "platform/code_signature.h"

namespace vexu::platform {

// The system's roots as the Linux back end reads them: certificates read ahead, and perhaps a folder of certificates
// under their hash names that is looked up only as a chain needs one. Its read_trusted_roots() reads them and adds
// the extra anchors; the fuzzer leaves them out, so that what an input reaches does not depend on the machine.
struct SystemRoots {
    std::vector<signature::X509Ptr> certificates;
    std::string folder;  // empty when there is none
};

// The system's roots and the extra anchors, parsed once.
class TrustedRoots {
public:
    TrustedRoots(SystemRoots system, std::string_view extra_anchors_pem);
    TrustedRoots(const TrustedRoots&) = delete;
    TrustedRoots& operator=(const TrustedRoots&) = delete;

    // A store of its own for one chain check, holding the roots and checking validity at `when` when it is given.
    // Null only when OpenSSL has no memory left.
    signature::X509StorePtr store(const std::time_t* when) const;

private:
    std::vector<signature::X509Ptr> certificates_;
    std::string folder_;
};

}  // namespace vexu::platform
