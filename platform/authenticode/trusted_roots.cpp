#include "platform/linux/trusted_roots.h"

#include <openssl/pem.h>

#include <memory>
#include <string_view>

namespace vexu::platform {
namespace {

using signature::BioPtr;
using signature::X509Ptr;
using signature::X509StorePtr;

// What the system's bundle file holds, then the extra anchors. The bundle is named by the path compiled into
// OpenSSL, never by SSL_CERT_FILE: whoever sets the installer's environment must not choose whom it trusts to sign.
std::vector<X509Ptr> read_roots(std::string_view extra_anchors_pem, SystemRoots system) {
    std::vector<X509Ptr> roots;
    X509StorePtr bundle(system == SystemRoots::Trusted ? X509_STORE_new() : nullptr);
    X509_LOOKUP* file = bundle ? X509_STORE_add_lookup(bundle.get(), X509_LOOKUP_file()) : nullptr;
    if (file && X509_LOOKUP_load_file(file, X509_get_default_cert_file(), X509_FILETYPE_PEM) > 0) {
        STACK_OF(X509)* all = X509_STORE_get1_all_certs(bundle.get());
        for (int i = 0; i < sk_X509_num(all); ++i) roots.emplace_back(sk_X509_value(all, i));
        sk_X509_free(all);  // the certificates' references now belong to `roots`
    }
    if (!extra_anchors_pem.empty()) {
        BioPtr pem(BIO_new_mem_buf(extra_anchors_pem.data(), int(extra_anchors_pem.size())));
        while (X509Ptr anchor{PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr)})
            roots.push_back(std::move(anchor));
    }
    ERR_clear_error();
    return roots;
}

}  // namespace

TrustedRoots::TrustedRoots(std::string_view extra_anchors_pem, SystemRoots system)
    : certificates_(read_roots(extra_anchors_pem, system)), system_(system) {}

X509StorePtr TrustedRoots::store(const std::time_t* when) const {
    X509StorePtr store(X509_STORE_new());
    if (!store) return store;
    for (const X509Ptr& root : certificates_) X509_STORE_add_cert(store.get(), root.get());
    // The system's certificate folder, read lazily, by the path compiled into OpenSSL: a null path would mean
    // SSL_CERT_DIR, and OpenSSL's store lookup would follow SSL_CERT_DIR or SSL_CERT_URI, so neither is used.
    if (system_ == SystemRoots::Trusted)
        if (X509_LOOKUP* folder = X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir()))
            X509_LOOKUP_add_dir(folder, X509_get_default_cert_dir(), X509_FILETYPE_PEM);
    if (when) X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(store.get()), *when);
    ERR_clear_error();
    return store;
}

std::shared_ptr<const TrustedRoots> read_trusted_roots(std::string_view extra_anchors_pem) {
    return std::make_shared<const TrustedRoots>(extra_anchors_pem, SystemRoots::Trusted);
}

}  // namespace vexu::platform
