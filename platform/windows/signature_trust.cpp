#include "platform/windows/signature_trust.h"

#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/authenticode/publisher.h"
#include "platform/os_error.h"
#include "platform/windows/trusted_roots.h"
#include "platform/windows/wide.h"

namespace vexu::platform::signature {
namespace {

// One verification by the system's Authenticode provider. Its state stays open after the verdict, so that the
// signer's chain can be read from it, and is closed when this goes.
class TrustVerification {
public:
    TrustVerification(HANDLE file, const std::filesystem::path& path) : path_(path.wstring()) {
        file_.cbStruct = sizeof file_;
        file_.pcwszFilePath = path_.c_str();
        file_.hFile = file;
        data_.cbStruct = sizeof data_;
        data_.dwUIChoice = WTD_UI_NONE;
        // Revocation is looked up below the root; a status that cannot be learnt is judged in judge_chain().
        data_.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
        data_.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
        data_.dwUnionChoice = WTD_CHOICE_FILE;
        data_.pFile = &file_;
        data_.dwStateAction = WTD_STATEACTION_VERIFY;
        verdict_ = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
    }
    TrustVerification(const TrustVerification&) = delete;
    TrustVerification& operator=(const TrustVerification&) = delete;
    ~TrustVerification() {
        data_.dwStateAction = WTD_STATEACTION_CLOSE;
        ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
    }

    LONG verdict() const { return verdict_; }

