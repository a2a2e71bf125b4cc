#pragma once

#include "LoopbackListener.h"

namespace lumora::test {

// A loopback TCP server that sends back every byte it receives, one connection at a
// time. A connection that sends the line "bye\n" gets "bye\n" back and is then closed by
// the server.
class EchoServer {
public:
    EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    int port() const { return listener_.port(); }

private:
    void run();

    LoopbackListener listener_{"echo server"};
};

}  // namespace lumora::test
