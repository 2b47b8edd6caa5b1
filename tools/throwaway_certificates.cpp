#include "tools/throwaway_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/core/failure.h"

namespace Quillfen::Boot::Tools {

void KeyFree::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

void CertificateFree::operator()(X509* certificate) const {
    X509_free(certificate);
}

namespace {

[[noreturn]] void CertificateFailure(const std::string& what) {
    Platform::Raise(Platform::FailureKind::InvalidOperation, "cannot make a throwaway certificate: " + what);
}

KeyPointer NewKey() {
    KeyPointer key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) CertificateFailure("key generation failed");
    return key;
}

void AddExtension(X509* certificate, X509V3_CTX& context, int nid, const std::string& value) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    bool added = extension && X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    if (!added) CertificateFailure("extension " + value);
}

// A certificate for `subjectKey`, self-signed (an authority) when `issuer` is null, else a server
// certificate for `hostNames` and 127.0.0.1 signed by `issuerKey`.
CertificatePointer MakeCertificate(EVP_PKEY* subjectKey, const std::string& commonName, X509* issuer,
                                   EVP_PKEY* issuerKey, const std::vector<std::string>& hostNames) {
    CertificatePointer certificate(X509_new());
    X509* c = certificate.get();
    unsigned char serial[8];
    if (RAND_bytes(serial, sizeof serial) != 1) CertificateFailure("no random serial");
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(c));
    BN_free(number);
    X509_set_version(c, 2);
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 7L * 24 * 3600);
    X509_set_pubkey(c, subjectKey);
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer ? issuer : c, c, nullptr, nullptr, 0);
    if (!issuer) {
        AddExtension(c, context, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(c, context, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(c, context, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(c, context, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        AddExtension(c, context, NID_ext_key_usage, "serverAuth");
        std::string names = "IP:127.0.0.1";
        for (const std::string& host : hostNames) names += ",DNS:" + host;
        AddExtension(c, context, NID_subject_alt_name, names);
    }
    AddExtension(c, context, NID_subject_key_identifier, "hash");
    AddExtension(c, context, NID_authority_key_identifier, "keyid:always");
    if (X509_sign(c, issuerKey, EVP_sha256()) == 0) CertificateFailure("signing failed");
    return certificate;
}

}  // namespace

KeyAndCertificate MakeThrowawayAuthority(const std::string& name) {
    KeyAndCertificate authority;
    authority.key = NewKey();
    authority.certificate = MakeCertificate(authority.key.get(), name, nullptr, authority.key.get(), {});
    return authority;
}

KeyAndCertificate IssueServerCertificate(const KeyAndCertificate& authority,
                                         const std::vector<std::string>& hostNames) {
    KeyAndCertificate server;
    server.key = NewKey();
    server.certificate = MakeCertificate(server.key.get(), hostNames.empty() ? "127.0.0.1" : hostNames[0],
                                         authority.certificate.get(), authority.key.get(), hostNames);
    return server;
}

std::string CertificatePem(X509* certificate) {
    BIO* memory = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(memory, certificate);
    char* data = nullptr;
    long size = BIO_get_mem_data(memory, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(memory);
    return pem;
}

}  // namespace Quillfen::Boot::Tools
