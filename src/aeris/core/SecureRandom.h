#pragma once

#include <cstddef>
#include <string>

namespace aeris {

// Fills `size` bytes from the kernel's secure source (the urandom device when the call is
// missing); throws Error when neither answers. For nonces, tokens, names and boundaries.
void secureRandom(void* bytes, std::size_t size);

// `bytes` secure random bytes as lowercase hex (twice as many characters).
std::string randomHex(std::size_t bytes);

}  // namespace aeris
