#pragma once

#include <atomic>
#include <thread>

namespace lumora::test {

// A loopback TCP server that sends back every byte it receives, one connection at a
// time. A connection that sends the line "bye\n" gets "bye\n" back and is then closed by
// the server.
class EchoServer {
public:
    EchoServer();
    ~EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    int port() const { return port_; }

private:
    void run();

    int listenFd_ = -1;
    int stopFd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace lumora::test
