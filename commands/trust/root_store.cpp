#include "commands/trust/root_store.h"

#include <openssl/err.h>
#include <openssl/pem.h>

namespace vexu::commands::trust {

RootStore::RootStore(std::string pem) : pem_(std::move(pem)), store_(X509_STORE_new()) {
    BIO* text = BIO_new_mem_buf(pem_.data(), static_cast<int>(pem_.size()));
    if (store_ && text != nullptr) {
        while (X509* certificate = PEM_read_bio_X509(text, nullptr, nullptr, nullptr)) {
            X509_STORE_add_cert(store_.get(), certificate);
            X509_free(certificate);
        }
    }
    BIO_free(text);
    // The end of the text leaves a "no start line" error behind, which no later caller should see.
    ERR_clear_error();
}

}  // namespace vexu::commands::trust
