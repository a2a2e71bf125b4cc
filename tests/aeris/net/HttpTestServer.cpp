/*
 * Answers HTTP requests on civetweb's worker threads with canned replies that a test can check
 * byte for byte. One handler takes the requests and does its own routing: bodies registered with
 * serve() are looked up first, then the fixed routes, and a path that matches neither gets a 404.
 * A slow reply blocks its worker in waitFor() until the test thread raises that id's step through
 * release(), so the test decides when the next part goes out. The step table, the served bodies
 * and the stopping flag are shared between these threads and are touched only under mutex_.
 */
#include "HttpTestServer.h"

#include <civetweb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace lumora::test {

namespace {

// The length comes from body.size(), so a body with NUL bytes goes out whole. Each header line in
// extraHeaders must bring its own "\r\n", because "Connection: close" is printed right behind it.
void reply(mg_connection* conn, int status, const std::string& body, const std::string& extraHeaders = "",
           const char* type = "text/plain; charset=utf-8") {
    mg_printf(conn,
              "HTTP/1.1 %d Test\r\nContent-Type: %s\r\nContent-Length: %zu\r\n%s"
              "Connection: close\r\n\r\n",
              status, type, body.size(), extraHeaders.c_str());
    mg_write(conn, body.data(), body.size());
}

// Gives an empty string when there is no query, when the name is missing or when the value does
// not fit the buffer. Callers that pass the result to atoi() then get 0.
std::string queryValue(const mg_request_info* info, const char* name) {
    if (!info->query_string) return {};
    char buf[256];
    int n = mg_get_var(info->query_string, std::strlen(info->query_string), name, buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

}  // namespace

HttpTestServer::HttpTestServer() {
    mg_init_library(0);
    // Port 0 lets the system pick a free port. A slow reply occupies its worker for as long as it
    // waits, so several workers are needed to answer other requests meanwhile.
    const char* options[] = {"listening_ports", "127.0.0.1:0", "num_threads", "8", nullptr};
    context_ = mg_start(nullptr, nullptr, options);
    if (!context_) throw std::runtime_error("the test HTTP server did not start");
    // The pattern "/" is a prefix of every path, so this one registration covers all routes;
    // `this` comes back to handle() as its data pointer.
    mg_set_request_handler(context_, "/", &HttpTestServer::handle, this);
    mg_server_port found[4];
    int n = mg_get_server_ports(context_, 4, found);
    if (n < 1) throw std::runtime_error("the test HTTP server has no port");
    port_ = found[0].port;
}

HttpTestServer::~HttpTestServer() {
    {
        // The flag is set and announced before mg_stop(), which waits for the workers: one still
        // parked in waitFor() would otherwise hold up the shutdown until its time ran out.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
    mg_stop(context_);
}

std::string HttpTestServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpTestServer::release(int id, int step) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An id not seen before starts at 0, so a release that comes ahead of its request is
        // remembered. Steps only rise: release(5, 2) and then release(5, 1) leaves 2.
        int& current = steps_[id];
        if (step > current) current = step;
    }
    released_.notify_all();
}

// Bounded so a failing test cannot hang the server's shutdown.
void HttpTestServer::waitFor(int id, int step) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A timeout counts like a release: the caller sends its next part either way.
    released_.wait_for(lock, std::chrono::seconds(30), [&] { return steps_[id] >= step || stopping_; });
}

void HttpTestServer::serve(const std::string& path, std::string body, int slowId) {
    std::lock_guard<std::mutex> lock(mutex_);
    served_[path] = Served{std::move(body), slowId};
}

