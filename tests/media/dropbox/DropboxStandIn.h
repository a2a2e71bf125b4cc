/*
 * Runs a Python server as a child process on two loopback ports and exchanges files with it in a
 * temporary folder: config.json before the start, control.json while it runs, and requests.log
 * read back. configure() creates the settings that send the file system to a chosen port. Tests
 * share one instance, so its files and log carry over from test to test until reset() is called.
 */
#pragma once

// The loopback stand-in of the file-storage service (dropbox_standin.py), started once per
// test binary, and the settings that point the file system at it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "aeris/core/XML.h"
#include "media/dropbox/QKDropboxFilesystem.h"
#include "neb/core/NEBConfiguration.h"
#include "support/ControlFile.h"
#include "support/TempDir.h"
#include "support/engine/NetTestServers.h"

namespace media::test {

constexpr const char* kKey = "q7k2m9x4t1r8w3z";
constexpr const char* kSecret = "h5n0b6v2c8x1l4j";
constexpr const char* kEmail = "ann@example.test";
// Holds characters that must be escaped in a form body, so a missing or doubled encoding shows up
// at the sign-in.
constexpr const char* kPassword = "p&ss#w=rd 1";
constexpr const char* kToken = "tk4f9a2c7e1b3d5";
constexpr const char* kTokenSecret = "ts8e6d4c2b0a9f7";
constexpr const char* kFolder = "My Photos & #1";

using ::lumora::test::readWholeFile;

struct DropboxStandIn {
    // `extra`: more members of the stand-in's config.json (", ..."), such as its pictures.
    explicit DropboxStandIn(const std::string& extra = "") {
        // The values go between the quotes unescaped, so none may hold a quote or a backslash. The
        // unnamed stream closes at the end of the statement, before the server is started.
        std::ofstream(dir.path() / "config.json")
            << "{\"consumer_key\": \"" << kKey << "\", \"consumer_secret\": \"" << kSecret << "\", \"email\": \""
            << kEmail << "\", \"password\": \"" << kPassword << "\", \"token\": \"" << kToken << "\", \"secret\": \""
            << kTokenSecret << "\"" << extra << "}";
        port = ts::test::FreePort();
        untrustedPort = ts::test::FreePort();
        const auto& pki = ts::test::Pki();
        // Without the variable the script is looked for under the current directory.
        const char* src = std::getenv("LUMORA_SOURCE_DIR");
        const std::string script = std::string(src ? src : ".") + "/tests/media/dropbox/dropbox_standin.py";
        // The chain stops at the first failure, so no port is waited for if the process didn't
        // start. Failure only leaves `started` false; a test has to check it.
        started = server.Start({"/usr/bin/python3", script, std::to_string(port), dir.path().string(),
                                pki.Crt("good").string(), pki.Key("good").string(), std::to_string(untrustedPort),
                                pki.Crt("unknown").string(), pki.Key("unknown").string()},
                               dir.path() / "server.log") &&
                  ts::test::WaitForPort(server, port) && ts::test::WaitForPort(server, untrustedPort);
    }

    // Every setting the file system needs, its hosts at `hostPort`.
    static void configure(int hostPort) {
        // The port is a parameter so that a test can choose either of the server's two, which use
        // different certificates.
        const std::string host = "localhost:" + std::to_string(hostPort);
        // One server plays both hosts. The values are pasted into XML attributes as they are, so
        // they must need no escaping.
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                 {QKDropboxFilesystem::SETTING_CONSUMER_KEY, kKey},
                 {QKDropboxFilesystem::SETTING_CONSUMER_SECRET, kSecret},
                 {QKDropboxFilesystem::SETTING_API_HOST, host},
                 {QKDropboxFilesystem::SETTING_CONTENT_HOST, host}})
            neb::NEBConfiguration::create(aeris::XML::parse("<entry name=\"" + name + "\" value=\"" + value + "\"/>"));
    }
    void control(const std::string& json) const { lumora::test::writeControlFile(dir.path() / "control.json", json); }
    // The first files back (at the next request) and no scripted failure.
    void reset() const {
        clearRequests();
        control("{\"reset\": true}");
    }
    // Removing a log that doesn't exist yet is not an error.
    void clearRequests() const { std::filesystem::remove(dir.path() / "requests.log"); }
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        std::istringstream in(readWholeFile(dir.path() / "requests.log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // An empty list counts as a failure; otherwise a test that sent no request at all would pass.
    static bool allAccepted(const std::vector<std::string>& lines) {
        for (const auto& l : lines)
            if (l.find("oauth=refused") != std::string::npos) return false;
        return !lines.empty();
    }

    // Declared before the server so that it is destroyed after it: the folder holds the files the
    // process works with.
    lumora::test::TempDir dir{lumora::test::processTempBase()};
    ts::test::ChildProcess server;
    int port = 0;
    int untrustedPort = 0;
    bool started = false;
};

inline DropboxStandIn& dropboxStandIn() {
    // Built on the first call and kept until the program ends, so the server starts only in a run
    // that uses it.
    static DropboxStandIn standIn;
    return standIn;
}

}  // namespace media::test
