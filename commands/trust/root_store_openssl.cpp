// libcurl's TLS is OpenSSL's: the roots are parsed once into a certificate store that each connection's OpenSSL
// context takes a reference to.
#include "commands/trust/root_store.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace vexu::commands::trust {
namespace {

struct X509StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};

}  // namespace

struct RootStore::Store {
    std::string pem;
    std::unique_ptr<X509_STORE, X509StoreFree> certificates{X509_STORE_new()};

    explicit Store(std::string text) : pem(std::move(text)) {
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        if (certificates != nullptr && bio != nullptr) {
            while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
                X509_STORE_add_cert(certificates.get(), certificate);
                X509_free(certificate);
            }
        }
        BIO_free(bio);
        // The end of the text leaves a "no start line" error behind, which no later caller should see.
        ERR_clear_error();
    }

    // Hands a server's TLS context the store parsed ahead of time, so that no connection parses the roots again.
    // The context takes a reference of its own.
    static CURLcode install(CURL*, void* tls_context, void* self) {
        X509_STORE* store = static_cast<const Store*>(self)->certificates.get();
        if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
        SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(tls_context), store);
        return CURLE_OK;
    }
};

RootStore::RootStore(std::string pem) : store_(std::make_unique<const Store>(std::move(pem))) {}

RootStore::~RootStore() = default;

// OpenSSL's libcurl matches every kind of name a certificate holds itself, so the host changes nothing here.
void RootStore::give_to(void* handle, const std::string&) const {
    // Without the explicit nulls libcurl would also trust the system's files. A proxy spoken to over TLS, which
    // is rare, gets the roots as text for libcurl to parse.
    curl_blob roots{const_cast<char*>(store_->pem.data()), store_->pem.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &Store::install);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, const_cast<Store*>(store_.get()));
    curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO_BLOB, &roots);
    curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_PROXY_CAPATH, nullptr);
}

}  // namespace vexu::commands::trust
