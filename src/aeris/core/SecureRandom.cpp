/*
 * Fills a buffer from getrandom, takes whatever is still missing from the urandom device, and
 * turns such bytes into hex text.
 */
#include "aeris/core/SecureRandom.h"

#include <sys/random.h>

#include <fstream>
#include <vector>

#include "aeris/core/Eintr.h"
#include "aeris/core/Errors.h"

namespace aeris {

void secureRandom(void* bytes, std::size_t size) {
    auto* at = static_cast<unsigned char*>(bytes);
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked, so each round continues after those already
    // filled.
    while (filled < size) {
        const ssize_t got = retryOnEintr([&] { return getrandom(at + filled, size - filled, 0); });
        if (got < 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled == size) return;
    // A failed open and a short read both leave the stream false and end in the throw.
    std::ifstream urandom("/dev/urandom", std::ios::binary);
    urandom.read(reinterpret_cast<char*>(at + filled), static_cast<std::streamsize>(size - filled));
    if (!urandom) throw Error("no cryptographically strong random source is available");
}

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    secureRandom(buffer.data(), bytes);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char b : buffer) {
        // High half first: 0xAF becomes "af".
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

}  // namespace aeris
