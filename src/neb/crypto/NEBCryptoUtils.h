#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace aeris {
class ByteArray;
}

namespace neb {

// The framework's digests and Base64. Texts are taken as their UTF-8 bytes throughout;
// hex digests are lower-case; Base64 text ends a line after every 76 characters.
class NEBCryptoUtils {
public:
    static std::string hashMD5(std::string_view text);
    static std::string hashBytesMD5(const aeris::ByteArray& bytes);
    static std::shared_ptr<aeris::ByteArray> hashMD5ToBytes(std::string_view text);
    static std::string hashSHA1(std::string_view text);
    static std::string encodeBytesBase64(const aeris::ByteArray& bytes);
    static std::string encodeBase64(std::string_view text);
    // ArgumentError when the text ends inside a group or a pad stands for data.
    static std::shared_ptr<aeris::ByteArray> decodeBase64(std::string_view text);
    // 20 bytes, position 0.
    static std::shared_ptr<aeris::ByteArray> hashHMACSHA1(std::string_view key, std::string_view message);
};

}  // namespace neb
