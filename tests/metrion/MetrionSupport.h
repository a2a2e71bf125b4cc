#pragma once

// The python3 peers of the analytics tests: an HTTPS collector on loopback and a reader of
// the queue's batch files.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace metrion::test {

inline std::filesystem::path peerScript(const char* name) {
    return lumora::test::sourceDir() / "tests" / "metrion" / name;
}

inline std::string runCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// A self-signed certificate for 127.0.0.1 (key and certificate in separate files).
struct Certificate {
    std::filesystem::path cert, key;
    static Certificate create(const std::filesystem::path& folder, const std::string& name) {
        Certificate c{folder / (name + ".crt"), folder / (name + ".key")};
        const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                                    " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                                    c.key.string() + " -out " + c.cert.string() + " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return c;
    }
};

// The collector, started in the constructor and stopped in the destructor.
class Collector {
public:
    Collector(const std::filesystem::path& folder, const Certificate& certificate) : folder_(folder) {
        std::filesystem::create_directories(folder_);
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            execl("/usr/bin/python3", "python3", peerScript("collector.py").c_str(), folder_.c_str(),
                  certificate.cert.c_str(), certificate.key.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        port_ = std::atoi(line.c_str());
        EXPECT_GT(port_, 0) << "the collector did not start";
    }
    ~Collector() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    void setMode(const std::string& mode) const { std::ofstream(folder_ / "mode") << mode; }
    // What GET /config answers.
    void setConfig(const std::string& xml) const { std::ofstream(folder_ / "config.xml") << xml; }
    // Paths with queries, in the order they came.
    std::vector<std::string> hits() const {
        std::vector<std::string> lines;
        std::ifstream in(folder_ / "hits");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// The values of batch files as the independent reader decodes them, one JSON text each.
inline std::vector<std::string> readBatches(const std::vector<std::filesystem::path>& files) {
    std::string command = "python3 " + peerScript("amf3_reader.py").string();
    for (const auto& file : files) command += " " + file.string();
    std::vector<std::string> lines;
    std::istringstream in(runCommand(command));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace metrion::test
