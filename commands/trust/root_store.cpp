#include "commands/trust/root_store.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace vexu::commands::trust {

struct RootStore::Store {
    struct Free {
        void operator()(X509_STORE* store) const { X509_STORE_free(store); }
    };
    std::unique_ptr<X509_STORE, Free> certificates{X509_STORE_new()};
};

RootStore::RootStore(std::string pem) : pem_(std::move(pem)), store_(std::make_unique<Store>()) {
    X509_STORE* certificates = store_->certificates.get();
    BIO* text = BIO_new_mem_buf(pem_.data(), static_cast<int>(pem_.size()));
    if (certificates != nullptr && text != nullptr) {
        while (X509* certificate = PEM_read_bio_X509(text, nullptr, nullptr, nullptr)) {
            X509_STORE_add_cert(certificates, certificate);
            X509_free(certificate);
        }
    }
    BIO_free(text);
    // The end of the text leaves a "no start line" error behind, which no later caller should see.
    ERR_clear_error();
}

RootStore::~RootStore() = default;

bool RootStore::install_in(void* tls_context) const {
    X509_STORE* certificates = store_->certificates.get();
    if (certificates == nullptr) return false;
    // The context takes a reference of its own, so connections may outlive nothing here.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(tls_context), certificates);
    return true;
}

}  // namespace vexu::commands::trust
