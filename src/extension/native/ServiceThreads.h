#pragma once

#include <functional>

namespace extension::native {

// The short-lived workers of mail and print jobs: joinable threads kept until they end, so
// none is left running past the end of the process; the process's exit joins what remains.
void startServiceThread(std::function<void()> work);
// Joins every worker started so far (tests, and the process's exit).
void joinServiceThreads();

}  // namespace extension::native
