#include <openssl/x509.h>

#include "platform/authenticode/trusted_roots.h"

namespace vexu::platform {
namespace {

// What OpenSSL's bundle file holds, and its certificate folder. Both are named by the paths compiled into OpenSSL,
// never by SSL_CERT_FILE, SSL_CERT_DIR or SSL_CERT_URI: whoever sets the installer's environment must not choose
// whom it trusts to sign.
SystemRoots read_system_roots() {
    SystemRoots roots;
    signature::X509StorePtr bundle(X509_STORE_new());
    X509_LOOKUP* file = bundle ? X509_STORE_add_lookup(bundle.get(), X509_LOOKUP_file()) : nullptr;
    if (file && X509_LOOKUP_load_file(file, X509_get_default_cert_file(), X509_FILETYPE_PEM) > 0) {
        STACK_OF(X509)* all = X509_STORE_get1_all_certs(bundle.get());
        for (int i = 0; i < sk_X509_num(all); ++i) roots.certificates.emplace_back(sk_X509_value(all, i));
        sk_X509_free(all);  // the certificates' references now belong to `roots`
    }
    ERR_clear_error();
    roots.folder = X509_get_default_cert_dir();
    return roots;
}

}  // namespace

std::shared_ptr<const TrustedRoots> read_trusted_roots(std::string_view extra_anchors_pem) {
    return std::make_shared<const TrustedRoots>(read_system_roots(), extra_anchors_pem);
}

}  // namespace vexu::platform
