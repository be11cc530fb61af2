#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vexu::commands::trust {

// Certificates from PEM text, parsed once into a certificate store that every connection shares. Parsing the
// public roots takes some 30 ms, more than a whole TLS handshake on a fast network.
class RootStore {
public:
    // Keeps a copy of `pem` and parses it; the store holds whichever certificates parsed.
    explicit RootStore(std::string pem);
    ~RootStore();
    RootStore(const RootStore&) = delete;
    RootStore& operator=(const RootStore&) = delete;

    // The text the store was made from.
    std::string_view pem() const { return pem_; }

    // Makes a connection's TLS context (OpenSSL's SSL_CTX, as the HTTP client hands it over) trust exactly these
    // certificates. False only when OpenSSL had no memory for the store.
    bool install_in(void* tls_context) const;

private:
    struct Store;

    std::string pem_;
    std::unique_ptr<Store> store_;
};

}  // namespace vexu::commands::trust
