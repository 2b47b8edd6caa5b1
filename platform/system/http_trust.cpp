/*
 * Gathers the certificates of a folder into one PEM string. LoadCertificateFolder joins what
 * OpenSSL parses and rewrites from its files, while SystemCertificateFolder picks a folder on
 * Android and gives an empty string elsewhere. Failures surface only as missing text: a file or
 * folder that cannot be opened adds nothing.
 */
#include "platform/system/http_trust.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace Quillfen::Boot::Platform {

namespace {

// Every certificate in `text`, written back as plain PEM blocks (the text around them dropped).
std::string CertificatesIn(const std::string& text) {
    // The BIO reads `text` in place, so `text` must outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> input(
        BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), &BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> output(BIO_new(BIO_s_mem()), &BIO_free);
    if (!input || !output) return {};
    while (X509* certificate = PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr)) {
        PEM_write_bio_X509(output.get(), certificate);
        X509_free(certificate);
    }
    // The read ends on "no start line" at the end of the text: that is not a fault.
    ERR_clear_error();
    char* data = nullptr;
    // `data` points into memory that `output` owns, hence the copy before returning.
    const long size = BIO_get_mem_data(output.get(), &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace

std::string SystemCertificateFolder() {
#if defined(__ANDROID__)
    return FirstFolder({"/apex/com.android.conscrypt/cacerts", "/system/etc/security/cacerts"});
#else
    return {};
#endif
}

// Earlier candidates win. The error_code overload makes a missing or unreadable path count as no
// folder instead of throwing.
std::string FirstFolder(std::initializer_list<std::string_view> candidates) {
    for (std::string_view candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_directory(candidate, error)) return std::string(candidate);
    }
    return {};
}

namespace {

std::string LoadCertificateFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return file.bad() ? std::string() : CertificatesIn(text);
}

}  // namespace

std::string LoadCertificateFolder(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    // An error while listing ends the loop without an exception; files already collected are still
    // loaded.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError)) files.push_back(it->path().string());
    }
    // Directory order is unspecified; sorting by path keeps the joined PEM in a repeatable order.
    std::sort(files.begin(), files.end());
    std::string pem;
    for (const std::string& file : files) pem += LoadCertificateFile(file);
    return pem;
}

}  // namespace Quillfen::Boot::Platform
