#include "extension/native/DavConnections.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "aeris/core/OnThreads.h"
#include "extension/native/DavServer.h"

namespace {

using SetSocketOption = int (*)(int, int, int, const void*, socklen_t);

SetSocketOption nextSetSocketOption() {
    static const auto next = reinterpret_cast<SetSocketOption>(::dlsym(RTLD_NEXT, "setsockopt"));
    return next;
}

void setTcpOption(int socket, int name, int value) {
    nextSetSocketOption()(socket, IPPROTO_TCP, name, &value, sizeof value);
}

// A held socket's file answer, from its queueing to the library's cork for the body (or
// the request's end). The library believes every option it set was made; what it set and
// was let pass unmade is made once the body's first bytes are in.
struct Hold {
    bool corkedHere = false;    // the socket was not corked: the hold corked it
    bool seen = false;          // an option came since the answer was queued
    bool uncorkPassed = false;  // the library's push of the headers by uncorking
    bool delayOwed = false;     // its push by setting no delay (a connection's first answer)
    bool bodyCorked = false;    // the library's cork for the body came
};

// What the hold still owes the socket: no delay set, the cork taken off.
void settle(int socket, const Hold& hold) {
    if (hold.delayOwed) setTcpOption(socket, TCP_NODELAY, 1);
    if ((hold.uncorkPassed || hold.corkedHere) && !hold.bodyCorked) setTcpOption(socket, TCP_CORK, 0);
}

// The held sockets. Never destroyed: any thread may set an option while the process exits.
struct HeldHeaders {
    std::mutex mutex;
    std::unordered_map<int, Hold> sockets;
    std::atomic<int> count{0};
};
HeldHeaders& heldHeaders() {
    static auto* held = new HeldHeaders;
    return *held;
}

void eraseLocked(HeldHeaders& held, std::unordered_map<int, Hold>::iterator it) {
    held.sockets.erase(it);
    held.count.fetch_sub(1, std::memory_order_relaxed);
}

bool intValue(const void* value, socklen_t size, bool on) {
    return value && size >= socklen_t(sizeof(int)) && (*static_cast<const int*>(value) != 0) == on;
}

}  // namespace

// The library's socket options pass here first (the program's own definition comes before
// the C library's). After a held socket's headers the library pushes them on their own:
// by uncorking a socket it left corked after a file, or on a connection's first answer (the
// hold corked it) by setting no delay. That option is let pass unmade, and the cork the
// library sets next for the body's sendfile finds the headers still held, so they leave in
// the body's first segment; what was let pass is made at the library's next option, or
// when the request ends.
extern "C" int setsockopt(int socket, int level, int name, const void* value, socklen_t size) noexcept {
    const SetSocketOption next = nextSetSocketOption();
    if (heldHeaders().count.load(std::memory_order_acquire) == 0 || level != IPPROTO_TCP)
        return next(socket, level, name, value, size);
    std::optional<Hold> owed;
    {
        HeldHeaders& held = heldHeaders();
        std::lock_guard lock(held.mutex);
        if (const auto it = held.sockets.find(socket); it != held.sockets.end()) {
            Hold& hold = it->second;
            if (!std::exchange(hold.seen, true)) {
                hold.uncorkPassed = name == TCP_CORK && intValue(value, size, false) && !hold.corkedHere;
                hold.delayOwed = name == TCP_NODELAY && intValue(value, size, true) && hold.corkedHere;
                if (hold.uncorkPassed || hold.delayOwed) return 0;
            }
            if (name == TCP_CORK && intValue(value, size, true) && !hold.bodyCorked) {
                hold.bodyCorked = true;
                if (!hold.delayOwed) eraseLocked(held, it);
            } else {
                owed = hold;
                eraseLocked(held, it);
            }
        }
    }
    if (owed) settle(socket, *owed);
    return next(socket, level, name, value, size);
}

