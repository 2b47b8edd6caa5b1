// Throwaway certificates for a server on 127.0.0.1: an authority and the server certificates it
// issues, made on the spot and kept in memory only. The local patch service and the tests' loopback
// server both use them, so that what a client is asked to trust is made by one piece of code: an EC
// P-256 key per certificate, valid from an hour ago for a week (a clock a little off still accepts it).
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>
#include <vector>

namespace Quillfen::Boot::Tools {

struct KeyFree {
    void operator()(EVP_PKEY* key) const;
};
struct CertificateFree {
    void operator()(X509* certificate) const;
};
using KeyPointer = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertificatePointer = std::unique_ptr<X509, CertificateFree>;

// A certificate with its private key.
struct KeyAndCertificate {
    KeyPointer key;
    CertificatePointer certificate;
};

// A self-signed certificate authority named `name`. Raises InvalidOperation when OpenSSL cannot make
// it (as for every function here).
KeyAndCertificate MakeThrowawayAuthority(const std::string& name);

// A server certificate for `hostNames` and the address 127.0.0.1, issued by `authority`; its common
// name is the first host name (127.0.0.1 when there is none).
KeyAndCertificate IssueServerCertificate(const KeyAndCertificate& authority,
                                         const std::vector<std::string>& hostNames);

// The certificate as PEM text (for a client's CA setting).
std::string CertificatePem(X509* certificate);

}  // namespace Quillfen::Boot::Tools
