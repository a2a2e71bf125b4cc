#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

struct mg_context;
struct mg_connection;

namespace lumora::test {

// A civetweb server on loopback with the routes the URL-loading tests ask for:
//   /text             200, UTF-8 text
//   /bom              200, text behind a UTF-8 byte-order mark
//   /status?code=N    status N with the body "status N"
//   /redirect         302 to /text;  /redirect2  301 to /redirect
//   /redirect-ftp     302 to an ftp URL;  /redirect-file  302 to a file URL
//   /headers          200 with the header "X-Lumora: yes"
//   /echo             the request's method, query, content type, "X-Test" header and body
//   /vars, /badvars   a form-encoded reply and one that is not
//   /big              1 MiB of bytes i % 251 with a Content-Length
//   /slow?id=K        a chunked body of three chunks "one", "two", "three"; the second
//                     and third wait until the test calls release(K, 1) and release(K, 2)
// and the bodies given to serve().
class HttpTestServer {
public:
    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:port" + path.
    std::string url(const std::string& path) const;

    // Serves `body` at `path` (200, with its Content-Length). With slowId >= 0 the body
    // goes in three parts, the second and third after release(slowId, 1) and (slowId, 2).
    void serve(const std::string& path, std::string body, int slowId = -1);

    // Lets slow response `id` send chunk `step` + 1.
    void release(int id, int step);

private:
    static int handle(mg_connection* conn, void* self);
    void waitFor(int id, int step);

    mg_context* context_ = nullptr;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable released_;
    std::map<int, int> steps_;
    struct Served {
        std::string body;
        int slowId;
    };
    std::map<std::string, Served> served_;
    bool stopping_ = false;
};

// A loopback port on which nothing listens.
int closedPort();

}  // namespace lumora::test