namespace extension::native {

void holdHeadersForBody(int socket, bool corkFirst) {
    if (socket < 0) return;
    Hold hold;
    int corked = 1;
    socklen_t size = sizeof corked;
    if (corkFirst && ::getsockopt(socket, IPPROTO_TCP, TCP_CORK, &corked, &size) != 0) return;
    hold.corkedHere = !corked;
    {
        HeldHeaders& held = heldHeaders();
        std::lock_guard lock(held.mutex);
        if (!held.sockets.emplace(socket, hold).second) return;
        held.count.fetch_add(1, std::memory_order_release);
    }
    if (hold.corkedHere) setTcpOption(socket, TCP_CORK, 1);
}

void releaseHeldHeaders(int socket) {
    HeldHeaders& held = heldHeaders();
    if (held.count.load(std::memory_order_acquire) == 0) return;
    Hold owed;
    {
        std::lock_guard lock(held.mutex);
        const auto it = held.sockets.find(socket);
        if (it == held.sockets.end()) return;
        owed = it->second;
        eraseLocked(held, it);
    }
    settle(socket, owed);
}

namespace {

// What a connection hands a worker ahead of its reading; the connection waits beyond it.
constexpr std::size_t kMostBuffered = 1 << 20;
// The library's threads read requests, answer downloads and send the files: one for each
// core, two at least, each a daemon of its own. Fewer left a busy machine's scheduler,
// which shares the cores out by thread, giving the share a fraction of what a server of one
// process a core gets.
unsigned libraryThreads() { return std::clamp(aeris::usableCores(), 2u, 64u); }
// The workers block on a client's body or the disk's sync more than they compute: a few
// for each core, and at least enough that one client's half and the quarter kept for the
// others are several each.
unsigned defaultWorkers() { return std::clamp(4 * aeris::usableCores(), 16u, 128u); }
constexpr unsigned kMostConnections = 4096;
// Connections one address may hold: fewer before it has signed in (one client wants no more
// than a few hundred), a quarter of all once it has, so that others always find room.
constexpr int kMostPerStranger = 256;
constexpr int kMostPerSignedIn = int(kMostConnections / 4);
// The last quarter of all is kept for addresses that hold fewer than a browser opens at
// once: a few addresses filling the rest leave room for many others.
constexpr int kReservedConnections = int(kMostConnections / 4);
constexpr int kFewConnections = 16;
// How often the heads that take too long are looked for.
constexpr std::chrono::milliseconds kHeadCheck{250};
// A connection's memory holds a request's head and an upload's pieces. A head carries a
// path up to three times (the target, the signed Authorization, a Destination), each
// byte as three of escapes: the store's deepest paths need about 40 KB.
constexpr std::size_t kConnectionMemory = 48 << 10;
// The block an answer made in pieces is sent in.
constexpr std::size_t kPieceBlock = 64 << 10;
// The most the library sends of a file at once; a longer body it sends corked. A shorter
// one corked here too, to join its headers on a connection's first answer, went slower: the
// library then sends it at once, uncorked.
constexpr long long kLibraryFilePiece = 128 << 10;
// How often a worker waiting for a body looks whether its client has gone.
constexpr std::chrono::milliseconds kPeerCheck{200};

class Exchange;

// One connection from its start to its close: its address, daemon and socket, and since
// when its request head has been coming (none while a request is under way).
struct Peer {
    std::string address;
    std::size_t daemon = 0;
    int socket = -1;
    std::optional<std::chrono::steady_clock::time_point> headSince;
    bool cut = false;
};

std::string addressText(const sockaddr* a) {
    char text[INET6_ADDRSTRLEN] = "";
    if (a && a->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
    else if (a && a->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, text, sizeof text);
    return text;
}

}  // namespace

struct DavConnections::State {
    DavServer* server = nullptr;
    bool keepAlive = true;
    // One daemon a thread, no listening socket of its own: connections are taken by
    // `acceptFrom` and each given to the daemon that holds the fewest. The library's own
    // pool let whichever thread woke first take a burst of connections: a few clients'
    // downloads then ran on one core.
    std::vector<MHD_Daemon*> daemons;
    std::vector<int> listeners;
    std::vector<std::thread> acceptors;
    int wake = -1;  // an eventfd: the acceptors end
    void acceptFrom(int listener);

    std::mutex mutex;  // before any exchange's own
    std::condition_variable work;
    bool stopping = false;
    std::deque<std::shared_ptr<Exchange>> queue;
    std::list<std::shared_ptr<Exchange>> live;
    std::vector<std::thread> workers;
    // Workers busy per client address, and how many one address may hold: a client that
    // stalls its uploads keeps the rest for the others.
    std::map<std::string, int> busy;
    int busyTotal = 0;
    int workerCount = 1;
    int mostPerClient = 1;
    // Workers kept for addresses that hold none: two addresses that stall cannot take them all.
    int reserved = 0;

