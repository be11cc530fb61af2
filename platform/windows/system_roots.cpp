#include "platform/windows/root_store.h"

#include <openssl/objects.h>
#include <openssl/x509.h>

#include <vector>

namespace vexu::platform {
namespace windows {
namespace {

// Gives false for a root the store allows no use at all.
bool keep_store_restrictions(PCCERT_CONTEXT context, X509* root) {
    DWORD size = 0;
    if (!::CertGetEnhancedKeyUsage(context, CERT_FIND_PROP_ONLY_ENHKEY_USAGE_FLAG, nullptr, &size))
        return ::GetLastError() == DWORD(CRYPT_E_NOT_FOUND);  // no restriction
    std::vector<std::uint8_t> buffer(size);
    auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
    if (!::CertGetEnhancedKeyUsage(context, CERT_FIND_PROP_ONLY_ENHKEY_USAGE_FLAG, usage, &size)) return false;
    if (usage->cUsageIdentifier == 0) return ::GetLastError() == DWORD(CRYPT_E_NOT_FOUND);
    for (DWORD i = 0; i < usage->cUsageIdentifier; ++i)
        if (ASN1_OBJECT* use = OBJ_txt2obj(usage->rgpszUsageIdentifier[i], 1)) {
            X509_add1_trust_object(root, use);
            ASN1_OBJECT_free(use);
        }
    return true;
}

}  // namespace

SystemRoots roots_in_store(HCERTSTORE store) {
    SystemRoots roots;
    for (PCCERT_CONTEXT context = ::CertEnumCertificatesInStore(store, nullptr); context;
         context = ::CertEnumCertificatesInStore(store, context)) {
        const unsigned char* der = context->pbCertEncoded;
        signature::X509Ptr root(d2i_X509(nullptr, &der, long(context->cbCertEncoded)));
        if (root && keep_store_restrictions(context, root.get())) roots.certificates.push_back(std::move(root));
    }
    ERR_clear_error();
    return roots;
}

}  // namespace windows

// On Windows the system's chain engine judges a signer's chain (signer_chain.cpp). The roots read here are what
// this program judges with itself: the authorities of counter-signatures, whose time the engine is then asked to
// judge the signer at, and, beside them, the build's extra anchors, which the system does not know. They are the
// certificates of the user's "ROOT" store, which shows the machine's roots as well, read once, read-only, and never
// changed. Under Wine the store holds the build machine's CA bundle.
std::shared_ptr<const TrustedRoots> read_trusted_roots(std::string_view extra_anchors_pem) {
    SystemRoots system;
    if (HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                           CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_READONLY_FLAG, L"ROOT")) {
        system = windows::roots_in_store(store);
        ::CertCloseStore(store, 0);
    }
    return std::make_shared<const TrustedRoots>(std::move(system), extra_anchors_pem);
}

}  // namespace vexu::platform
