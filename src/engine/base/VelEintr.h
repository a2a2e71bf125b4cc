#pragma once

#include <cerrno>

namespace ts {

// Runs a POSIX call again while it fails with EINTR (a signal came before it did
// anything); returns its last result, with errno as that call left it.
template <class Call>
auto VelRetryOnEintr(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

}  // namespace ts
