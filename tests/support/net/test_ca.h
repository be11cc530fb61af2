#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

// A certification authority made in memory when a test starts, so that no private key is ever stored.
namespace vexu::testing::net {

struct FreeX509 {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct FreeKey {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using CertificatePtr = std::unique_ptr<X509, FreeX509>;
using KeyPtr = std::unique_ptr<EVP_PKEY, FreeKey>;

// A server certificate and its key.
struct ServerIdentity {
    CertificatePtr certificate;
    KeyPtr key;
};

// The names a server certificate is valid for.
struct ServerNames {
    std::vector<std::string> dns = {"localhost"};
    std::vector<std::string> ips = {"127.0.0.1"};
};

class TestCa {
public:
    // A new root with a fresh key. Aborts the test program when OpenSSL fails, which only a broken
    // installation causes.
    explicit TestCa(std::string common_name = "VEXU Test Root");

    // The root certificate as PEM text, for a client's list of trusted roots.
    std::string root_pem() const;
    // The root certificate itself, which the CA keeps.
    X509* root() const { return root_.get(); }

    // A certificate for `names` signed by this root, valid from an hour ago for a day.
    ServerIdentity issue(const ServerNames& names = {}) const;

private:
    KeyPtr key_;
    CertificatePtr root_;
};

// PEM text of one certificate.
std::string certificate_pem(X509* certificate);

// A server certificate and key kept in PEM files (made by a fixture script, for a CA that a program under test
// was built to trust); nothing when either cannot be read.
std::optional<ServerIdentity> read_server_identity(const std::string& certificate_file, const std::string& key_file);

}  // namespace vexu::testing::net
