/*
 * Opens a listening loopback socket and runs the thread that serves it, with an eventfd as the
 * signal to stop. The socket listens once the constructor returns, so clients can connect before
 * start() hands over the loop.
 */
#include "LoopbackListener.h"

#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace lumora::test {

LoopbackListener::LoopbackListener(const std::string& what) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0) {
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error(what + ": cannot listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    stopFd_ = eventfd(0, EFD_CLOEXEC);
}

LoopbackListener::~LoopbackListener() {
    stop();
    ::close(fd_);
    ::close(stopFd_);
}

void LoopbackListener::start(std::function<void()> loop) { thread_ = std::thread(std::move(loop)); }

void LoopbackListener::stop() {
    // Nothing runs if start() was never called or the thread is already joined, which lets the
    // destructor follow an explicit stop().
    if (!thread_.joinable()) return;
    std::uint64_t one = 1;
    ssize_t n = ::write(stopFd_, &one, sizeof one);
    (void)n;
    thread_.join();
}

}  // namespace lumora::test
