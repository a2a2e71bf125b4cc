#pragma once

// The web server's connections, carried by libmicrohttpd for DavServer: a daemon for each
// core, the connections accepted here and each given to the daemon that holds the fewest,
// so that a few clients' downloads spread over the cores. A GET or HEAD
// without a body or an If header is answered on the library's thread that read it (a file is sent from
// its descriptor, no copy; a folder's page is made there too, holding up that thread's
// other connections while it lists). Every other request goes whole, as a DavExchange, to
// one worker of a fixed pool that runs DavServer::handle, its body handed over in bounded
// pieces (the connection waits while the worker is behind) and its answer a buffer or a
// file range the library sends from the descriptor. One client address holds at most half the
// workers, and an address that holds some takes no more of the last quarter, which is kept
// for addresses that hold none; its further requests wait for its own. An address holds at
// most 256 connections until it has signed in, a quarter of all after, and of the 4,096
// in all the last quarter goes only to addresses that hold fewer than 16; a request head
// has the idle time to arrive whole, however it trickles, and one whose header holds a raw
// NUL (which the library would read as cut there) is refused (400); a condition header
// given on several lines is one list. A body's reader learns within a fraction
// of a second that its client has gone. Connections are kept alive between requests and
// close after an idle time; every method token reaches DavServer. A stop closes every
// connection at once and waits for the workers.

#include <memory>
#include <string>

namespace extension::native {

class DavServer;

// A file's answer about to be queued on `socket`: the library's push of its headers on
// their own is let pass unmade, so that they leave with the body's first bytes (the socket
// is corked meanwhile: the library leaves it so after a file; with `corkFirst`, the hold
// corks it if it is not, as before a connection's first answer). What was let pass is made
// at the library's next option for that socket, or by `releaseHeldHeaders` when the request
// ends; nothing else is held.
void holdHeadersForBody(int socket, bool corkFirst);
void releaseHeldHeaders(int socket);

struct DavListenSettings {
    std::string listening;  // "[host:]port" or "[v6]:port", comma-separated
    int workers = 0;        // 0: a few for each core the process may run on, 16 at least
    int backlog = 1024;
    int idleSeconds = 30;
    bool keepAlive = true;
};

class DavConnections {
public:
    // Null when an address is malformed, asks for TLS or a redirect, or cannot be listened on.
    static std::unique_ptr<DavConnections> start(DavServer& server, const DavListenSettings& settings);
    ~DavConnections();
    DavConnections(const DavConnections&) = delete;
    DavConnections& operator=(const DavConnections&) = delete;

    void stop();

    struct State;

private:
    explicit DavConnections(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace extension::native
