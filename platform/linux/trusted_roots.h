#pragma once

#include <ctime>
#include <string_view>
#include <vector>

#include "platform/code_signature.h"
#include "platform/linux/openssl_handles.h"

namespace vexu::platform {

// The certificates of the system's CA bundle and the extra anchors, parsed once; the system's certificate folder
// is looked up only as a chain needs it.
class TrustedRoots {
public:
    explicit TrustedRoots(std::string_view extra_anchors_pem);
    TrustedRoots(const TrustedRoots&) = delete;
    TrustedRoots& operator=(const TrustedRoots&) = delete;

    // A store of its own for one chain check, holding the roots and checking validity at `when` when it is given.
    // Null only when OpenSSL has no memory left.
    signature::X509StorePtr store(const std::time_t* when) const;

private:
    std::vector<signature::X509Ptr> certificates_;
};

}  // namespace vexu::platform
