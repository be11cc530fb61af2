#pragma once

#include <openssl/x509.h>

#include <ctime>
#include <optional>

#include "platform/authenticode/checked.h"
#include "platform/authenticode/trusted_roots.h"

namespace vexu::platform::signature {

// A signer whose own signature over the program verified, with what its chain is judged from.
struct SignerChain {
    X509* signer = nullptr;
    STACK_OF(X509) * carried = nullptr;    // the certificates the signature carries; may be null
    std::optional<std::time_t> signed_at;  // the time of a verified counter-signature
};

// Whether the chain is trusted for code signing as the system the program runs on judges it, or the reason,
// SignatureProblem::Untrusted. Each back end has its own (on Windows the system's chain engine and Authenticode policy,
// elsewhere the roots below).
Checked<void> judge_signer_chain(const SignerChain& chain, const TrustedRoots& roots);

// The chain judged against `roots` alone by OpenSSL, for code signing, at the counter-signature's time when there
// is one.
Checked<void> judge_chain_by_roots(const SignerChain& chain, const TrustedRoots& roots);

}  // namespace vexu::platform::signature
