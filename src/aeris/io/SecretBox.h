#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace aeris {

// Authenticated encryption (AES-256-GCM) of small records at rest. Each seal draws a
// fresh random nonce; open() refuses anything altered, truncated or sealed under
// another key or context.
class SecretBox {
public:
    static constexpr std::size_t KEY_SIZE = 32;
    using Key = std::array<std::uint8_t, KEY_SIZE>;

    explicit SecretBox(const Key& key) : key_(key) {}
    ~SecretBox();

    static Key randomKey();

    // nonce | ciphertext | tag. `context` is authenticated but not stored.
    std::string seal(std::string_view plain, std::string_view context) const;
    std::optional<std::string> open(std::string_view sealed, std::string_view context) const;

private:
    Key key_;
};

}  // namespace aeris