    // The connections, how many each address and each daemon holds, counted from the
    // accept (under `peersMutex`). A socket handed over whose connection has not started
    // is `handed`; its entry is stale once its descriptor is accepted again (the library
    // closed it without starting it).
    std::mutex peersMutex;
    std::condition_variable peersChanged;
    std::map<std::string, int> perAddress;
    std::vector<int> perDaemon;
    int total = 0;
    struct Handed {
        std::string address;
        std::size_t daemon = 0;
    };
    std::map<int, Handed> handed;
    void releaseLocked(const std::string& address, std::size_t daemon);
    std::unordered_set<Peer*> peers;
    std::chrono::milliseconds headLimit{30000};
    std::thread headWatch;
    bool watching = true;
    void watchHeads();

    // The first queued exchange whose client may have another worker, or none.
    std::deque<std::shared_ptr<Exchange>>::iterator nextEligible();
    void runWorker();
};

namespace {

// An answer made while the library sends it (see DavExchange::respondPieces), on the
// library's thread: a piece is made when what is left of the last one does not fill the
// library's block.
struct Pieces {
    explicit Pieces(std::function<bool(std::string&)> next) : next(std::move(next)) {}
    std::function<bool(std::string&)> next;
    std::string pending;
    std::size_t sent = 0;  // of `pending`
    bool more = true;

    static ssize_t read(void* cls, std::uint64_t, char* buffer, std::size_t size) {
        auto& p = *static_cast<Pieces*>(cls);
        try {
            while (p.more && p.pending.size() - p.sent < size) {
                p.pending.erase(0, std::exchange(p.sent, 0));
                p.more = p.next(p.pending);
            }
        } catch (const std::exception&) {
            return MHD_CONTENT_READER_END_WITH_ERROR;  // out of memory: the answer is cut
        }
        const std::size_t n = std::min(size, p.pending.size() - p.sent);
        if (n == 0) return MHD_CONTENT_READER_END_OF_STREAM;
        std::memcpy(buffer, p.pending.data() + p.sent, n);
        p.sent += n;
        return ssize_t(n);
    }
    static void release(void* cls) { delete static_cast<Pieces*>(cls); }
};

// One request between the library's thread (`access`, under `mutex`) and a worker.
class Exchange final : public DavExchange {
public:
    Exchange(DavConnections::State& state, MHD_Connection* connection) : state_(state), connection_(connection) {}
    ~Exchange() override {
        if (response_) MHD_destroy_response(response_);
    }

    std::list<std::shared_ptr<Exchange>>::iterator place;
    // Where the library holds each header's name and value, in the order they came.
    struct Span {
        const char* key;
        std::size_t keySize;
        const char* value;
        std::size_t valueSize;
    };
    std::vector<Span> spans;

    long long read(char* buffer, std::size_t size) override {
        if (contentLength == 0 || (contentLength < 0 && !chunked)) return 0;
        std::unique_lock lock(mutex_);
        if (!bodyWanted_) {
            bodyWanted_ = true;
            resumeLocked();
        }
        // The library may not report a client that closed while its body was coming (seen
        // with epoll): the worker looks itself, so it and the upload's temporary are freed.
        int quietChecks = 0;
        while (!changed_.wait_for(lock, kPeerCheck, [&] { return closed_ || !inbound_.empty() || bodyDone_; }))
            if (!peerSendingLocked() && ++quietChecks == 2) closed_ = true;
        if (closed_) return -1;
        if (inbound_.empty()) return 0;
        const std::size_t n = std::min(size, inbound_.size());
        std::memcpy(buffer, inbound_.data(), n);
        inbound_.erase(0, n);
        resumeLocked();
        return static_cast<long long>(n);
    }

    void respond(int status, const DavHeaders& headers, std::string body) override {
        MHD_Response* response = MHD_create_response_from_buffer(body.size(), body.data(), MHD_RESPMEM_MUST_COPY);
        answer(status, headers, response);
    }

    void respondFile(int status, const DavHeaders& headers, int fd, long long offset, long long length) override {
        MHD_Response* response = nullptr;
        if (length > 0) response = MHD_create_response_from_fd_at_offset64(std::uint64_t(length), fd, std::uint64_t(offset));
        sendsFile_ = response && method == "GET";
        fileLength_ = length;
        if (!response) {
            ::close(fd);
            response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
            if (length > 0) status = 500;
        }
        answer(status, headers, response);
    }

