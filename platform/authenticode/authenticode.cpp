#include "platform/authenticode/authenticode.h"

#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/authenticode/openssl_handles.h"
#include "platform/authenticode/pe_image.h"
#include "platform/authenticode/publisher.h"
#include "platform/authenticode/trusted_roots.h"

namespace vexu::platform::signature {
namespace {

constexpr const char* kSpcIndirectData = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* kSpcPeImageData = "1.3.6.1.4.1.311.2.1.15";
constexpr const char* kRfc3161Timestamp = "1.3.6.1.4.1.311.3.3.1";
constexpr std::size_t kDigestChunk = 1 << 20;

// A signer whose own signature over the program verified, with what its chain is judged from.
struct SignerChain {
    X509* signer = nullptr;
    STACK_OF(X509) * carried = nullptr;    // the certificates the signature carries; may be null
    std::optional<std::time_t> signed_at;  // the time of a verified counter-signature
};

Asn1ObjectPtr object_for(const char* oid) { return Asn1ObjectPtr(OBJ_txt2obj(oid, 1)); }

bool is_object(const ASN1_OBJECT* object, const char* oid) {
    Asn1ObjectPtr wanted = object_for(oid);
    return object && wanted && OBJ_cmp(object, wanted.get()) == 0;
}

// Digests that are still accepted for code signing; MD5 and the like are not.
const EVP_MD* accepted_digest(const ASN1_OBJECT* algorithm) {
    const int nid = OBJ_obj2nid(algorithm);
    if (nid != NID_sha1 && nid != NID_sha256 && nid != NID_sha384 && nid != NID_sha512) return nullptr;
    return EVP_get_digestbynid(nid);
}

// The signed content: the image digest and its algorithm, and the bytes that the signer's messageDigest covers
// (the content of the SpcIndirectDataContent SEQUENCE, without its tag and length).
struct IndirectData {
    const EVP_MD* digest_type = nullptr;
    std::vector<std::uint8_t> digest;
    const std::uint8_t* signed_bytes = nullptr;
    long signed_length = 0;
};

// Reads one DER header of a constructed SEQUENCE that fits within `length`, moving `cursor` past it.
bool enter_sequence(const std::uint8_t*& cursor, long length, long& content_length) {
    const std::uint8_t* start = cursor;
    int tag = 0;
    int object_class = 0;
    int flags = ASN1_get_object(&cursor, &content_length, &tag, &object_class, length);
    return !(flags & 0x80) && (flags & V_ASN1_CONSTRUCTED) && !(flags & 0x01) && tag == V_ASN1_SEQUENCE &&
           object_class == V_ASN1_UNIVERSAL && content_length <= length - (cursor - start);
}

Checked<IndirectData> read_indirect_data(const PKCS7* p7) {
    const auto damaged = SignatureProblem::Malformed;
    if (!PKCS7_type_is_signed(p7) || !p7->d.sign || !p7->d.sign->contents)
        return reject(damaged, "the signature is not PKCS #7 signed data");
    const PKCS7* contents = p7->d.sign->contents;
    if (!is_object(contents->type, kSpcIndirectData))
        return reject(damaged, "the signature does not sign a program digest");
    const ASN1_TYPE* other = contents->d.other;
    if (!other || other->type != V_ASN1_SEQUENCE || !other->value.sequence)
        return reject(damaged, "the signed program digest is not a SEQUENCE");

    IndirectData data;
    const std::uint8_t* cursor = ASN1_STRING_get0_data(other->value.sequence);
    const long total = ASN1_STRING_length(other->value.sequence);
    if (!enter_sequence(cursor, total, data.signed_length))
        return reject(damaged, "the signed program digest is not a SEQUENCE");
    data.signed_bytes = cursor;
    const std::uint8_t* end = cursor + data.signed_length;

    // SpcAttributeTypeAndOptionalValue: its type must say that a PE image is described.
    long attribute_length = 0;
    if (!enter_sequence(cursor, end - cursor, attribute_length))
        return reject(damaged, "the signed program digest has no data type");
    const std::uint8_t* after_attribute = cursor + attribute_length;
    Asn1ObjectPtr type(d2i_ASN1_OBJECT(nullptr, &cursor, attribute_length));
    if (!type || !is_object(type.get(), kSpcPeImageData))
        return reject(damaged, "the signature is not for a Windows program image");

    cursor = after_attribute;
    X509SigPtr digest_info(d2i_X509_SIG(nullptr, &cursor, end - cursor));
    if (!digest_info) return reject(damaged, "the signed program digest has no DigestInfo");
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* digest = nullptr;
    X509_SIG_get0(digest_info.get(), &algorithm, &digest);
    const ASN1_OBJECT* algorithm_object = nullptr;
    X509_ALGOR_get0(&algorithm_object, nullptr, nullptr, algorithm);

    data.digest_type = accepted_digest(algorithm_object);
    if (!data.digest_type) return reject(damaged, "the program digest uses an unsupported algorithm");
    const std::uint8_t* digest_bytes = ASN1_STRING_get0_data(digest);
    data.digest.assign(digest_bytes, digest_bytes + ASN1_STRING_length(digest));
    return data;
}

// The Authenticode image digest: every byte of the file except the CheckSum, the certificate-table entry and
// the certificate table. The reader has made sure that the table ends the file; the bytes after it are digested all
// the same, so that the digest does not rest on that check alone.
Checked<std::vector<std::uint8_t>> image_digest(pe::ByteSource& source, const PeSignatureLayout& layout,
                                                const EVP_MD* type) {
    MdCtxPtr context(EVP_MD_CTX_new());
    if (!context || !EVP_DigestInit_ex(context.get(), type, nullptr))
        return reject(SignatureProblem::Malformed, take_openssl_error("the digest cannot be computed"));

    struct Range {
        std::uint64_t begin, end;
    };
    const Range ranges[] = {
        {0, layout.checksum_offset},
        {layout.checksum_offset + 4, layout.security_entry_offset},
        {layout.security_entry_offset + 8, layout.table_offset},
        {layout.table_offset + layout.table_size, source.size()},
    };
    std::vector<std::uint8_t> buffer(kDigestChunk);
    for (const Range& range : ranges) {
        for (std::uint64_t at = range.begin; at < range.end;) {
            const std::size_t count = std::size_t(std::min<std::uint64_t>(buffer.size(), range.end - at));
            if (auto read = source.read(at, std::span(buffer.data(), count)); !read)
                return reject(SignatureProblem::Unreadable, read.error().message);
            EVP_DigestUpdate(context.get(), buffer.data(), count);
            at += count;
        }
    }
    std::vector<std::uint8_t> digest(EVP_MD_get_size(type));
    EVP_DigestFinal_ex(context.get(), digest.data(), nullptr);
    return digest;
}

// OpenSSL 3.0 has no purpose for code signing, so one is registered once for the whole process. A leaf must name
// code signing among its extended key usages and, when it restricts key usage, allow digital signatures; a CA
// that restricts its extended key usages must include code signing.
int check_code_signing(const X509_PURPOSE*, const X509* certificate, int as_ca) {
    X509* mutable_certificate = const_cast<X509*>(certificate);
    const std::uint32_t extended = X509_get_extended_key_usage(mutable_certificate);
    const bool restricted = X509_get_extension_flags(mutable_certificate) & EXFLAG_XKUSAGE;
    if (as_ca) return !restricted || (extended & (XKU_CODE_SIGN | XKU_ANYEKU)) ? 1 : 0;
    if (!restricted || !(extended & XKU_CODE_SIGN)) return 0;
    return (X509_get_key_usage(mutable_certificate) & KU_DIGITAL_SIGNATURE) ? 1 : 0;
}

int code_signing_purpose() {
    constexpr int kPurposeId = 0x5643;  // outside the range of OpenSSL's own purposes
    static std::once_flag once;
    std::call_once(once, [] {
        X509_PURPOSE_add(kPurposeId, X509_TRUST_OBJECT_SIGN, 0, check_code_signing, "Code signing (VEXU)",
                         "vexu-codesign", nullptr);
    });
    return kPurposeId;
}

// Code-signing trust here has no policy of the system's: the chain must end in one of the roots, and is judged by
// OpenSSL for code signing, at the counter-signature's time when there is one.
Checked<void> judge_chain_by_roots(const SignerChain& chain, const TrustedRoots& roots) {
    X509StorePtr store = roots.store(chain.signed_at ? &*chain.signed_at : nullptr);
    X509StoreCtxPtr context(X509_STORE_CTX_new());
    if (!store || !context || !X509_STORE_set_purpose(store.get(), code_signing_purpose()) ||
        !X509_STORE_CTX_init(context.get(), store.get(), chain.signer, chain.carried))
        return reject(SignatureProblem::Untrusted, take_openssl_error("the trust store cannot be opened"));
    if (X509_verify_cert(context.get()) != 1) {
        ERR_clear_error();
        return reject(SignatureProblem::Untrusted,
                      X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get())));
    }
    return {};
}

