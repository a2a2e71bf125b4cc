#pragma once

#include <functional>
#include <memory>
#include <string>

namespace media {

// A one-shot listener on 127.0.0.1 for the browser's sign-in redirect: it takes the
// first request whose path is its own, answers it with a short page, reports the full
// address on the main thread and closes. Other requests (a favicon) get 404 and are not
// reported. Held by std::shared_ptr; close() (or the destructor) ends it silently.
class QKLoopbackRedirect : public std::enable_shared_from_this<QKLoopbackRedirect> {
public:
    using Handler = std::function<void(const std::string& location)>;

    // False when no port could be opened. `port` 0 takes any free one; a service that
    // knows one fixed callback address names its port.
    bool open(const std::string& path, Handler handler, int port = 0);
    bool openForFragment(const std::string& path, Handler handler);
    // "http://127.0.0.1:PORT/path"; empty before open.
    const std::string& redirectURI() const { return iURI; }
    void close();
    ~QKLoopbackRedirect();

    // What the listening thread and the listener share.
    struct Shared;

private:
    bool start(const std::string& path, Handler handler, bool fragment, int port = 0);

    std::shared_ptr<Shared> iShared;
    std::string iURI;
};

}  // namespace media