    // The signer as the provider read it, with the chain it built, or null when it got not so far.
    const CRYPT_PROVIDER_SGNR* signer() const {
        CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(data_.hWVTStateData);
        return provider ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    }

private:
    std::wstring path_;
    GUID action_ = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO file_{};
    WINTRUST_DATA data_{};
    LONG verdict_ = 0;
};

struct StoreClose {
    void operator()(HCERTSTORE store) const { ::CertCloseStore(store, 0); }
};
struct ChainFree {
    void operator()(const CERT_CHAIN_CONTEXT* chain) const { ::CertFreeCertificateChain(chain); }
};
using Store = std::unique_ptr<void, StoreClose>;
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree>;

SignatureRejection untrusted(LONG error) { return reject(SignatureProblem::Untrusted, os_error_text(int(error))); }

// Whether the verdict is one that judge_chain() decides again from the chain itself: none, a root the system does not
// know, which may be an extra anchor, or a revocation that cannot be learnt.
bool is_chain_error(LONG verdict) {
    return verdict == 0 || verdict == LONG(CERT_E_UNTRUSTEDROOT) || verdict == LONG(CERT_E_CHAINING) ||
           verdict == LONG(CERT_E_REVOCATION_FAILURE) || verdict == LONG(CRYPT_E_REVOCATION_OFFLINE) ||
           verdict == LONG(CRYPT_E_NO_REVOCATION_CHECK);
}

// Whether the verdict refuses the file for what it holds rather than for whom it is from.
std::optional<SignatureRejection> rejection_for_contents(LONG verdict, const CRYPT_PROVIDER_SGNR* signer) {
    const auto code = DWORD(verdict);
    if (verdict == LONG(TRUST_E_BAD_DIGEST))
        return reject(SignatureProblem::Mismatch, "the program's contents differ from the signed digest");
    if (verdict == LONG(CRYPT_E_HASH_VALUE))
        return reject(SignatureProblem::Mismatch, "the signed content differs from the signer's digest of it");
    if (verdict == LONG(NTE_BAD_SIGNATURE))
        return reject(SignatureProblem::Mismatch, "the signer's signature does not verify");
    // A signature that cannot be verified before the signer has a chain is the signer's own, over the signed content.
    if (verdict == LONG(TRUST_E_CERT_SIGNATURE) && (!signer || !signer->pChainContext))
        return reject(SignatureProblem::Mismatch, "the signer's signature does not verify");
    // A plain system error is one of reading the file.
    if (code > 0 && code <= 0xFFFFu) return reject(SignatureProblem::Unreadable, os_error_text(int(verdict)));
    // What our own reader took for a signature the system could not read: its encoding is damaged (the ASN.1
    // errors), or it is not the signature of a program.
    const bool unreadable_signature = verdict == LONG(TRUST_E_NOSIGNATURE) ||
                                      verdict == LONG(TRUST_E_SUBJECT_FORM_UNKNOWN) ||
                                      (code >= 0x80093000u && code <= 0x80093FFFu);
    if (unreadable_signature) return reject(SignatureProblem::Malformed, os_error_text(int(verdict)));
    return std::nullopt;
}

// The system's error for the first of a chain's faults, in the order the Authenticode policy reports them.
LONG error_for(DWORD faults) {
    if (faults & CERT_TRUST_IS_EXPLICIT_DISTRUST) return LONG(TRUST_E_EXPLICIT_DISTRUST);
    if (faults & CERT_TRUST_IS_REVOKED) return LONG(CERT_E_REVOKED);
    if (faults & CERT_TRUST_IS_NOT_SIGNATURE_VALID) return LONG(TRUST_E_CERT_SIGNATURE);
    if (faults & CERT_TRUST_IS_NOT_TIME_VALID) return LONG(CERT_E_EXPIRED);
    if (faults & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return LONG(CERT_E_WRONG_USAGE);
    if (faults & CERT_TRUST_INVALID_BASIC_CONSTRAINTS) return LONG(TRUST_E_BASIC_CONSTRAINTS);
    if (faults & CERT_TRUST_IS_UNTRUSTED_ROOT) return LONG(CERT_E_UNTRUSTEDROOT);
    if (faults & CERT_TRUST_IS_PARTIAL_CHAIN) return LONG(CERT_E_CHAINING);
    return LONG(TRUST_E_FAIL);
}

// Whether the certificate's extended key usages, when it limits them at all, allow `use`, as the chain engine
// requires of every certificate of a chain for that use. Checked here too because not every engine does (Wine's
// does not).
bool allows(const CERT_CONTEXT* certificate, const char* use) {
    DWORD size = 0;
    if (!::CertGetEnhancedKeyUsage(certificate, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, nullptr, &size))
        return ::GetLastError() == DWORD(CRYPT_E_NOT_FOUND);
    std::vector<std::uint8_t> buffer(size);
    auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
    if (!::CertGetEnhancedKeyUsage(certificate, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, usage, &size)) return false;
    const std::span<LPSTR> uses(usage->rgpszUsageIdentifier, usage->cUsageIdentifier);
    return std::any_of(uses.begin(), uses.end(),
                       [use](const char* allowed) { return std::string_view(allowed) == use; });
}

constexpr DWORD kRevocationUnknown = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
constexpr DWORD kUnknownRoot = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN;

// The chain's faults. A revocation that cannot be learnt (no answer from the issuer's server) is none: it does not
// refuse the file, as Windows' own default for signed programs has it; a revoked certificate does.
DWORD faults_of(const CERT_CHAIN_CONTEXT& chain) { return chain.TrustStatus.dwErrorStatus & ~kRevocationUnknown; }

bool ends_in_anchor(const CERT_CHAIN_CONTEXT& chain, const TrustedRoots& roots) {
    if (chain.cChain != 1 || chain.rgpChain[0]->cElement == 0) return false;
    const CERT_SIMPLE_CHAIN& simple = *chain.rgpChain[0];
    const CERT_CONTEXT* root = simple.rgpElement[simple.cElement - 1]->pCertContext;
    return roots.is_anchor(std::span(root->pbCertEncoded, root->cbCertEncoded));
}

// The chain of `found`'s first certificate built again by the system's chain engine as the provider built it (for
// `use`, at `when`, or now when it is null, revocation below the root) but with the extra anchors beside the
// certificates it found, so that a chain the system could not complete can end in one of them. The anchors are
// given to this one chain: no store of the system's is changed. Null when the engine builds nothing.
Chain rebuilt(const CERT_CHAIN_CONTEXT& found, const char* use, const FILETIME* when, const TrustedRoots& roots) {
    Store extra(::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    if (!extra) return nullptr;
    const CERT_SIMPLE_CHAIN& simple = *found.rgpChain[0];
    for (DWORD at = 1; at < simple.cElement; ++at)
        ::CertAddCertificateContextToStore(extra.get(), simple.rgpElement[at]->pCertContext, CERT_STORE_ADD_ALWAYS,
                                           nullptr);
    for (const std::vector<std::uint8_t>& anchor : roots.anchors())
        ::CertAddEncodedCertificateToStore(extra.get(), X509_ASN_ENCODING, anchor.data(), DWORD(anchor.size()),
                                           CERT_STORE_ADD_ALWAYS, nullptr);
    LPSTR uses[] = {const_cast<LPSTR>(use)};
    CERT_CHAIN_PARA request{};
    request.cbSize = sizeof request;
    request.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    request.RequestedUsage.Usage = CERT_ENHKEY_USAGE{1, uses};
    FILETIME at_time = when ? *when : FILETIME{};
    PCCERT_CHAIN_CONTEXT built = nullptr;
    if (!::CertGetCertificateChain(nullptr, simple.rgpElement[0]->pCertContext, when ? &at_time : nullptr, extra.get(),
                                   &request, CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT, nullptr, &built))
        return nullptr;
    return Chain(built);
}

bool is_whole(const CERT_CHAIN_CONTEXT* chain) {
    return chain && chain->cChain == 1 && chain->rgpChain[0]->cElement > 0;
}

// The faults of `chain` for `use` that this program does not forgive, or nothing; and the chain they were judged on.
// A root the system does not know is forgiven only when it is one of the extra anchors, and then only that fault:
// a chain the system could not complete is built again with them. Every certificate must allow the use.
struct ChainFaults {
    Chain chain;
    DWORD faults;
};
ChainFaults faults_for(Chain chain, const char* use, const FILETIME* when, const TrustedRoots& roots) {
    DWORD faults = faults_of(*chain);
    if (faults & kUnknownRoot) {
        if (!ends_in_anchor(*chain, roots)) {
            Chain anchored = rebuilt(*chain, use, when, roots);
            if (!anchored || !is_whole(anchored.get()) || !ends_in_anchor(*anchored, roots))
                return {std::move(chain), faults};
            chain = std::move(anchored);
            faults = faults_of(*chain);
        }
        faults &= ~kUnknownRoot;
    }
    const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
    for (DWORD at = 0; at < simple.cElement; ++at)
        if (!allows(simple.rgpElement[at]->pCertContext, use)) faults |= CERT_TRUST_IS_NOT_VALID_FOR_USAGE;
    return {std::move(chain), faults};
}

// Whether the signer's first counter-signature, which the provider judged the signer at the time of, is from an
// authority trusted for time-stamping. Wine's provider takes an old-style counter-signature's time without asking.
bool counter_signature_trusted(const CRYPT_PROVIDER_SGNR& signer, const TrustedRoots& roots) {
    if (signer.csCounterSigners == 0 || !signer.pasCounterSigners) return false;
    const CRYPT_PROVIDER_SGNR& counter = signer.pasCounterSigners[0];
    // The authority's chain is judged here, so only an error of the counter-signature itself refuses it at once.
    if (!is_chain_error(LONG(counter.dwError)) || !is_whole(counter.pChainContext)) return false;
    const FILETIME when = signer.sftVerifyAsOf;
    return faults_for(Chain(::CertDuplicateCertificateChain(counter.pChainContext)), szOID_PKIX_KP_TIMESTAMP_SIGNING,
                      &when, roots)
               .faults == 0;
}

// The signer's chain as this program takes it, and the chain it was judged on. The provider's verdict alone is not
// enough: an engine may let a chain pass that it could not complete (Wine's does), so the chain's own faults decide.
// The provider judges the signer at its counter-signature's time when it has one; where the counter-signature's
// authority is not trusted, the signer is judged at the present time, as if it had none.
Checked<Chain> judge_chain(LONG verdict, const CRYPT_PROVIDER_SGNR* signer, const TrustedRoots& roots) {
    if (!signer || !is_whole(signer->pChainContext))
        return untrusted(verdict != 0 ? verdict : LONG(TRUST_E_NO_SIGNER_CERT));
    const FILETIME signed_at = signer->sftVerifyAsOf;
    const bool stamped = signer->csCounterSigners > 0;
    const bool stamp_trusted = stamped && counter_signature_trusted(*signer, roots);
    Chain provided(::CertDuplicateCertificateChain(signer->pChainContext));
    if (stamped && !stamp_trusted) {
        provided = rebuilt(*provided, szOID_PKIX_KP_CODE_SIGNING, nullptr, roots);
        if (!is_whole(provided.get())) return untrusted(LONG(CERT_E_CHAINING));
    }
    auto [chain, faults] =
        faults_for(std::move(provided), szOID_PKIX_KP_CODE_SIGNING, stamp_trusted ? &signed_at : nullptr, roots);
    // An unknown root is the provider's to name, unless its verdict was over another chain.
    if (faults) return untrusted((faults & kUnknownRoot) && verdict != 0 && !stamped ? verdict : error_for(faults));
    // The policy may refuse for a reason the chain's status does not show; only what is judged here again is
    // forgiven, and whatever it said of a time stamp that is not taken.
    if (!is_chain_error(verdict) && !(stamped && !stamp_trusted)) return untrusted(verdict);
    return std::move(chain);
}

// The subject's organisation names, then its common names, as UTF-8.
std::vector<std::string> publisher_names(const CERT_CONTEXT* signer) {
    std::vector<std::string> names;
    CERT_NAME_INFO* subject = nullptr;
    DWORD size = 0;
    if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_UNICODE_NAME, signer->pCertInfo->Subject.pbData,
                               signer->pCertInfo->Subject.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &subject, &size))
        return names;
    std::unique_ptr<CERT_NAME_INFO, decltype(&::LocalFree)> owned(subject, &::LocalFree);
    for (const char* wanted : {szOID_ORGANIZATION_NAME, szOID_COMMON_NAME})
        for (const CERT_RDN& rdn : std::span(subject->rgRDN, subject->cRDN))
            for (const CERT_RDN_ATTR& attribute : std::span(rdn.rgRDNAttr, rdn.cRDNAttr))
                if (std::string_view(attribute.pszObjId) == wanted) {
                    // The decoded value is a string of wide characters; its size may count their terminator.
                    const auto* text = reinterpret_cast<const wchar_t*>(attribute.Value.pbData);
                    names.push_back(
                        windows::from_wide(std::wstring_view(text, ::wcsnlen(text, attribute.Value.cbData / 2))));
                }
    return names;
}

}  // namespace

Checked<void> check_signature_trust(HANDLE file, const std::filesystem::path& path,
                                    const CodeSignatureExpectation& expectation) {
    const TrustVerification verification(file, path);
    const LONG verdict = verification.verdict();
    if (auto refused = rejection_for_contents(verdict, verification.signer())) return *refused;
    const Chain chain = VEXU_TRY(judge_chain(verdict, verification.signer(), *expectation.roots));
    return check_publisher(publisher_names(chain->rgpChain[0]->rgpElement[0]->pCertContext), expectation.publisher);
}

}  // namespace vexu::platform::signature