// Whether `signer` signed `bytes`: the digest in its authenticated attributes and its signature over them. The
// digest is taken here, through a digest BIO, because PKCS7_verify can leak its own copy of the content when
// the signature names a digest it does not know.
bool signer_signed(PKCS7* p7, PKCS7_SIGNER_INFO* signer, X509* certificate, const std::uint8_t* bytes,
                   std::size_t length) {
    const EVP_MD* digest_type = signer->digest_alg ? accepted_digest(signer->digest_alg->algorithm) : nullptr;
    BioPtr digest(BIO_new(BIO_f_md()));
    BIO* source = BIO_new_mem_buf(bytes, int(length));
    if (!digest_type || !digest || !source || !BIO_set_md(digest.get(), digest_type)) {
        BIO_free(source);
        return false;
    }
    BIO_push(digest.get(), source);
    std::uint8_t sink[4096];
    while (BIO_read(digest.get(), sink, sizeof sink) > 0) {
    }
    return PKCS7_signatureVerify(digest.get(), p7, signer, certificate) == 1;
}

// The certificate that `signer` names, among those the signature carries.
X509* certificate_of(PKCS7* p7, const PKCS7_SIGNER_INFO* signer) {
    if (!signer->issuer_and_serial) return nullptr;
    return X509_find_by_issuer_and_serial(p7->d.sign->cert, signer->issuer_and_serial->issuer,
                                          signer->issuer_and_serial->serial);
}

