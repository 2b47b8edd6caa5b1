// The certificate authorities the HTTP client trusts when it is not told otherwise.
//
// On Android the system's store is a folder of PEM files named by the old (pre-1.0 OpenSSL) subject
// hash, "5ad8a5d6.0": OpenSSL's folder lookup uses the new hash and would find none of them, and
// the CA path compiled into the library does not exist on a phone. So the client reads every
// certificate of that folder itself when it starts and hands them to TLS as its trust store.
// Elsewhere the system store that OpenSSL was built with serves.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace Quillfen::Boot::Platform {

// The folder of system certificates the client loads itself: on Android the updatable store
// "/apex/com.android.conscrypt/cacerts" where it exists, else "/system/etc/security/cacerts";
// elsewhere none (empty).
std::string SystemCertificateFolder();

// The first of `candidates` that is a folder; empty when none is.
std::string FirstFolder(std::initializer_list<std::string_view> candidates);

// The PEM text of every certificate in the regular files of `folder` (one certificate or more per
// file, text around them allowed, as the system store writes them), in file-name order. Files that
// hold no certificate are skipped; a folder that cannot be read gives none.
std::string LoadCertificateFolder(const std::string& folder);

}  // namespace Quillfen::Boot::Platform
