/*
 * Keeps the parsed roots and builds a new OpenSSL store from them on each call, so that a time set
 * for one chain check cannot affect another.
 */
#include "platform/authenticode/trusted_roots.h"

#include <openssl/pem.h>

namespace vexu::platform {

TrustedRoots::TrustedRoots(SystemRoots system, std::string_view extra_anchors_pem)
    : certificates_(std::move(system.certificates)), folder_(std::move(system.folder)) {
    if (!extra_anchors_pem.empty()) {
        signature::BioPtr pem(BIO_new_mem_buf(extra_anchors_pem.data(), int(extra_anchors_pem.size())));
        // Takes one certificate per pass; the null that ends the loop also leaves an OpenSSL error
        // queued, which is cleared below.
        while (signature::X509Ptr anchor{PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr)})
            certificates_.push_back(std::move(anchor));
    }
    ERR_clear_error();
}

signature::X509StorePtr TrustedRoots::store(const std::time_t* when) const {
    signature::X509StorePtr store(X509_STORE_new());
    if (!store) return store;
    // The store takes its own reference to each certificate, so certificates_ still owns them.
    for (const signature::X509Ptr& root : certificates_) X509_STORE_add_cert(store.get(), root.get());
    // Only the folder named here: a lookup without a name would follow SSL_CERT_DIR.
    if (!folder_.empty())
        if (X509_LOOKUP* folder = X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir()))
            X509_LOOKUP_add_dir(folder, folder_.c_str(), X509_FILETYPE_PEM);
    if (when) X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(store.get()), *when);
    ERR_clear_error();
    return store;
}

}  // namespace vexu::platform
