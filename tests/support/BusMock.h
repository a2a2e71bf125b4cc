#pragma once

// A python3 peer that stands in for a system service on a private D-Bus: it prints the
// bus address first, then answers "ok" to each command line; it ends (with its bus) when
// its input closes.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace lumora::test {

class BusMock {
public:
    // `script` relative to the source tree.
    explicit BusMock(const std::string& script, std::vector<std::string> arguments = {}) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        const std::string path = (sourceDir() / script).string();
        std::vector<char*> argv{const_cast<char*>("python3"), const_cast<char*>(path.c_str())};
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execv("/usr/bin/python3", argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
        char line[512];
        if (std::fgets(line, sizeof line, from_)) {
            address = line;
            while (!address.empty() && address.back() == '\n') address.pop_back();
        }
    }
    ~BusMock() {
        if (to_) std::fclose(to_);
        if (from_) std::fclose(from_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    BusMock(const BusMock&) = delete;
    BusMock& operator=(const BusMock&) = delete;

    // True once the peer answered "ok".
    bool command(const std::string& c) {
        std::fprintf(to_, "%s\n", c.c_str());
        std::fflush(to_);
        char line[64];
        return std::fgets(line, sizeof line, from_) && std::string(line) == "ok\n";
    }
    std::string address;

private:
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

}  // namespace lumora::test