// The time in seconds since 1970, counted in UTC by the calendar rather than by timegm(), which not every C
// library has.
std::optional<std::time_t> time_of(const ASN1_TIME* time) {
    std::tm parts{};
    if (!time || !ASN1_TIME_to_tm(time, &parts)) return std::nullopt;
    using namespace std::chrono;
    const sys_days date = year(parts.tm_year + 1900) / month(unsigned(parts.tm_mon + 1)) / day(unsigned(parts.tm_mday));
    const seconds since_midnight = hours(parts.tm_hour) + minutes(parts.tm_min) + seconds(parts.tm_sec);
    return std::time_t((date.time_since_epoch() + since_midnight).count());
}

// The time of an RFC 3161 time-stamp token over the signer's signature value, once the token, its imprint and its
// authority's chain (trusted for time-stamping at that time) have been verified. The authority's issuers may
// travel in the token or in the signature around it.
std::optional<std::time_t> rfc3161_time(PKCS7* p7, const ASN1_TYPE* value, const ASN1_OCTET_STRING* signature,
                                        const TrustedRoots& roots) {
    if (!value || value->type != V_ASN1_SEQUENCE) return std::nullopt;
    const std::uint8_t* cursor = ASN1_STRING_get0_data(value->value.sequence);
    Pkcs7Ptr token(d2i_PKCS7(nullptr, &cursor, ASN1_STRING_length(value->value.sequence)));
    TsTstInfoPtr info(token ? PKCS7_to_TS_TST_INFO(token.get()) : nullptr);
    const std::optional<std::time_t> when = info ? time_of(TS_TST_INFO_get_time(info.get())) : std::nullopt;
    if (!when) return std::nullopt;

    TsVerifyCtxPtr verify(TS_VERIFY_CTX_new());
    X509StorePtr store = roots.store(&*when);
    BioPtr data(BIO_new_mem_buf(ASN1_STRING_get0_data(signature), ASN1_STRING_length(signature)));
    if (!verify || !store || !data) return std::nullopt;
    // The context takes the data, the store and the certificates.
    TS_VERIFY_CTX_set_flags(verify.get(), TS_VFY_VERSION | TS_VFY_SIGNATURE | TS_VFY_DATA);
    TS_VERIFY_CTX_set_data(verify.get(), data.release());
    TS_VERIFY_CTX_set_store(verify.get(), store.release());
    if (p7->d.sign->cert) TS_VERIFY_CTX_set_certs(verify.get(), X509_chain_up_ref(p7->d.sign->cert));
    if (TS_RESP_verify_token(verify.get(), token.get()) != 1) return std::nullopt;
    return when;
}

// The signing time of an old-style PKCS #9 counter-signature over the signer's signature value, once its digest,
// its signature and its signer's chain (trusted for time-stamping at that time) have been verified.
std::optional<std::time_t> pkcs9_time(PKCS7* p7, const ASN1_TYPE* value, const ASN1_OCTET_STRING* signature,
                                      const TrustedRoots& roots) {
    if (!value || value->type != V_ASN1_SEQUENCE) return std::nullopt;
    const std::uint8_t* cursor = ASN1_STRING_get0_data(value->value.sequence);
    OpenSslPtr<PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO_free> counter(
        d2i_PKCS7_SIGNER_INFO(nullptr, &cursor, ASN1_STRING_length(value->value.sequence)));
    if (!counter) return std::nullopt;
    X509* authority = certificate_of(p7, counter.get());
    const ASN1_TYPE* signing_time = PKCS7_get_signed_attribute(counter.get(), NID_pkcs9_signingTime);
    if (!authority || !signing_time ||
        (signing_time->type != V_ASN1_UTCTIME && signing_time->type != V_ASN1_GENERALIZEDTIME))
        return std::nullopt;
    const std::optional<std::time_t> when = time_of(signing_time->value.utctime);
    if (!when || !signer_signed(p7, counter.get(), authority, ASN1_STRING_get0_data(signature),
                                std::size_t(ASN1_STRING_length(signature))))
        return std::nullopt;

    X509StorePtr store = roots.store(&*when);
    X509StoreCtxPtr chain(X509_STORE_CTX_new());
    if (!store || !chain || !X509_STORE_CTX_init(chain.get(), store.get(), authority, p7->d.sign->cert) ||
        !X509_STORE_CTX_set_purpose(chain.get(), X509_PURPOSE_TIMESTAMP_SIGN) || X509_verify_cert(chain.get()) != 1)
        return std::nullopt;
    return when;
}

