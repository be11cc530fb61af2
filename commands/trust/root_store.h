#pragma once

#include <memory>
#include <string>

namespace vexu::commands::trust {

// The certificates that a download's connections trust, made from PEM text once and shared by every connection;
// the one place that knows how a connection is given them. Where the TLS library takes them parsed, they are
// parsed here, once: parsing the public roots takes some 30 ms, more than a whole TLS handshake on a fast network.
class RootStore {
public:
    // Keeps a copy of `pem`; the certificates that parse are trusted, the rest of the text is ignored.
    explicit RootStore(std::string pem);
    ~RootStore();
    RootStore(const RootStore&) = delete;
    RootStore& operator=(const RootStore&) = delete;

    // Makes the TLS of a libcurl easy handle (a CURL*) trust exactly these certificates, for the server and for a
    // proxy spoken to over TLS; nothing of the system's, neither its certificate files nor its certificate store,
    // is consulted. Called before each transfer, with the host of the address it fetches (as libcurl's URL parser
    // gives it: an IPv6 address in brackets). The store must outlive the handle's transfers.
    void give_to(void* curl_handle, const std::string& host) const;

private:
    struct Store;
    std::unique_ptr<const Store> store_;
};

}  // namespace vexu::commands::trust
