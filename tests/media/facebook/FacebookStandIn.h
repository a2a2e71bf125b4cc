#pragma once

// The social network on loopback for one test suite: facebook_standin.py over HTTPS with
// the tests' certificates (a second port serves a certificate nobody trusts), its
// control file and the log of the requests it saw.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ControlFile.h"
#include "support/TempDir.h"
#include "support/engine/NetTestServers.h"

namespace media::test {

inline std::string sourcePath(const std::string& path) {
    const char* src = std::getenv("LUMORA_SOURCE_DIR");
    return std::string(src ? src : ".") + "/" + path;
}

struct FacebookStandIn {
    FacebookStandIn(const std::string& appId, const std::string& token) {
        std::ofstream(dir.path() / "config.json") << "{\"app_id\": \"" << appId << "\", \"token\": \"" << token << "\"}";
        port = ts::test::FreePort();
        untrustedPort = ts::test::FreePort();
        const auto& pki = ts::test::Pki();
        started =
            server.Start({"/usr/bin/python3", sourcePath("tests/media/facebook/facebook_standin.py"),
                          std::to_string(port), dir.path().string(), pki.Crt("good").string(), pki.Key("good").string(),
                          std::to_string(untrustedPort), pki.Crt("unknown").string(), pki.Key("unknown").string()},
                         dir.path() / "server.log") &&
            ts::test::WaitForPort(server, port) && ts::test::WaitForPort(server, untrustedPort);
    }

    // The control file's JSON (see the stand-in): "{}" for plain answers.
    void control(const std::string& json) const { lumora::test::writeControlFile(dir.path() / "control.json", json); }
    void clearRequests() const { std::filesystem::remove(dir.path() / "requests.log"); }
    // "METHOD PATH?QUERY" per request, in order.
    std::vector<std::string> requests() const {
        std::ifstream in(dir.path() / "requests.log", std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::string host() const { return "localhost:" + std::to_string(port); }

    lumora::test::TempDir dir;
    ts::test::ChildProcess server;
    int port = 0;
    int untrustedPort = 0;
    bool started = false;
};

}  // namespace media::test
