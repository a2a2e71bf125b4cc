// A disk slow to sync, preloaded (LD_PRELOAD) into a program under test: each fsync and
// fdatasync of a file whose path holds the text LUMORA_TEST_SLOW_SYNC names after its
// milliseconds ("400:/.save-") waits that long first. Saves that meet then stay apart for
// a while between writing and renaming, as on a loaded disk. Built without the sanitizers,
// so that it loads into any build of the program.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void waitIfNamed(int fd) {
    const char* setting = getenv("LUMORA_TEST_SLOW_SYNC");
    const char* colon = setting ? strchr(setting, ':') : NULL;
    if (!colon || !colon[1]) return;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0) return;
    path[length] = '\0';
    if (!strstr(path, colon + 1)) return;
    const long ms = atol(setting);
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0) {}
}

int fsync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    waitIfNamed(fd);
    return real(fd);
}

int fdatasync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    waitIfNamed(fd);
    return real(fd);
}
