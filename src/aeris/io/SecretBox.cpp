/*
 * Encrypts a byte string under the object's key and gives it back only when its authentication tag
 * matches. Both directions share one layout, 12 bytes of nonce, the ciphertext and 16 bytes of
 * tag, so a sealed record is 28 bytes longer than its text. The context is fed in as additional
 * authenticated data, so open() must be given the same one as seal(). A cipher failure while
 * sealing throws, whereas a record that open() refuses yields nullopt.
 */
#include "aeris/io/SecretBox.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace aeris {

namespace {

constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherCtx newCtx() {
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) throw std::bad_alloc();
    return ctx;
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

// A plain memset on memory about to die may be optimised away; OPENSSL_cleanse is not.
SecretBox::~SecretBox() { OPENSSL_cleanse(key_.data(), key_.size()); }

SecretBox::Key SecretBox::randomKey() {
    Key key;
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) throw std::runtime_error("no secure random source");
    return key;
}

std::string SecretBox::seal(std::string_view plain, std::string_view context) const {
    // Full size at once, as the cipher writes straight into it: 5 bytes of text take 12 + 5 + 16 =
    // 33.
    std::string out(kNonceSize + plain.size() + kTagSize, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (RAND_bytes(o, kNonceSize) != 1) throw std::runtime_error("no secure random source");

    auto ctx = newCtx();
    int len = 0;
    // The order matters: nonce length before key and nonce, then the context (a null output marks
    // it as authenticated only), then the text, and the tag last, since it exists only after the
    // final step.
    bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key_.data(), o) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(context), static_cast<int>(context.size())) == 1 &&
              EVP_EncryptUpdate(ctx.get(), o + kNonceSize, &len, bytes(plain), static_cast<int>(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx.get(), o + kNonceSize + len, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, o + kNonceSize + plain.size()) == 1;
    if (!ok) throw std::runtime_error("encryption failed");
    return out;
}

std::optional<std::string> SecretBox::open(std::string_view sealed, std::string_view context) const {
    // A sealed empty text is exactly 28 bytes; anything shorter would make the subtraction below
    // wrap around.
    if (sealed.size() < static_cast<std::size_t>(kNonceSize + kTagSize)) return std::nullopt;
    std::size_t cipherSize = sealed.size() - kNonceSize - kTagSize;
    const unsigned char* in = bytes(sealed);
    std::string plain(cipherSize, '\0');
    auto* p = reinterpret_cast<unsigned char*>(plain.data());
    unsigned char tag[kTagSize];
    std::copy(in + kNonceSize + cipherSize, in + sealed.size(), tag);

    auto ctx = newCtx();
    int len = 0;
    // The final step compares the tag, which must be set before it. Until then the bytes in plain
    // are unverified.
    bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key_.data(), in) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(context), static_cast<int>(context.size())) == 1 &&
              EVP_DecryptUpdate(ctx.get(), p, &len, in + kNonceSize, static_cast<int>(cipherSize)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), p + len, &len) == 1;
    // Unverified text is wiped and never reaches the caller.
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

}  // namespace aeris
