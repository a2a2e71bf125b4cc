#pragma once

// A folder served over HTTPS on a free loopback port (python3's http.server), with a
// certificate for "localhost" and 127.0.0.1 that the openssl tool makes for it; trust it
// through certificate(). Stopped by its process id when the object goes. One line per
// request in log(): the path asked for. A file's answer carries the header lines of a file
// beside it named as it is with ".headers" added; a file named so with ".status" added
// answers with that status and no body instead.

#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace lumora::test {

class TlsFileServer {
public:
    TlsFileServer() {
        std::filesystem::create_directories(root());
        const std::string made = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                                 "-subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" +
                                 (dir_ / "key.pem").string() + "' -out '" + certificate().string() + "' 2>/dev/null";
        if (std::system(made.c_str()) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl("/usr/bin/python3", "python3", "-c", kScript, dir_.path().c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // A bound on the start, not a measurement.
        for (int i = 0; i < 1000 && !std::filesystem::exists(dir_ / "port"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream(dir_ / "port") >> port_;
    }
    ~TlsFileServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    TlsFileServer(const TlsFileServer&) = delete;
    TlsFileServer& operator=(const TlsFileServer&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    // "localhost:PORT"
    std::string host() const { return "localhost:" + std::to_string(port_); }
    std::filesystem::path root() const { return dir_ / "www"; }
    std::filesystem::path certificate() const { return dir_ / "cert.pem"; }
    std::string log() const { return dir_.read("log"); }
    void clearLog() const { dir_.write("log", ""); }

private:
    static constexpr const char* kScript = R"PY(
import functools, http.server, os, ssl, sys
d = sys.argv[1]
class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a):
        pass
    def send_head(self):
        with open(os.path.join(d, 'log'), 'a') as log:
            log.write(self.path + '\n')
        status = self.translate_path(self.path) + '.status'
        if os.path.isfile(status):
            with open(status) as code:
                self.send_response(int(code.read()))
            self.send_header('Content-Length', '0')
            self.end_headers()
            return None
        return super().send_head()
    def end_headers(self):
        extra = self.translate_path(self.path) + '.headers'
        if os.path.isfile(extra):
            with open(extra) as lines:
                for line in lines:
                    name, _, value = line.strip().partition(':')
                    if name:
                        self.send_header(name.strip(), value.strip())
        super().end_headers()
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0),
                                         functools.partial(Handler, directory=os.path.join(d, 'www')))
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(d, 'cert.pem'), os.path.join(d, 'key.pem'))
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(os.path.join(d, 'port.tmp'), 'w') as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(d, 'port.tmp'), os.path.join(d, 'port'))
server.serve_forever()
)PY";

    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace lumora::test
