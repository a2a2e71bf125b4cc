#pragma once

#include <memory>
#include <string_view>

namespace aeris {
class ByteArray;
}

namespace neb {

// HMAC (RFC 2104) over MD5 or SHA-1, 64-byte blocks; a key longer than a block is
// replaced by its digest.
class NEBHMAC {
public:
    enum class Algorithm { MD5, SHA1 };

    // Key and message as their UTF-8 bytes.
    static std::shared_ptr<aeris::ByteArray> hash(std::string_view key, std::string_view message,
                                                  Algorithm algorithm = Algorithm::SHA1);
    // Both buffers whole, whatever their positions. The result: 16 or 20 bytes, position 0.
    static std::shared_ptr<aeris::ByteArray> hashBytes(const aeris::ByteArray& key, const aeris::ByteArray& message,
                                                       Algorithm algorithm = Algorithm::SHA1);
};

}  // namespace neb