    void respondPieces(int status, const DavHeaders& headers, std::function<bool(std::string&)> next) override {
        auto pieces = std::make_unique<Pieces>(std::move(next));
        MHD_Response* response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kPieceBlock, Pieces::read,
                                                                   pieces.get(), Pieces::release);
        if (response)
            pieces.release();
        else
            status = 500, response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
        answer(status, headers, response);
    }

    bool answered() {
        std::lock_guard lock(mutex_);
        return answered_;
    }

    // The library's call for this request (see MHD_AccessHandlerCallback).
    MHD_Result access(const char* data, std::size_t* size) {
        std::lock_guard lock(mutex_);
        if (closed_) return MHD_NO;
        if (*size > 0) {
            bodyReading_ = true;
            if (answered_) {  // answered early: the rest is read and dropped
                *size = 0;
                return MHD_YES;
            }
            const std::size_t room = inbound_.size() < kMostBuffered ? kMostBuffered - inbound_.size() : 0;
            const std::size_t take = std::min(room, *size);
            inbound_.append(data, take);
            *size -= take;
            if (take > 0) changed_.notify_all();
            if (*size > 0) suspendLocked();
            return MHD_YES;
        }
        if (contentLength == 0 || (contentLength < 0 && !chunked)) {
            // Answered before the library has seen the request end, the connection would
            // close after the answer.
            if (!bodyReading_) {
                bodyReading_ = true;
                return MHD_YES;
            }
            bodyDone_ = true;
        }
        if (answered_) {
            // The library sends a file's headers in a packet of their own: a client's
            // connections then grew their windows slower than for a server that sends them
            // with the body's first bytes.
            if (sendsFile_) holdHeadersForBody(socket, fileLength_ > kLibraryFilePiece);
            const MHD_Result queued = MHD_queue_response(connection_, status_, response_);
            MHD_destroy_response(response_);
            response_ = nullptr;
            if (queued != MHD_YES && sendsFile_) releaseHeldHeaders(socket);
            return queued;
        }
        if (bodyWanted_ && !bodyReading_) {
            bodyReading_ = true;  // the library goes on to the body ("100 Continue" first)
            return MHD_YES;
        }
        if (bodyReading_ && !bodyDone_) {
            bodyDone_ = true;
            changed_.notify_all();
        }
        suspendLocked();  // until the worker wants the body or answers
        return MHD_YES;
    }

    // The connection is gone (completed, closed or the server stopping): nothing more
    // reaches the library.
    void close() {
        std::lock_guard lock(mutex_);
        resumeLocked();
        closed_ = true;
        connection_ = nullptr;
        changed_.notify_all();
    }

