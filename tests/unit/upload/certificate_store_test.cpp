// The download trusts the roots it was given and nothing in the Windows certificate store: a server whose CA
// the current user's ROOT store holds, and which Windows itself would therefore accept, is refused.
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/net/connect_proxy.h"
#include "tests/unit/upload/download_fixture.h"

namespace vexu::commands::upload {
namespace {

using namespace testing;

std::vector<BYTE> der_of(X509* certificate) {
    int size = i2d_X509(certificate, nullptr);
    std::vector<BYTE> der(size > 0 ? static_cast<std::size_t>(size) : 0);
    unsigned char* out = der.data();
    if (size > 0) i2d_X509(certificate, &out);
    return der;
}

// A certificate in the current user's ROOT store for one test, taken out again afterwards.
class UserRootCertificate {
public:
    explicit UserRootCertificate(X509* certificate) {
        store_ = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
        if (store_ == nullptr) {
            ADD_FAILURE() << "the user's ROOT store cannot be opened: " << ::GetLastError();
            return;
        }
        std::vector<BYTE> der = der_of(certificate);
        if (!::CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                                CERT_STORE_ADD_REPLACE_EXISTING, &added_))
            ADD_FAILURE() << "the root cannot be added to the user's ROOT store: " << ::GetLastError();
    }
    ~UserRootCertificate() {
        // Deleting frees the context too.
        if (added_ != nullptr) ::CertDeleteCertificateFromStore(added_);
        if (store_ != nullptr) ::CertCloseStore(store_, 0);
    }
    UserRootCertificate(const UserRootCertificate&) = delete;
    UserRootCertificate& operator=(const UserRootCertificate&) = delete;

private:
    HCERTSTORE store_ = nullptr;
    PCCERT_CONTEXT added_ = nullptr;
};

// Whether Windows's own chain engine and TLS policy accept `certificate` for a server named `host`.
bool windows_accepts(X509* certificate, const std::wstring& host) {
    std::vector<BYTE> der = der_of(certificate);
    PCCERT_CONTEXT context =
        ::CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    if (context == nullptr) return false;
    CERT_CHAIN_PARA chain_parameters{};
    chain_parameters.cbSize = sizeof chain_parameters;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    bool accepted = false;
    if (::CertGetCertificateChain(nullptr, context, nullptr, nullptr, &chain_parameters, 0, nullptr, &chain)) {
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA tls{};
        tls.cbSize = sizeof tls;
        tls.dwAuthType = AUTHTYPE_SERVER;
        tls.pwszServerName = const_cast<wchar_t*>(host.c_str());
        CERT_CHAIN_POLICY_PARA policy{};
        policy.cbSize = sizeof policy;
        policy.pvExtraPolicyPara = &tls;
        CERT_CHAIN_POLICY_STATUS status{};
        status.cbSize = sizeof status;
        accepted =
            ::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) && status.dwError == 0;
        ::CertFreeCertificateChain(chain);
    }
    ::CertFreeCertificateContext(context);
    return accepted;
}

struct StoreCase {
    const char* name;
    bool through_proxy;  // then by the proxy variable to the update host, else straight to the loopback address
    friend void PrintTo(const StoreCase& test, std::ostream* out) { *out << test.name; }
};

class WindowsStoreRoot : public DownloadTest, public ::testing::WithParamInterface<StoreCase> {
protected:
    WindowsStoreRoot() {
        if (GetParam().through_proxy) {
            proxy_.start();
            environment_.set("HTTPS_PROXY", proxy_.url());
        }
    }

    std::string url(const net::HttpsServer& server) {
        upstream_port_ = server.port();
        return GetParam().through_proxy ? "https://update.vexu.test/browser/latest?os=win"
                                        : server.url("/browser/latest?os=win");
    }

    // The proxy sends the update host to the server the test is trying.
    std::atomic<int> upstream_port_{0};
    net::ConnectProxy proxy_{
        [this](const std::string& host, int) { return host == "update.vexu.test" ? upstream_port_.load() : 0; }};
};

TEST_P(WindowsStoreRoot, IsNotTrustedWhileTheBuildsRootIs) {
    net::TestCa store_ca("VEXU Windows Store Only Root");
    UserRootCertificate in_store(store_ca.root());
    net::ServerIdentity identity = store_ca.issue(kNames);
    // Windows itself must accept the server that the download refuses, or the refusal would show nothing.
    ASSERT_TRUE(windows_accepts(identity.certificate.get(), L"update.vexu.test"));
    net::HttpsServer store_only(std::move(identity));
    store_only.get("/browser/latest", net::serve_body("never"));
    store_only.start();

    std::string refused = url(store_only);
    std::string error = fetch_error(request(refused));
    EXPECT_TRUE(starts_with(error, "error sending request for url (" + refused + ")")) << error;
    EXPECT_TRUE(store_only.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(file_));
    store_only.stop();

    // The same download from a server with a certificate from the build's root arrives.
    server_.get("/browser/latest", net::serve_body("setup"));
    server_.start();
    auto result = fetch(url(server_));
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(read_file(file_), "setup");
    if (GetParam().through_proxy) {
        EXPECT_EQ(proxy_.request_lines(), std::vector<std::string>(2, "CONNECT update.vexu.test:443 HTTP/1.1"));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowsStoreRoot,
                         ::testing::Values(StoreCase{"ThroughTheProxy", true}, StoreCase{"Direct", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexu::commands::upload
