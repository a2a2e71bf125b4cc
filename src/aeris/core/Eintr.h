#pragma once

#include <cerrno>
#include <cstddef>

namespace aeris {

// Runs a POSIX call again while it fails with EINTR (a signal came before it did
// anything); returns its last result, with errno as that call left it.
template <class Call>
auto retryOnEintr(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR) result = call();
    return result;
}

// Writes all of `size` bytes to fd, past short writes and interruptions; false with errno
// set when a write fails.
bool writeAll(int fd, const void* data, std::size_t size);

}  // namespace aeris