    bool gone() {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    int socket = -1;

private:
    void answer(int status, const DavHeaders& headers, MHD_Response* response) {
        if (!response) return;
        for (const auto& [name, value] : headers)
            if (strcasecmp(name.c_str(), "Content-Length") != 0)
                MHD_add_response_header(response, name.c_str(), value.c_str());
        if (!state_.keepAlive) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
        std::lock_guard lock(mutex_);
        if (answered_ || closed_) {
            MHD_destroy_response(response);
            return;
        }
        answered_ = true;
        status_ = unsigned(status);
        response_ = response;
        resumeLocked();
    }

    // False once the client has ended its side with nothing left unread, or reset it. Only
    // while the connection is the library's (the descriptor is still open then).
    bool peerSendingLocked() {
        if (!connection_ || socket < 0 || suspended_) return true;
        char byte;
        const ssize_t n = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
    }

    void suspendLocked() {
        if (suspended_ || !connection_) return;
        suspended_ = true;
        MHD_suspend_connection(connection_);
    }
    void resumeLocked() {
        if (!suspended_ || !connection_) return;
        suspended_ = false;
        MHD_resume_connection(connection_);
    }

    DavConnections::State& state_;
    std::mutex mutex_;
    std::condition_variable changed_;
    MHD_Connection* connection_;
    bool sendsFile_ = false;  // the answer is a file's body, sent from its descriptor
    long long fileLength_ = 0;
    bool suspended_ = false;
    bool closed_ = false;
    bool bodyWanted_ = false;
    bool bodyReading_ = false;
    bool bodyDone_ = false;
    bool answered_ = false;
    unsigned status_ = 500;
    MHD_Response* response_ = nullptr;
    std::string inbound_;
};

// A request's head is complete (`waiting` false) or the next one's is awaited.
void headArrived(DavConnections::State& state, MHD_Connection* connection, bool waiting) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (!info || !info->socket_context) return;
    auto* peer = static_cast<Peer*>(info->socket_context);
    std::lock_guard lock(state.peersMutex);
    peer->headSince = waiting ? std::optional(std::chrono::steady_clock::now()) : std::nullopt;
}

void notePeer(void* cls, MHD_Connection* connection, void** context, MHD_ConnectionNotificationCode code) {
    auto& state = *static_cast<DavConnections::State*>(cls);
    std::lock_guard lock(state.peersMutex);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        Peer peer;
        if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
            peer.socket = info->connect_fd;
        const auto it = state.handed.find(peer.socket);
        if (it == state.handed.end()) return;  // not counted: nothing to release at its close
        peer.address = std::move(it->second.address);
        peer.daemon = it->second.daemon;
        state.handed.erase(it);
        peer.headSince = std::chrono::steady_clock::now();
        auto* kept = new Peer(std::move(peer));
        state.peers.insert(kept);
        *context = kept;
        return;
    }
    auto* peer = static_cast<Peer*>(*context);
    if (!peer) return;
    // Before the library closes the socket: the watch never cuts a descriptor reused.
    state.releaseLocked(peer->address, peer->daemon);
    state.peers.erase(peer);
    delete peer;
    *context = nullptr;
}

// The request's target is passed on as sent: DavServer decodes it once itself.
std::size_t keepEscapes(void*, MHD_Connection*, char* s) { return std::strlen(s); }

// Called once per request, before its headers: the exchange that follows it.
void* beginRequest(void* cls, const char* uri, MHD_Connection* connection) {
    auto& state = *static_cast<DavConnections::State*>(cls);
    auto exchange = std::make_shared<Exchange>(state, connection);
    exchange->target = uri ? uri : "";
    if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
        exchange->remoteAddress = addressText(info->client_addr);
    if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
        exchange->socket = info->connect_fd;
    std::lock_guard lock(state.mutex);
    if (state.stopping) exchange->close();
    exchange->place = state.live.insert(state.live.end(), exchange);
    return exchange.get();
}

MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, std::size_t keySize, const char* value,
                         std::size_t valueSize) {
    auto& exchange = *static_cast<Exchange*>(cls);
    // The spaces after a value are not part of it (the library keeps them).
    std::string text(value ? value : "", value ? valueSize : 0);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    // A condition given on two lines is one list (the If header's lists follow each other):
    // weighed by its first line alone, "If-None-Match: *" on the second was not weighed.
    const bool condition = key && (strcasecmp(key, "If") == 0 || strncasecmp(key, "If-", 3) == 0);
    if (condition)
        for (auto& [name, earlier] : exchange.headers)
            if (strcasecmp(name.c_str(), key) == 0) {
                earlier += (strcasecmp(key, "If") == 0 ? " " : ", ") + text;
                exchange.spans.push_back({key, keySize, value, valueSize});
                return MHD_YES;
            }
    exchange.headers.emplace_back(key ? key : "", std::move(text));
    exchange.spans.push_back({key, keySize, value, valueSize});
    return MHD_YES;
}

// Whether a header of the head holds a raw NUL, which no client means: the library cuts
// the header there, and "Destination: /x<NUL>y" would name /x. The library reads the head
// in place, from `method` on, and leaves between its names and values only its own NULs,
// the colons and the line ends and spaces; the bytes a NUL hid are there besides.
bool headHidesBytes(MHD_Connection* connection, const Exchange& exchange, const char* method) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    if (!info || !method) return false;
    const char* end = method + info->header_size;
    const auto hides = [&](const char* from, const char* to) {
        if (!from || !to || from < method || to > end || from > to) return false;
        return std::any_of(
            from, to, [](char c) { return c != '\0' && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ':'; });
    };
    for (std::size_t i = 0; i < exchange.spans.size(); ++i) {
        const auto& h = exchange.spans[i];
        const char* next = i + 1 < exchange.spans.size() ? exchange.spans[i + 1].key : end;
        if (!h.key || !h.value) continue;
        if (hides(h.key + h.keySize, h.value) || hides(h.value + h.valueSize, next)) return true;
    }
    return false;
}

