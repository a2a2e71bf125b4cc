/*
 * Writes a whole buffer to a file descriptor, advancing past partial writes and giving up at the
 * first negative result.
 */
#include "aeris/core/Eintr.h"

#include <unistd.h>

namespace aeris {

bool writeAll(int fd, const void* data, std::size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = retryOnEintr([&] { return ::write(fd, at, size); });
        if (n < 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace aeris
