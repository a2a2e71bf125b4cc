/*
 * Waits on a loopback port for the browser's return from a sign-in page and hands the complete
 * address to a handler through the main loop. open binds the socket and starts a detached thread
 * running serve, which answers connections one at a time until one asks for the expected path. The
 * thread and the object share one Shared block, whose destructor closes the descriptors when the
 * last holder lets go. close sets a flag and writes to a pipe to wake the thread; a handler
 * already posted checks that flag again before it runs.
 */
#include "media/skyvault/QKLoopbackRedirect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "aeris/core/Eintr.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"

namespace media {

struct QKLoopbackRedirect::Shared {
    int listenFd = -1;
    int stopPipe[2] = {-1, -1};
    std::atomic<bool> stopped{false};
    std::string path;
    int port = 0;
    Handler handler;
    ~Shared() {
        for (int fd : {listenFd, stopPipe[0], stopPipe[1]})
            if (fd >= 0) ::close(fd);
    }
};

namespace {

// The request line's target, from a head no longer than 8 KiB read within 10 s.
std::string readTarget(int fd) {
    std::string head;
    char buffer[1024];
    while (head.find("\r\n") == std::string::npos && head.size() < 8192) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return "";
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return "";
        head.append(buffer, static_cast<std::size_t>(n));
    }
    // For "GET /cb?code=7 HTTP/1.1" the spaces are at 3 and 14, so the ten characters from 4 on,
    // "/cb?code=7", are the target. A missing second space or another verb gives "", which serve
    // answers with 404.
    const auto first = head.find(' ');
    const auto second = first == std::string::npos ? first : head.find(' ', first + 1);
    if (second == std::string::npos || head.compare(0, first, "GET") != 0) return "";
    return head.substr(first + 1, second - first - 1);
}

void reply(int fd, bool mine) {
    const std::string body = mine ? "<html><body><p>Signing in to Lumora. You can close this page now.</p></body></html>"
                                  : "not found";
    const std::string text = std::string(mine ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                             "\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body;
    aeris::writeAll(fd, text.data(), text.size());
}

void serve(std::shared_ptr<QKLoopbackRedirect::Shared> s, std::weak_ptr<aeris::MainLoop> loop);

}  // namespace

bool QKLoopbackRedirect::open(const std::string& path, Handler handler) {
    close();
    auto s = std::make_shared<Shared>();
    s->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is still 0, so the system picks a free one and getsockname reads it back
    // for the URI. If a step fails, s is the last holder and its destructor closes whatever was
    // opened.
    if (s->listenFd < 0 || ::bind(s->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(s->listenFd, 4) != 0 || ::getsockname(s->listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(s->stopPipe, O_CLOEXEC) != 0) {
        return false;
    }
    s->port = ntohs(addr.sin_port);
    s->path = path;
    s->handler = std::move(handler);
    iURI = "http://127.0.0.1:" + std::to_string(s->port) + path;
    iShared = s;
    std::thread(serve, s, std::weak_ptr<aeris::MainLoop>(aeris::MainLoop::instance())).detach();
    return true;
}

void QKLoopbackRedirect::close() {
    if (!iShared) return;
    iShared->stopped = true;
    const char byte = 1;
    aeris::writeAll(iShared->stopPipe[1], &byte, 1);
    iShared.reset();
    iURI.clear();
}

QKLoopbackRedirect::~QKLoopbackRedirect() { close(); }

namespace {

void serve(std::shared_ptr<QKLoopbackRedirect::Shared> s, std::weak_ptr<aeris::MainLoop> loop) {
    std::string location;
    while (!s->stopped && location.empty()) {
        pollfd p[2] = {{s->listenFd, POLLIN, 0}, {s->stopPipe[0], POLLIN, 0}};
        // The wait has no timeout; the byte that close writes to the pipe is what ends it while no
        // browser connects.
        if (aeris::retryOnEintr([&] { return ::poll(p, 2, -1); }) < 0 || (p[1].revents & POLLIN)) break;
        const int fd = ::accept4(s->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const std::string target = readTarget(fd);
        const std::string pathPart = target.substr(0, target.find('?'));
        const bool mine = !target.empty() && pathPart == s->path;
        reply(fd, mine);
        ::close(fd);
        // A request for another path, such as a page icon, got its 404 and the loop goes on
        // waiting.
        if (mine) location = "http://127.0.0.1:" + std::to_string(s->port) + target;
    }
    if (location.empty() || s->stopped) return;
    // close may run between this post and the call, so the flag is tested again. The captured s
    // keeps the handler alive even when the handler itself closes the redirect.
    aeris::PostSignal::post(loop, [s, location] {
        if (!s->stopped && s->handler) s->handler(location);
    });
}

}  // namespace

}  // namespace media
