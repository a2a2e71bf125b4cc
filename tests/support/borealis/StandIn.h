#pragma once

// The cloud storage stand-in (standin.py beside this file) on a free loopback port over
// TLS, with its certificate for "localhost" from the test authority; stopped by its
// process id when the object goes.

#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace lumora::test {

class BorealisStandIn {
public:
    BorealisStandIn(const std::filesystem::path& cert, const std::filesystem::path& key, const std::string& clientId) {
        const std::string script = (sourceDir() / "tests/support/borealis/standin.py").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl("/usr/bin/python3", "python3", script.c_str(), dir_.path().c_str(), cert.c_str(), key.c_str(),
                    clientId.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // A bound on the start, not a measurement.
        for (int i = 0; i < 1000 && !std::filesystem::exists(dir_ / "port"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream(dir_ / "port") >> port_;
    }
    ~BorealisStandIn() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    BorealisStandIn(const BorealisStandIn&) = delete;
    BorealisStandIn& operator=(const BorealisStandIn&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& scheme = "https") const {
        return scheme + "://localhost:" + std::to_string(port_) + "/api";
    }
    // One line per request: call, "ticket" or "-", the fields as name=value.
    std::string log() const { return dir_.read("log"); }
    void clearLog() const { dir_.write("log", ""); }
    void start() const { dir_.write("start", ""); }
    void release() const { dir_.write("release", ""); }
    // Sets or clears a steering file ("captcha_fail", "captcha_broken").
    void flag(const std::string& name, bool on) const {
        if (on) dir_.write(name, "");
        else std::filesystem::remove(dir_ / name);
    }
    // The photo service's profile count ("none": no count in the reply).
    void setProfileCount(const std::string& total) const { dir_.write("kx_total", total); }

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace lumora::test