MHD_Result accessRequest(void* cls, MHD_Connection* connection, const char*, const char* method, const char*,
                         const char* data, std::size_t* size, void** context) {
    auto& state = *static_cast<DavConnections::State*>(cls);
    auto* exchange = static_cast<Exchange*>(*context);
    if (!exchange) return MHD_NO;
    if (exchange->method.empty()) {
        // The first call, headers complete: the request goes to a worker.
        headArrived(state, connection, false);
        exchange->method = method ? method : "";
        MHD_get_connection_values_n(connection, MHD_HEADER_KIND, collectHeader, exchange);
        if (headHidesBytes(connection, *exchange, method)) {
            exchange->respond(400, {{"Content-Type", "text/plain; charset=utf-8"}},
                              "400 Bad Request\nA header holds a NUL.\n");
            return exchange->access(data, size);
        }
        if (const char* length = exchange->header("Content-Length")) {
            char* end = nullptr;
            const long long n = std::strtoll(length, &end, 10);
            exchange->contentLength = end && *end == '\0' && n >= 0 ? n : -1;
        }
        if (const char* coding = exchange->header("Transfer-Encoding"))
            exchange->chunked = strcasestr(coding, "chunked") != nullptr;
        // A download is answered here: it reads no body and sends a file the library
        // sends on its own, so a worker would only add two thread switches. One with an If
        // header goes to a worker: its tags' places are looked up on the disk, which
        // would hold this thread's other connections meanwhile.
        if ((exchange->method == "GET" || exchange->method == "HEAD") && exchange->contentLength <= 0 &&
            !exchange->chunked && !exchange->header("If")) {
            state.server->handle(*exchange);
            if (!exchange->answered()) exchange->respond(500, {}, "500 Internal Server Error\n");
            return exchange->access(data, size);
        }
        std::lock_guard lock(state.mutex);
        if (state.stopping) return MHD_NO;
        state.queue.push_back(*exchange->place);
        state.work.notify_one();
    }
    return exchange->access(data, size);
}

void endRequest(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
    auto& state = *static_cast<DavConnections::State*>(cls);
    headArrived(state, connection, true);  // the next request's head begins
    auto* exchange = static_cast<Exchange*>(*context);
    if (!exchange) return;
    *context = nullptr;
    releaseHeldHeaders(exchange->socket);
    exchange->close();
    std::lock_guard lock(state.mutex);
    state.live.erase(exchange->place);  // a worker may still hold it
}

struct Address {
    sockaddr_storage storage{};
    bool v6 = false;
};

// "[host:]port" or "[v6]:port"; none for a TLS or redirect port or a malformed item.
std::optional<Address> parseAddress(std::string item) {
    while (!item.empty() && (item.back() == ' ')) item.pop_back();
    while (!item.empty() && (item.front() == ' ')) item.erase(0, 1);
    if (item.empty() || !std::isdigit(static_cast<unsigned char>(item.back()))) return std::nullopt;
    std::string host, port;
    if (item.front() == '[') {
        const auto close = item.find("]:");
        if (close == std::string::npos) return std::nullopt;
        host = item.substr(1, close - 1);
        port = item.substr(close + 2);
    } else if (const auto colon = item.rfind(':'); colon != std::string::npos) {
        host = item.substr(0, colon);
        port = item.substr(colon + 1);
    } else {
        port = item;
    }
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const long number = std::stol(port);
    if (number > 65535) return std::nullopt;
    Address a;
    if (item.front() == '[') {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(std::uint16_t(number));
        if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) != 1) return std::nullopt;
        a.v6 = true;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(std::uint16_t(number));
        v4->sin_addr.s_addr = htonl(INADDR_ANY);
        if (!host.empty() && inet_pton(AF_INET, host.c_str(), &v4->sin_addr) != 1) return std::nullopt;
    }
    return a;
}

}  // namespace

void DavConnections::State::releaseLocked(const std::string& address, std::size_t daemon) {
    if (const auto it = perAddress.find(address); it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
    --perDaemon[daemon];
    --total;
}

namespace {

// Descriptors kept free for serving (the files of the requests, the password file).
constexpr int kDescriptorReserve = 64;

// The lowest descriptor number a new connection may not have: the process's soft limit
// less the reserve (asked each time: the limit may change while the server runs).
int descriptorCeiling() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT_MAX;
    return int(std::min<rlim_t>(limit.rlim_cur, INT_MAX)) - kDescriptorReserve;
}

}  // namespace

