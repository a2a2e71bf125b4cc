#pragma once

#include <string>

#include "LoopbackListener.h"

namespace lumora::test {

// A loopback HTTPS server (OpenSSL) that answers every request with 200 and the body
// "secure", using the key and certificate in `certificatePem`. A client that refuses
// the certificate just ends the handshake.
class TlsTestServer {
public:
    explicit TlsTestServer(const std::string& certificatePem);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    int port() const { return listener_.port(); }

private:
    void run();
    void serve(int fd);

    void* context_ = nullptr;  // SSL_CTX
    LoopbackListener listener_{"TLS test server"};
};

}  // namespace lumora::test
