#include "platform/authenticode/signer_chain.h"

// The system's headers come first: OpenSSL's own undo the names of wincrypt.h that clash with its types.
#include <windows.h>
#include <wincrypt.h>

#include <openssl/x509v3.h>

#include <memory>
#include <vector>

#include "platform/os_error.h"

namespace vexu::platform::signature {
namespace {

struct StoreClose {
    void operator()(HCERTSTORE store) const { ::CertCloseStore(store, 0); }
};
struct CertificateFree {
    void operator()(PCCERT_CONTEXT certificate) const { ::CertFreeCertificateContext(certificate); }
};
struct ChainFree {
    void operator()(PCCERT_CHAIN_CONTEXT chain) const { ::CertFreeCertificateChain(chain); }
};
using Store = std::unique_ptr<void, StoreClose>;
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree>;

std::vector<BYTE> der_of(X509* certificate) {
    const int length = i2d_X509(certificate, nullptr);
    if (length <= 0) return {};
    std::vector<BYTE> der(std::size_t(length), 0);
    BYTE* cursor = der.data();
    i2d_X509(certificate, &cursor);
    return der;
}

FILETIME file_time(std::time_t when) {
    // File times count 100 ns steps from 1601.
    const std::uint64_t steps = (std::uint64_t(when) + 11'644'473'600ULL) * 10'000'000ULL;
    return FILETIME{DWORD(steps), DWORD(steps >> 32)};
}

SignatureRejection untrusted(long error) { return reject(SignatureProblem::Untrusted, os_error_text(int(error))); }

// A CA that limits its extended key usages must allow code signing, as the leaf's own check holds; the chain
// engine of Windows holds the same, and this keeps it where an engine does not.
bool authorities_allow_code_signing(const CERT_SIMPLE_CHAIN& chain) {
    for (DWORD at = 1; at < chain.cElement; ++at) {
        const CERT_CONTEXT* authority = chain.rgpElement[at]->pCertContext;
        const unsigned char* der = authority->pbCertEncoded;
        std::unique_ptr<X509, decltype(&X509_free)> parsed(d2i_X509(nullptr, &der, long(authority->cbCertEncoded)),
                                                           X509_free);
        if (!parsed) return false;
        const bool restricted = X509_get_extension_flags(parsed.get()) & EXFLAG_XKUSAGE;
        if (restricted && !(X509_get_extended_key_usage(parsed.get()) & (XKU_CODE_SIGN | XKU_ANYEKU))) return false;
    }
    return true;
}

}  // namespace

// The system judges the chain: its chain engine builds it from its own stores (fetching roots and issuers it lacks,
// as Windows does), with the certificates the signature carries, for code signing, at the counter-signature's time
// when there is one, and checks revocation below the root and the Disallowed store; its Authenticode policy then
// gives the verdict. A revocation that cannot be learnt (no answer from the issuer's server) does not refuse the
// file, as Windows' own default for signed programs has it; a revoked certificate does. A chain that ends in a root
// the system does not know may still end in one of the build's extra anchors, which the roots hold.
Checked<void> judge_signer_chain(const SignerChain& chain, const TrustedRoots& roots) {
    Store carried(::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    if (!carried) return untrusted(long(::GetLastError()));
    for (int i = 0; i < sk_X509_num(chain.carried); ++i) {
        const std::vector<BYTE> der = der_of(sk_X509_value(chain.carried, i));
        ::CertAddEncodedCertificateToStore(carried.get(), X509_ASN_ENCODING, der.data(), DWORD(der.size()),
                                           CERT_STORE_ADD_ALWAYS, nullptr);
    }
    const std::vector<BYTE> signer_der = der_of(chain.signer);
    Certificate signer(::CertCreateCertificateContext(X509_ASN_ENCODING, signer_der.data(), DWORD(signer_der.size())));
    if (!signer) return untrusted(long(::GetLastError()));

    LPSTR code_signing[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
    CERT_CHAIN_PARA request{};
    request.cbSize = sizeof request;
    request.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    request.RequestedUsage.Usage = CERT_ENHKEY_USAGE{1, code_signing};
    FILETIME signed_at{};
    if (chain.signed_at) signed_at = file_time(*chain.signed_at);
    PCCERT_CHAIN_CONTEXT built = nullptr;
    if (!::CertGetCertificateChain(nullptr, signer.get(), chain.signed_at ? &signed_at : nullptr, carried.get(),
                                   &request, CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT, nullptr, &built))
        return untrusted(long(::GetLastError()));
    Chain judged(built);

    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
    CERT_CHAIN_POLICY_STATUS verdict{};
    verdict.cbSize = sizeof verdict;
    if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, judged.get(), &policy, &verdict))
        return untrusted(long(::GetLastError()));
    const long error = long(verdict.dwError);
    if (error == 0 && (judged->cChain == 0 || !authorities_allow_code_signing(*judged->rgpChain[0])))
        return reject(SignatureProblem::Untrusted, "unsuitable certificate purpose");
    // A chain that the engine could not complete, or that ends in a root it does not trust, is taken as that even
    // where a policy lets it pass (Wine's does).
    const bool incomplete =
        judged->TrustStatus.dwErrorStatus & (CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT);
    if (error == long(CERT_E_UNTRUSTEDROOT) || error == long(CERT_E_CHAINING) || (error == 0 && incomplete)) {
        if (judge_chain_by_roots(chain, roots)) return {};
        return untrusted(error != 0 ? error : long(CERT_E_CHAINING));
    }
    if (error != 0) return untrusted(error);
    return {};
}

}  // namespace vexu::platform::signature