// Takes the listener's connections: refused beyond the server's limit and an address's
// (fewer before it has signed in), the others handed to the daemon that holds the fewest.
void DavConnections::State::acceptFrom(int listener) {
    for (;;) {
        pollfd ready[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0 && errno != EINTR) return;
        if (ready[1].revents) return;
        sockaddr_storage from{};
        socklen_t size = sizeof from;
        const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors or memory: the listener stays readable, so a pause, not a spin.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                pollfd stop{wake, POLLIN, 0};
                if (::poll(&stop, 1, 50) > 0) return;
            }
            continue;
        }
        // The last descriptors are kept for the files the connections already taken ask for:
        // a connection more would only get 503s, and would take them from the others too.
        if (fd >= descriptorCeiling()) {
            ::close(fd);
            continue;
        }
        std::string address = addressText(reinterpret_cast<const sockaddr*>(&from));
        const int most = server->signedIn(address) ? kMostPerSignedIn : kMostPerStranger;
        std::size_t daemon = 0;
        {
            std::lock_guard lock(peersMutex);
            if (const auto stale = handed.find(fd); stale != handed.end()) {
                releaseLocked(stale->second.address, stale->second.daemon);
                handed.erase(stale);
            }
            const auto it = perAddress.find(address);
            const int held = it == perAddress.end() ? 0 : it->second;
            const bool reserve = total >= int(kMostConnections) - kReservedConnections;
            if (total >= int(kMostConnections) || held >= most || (reserve && held >= kFewConnections)) {
                ::close(fd);
                continue;
            }
            daemon = std::size_t(std::min_element(perDaemon.begin(), perDaemon.end()) - perDaemon.begin());
            ++perAddress[address];
            ++perDaemon[daemon];
            ++total;
            handed[fd] = {std::move(address), daemon};
        }
        // The library closes the socket when it cannot take it.
        if (MHD_add_connection(daemons[daemon], fd, reinterpret_cast<const sockaddr*>(&from), size) != MHD_YES) {
            std::lock_guard lock(peersMutex);
            if (const auto it = handed.find(fd); it != handed.end()) {
                releaseLocked(it->second.address, it->second.daemon);
                handed.erase(it);
            }
        }
    }
}

std::deque<std::shared_ptr<Exchange>>::iterator DavConnections::State::nextEligible() {
    const int idle = workerCount - busyTotal;
    return std::find_if(queue.begin(), queue.end(), [&](const std::shared_ptr<Exchange>& e) {
        const auto it = busy.find(e->remoteAddress);
        // An address that holds none may take any idle worker; one that holds some, only
        // beyond the reserve.
        return it == busy.end() || (it->second < mostPerClient && idle > reserved);
    });
}

// Cuts the connections whose request head has taken longer than the limit: each byte
// restarts the library's idle time, so a head sent a line at a time would hold its
// connection for good.
void DavConnections::State::watchHeads() {
    std::unique_lock lock(peersMutex);
    while (watching) {
        peersChanged.wait_for(lock, std::min(kHeadCheck, headLimit));
        const auto now = std::chrono::steady_clock::now();
        for (Peer* peer : peers)
            if (!peer->cut && peer->headSince && now - *peer->headSince > headLimit && peer->socket >= 0) {
                peer->cut = true;
                ::shutdown(peer->socket, SHUT_RDWR);
            }
    }
}

void DavConnections::State::runWorker() {
    for (;;) {
        std::shared_ptr<Exchange> exchange;
        {
            std::unique_lock lock(mutex);
            work.wait(lock, [&] { return stopping || nextEligible() != queue.end(); });
            if (stopping) return;
            const auto next = nextEligible();
            exchange = std::move(*next);
            queue.erase(next);
            ++busy[exchange->remoteAddress];
            ++busyTotal;
        }
        if (!exchange->gone()) {
            server->handle(*exchange);
            if (!exchange->answered()) exchange->respond(500, {}, "500 Internal Server Error\n");
        }
        std::lock_guard lock(mutex);
        if (--busy[exchange->remoteAddress] == 0) busy.erase(exchange->remoteAddress);
        --busyTotal;
        // Requests of this client, or any beyond the reserve, may have waited for the worker.
        work.notify_all();
    }
}

DavConnections::DavConnections(std::unique_ptr<State> state) : state_(std::move(state)) {}

