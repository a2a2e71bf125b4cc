#pragma once

#include <functional>
#include <string>
#include <thread>

namespace lumora::test {

// A listening TCP socket on 127.0.0.1 with a port the system picks, and the thread of a
// test server that serves it. The thread's loop polls stopFd() beside its sockets and
// returns once it is readable; stop() (or the destructor) makes it so and joins.
class LoopbackListener {
public:
    // `what` names the server in the error when it cannot listen.
    explicit LoopbackListener(const std::string& what);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    void start(std::function<void()> loop);
    void stop();

    int fd() const { return fd_; }
    int stopFd() const { return stopFd_; }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int stopFd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace lumora::test