int HttpTestServer::handle(mg_connection* conn, void* data) {
    auto* self = static_cast<HttpTestServer*>(data);
    const mg_request_info* info = mg_get_request_info(conn);
    std::string path = info->local_uri ? info->local_uri : "";
    // Copied out so that the lock is not held while sending. waitFor() locks the same mutex, and a
    // later serve() for this path cannot change a body already under way.
    std::optional<Served> fixed;
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        if (auto it = self->served_.find(path); it != self->served_.end()) fixed = it->second;
    }
    if (fixed) {
        if (fixed->slowId < 0) {
            reply(conn, 200, fixed->body, "", "application/octet-stream");
            return 1;
        }
        mg_printf(conn,
                  "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: %zu\r\n"
                  "Connection: close\r\n\r\n",
                  fixed->body.size());
        const std::string& b = fixed->body;
        // The last part takes the remainder: 10 bytes go out as 3, 3 and 4.
        const size_t third = b.size() / 3;
        mg_write(conn, b.data(), third);
        self->waitFor(fixed->slowId, 1);
        mg_write(conn, b.data() + third, third);
        self->waitFor(fixed->slowId, 2);
        mg_write(conn, b.data() + 2 * third, b.size() - 2 * third);
        return 1;
    }
    std::string method = info->request_method ? info->request_method : "";

    if (path == "/text") {
        reply(conn, 200, "h\xC3\xA9llo, w\xC3\xB6rld");
    } else if (path == "/bom") {
        reply(conn, 200, "\xEF\xBB\xBFmarked");
    } else if (path == "/status") {
        int code = std::atoi(queryValue(info, "code").c_str());
        // HTTP allows no body with 204 and 304, so these go out empty.
        reply(conn, code, code == 204 || code == 304 ? "" : "status " + std::to_string(code));
    } else if (path == "/redirect") {
        reply(conn, 302, "moved", "Location: /text\r\n");
    } else if (path == "/redirect2") {
        reply(conn, 301, "moved", "Location: /redirect\r\n");
    } else if (path == "/redirect-ftp") {
        reply(conn, 302, "moved", "Location: ftp://127.0.0.1/file\r\n");
    } else if (path == "/redirect-file") {
        reply(conn, 302, "moved", "Location: file:///etc/hostname\r\n");
    } else if (path == "/headers") {
        reply(conn, 200, "with headers", "X-Lumora: yes\r\n");
    } else if (path == "/echo") {
        // Reads until mg_read() gives nothing more, as a body may come in pieces. An absent field
        // leaves an empty line: a POST with query "a=1", type "text/plain", no X-Test and body
        // "hi" gives "POST\na=1\ntext/plain\n\nhi".
        std::string body;
        char buf[4096];
        int n;
        while ((n = mg_read(conn, buf, sizeof buf)) > 0) body.append(buf, static_cast<size_t>(n));
        const char* type = mg_get_header(conn, "Content-Type");
        const char* test = mg_get_header(conn, "X-Test");
        std::string text = method + "\n" + (info->query_string ? info->query_string : "") + "\n" + (type ? type : "") +
                           "\n" + (test ? test : "") + "\n" + body;
        reply(conn, 200, method == "HEAD" ? std::string() : text);
    } else if (path == "/vars") {
        reply(conn, 200, "name=Lumora&greeting=hello+world&city=Z%C3%BCrich", "", "application/x-www-form-urlencoded");
    } else if (path == "/badvars") {
        reply(conn, 200, "no pairs here");
    } else if (path == "/big") {
        std::string body(1 << 20, '\0');
        // The period 251 does not divide a power of two, so a lost 4096-byte block shifts the
        // following values by 80 and shows in a comparison.
        for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 251);
        reply(conn, 200, body, "", "application/octet-stream");
    } else if (path == "/slow") {
        mg_printf(conn,
                  "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n"
                  "Connection: close\r\n\r\n");
        int id = std::atoi(queryValue(info, "id").c_str());
        mg_send_chunk(conn, "one", 3);
        self->waitFor(id, 1);
        mg_send_chunk(conn, "two", 3);
        self->waitFor(id, 2);
        mg_send_chunk(conn, "three", 5);
        // The empty chunk marks the end of a chunked body; without it the client would see a reply
        // cut short.
        mg_send_chunk(conn, "", 0);
    } else {
        reply(conn, 404, "no route");
    }
    // A nonzero result tells civetweb that the request has been answered.
    return 1;
}

// The system picks a free port at bind() and getsockname() reads it back. The socket is closed
// without ever listening, so connecting there is refused as long as nothing else takes the port.
int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace lumora::test
