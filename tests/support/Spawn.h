#pragma once
// A program started beside the test without a copy of the test's process.
#include <spawn.h>
#include <sys/types.h>

namespace lumora::test {

// Starts argv[0] with exactly envp, its stdout and stderr on the given descriptors; -1 if it
// could not start. Spawned, not forked: a copy of a sanitizer build's page tables, dropped
// again at the exec, and the copies of the pages the test wrote meanwhile, cost more than
// the program's own start.
inline pid_t spawnWithOutput(char* const argv[], char* const envp[], int fdOut, int fdErr) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fdOut, 1);
    posix_spawn_file_actions_adddup2(&actions, fdErr, 2);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace lumora::test
