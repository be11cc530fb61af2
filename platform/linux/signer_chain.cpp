#include "platform/authenticode/signer_chain.h"

namespace vexu::platform::signature {

// Code-signing trust here has no policy of the system's: the chain must end in one of the roots.
Checked<void> judge_signer_chain(const SignerChain& chain, const TrustedRoots& roots) {
    return judge_chain_by_roots(chain, roots);
}

}  // namespace vexu::platform::signature
