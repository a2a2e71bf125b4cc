#include "media/QKLoopbackRedirect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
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
    bool fragment = false;
    Handler handler;
    ~Shared() {
        for (int fd : {listenFd, stopPipe[0], stopPipe[1]})
            if (fd >= 0) ::close(fd);
    }
};

namespace {

struct Request {
    std::string method;
    std::string target;
    std::string body;
};

constexpr std::size_t kMaxHead = 8192;
constexpr std::size_t kMaxBody = 8192;

// One request whose head and body each fit in 8 KiB, read within 10 s a piece; an
// empty method when it does not.
Request readRequest(int fd) {
    std::string text;
    char buffer[1024];
    auto more = [&] {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return false;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        text.append(buffer, static_cast<std::size_t>(n));
        return true;
    };
    while (text.find("\r\n\r\n") == std::string::npos && text.size() < kMaxHead)
        if (!more()) break;
    const auto headEnd = text.find("\r\n\r\n");
    const auto first = text.find(' ');
    const auto second = first == std::string::npos ? first : text.find(' ', first + 1);
    const auto lineEnd = text.find("\r\n");
    if (second == std::string::npos || lineEnd == std::string::npos || second > lineEnd) return {};
    Request r{text.substr(0, first), text.substr(first + 1, second - first - 1), ""};
    if (r.method != "POST") return r;
    if (headEnd == std::string::npos) return {};
    std::string head = text.substr(0, headEnd);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto at = head.find("\r\ncontent-length:");
    if (at == std::string::npos) return {};
    std::size_t length = 0;
    for (std::size_t i = at + 17; i < head.size() && head[i] != '\r'; ++i) {
        if (head[i] == ' ') continue;
        if (!std::isdigit(static_cast<unsigned char>(head[i])) || length > kMaxBody) return {};
        length = length * 10 + static_cast<std::size_t>(head[i] - '0');
    }
    if (length > kMaxBody) return {};
    while (text.size() < headEnd + 4 + length)
        if (!more()) return {};
    r.body = text.substr(headEnd + 4, length);
    return r;
}

// The fragment page: the browser keeps the fragment to itself, so the page hands it on.
constexpr const char* kFragmentPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Lumora</title></head><body>"
    "<p id=\"m\">Signing in to Lumora\u2026</p><script>"
    "var x=new XMLHttpRequest();x.open('POST',location.pathname);"
    "x.setRequestHeader('Content-Type','text/plain');"
    "x.onload=function(){document.getElementById('m').textContent="
    "'Signing in to Lumora. You can close this page now.';};"
    "x.send(location.hash.substring(1));</script></body></html>";

void reply(int fd, bool mine, const char* page = nullptr) {
    const std::string body = page ? page
                             : mine
                                 ? "<html><body><p>Signing in to Lumora. You can close this page now.</p></body></html>"
                                 : "not found";
    const std::string text = std::string(mine ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                             "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                             "Connection: close\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body;
    aeris::writeAll(fd, text.data(), text.size());
}

void serve(std::shared_ptr<QKLoopbackRedirect::Shared> s, std::weak_ptr<aeris::MainLoop> loop);

}  // namespace

bool QKLoopbackRedirect::open(const std::string& path, Handler handler, int port) {
    return start(path, std::move(handler), false, port);
}

bool QKLoopbackRedirect::openForFragment(const std::string& path, Handler handler) {
    return start(path, std::move(handler), true);
}

bool QKLoopbackRedirect::start(const std::string& path, Handler handler, bool fragment, int port) {
    close();
    auto s = std::make_shared<Shared>();
    s->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (port < 0 || port > 65535) return false;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // A fixed port is taken again by the next sign-in, its last connection still closing.
    const int reuse = 1;
    if (port != 0 && s->listenFd >= 0) ::setsockopt(s->listenFd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    socklen_t len = sizeof addr;
    if (s->listenFd < 0 || ::bind(s->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(s->listenFd, 4) != 0 || ::getsockname(s->listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(s->stopPipe, O_CLOEXEC) != 0) {
        return false;
    }
    s->port = ntohs(addr.sin_port);
    s->path = path;
    s->fragment = fragment;
    s->handler = std::move(handler);
    iURI = "http://127.0.0.1:" + std::to_string(s->port) + path;
    iShared = s;
    std::thread(serve, s, std::weak_ptr<aeris::MainLoop>(aeris::MainLoop::instance())).detach();
    return true;
}

void QKLoopbackRedirect::close() {
    if (!iShared) return;
    iShared->stopped = true;
    // The port is given up now, not when the thread ends: a fixed one is taken again at once.
    if (iShared->listenFd >= 0) ::shutdown(iShared->listenFd, SHUT_RDWR);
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
        if (aeris::retryOnEintr([&] { return ::poll(p, 2, -1); }) < 0 || (p[1].revents & POLLIN)) break;
        const int fd = ::accept4(s->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const Request request = readRequest(fd);
        const std::string pathPart = request.target.substr(0, request.target.find('?'));
        const bool ours = !request.method.empty() && pathPart == s->path;
        const std::string base = "http://127.0.0.1:" + std::to_string(s->port);
        if (!s->fragment) {
            const bool mine = ours && request.method == "GET";
            reply(fd, mine);
            if (mine) location = base + request.target;
        } else if (ours && request.method == "GET") {
            reply(fd, true, kFragmentPage);
        } else if (ours && request.method == "POST" && request.target == s->path) {
            reply(fd, true);
            location = base + s->path + "#" + request.body;
        } else {
            reply(fd, false);
        }
        ::close(fd);
    }
    if (location.empty() || s->stopped) return;
    aeris::PostSignal::post(loop, [s, location] {
        if (!s->stopped && s->handler) s->handler(location);
    });
}

}  // namespace

}  // namespace media
