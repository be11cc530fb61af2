/*
 * Builds X.509 certificates with OpenSSL for tests: a self-signed P-256 root held in memory, and
 * server certificates signed by it. Both kinds take the same path: new_certificate fills in
 * serial, dates, subject and key, the caller sets issuer and extensions, and sign comes last
 * because the signature covers everything set before it. A failed check while building aborts
 * through require, whereas reading an identity from files reports failure as an empty optional.
 */
#include "tests/support/net/test_ca.h"

#include <cstdio>
#include <cstdlib>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace vexu::testing::net {
namespace {

// Ends the process on failure, so the lines after a call may use the checked result without
// testing it again. Unlike assert, it also works in builds that define NDEBUG.
void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "test CA: %s failed\n", what);
    std::abort();
}

KeyPtr new_key() {
    KeyPtr key(EVP_EC_gen("P-256"));
    require(key != nullptr, "EVP_EC_gen");
    return key;
}

// The context names issuer and subject so that OpenSSL can work out "hash" from the subject's
// public key and "keyid" from the issuer's key identifier; both must be in place before the call.
// X509_add_ext stores a copy, which is why the local extension is freed here.
void add_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    require(extension != nullptr, "X509V3_EXT_conf_nid");
    require(X509_add_ext(certificate, extension, -1) == 1, "X509_add_ext");
    X509_EXTENSION_free(extension);
}

// A certificate with a random serial, valid from an hour ago for a day, before its extensions and signature.
CertificatePtr new_certificate(const std::string& common_name, EVP_PKEY* subject_key) {
    CertificatePtr certificate(X509_new());
    require(certificate != nullptr, "X509_new");
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(certificate.get(), 2);

    unsigned char serial[16];
    require(RAND_bytes(serial, sizeof serial) == 1, "RAND_bytes");
    // Keeps the serial within 127 bits: a first byte of 0xff becomes 0x7f, so DER needs no extra
    // zero byte in front to mark the number as positive.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);

    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    require(X509_set_pubkey(certificate.get(), subject_key) == 1, "X509_set_pubkey");
    return certificate;
}

// Signs the certificate, again until both halves of the ECDSA signature are full length. Wine's certificate
// chain engine, which the Windows program's TLS checks chains with under Wine, refuses a P-256 signature whose r
// or s is shorter than 32 bytes (about one signature in 128); Windows itself takes it. A fresh signature is a
// fresh pair, so a few tries suffice.
void sign(X509* certificate, EVP_PKEY* issuer_key) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        // X509_sign returns the signature's length in bytes, so success is a value above zero
        // rather than 1.
        require(X509_sign(certificate, issuer_key, EVP_sha256()) > 0, "X509_sign");
        const ASN1_BIT_STRING* signature = nullptr;
        X509_get0_signature(&signature, nullptr, certificate);
        // d2i_ECDSA_SIG moves the pointer it is given past what it parsed, hence a local one.
        const unsigned char* der = ASN1_STRING_get0_data(signature);
        ECDSA_SIG* halves = d2i_ECDSA_SIG(nullptr, &der, ASN1_STRING_length(signature));
        require(halves != nullptr, "d2i_ECDSA_SIG");
        // BN_num_bytes leaves out leading zero bytes, so an r below 2^248 counts as 31 or fewer
        // and forces another try.
        bool full = BN_num_bytes(ECDSA_SIG_get0_r(halves)) == 32 && BN_num_bytes(ECDSA_SIG_get0_s(halves)) == 32;
        ECDSA_SIG_free(halves);
        if (full) return;
    }
    require(false, "a full-length signature");
}

}  // namespace

// root_ is built from key_, which works because the class declares key_ first: members are
// initialised in declaration order.
TestCa::TestCa(std::string common_name) : key_(new_key()), root_(new_certificate(common_name, key_.get())) {
    X509_set_issuer_name(root_.get(), X509_get_subject_name(root_.get()));
    add_extension(root_.get(), root_.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(root_.get(), root_.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(root_.get(), root_.get(), NID_subject_key_identifier, "hash");
    sign(root_.get(), key_.get());
}

std::string TestCa::root_pem() const { return certificate_pem(root_.get()); }

ServerIdentity TestCa::issue(const ServerNames& names) const {
    ServerIdentity identity;
    identity.key = new_key();
    std::string common_name =
        names.dns.empty() ? (names.ips.empty() ? "server" : names.ips.front()) : names.dns.front();
    identity.certificate = new_certificate(common_name, identity.key.get());
    X509* certificate = identity.certificate.get();
    X509_set_issuer_name(certificate, X509_get_subject_name(root_.get()));

    std::string alternative;
    for (const auto& dns : names.dns) alternative += (alternative.empty() ? "DNS:" : ",DNS:") + dns;
    for (const auto& ip : names.ips) alternative += (alternative.empty() ? "IP:" : ",IP:") + ip;
    add_extension(certificate, root_.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(certificate, root_.get(), NID_key_usage, "critical,digitalSignature");
    add_extension(certificate, root_.get(), NID_ext_key_usage, "serverAuth");
    add_extension(certificate, root_.get(), NID_authority_key_identifier, "keyid");
    if (!alternative.empty()) add_extension(certificate, root_.get(), NID_subject_alt_name, alternative);
    sign(certificate, key_.get());
    return identity;
}

std::string certificate_pem(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    require(bio != nullptr && PEM_write_bio_X509(bio, certificate) == 1, "PEM_write_bio_X509");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    // The bytes belong to the BIO and carry no terminating null, so they are copied by length
    // before BIO_free.
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

std::optional<ServerIdentity> read_server_identity(const std::string& certificate_file, const std::string& key_file) {
    auto read = [](const std::string& file, auto reader) {
        BIO* bio = BIO_new_file(file.c_str(), "r");
        // The decltype gives this null the reader's own pointer type, so both returns agree and
        // one lambda serves certificates and keys.
        if (bio == nullptr) return decltype(reader(bio))(nullptr);
        auto value = reader(bio);
        BIO_free(bio);
        return value;
    };
    ServerIdentity identity;
    identity.certificate.reset(
        read(certificate_file, [](BIO* bio) { return PEM_read_bio_X509(bio, nullptr, nullptr, nullptr); }));
    identity.key.reset(
        read(key_file, [](BIO* bio) { return PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr); }));
    if (!identity.certificate || !identity.key) return std::nullopt;
    return identity;
}

}  // namespace vexu::testing::net
