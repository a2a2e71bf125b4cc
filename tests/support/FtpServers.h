#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

#include "support/TempDir.h"

namespace lumora::test {

// A real FTP server on 127.0.0.1 serving a fresh folder, started from a config this
// writes and stopped (with its children) when the object goes. Passive mode answers
// 127,0,0,1. The server ends by itself after a bounded time should the test die.
class FtpTestServer {
public:
    // SCRIPTED is a small stand-in for the cases real servers will not show: its first
    // session ends with 421 at PASV, later ones name another host in PASV (the port is
    // right) and list one file "a.txt". A folder named with "endless" lists without end,
    // one with "cronly" ends its lines in CR alone; STOR of a name with "slow" reads at
    // a few MB/s through a small window. RNFR/RNTO and DELE act on its folder. QUIT is
    // written as sent to ".quit" in its folder and answered 421, closing the session.
    enum class Kind { PYFTPDLIB, VSFTPD, SCRIPTED };
    // maxRate (bytes a second, vsftpd only): each transfer is held to it; 0 for none.
    explicit FtpTestServer(Kind kind, std::size_t maxRate = 0);
    ~FtpTestServer();
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    Kind kind() const { return kind_; }
    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    // The account that logs in; the writable folder as the client names it, and the
    // same folder's entries on disk.
    std::string remoteDir() const { return kind_ == Kind::VSFTPD ? "/pub/" : "/"; }
    const std::string& login() const { return login_; }
    const std::string& password() const { return password_; }
    std::string served(const std::string& relative) const;
    const char* name() const {
        return kind_ == Kind::PYFTPDLIB ? "pyftpdlib" : kind_ == Kind::VSFTPD ? "vsftpd" : "scripted";
    }
    bool offersMLST() const { return kind_ == Kind::PYFTPDLIB; }

private:
    Kind kind_;
    TempDir dir_;
    std::string root_;
    std::string login_;
    std::string password_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace lumora::test
