/*
 * Offers digests and Base64 as single static calls over the classes that do the work. Each Base64
 * call uses its own local coder, so no partial group or line count passes from one call to the
 * next. The MD5 and SHA-1 calls also replace the digest that NEBMD5::digest() or NEBSHA1::digest()
 * returns; the HMAC call leaves both alone.
 */
#include "neb/crypto/NEBCryptoUtils.h"

#include "aeris/core/ByteArray.h"
#include "neb/crypto/NEBBase64.h"
#include "neb/crypto/NEBHMAC.h"
#include "neb/crypto/NEBMD5.h"
#include "neb/crypto/NEBSHA1.h"

namespace neb {

std::string NEBCryptoUtils::hashMD5(std::string_view text) { return NEBMD5::hash(text); }

std::string NEBCryptoUtils::hashBytesMD5(const aeris::ByteArray& bytes) { return NEBMD5::hashBinary(bytes); }

std::shared_ptr<aeris::ByteArray> NEBCryptoUtils::hashMD5ToBytes(std::string_view text) {
    // The returned buffer is the very one NEBMD5::digest() now holds, not a copy.
    return NEBMD5::hashBytes(aeris::ByteArray(text));
}

std::string NEBCryptoUtils::hashSHA1(std::string_view text) { return NEBSHA1::hash(text); }

std::string NEBCryptoUtils::encodeBytesBase64(const aeris::ByteArray& bytes) {
    NEBBase64 coder;
    coder.encodeBytes(bytes);
    return coder.flush();
}

std::string NEBCryptoUtils::encodeBase64(std::string_view text) {
    NEBBase64 coder;
    coder.encode(text);
    return coder.flush();
}

std::shared_ptr<aeris::ByteArray> NEBCryptoUtils::decodeBase64(std::string_view text) {
    NEBBase64 coder;
    coder.decode(text);
    return coder.decoderToByteArray();
}

std::shared_ptr<aeris::ByteArray> NEBCryptoUtils::hashHMACSHA1(std::string_view key, std::string_view message) {
    return NEBHMAC::hash(key, message, NEBHMAC::Algorithm::SHA1);
}

}  // namespace neb
