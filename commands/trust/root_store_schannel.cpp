// libcurl's TLS is Windows' own (Schannel). Given roots as text, libcurl checks each server's chain itself against
// those roots alone, instead of letting Windows check it against its certificate store; it reads the text on each
// handshake, so there is nothing to parse ahead of time.
#include "commands/trust/root_store.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>
#define SECURITY_WIN32
#include <security.h>
#include <schannel.h>

#include <curl/curl.h>

#include <cstring>
#include <optional>
#include <vector>

namespace vexu::commands::trust {
namespace {

// An address as the certificate's IP-address names hold it (4 or 16 bytes), if `host` is one; IPv6 addresses
// come in brackets, as in a URL.
std::optional<std::vector<unsigned char>> address_bytes(std::string host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        in6_addr address{};
        if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &address) != 1) return std::nullopt;
        auto bytes = reinterpret_cast<const unsigned char*>(&address);
        return std::vector<unsigned char>(bytes, bytes + sizeof address);
    }
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1) return std::nullopt;
    auto bytes = reinterpret_cast<const unsigned char*>(&address);
    return std::vector<unsigned char>(bytes, bytes + sizeof address);
}

struct Target {
    std::string scheme;
    std::string host;
};

// The scheme and host of the address the handle is fetching; nothing when libcurl cannot say.
std::optional<Target> target_of(CURL* handle) {
    char* url = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr) return std::nullopt;
    CURLU* parsed = curl_url();
    std::optional<Target> target;
    char* scheme = nullptr;
    char* host = nullptr;
    if (parsed != nullptr && curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK)
        target = Target{scheme, host};
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(parsed);
    return target;
}

// Whether the certificate names `address` among its IP-address names.
bool names_address(const CERT_CONTEXT& certificate, const std::vector<unsigned char>& address) {
    const CERT_INFO& info = *certificate.pCertInfo;
    const CERT_EXTENSION* extension = CertFindExtension(szOID_SUBJECT_ALT_NAME2, info.cExtension, info.rgExtension);
    if (extension == nullptr) return false;
    CERT_ALT_NAME_INFO* names = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData, extension->Value.cbData,
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size))
        return false;
    bool found = false;
    for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
        found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == address.size() &&
                std::memcmp(entry.IPAddress.pbData, address.data(), address.size()) == 0;
    }
    LocalFree(names);
    return found;
}

// libcurl matches a server's certificate against the server's name only among the certificate's DNS names, so
// an address such as https://127.0.0.1/ could never be verified. For such an address libcurl checks the chain and
// this checks the name, once the connection is made and before anything is sent over it.
// It is installed only for a hop whose host is an address, whose name libcurl then does not check: whatever it
// cannot make out is refused.
int check_server_address(void* handle, char*, char*, int, int) {
    auto target = target_of(handle);
    if (!target) return CURL_PREREQFUNC_ABORT;
    if (target->scheme != "https") return CURL_PREREQFUNC_OK;
    auto address = address_bytes(target->host);
    if (!address) return CURL_PREREQFUNC_ABORT;
    curl_tlssessioninfo* session = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || session == nullptr ||
        session->backend != CURLSSLBACKEND_SCHANNEL || session->internals == nullptr)
        return CURL_PREREQFUNC_ABORT;
    const CERT_CONTEXT* certificate = nullptr;
    if (QueryContextAttributesA(static_cast<CtxtHandle*>(session->internals), SECPKG_ATTR_REMOTE_CERT_CONTEXT,
                                &certificate) != SEC_E_OK ||
        certificate == nullptr)
        return CURL_PREREQFUNC_ABORT;
    bool named = names_address(*certificate, *address);
    CertFreeCertificateContext(certificate);
    return named ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

}  // namespace

struct RootStore::Store {
    std::string pem;
};

RootStore::RootStore(std::string pem) : store_(std::make_unique<const Store>(Store{std::move(pem)})) {}

RootStore::~RootStore() = default;

void RootStore::give_to(void* handle, const std::string& host) const {
    curl_blob roots{const_cast<char*>(store_->pem.data()), store_->pem.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &roots);
    curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO_BLOB, &roots);
    // Schannel would ask each certificate's issuer whether it was revoked, which fails without a network to the
    // issuer and which the OpenSSL build does not do either: both check the same things.
    curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE));
    curl_easy_setopt(handle, CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE));
    bool address = address_bytes(host).has_value();
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, address ? 0L : 2L);
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, address ? &check_server_address : nullptr);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, handle);
}

}  // namespace vexu::commands::trust