// The time of the first counter-signature of `signer` that verifies, of either kind; nothing when none does.
std::optional<std::time_t> counter_signature_time(PKCS7* p7, PKCS7_SIGNER_INFO* signer, const TrustedRoots& roots) {
    std::optional<std::time_t> when;
    const STACK_OF(X509_ATTRIBUTE)* attributes = PKCS7_get_attributes(signer);
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes) && !when; ++i) {
        X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
        const ASN1_OBJECT* type = X509_ATTRIBUTE_get0_object(attribute);
        for (int v = 0; v < X509_ATTRIBUTE_count(attribute) && !when; ++v) {
            const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, v);
            if (is_object(type, kRfc3161Timestamp))
                when = rfc3161_time(p7, value, signer->enc_digest, roots);
            else if (OBJ_obj2nid(type) == NID_pkcs9_countersignature)
                when = pkcs9_time(p7, value, signer->enc_digest, roots);
        }
    }
    ERR_clear_error();
    return when;
}

// The signer certificate's organisation and common names, in that order.
std::vector<std::string> publisher_names(X509* signer) {
    std::vector<std::string> names;
    const X509_NAME* subject = X509_get_subject_name(signer);
    for (int nid : {NID_organizationName, NID_commonName}) {
        for (int at = X509_NAME_get_index_by_NID(subject, nid, -1); at >= 0;
             at = X509_NAME_get_index_by_NID(subject, nid, at)) {
            unsigned char* text = nullptr;
            int length = ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
            if (length >= 0) names.emplace_back(reinterpret_cast<char*>(text), std::size_t(length));
            OPENSSL_free(text);
        }
    }
    return names;
}

Checked<void> check_signer(PKCS7* p7, const IndirectData& data, const CodeSignatureExpectation& expectation) {
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7);
    if (sk_PKCS7_SIGNER_INFO_num(signers) != 1)
        return reject(SignatureProblem::Malformed, "the signature must have exactly one signer");

    // The signer's own signature over the signed content; the chain is checked separately below, so that its
    // time and purpose are ours to choose.
    PKCS7_SIGNER_INFO* signer_info = sk_PKCS7_SIGNER_INFO_value(signers, 0);
    X509* signer = certificate_of(p7, signer_info);
    if (!signer) return reject(SignatureProblem::Malformed, "the signature does not carry its signer's certificate");
    if (!signer_signed(p7, signer_info, signer, data.signed_bytes, std::size_t(data.signed_length))) {
        if (take_openssl_error_named(ERR_LIB_PKCS7, PKCS7_R_DIGEST_FAILURE))
            return reject(SignatureProblem::Mismatch, "the signed content differs from the signer's digest of it");
        return reject(SignatureProblem::Mismatch, "the signer's signature does not verify");
    }

    const SignerChain chain{signer, p7->d.sign->cert, counter_signature_time(p7, signer_info, *expectation.roots)};
    VEXU_TRY(judge_chain_by_roots(chain, *expectation.roots));

    return check_publisher(publisher_names(signer), expectation.publisher);
}

}  // namespace

Checked<void> check_authenticode(pe::ByteSource& source, const CodeSignatureExpectation& expectation) {
    const PeSignatureLayout layout = VEXU_TRY(read_pe_signature(source));

    const std::vector<std::uint8_t>& signature = layout.signature;
    const std::uint8_t* cursor = signature.data();
    Pkcs7Ptr p7(d2i_PKCS7(nullptr, &cursor, long(signature.size())));
    if (!p7) {
        ERR_clear_error();
        return reject(SignatureProblem::Malformed, "the signature is not valid PKCS #7 data");
    }
    VEXU_TRY(check_signature_padding(signature));
    const IndirectData data = VEXU_TRY(read_indirect_data(p7.get()));

    if (VEXU_TRY(image_digest(source, layout, data.digest_type)) != data.digest)
        return reject(SignatureProblem::Mismatch, "the program's contents differ from the signed digest");

    return check_signer(p7.get(), data, expectation);
}

}  // namespace vexu::platform::signature
