#include "platform/linux/trusted_roots.h"

#include <openssl/pem.h>

#include <memory>
#include <string_view>

namespace vexu::platform {
namespace {

using signature::BioPtr;
using signature::X509Ptr;
using signature::X509StorePtr;

// What the system's default bundle file holds (SSL_CERT_FILE when it is set), then the extra anchors.
std::vector<X509Ptr> read_roots(std::string_view extra_anchors_pem) {
    std::vector<X509Ptr> roots;
    X509StorePtr bundle(X509_STORE_new());
    X509_LOOKUP* file = bundle ? X509_STORE_add_lookup(bundle.get(), X509_LOOKUP_file()) : nullptr;
    if (file && X509_LOOKUP_load_file(file, nullptr, X509_FILETYPE_DEFAULT) > 0) {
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

TrustedRoots::TrustedRoots(std::string_view extra_anchors_pem) : certificates_(read_roots(extra_anchors_pem)) {}

X509StorePtr TrustedRoots::store(const std::time_t* when) const {
    X509StorePtr store(X509_STORE_new());
    if (!store) return store;
    for (const X509Ptr& root : certificates_) X509_STORE_add_cert(store.get(), root.get());
    // The system's folder and certificate store, as OpenSSL's default paths add them; both are read lazily.
    if (X509_LOOKUP* folder = X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir()))
        X509_LOOKUP_add_dir(folder, nullptr, X509_FILETYPE_DEFAULT);
    if (X509_LOOKUP* uri = X509_STORE_add_lookup(store.get(), X509_LOOKUP_store())) X509_LOOKUP_add_store(uri, nullptr);
    if (when) X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(store.get()), *when);
    ERR_clear_error();
    return store;
}

std::shared_ptr<const TrustedRoots> read_trusted_roots(std::string_view extra_anchors_pem) {
    return std::make_shared<const TrustedRoots>(extra_anchors_pem);
}

}  // namespace vexu::platform