DavConnections::~DavConnections() { stop(); }

std::unique_ptr<DavConnections> DavConnections::start(DavServer& server, const DavListenSettings& settings) {
    std::vector<Address> addresses;
    for (std::size_t start = 0; start <= settings.listening.size();) {
        std::size_t end = settings.listening.find(',', start);
        if (end == std::string::npos) end = settings.listening.size();
        const auto address = parseAddress(settings.listening.substr(start, end - start));
        if (!address) return nullptr;
        addresses.push_back(*address);
        start = end + 1;
    }
    if (addresses.empty()) return nullptr;
    auto state = std::make_unique<State>();
    state->server = &server;
    state->keepAlive = settings.keepAlive;
    const int workers = settings.workers > 0 ? settings.workers : int(defaultWorkers());
    state->workerCount = workers;
    state->mostPerClient = std::max(1, workers / 2);
    state->reserved = workers / 4;
    state->headLimit = std::chrono::seconds(std::max(1, settings.idleSeconds));
    std::unique_ptr<DavConnections> connections(new DavConnections(std::move(state)));
    State& s = *connections->state_;
    for (const auto& a : addresses) {
        // Not blocking: a connection gone between the poll and the accept leaves its
        // acceptor free to see the stop.
        const int listener = ::socket(a.v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listener < 0) return nullptr;
        s.listeners.push_back(listener);  // the destructor closes what did open
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (a.v6) ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        const socklen_t size = a.v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&a.storage), size) != 0 ||
            ::listen(listener, std::max(1, settings.backlog)) != 0)
            return nullptr;
    }
    s.wake = ::eventfd(0, EFD_CLOEXEC);
    if (s.wake < 0) return nullptr;
    // Polled, not by epoll: the library's epoll loop, given as many ready connections as it
    // takes events in one wait (128), waits again with the full idle time before it serves
    // them, so a burst of connections sat unread until another event came, or 30 s.
    const unsigned flags =
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_NO_LISTEN_SOCKET;
    for (unsigned i = 0; i < libraryThreads(); ++i) {
        MHD_Daemon* daemon = MHD_start_daemon(
            flags, 0, nullptr, nullptr, accessRequest, &s, MHD_OPTION_CONNECTION_LIMIT, kMostConnections,
            MHD_OPTION_CONNECTION_TIMEOUT, unsigned(std::max(1, settings.idleSeconds)),
            MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_URI_LOG_CALLBACK, beginRequest, &s,
            MHD_OPTION_NOTIFY_COMPLETED, endRequest, &s, MHD_OPTION_UNESCAPE_CALLBACK, keepEscapes, nullptr,
            MHD_OPTION_NOTIFY_CONNECTION, notePeer, &s, MHD_OPTION_END);
        if (!daemon) return nullptr;  // the destructor stops what did start
        s.daemons.push_back(daemon);
    }
    s.perDaemon.assign(s.daemons.size(), 0);
    for (const int listener : s.listeners) s.acceptors.emplace_back([&s, listener] { s.acceptFrom(listener); });
    for (int i = 0; i < workers; ++i) s.workers.emplace_back([&s] { s.runWorker(); });
    s.headWatch = std::thread([&s] { s.watchHeads(); });
    return connections;
}

void DavConnections::stop() {
    State& s = *state_;
    // No connection comes in any more.
    if (s.wake >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(s.wake, &one, sizeof one);
    }
    for (auto& acceptor : s.acceptors) acceptor.join();
    s.acceptors.clear();
    for (const int listener : s.listeners) ::close(listener);
    s.listeners.clear();
    if (s.wake >= 0) ::close(s.wake);
    s.wake = -1;
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
        s.queue.clear();
        // Waiting connections are let go (the library may not stop while one is held)
        // and every worker's read ends.
        for (const auto& exchange : s.live) exchange->close();
        s.work.notify_all();
    }
    {
        std::lock_guard lock(s.peersMutex);
        s.watching = false;
        s.peersChanged.notify_all();
    }
    if (s.headWatch.joinable()) s.headWatch.join();
    for (MHD_Daemon* daemon : s.daemons) MHD_stop_daemon(daemon);
    s.daemons.clear();
    for (auto& worker : s.workers) worker.join();
    s.workers.clear();
    std::lock_guard lock(s.mutex);
    s.live.clear();
}

}  // namespace extension::native
