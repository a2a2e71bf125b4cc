#pragma once

// The most resident memory a piece of work adds, measured in a child process: forked, its
// free heap handed back, its high-water mark reset to what it holds now (Linux's
// /proc/self/clear_refs), the work run, then the mark read again. What the kernel counts,
// so it holds in any build, with or without a sanitizer (whose quarantine and shadow it
// counts too). Nothing when the mark cannot be reset or the child died.

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace lumora::test {

inline long long residentKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(line.find(':') + 1));
    return -1;
}

// Bytes; `work` runs in the child only and must not depend on the parent's threads.
inline std::optional<long long> peakResidentGrowth(const std::function<void()>& work) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(pipeFds[0]);
        ::malloc_trim(0);
        long long grown = -1;
        if (std::ofstream("/proc/self/clear_refs") << "5") {
            const long long before = residentKilobytes("VmRSS:");
            work();
            const long long peak = residentKilobytes("VmHWM:");
            if (before >= 0 && peak >= 0) grown = (peak - before) * 1024;
        }
        const bool sent = ::write(pipeFds[1], &grown, sizeof grown) == sizeof grown;
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipeFds[1]);
    long long grown = -1;
    const bool got = ::read(pipeFds[0], &grown, sizeof grown) == sizeof grown;
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!got || grown < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return grown;
}

}  // namespace lumora::test
