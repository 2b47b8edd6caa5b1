#include "tests/support/signing.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <stdexcept>

namespace Quillfen::Boot::Testing {

struct SigningKey::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("test signing: " + what);
}

std::vector<std::uint8_t> PublicNumber(EVP_PKEY* pkey, const char* name) {
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(pkey, name, &number) != 1) Fail(std::string("no ") + name);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(BN_num_bytes(number)));
    BN_bn2bin(number, bytes.data());
    BN_free(number);
    return bytes;
}

}  // namespace

SigningKey::SigningKey(std::unique_ptr<Key> key) : key_(std::move(key)) {}
SigningKey::~SigningKey() = default;
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;

const SigningKey& SigningKey::Development() {
    static const SigningKey key = [] {
        std::FILE* file = std::fopen(QUILLFEN_TEST_KEY_PATH, "rb");
        if (!file) Fail("cannot open " QUILLFEN_TEST_KEY_PATH);
        auto loaded = std::make_unique<Key>();
        loaded->pkey = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
        std::fclose(file);
        if (!loaded->pkey) Fail("cannot read the development key");
        return SigningKey(std::move(loaded));
    }();
    return key;
}

SigningKey SigningKey::Generate(int bits) {
    auto made = std::make_unique<Key>();
    made->pkey = EVP_RSA_gen(static_cast<unsigned int>(bits));
    if (!made->pkey) Fail("cannot generate a key of " + std::to_string(bits) + " bits");
    return SigningKey(std::move(made));
}

std::vector<std::uint8_t> SigningKey::Sign(std::string_view text) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_PKEY_CTX* keyContext = nullptr;
    std::vector<std::uint8_t> signature;
    std::size_t length = 0;
    bool ok = context && EVP_DigestSignInit(context, &keyContext, EVP_sha256(), nullptr, key_->pkey) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) == 1 &&
              EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char*>(text.data()),
                             text.size()) == 1;
    if (ok) {
        signature.resize(length);
        ok = EVP_DigestSign(context, signature.data(), &length,
                            reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
        signature.resize(length);
    }
    EVP_MD_CTX_free(context);
    if (!ok) Fail("signing failed");
    return signature;
}

std::vector<std::uint8_t> SigningKey::SignRaw(const std::vector<std::uint8_t>& value) const {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key_->pkey, nullptr);
    std::vector<std::uint8_t> signature(static_cast<std::size_t>(EVP_PKEY_get_size(key_->pkey)));
    std::size_t length = signature.size();
    bool ok = context && EVP_PKEY_sign_init(context) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(context, RSA_NO_PADDING) == 1 &&
              EVP_PKEY_sign(context, signature.data(), &length, value.data(), value.size()) == 1;
    EVP_PKEY_CTX_free(context);
    if (!ok) Fail("raw signing failed");
    signature.resize(length);
    return signature;
}

std::string SigningKey::SignBase64(std::string_view text) const {
    return EncodeBase64(Sign(text));
}

std::vector<std::uint8_t> SigningKey::ModulusBytes() const {
    return PublicNumber(key_->pkey, OSSL_PKEY_PARAM_RSA_N);
}
std::string SigningKey::ModulusBase64() const {
    return EncodeBase64(ModulusBytes());
}
std::string SigningKey::ExponentBase64() const {
    return EncodeBase64(PublicNumber(key_->pkey, OSSL_PKEY_PARAM_RSA_E));
}

std::string SignBase64(std::string_view text) {
    return SigningKey::Development().SignBase64(text);
}

std::string EncodeBase64(const std::vector<std::uint8_t>& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');  // the encoder ends with a NUL
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

}  // namespace Quillfen::Boot::Testing
