#pragma once

#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>

namespace vexu::commands::trust {

// Certificates from PEM text, parsed once into an OpenSSL certificate store that every connection shares.
// Parsing the public roots takes some 30 ms, more than a whole TLS handshake on a fast network.
class RootStore {
public:
    // Keeps a copy of `pem` and parses it; the store holds whichever certificates parsed.
    explicit RootStore(std::string pem);
    RootStore(const RootStore&) = delete;
    RootStore& operator=(const RootStore&) = delete;

    // The text the store was made from.
    std::string_view pem() const { return pem_; }

    // Borrowed: a caller that keeps the store takes a reference of its own. Null only when OpenSSL had no memory.
    X509_STORE* get() const { return store_.get(); }

private:
    struct StoreFree {
        void operator()(X509_STORE* store) const { X509_STORE_free(store); }
    };

    std::string pem_;
    std::unique_ptr<X509_STORE, StoreFree> store_;
};

}  // namespace vexu::commands::trust
