/*
 * Sends back whatever a client sends, one connection at a time, until the stop descriptor becomes
 * ready. A single poll loop accepts, receives into pending and sends from it, and a line that is
 * just "bye" ends the connection once its echo is out.
 */
#include "EchoServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace lumora::test {

EchoServer::EchoServer() {
    listener_.start([this] { run(); });
}

void EchoServer::run() {
    const int listenFd = listener_.fd();
    int conn = -1;
    std::string pending;  // received, not yet sent back
    std::string line;
    bool closeAfterSend = false;
    for (;;) {
        pollfd fds[2] = {{listener_.stopFd(), POLLIN, 0}, {conn >= 0 ? conn : listenFd, POLLIN, 0}};
        // Asked for only with data waiting; an idle socket is nearly always writable and poll
        // would spin.
        if (conn >= 0 && !pending.empty()) fds[1].events |= POLLOUT;
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents) break;
        if (conn < 0) {
            conn = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            continue;
        }
        if (fds[1].revents & POLLOUT) {
            ssize_t sent = ::send(conn, pending.data(), pending.size(), MSG_NOSIGNAL);
            // send may take only part, so the rest stays for the next round.
            if (sent > 0) pending.erase(0, static_cast<size_t>(sent));
            if (pending.empty() && closeAfterSend) {
                ::close(conn);
                conn = -1;
                closeAfterSend = false;
                line.clear();
                continue;
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[65536];
            ssize_t got = ::recv(conn, buf, sizeof buf, 0);
            if (got <= 0) {
                ::close(conn);
                conn = -1;
                pending.clear();
                line.clear();
                continue;
            }
            pending.append(buf, static_cast<size_t>(got));
            for (ssize_t i = 0; i < got; ++i) {
                line.push_back(buf[i]);
                if (buf[i] == '\n') {
                    if (line == "bye\n") closeAfterSend = true;
                    line.clear();
                }
                // A line may span several reads, so its tail is kept. Trimming leaves 16
                // characters, so a long line never shrinks to "bye".
                if (line.size() > 16) line.erase(0, line.size() - 16);
            }
        }
    }
    if (conn >= 0) ::close(conn);
}

}  // namespace lumora::test
