/*
 * Turns a URLRequest into a checked transfer and brings its results back to the main loop.
 * prepareLoad resolves the address and builds the transfer; LoadSession::open then starts it or,
 * for a refused address, reports the failure on a later turn. A SessionListener takes the
 * transfer's callbacks, posts them to the loop and gathers data under a mutex, so the handlers run
 * on the main thread. The session's active flag is tested before each delivery and cleared by
 * cancel or finish, so nothing is delivered after either.
 */
#include "aeris/net/LoadSession.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/EventDispatcher.h"
#include "aeris/core/HTTPStatusEvent.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"
#include "aeris/core/SecurityErrorEvent.h"
#include "aeris/io/File.h"
#include "aeris/net/PercentEncoding.h"
#include "aeris/net/URLRequest.h"
#include "aeris/net/URLVariables.h"

namespace aeris::net {

namespace {

// The character is taken as unsigned because tolower is undefined for negative values, which a
// signed char gives for non-ASCII bytes.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The scheme of an absolute URL, lower case; empty for a relative one.
std::string schemeOf(const std::string& url) {
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return {};
    for (size_t i = 1; i < url.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (c == ':') return lower(url.substr(0, i));
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return {};
}

// What a file URL path may hold as it is; the rest is percent-encoded.
bool plainInFilePath(unsigned char c) {
    return std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
}

// A "%" in a file name is encoded too, so "50% off.png" becomes "50%25%20off.png" and decodes back
// to the same name.
std::string fileURLFor(const std::filesystem::path& path) {
    return "file://" + percentEncode(path.string(), plainInFilePath);
}

// Characters a URL may not hold as they are (spaces, controls, non-ASCII, a few marks)
// become %XX, as the runtime sends them; "%" itself stays, so escapes stay escapes.
bool plainInURL(unsigned char c) {
    return !(c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
             c == '{' || c == '|' || c == '}');
}

// Query text from a request's data: as a URL, and a "#" in it is data, not a fragment.
bool plainInQuery(unsigned char c) { return plainInURL(c) && c != '#'; }

// Whole milliseconds for the transfer (a fraction still limits): the request's own idle
// time-out, or the default.
long idleTimeoutOf(const URLRequest& request) {
    // Capped before the cast, so a huge or infinite time-out becomes the largest int rather than
    // overflowing. Rounding up keeps 0.4 ms at 1, where a plain cast would make it 0.
    double ms = request.idleTimeout() > 0 ? request.idleTimeout() : URLRequest::defaultIdleTimeout();
    return static_cast<long>(std::ceil(std::min(ms, static_cast<double>(std::numeric_limits<int>::max()))));
}

// A line break would end the header early and turn the rest of its value into another header line.
bool validHeaderText(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Accepts the characters 33 to 126 except the colon, which separates name from value; an empty
// name is refused.
bool validHeaderName(const std::string& name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return u > 32 && u < 127 && c != ':';
    });
}

}  // namespace

LoadTarget resolveLoadURL(const std::string& url) {
    LoadTarget target;
    if (url.empty()) return target;
    std::string scheme = schemeOf(url);
    if (scheme == "http" || scheme == "https" || scheme == "file") {
        target.check = LoadTarget::Check::Allowed;
        target.url = url;
        return target;
    }
    if (!scheme.empty() && scheme != "app") {
        target.check = LoadTarget::Check::Forbidden;
        target.url = url;
        return target;
    }
    // "app:/x", "app:x" and relative paths name files beside the application.
    std::string rest = scheme.empty() ? url : url.substr(4);
    // The query and fragment are cut off before decoding, so an escaped "%3F" or "%23" stays part
    // of the file name.
    size_t cut = rest.find_first_of("?#");
    if (cut != std::string::npos) rest.resize(cut);
    // Decoded before the folder check below, so "%2E%2E/x" is judged as "../x".
    std::string decoded = percentDecode(rest, false);  // a path keeps "+"
    while (!decoded.empty() && decoded.front() == '/') decoded.erase(decoded.begin());
    std::filesystem::path root = File::applicationDirectoryPath().lexically_normal();
    std::filesystem::path full = (root / decoded).lexically_normal();
    // The path seen from the application folder: "a/../b" normalises to "b" and stays inside,
    // while "../x" still begins with ".." and is refused. The comparison works on the text of the
    // paths, without the disk.
    auto rel = full.lexically_relative(root);
    if (decoded.find('\0') != std::string::npos || rel.empty() || *rel.begin() == "..") {
        target.check = LoadTarget::Check::Forbidden;
        target.url = url;
        return target;
    }
    target.check = LoadTarget::Check::Allowed;
    target.url = fileURLFor(full);
    return target;
}

// Checks the request and lays out what the worker needs. A bad header or content type throws
// ArgumentError, so the caller gets it directly and no transfer starts.
TransferRequest buildTransfer(const URLRequest& request, const std::string& url) {
    TransferRequest t;
    // Escapes already present are kept, so a file URL encoded by resolveLoadURL passes through
    // without being encoded twice.
    t.url = percentEncode(url, plainInURL);
    t.method = request.method();
    for (const auto& h : request.requestHeaders()) {
        if (!validHeaderName(h.name) || !validHeaderText(h.value)) {
            throw ArgumentError("Error #2096: The request header \"" + h.name +
                                    "\" is refused: a header name is printable characters without spaces "
                                    "or colons, and no header holds a line break or NUL.",
                                errorIds::INVALID_REQUEST_HEADER);
        }
        t.headers.push_back(h);
    }
    if (!validHeaderText(request.contentType())) {
        throw ArgumentError("Error #2096: The request's content type is refused: it holds a line break or NUL.",
                            errorIds::INVALID_REQUEST_HEADER);
    }
    t.contentType = request.contentType();
    t.idleTimeoutMs = idleTimeoutOf(request);
    t.followRedirects = request.followRedirects();
    t.manageCookies = request.manageCookies();
    t.userAgent = request.userAgent().empty() ? URLRequest::defaultUserAgent() : request.userAgent();
    // Unlike a bad header, a user agent with a line break or NUL is replaced by the default and
    // does not throw.
    if (!validHeaderText(t.userAgent)) t.userAgent = URLRequest::defaultUserAgent();

    std::string text;
    bool hasData = false;
    bool binary = false;
    // Null URLVariables or a null ByteArray count as no data. An empty string does count, so a
    // POST with one has an empty body.
    const auto& data = request.data();
    if (auto s = std::get_if<std::string>(&data)) {
        text = *s;
        hasData = true;
    } else if (auto v = std::get_if<std::shared_ptr<URLVariables>>(&data); v && *v) {
        text = (*v)->toString();
        hasData = true;
    } else if (auto b = std::get_if<std::shared_ptr<ByteArray>>(&data); b && *b) {
        text.assign(reinterpret_cast<const char*>((*b)->data()), (*b)->length());
        hasData = true;
        binary = true;
    }
    // These methods carry no body: text goes into the query and a ByteArray is left out.
    if (t.method == "GET" || t.method == "HEAD") {
        if (hasData && !binary && !text.empty()) {
            size_t hash = t.url.find('#');
            std::string fragment;
            if (hash != std::string::npos) {
                fragment = t.url.substr(hash);
                t.url.resize(hash);
            }
            t.url += (t.url.find('?') == std::string::npos ? "?" : "&") + percentEncode(text, plainInQuery) + fragment;
        }
    } else if (hasData) {
        t.hasBody = true;
        t.body = std::move(text);
    }
    return t;
}

// The transfer is filled in only for an allowed address; open() looks at the check before using
// it.
PreparedLoad prepareLoad(const URLRequest& request) {
    PreparedLoad load;
    load.target = resolveLoadURL(request.url());
    if (load.target.check == LoadTarget::Check::Allowed) {
        load.transfer = buildTransfer(request, load.target.url);
    }
    return load;
}

std::string withoutPassword(const std::string& url) {
    std::size_t authority = url.find("://");
    if (authority == std::string::npos) return url;
    authority += 3;
    // The search for "@" ends where the path, query or fragment begins, since one further on is no
    // part of the login.
    std::size_t end = std::min(url.find_first_of("/?#", authority), url.size());
    // The last "@" before that point divides login from host, so a password that itself holds "@"
    // is hidden whole.
    std::size_t at = url.rfind('@', end);
    if (at == std::string::npos || at < authority || at >= end) return url;
    std::size_t colon = url.find(':', authority);
    // The first colon lies after the "@", as in "u@h:80", or there is none: it belongs to a port,
    // not a password.
    if (colon > at) return url;
    return url.substr(0, colon + 1) + "***" + url.substr(at);
}

// Fills in only the open and response handlers; data and done are left to the caller. They hold a
// plain reference, so the target must outlive them, which the session's keepAlive can see to.
LoadHandlers handlersFor(EventDispatcher& target) {
    LoadHandlers handlers;
    handlers.open = [&target] { target.dispatchEvent(std::make_shared<Event>(Event::OPEN)); };
    handlers.response = [&target](const TransferResponse& response) {
        auto event = std::make_shared<HTTPStatusEvent>(HTTPStatusEvent::HTTP_RESPONSE_STATUS, false, false,
                                                       response.status, response.redirected);
        event->setResponseHeaders(response.headers);
        event->setResponseURL(withoutPassword(response.url));
        target.dispatchEvent(event);
    };
    return handlers;
}

// Null means success. A completed transfer still counts as failed from status 400 up: 204 gives
// null, 404 the general load error. Only a forbidden address gives a SecurityErrorEvent.
std::shared_ptr<Event> loadErrorEvent(TransferOutcome outcome, int status, const std::string& url) {
    switch (outcome) {
        case TransferOutcome::Forbidden:
            return std::make_shared<SecurityErrorEvent>(
                SecurityErrorEvent::SECURITY_ERROR, false, false,
                "Error #2048: Loading is not allowed from " + withoutPassword(url) + ".", errorIds::LOAD_FORBIDDEN);
        case TransferOutcome::Untrusted:
            return std::make_shared<IOErrorEvent>(
                IOErrorEvent::IO_ERROR, false, false,
                "Error #2032: Load failed, the server's certificate is not trusted: " + withoutPassword(url),
                errorIds::STREAM_FAILED);
        case TransferOutcome::Failed: break;
        case TransferOutcome::Completed:
            if (status < 400) return nullptr;
            break;
    }
    return std::make_shared<IOErrorEvent>(IOErrorEvent::IO_ERROR, false, false,
                                          "Error #2032: Load failed: " + withoutPassword(url), errorIds::STREAM_FAILED);
}

// Links one transfer to its session. It owns the session, while the session keeps only the
// transfer's id, so the two form no cycle.
class SessionListener : public TransferListener, public std::enable_shared_from_this<SessionListener> {
public:
    SessionListener(std::weak_ptr<MainLoop> loop, std::shared_ptr<LoadSession> session)
        : loop_(std::move(loop)), session_(std::move(session)) {}

    void onOpen() override {
        PostSignal::post(loop_, [s = session_] {
            // Tested when the posted call runs, not when it is posted, as the session may be
            // cancelled in between.
            if (!s->active_) return;
            auto keep = s->keepAlive_;
            auto open = s->handlers_.open;
            if (open) open();
        });
    }

    void onResponse(const TransferResponse& response) override {
        PostSignal::post(loop_, [s = session_, response] {
            if (!s->active_) return;
            auto keep = s->keepAlive_;
            auto deliver = s->handlers_.response;
            if (deliver) deliver(response);
        });
    }

    // Three pieces of 10 bytes arriving before the loop turns cause one post and one delivery of
    // 30 bytes, with the latest total.
    void onData(const char* data, std::size_t size, std::uint64_t total) override {
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_.append(data, size);
            total_ = total;
            if (!drainPosted_) post = drainPosted_ = true;
        }
        // Bytes that arrive while a delivery waits join it rather than flood the loop.
        if (post) PostSignal::post(loop_, [self = shared_from_this()] { self->drain(); });
    }

    void onDone(TransferOutcome outcome, int status, const std::string&) override {
        PostSignal::post(loop_, [self = shared_from_this(), outcome, status] {
            // Bytes still waiting go out before the end is reported; after finish the session is
            // inactive and drain would drop them.
            self->drain();
            // Tested again because the data handler that drain just ran may have cancelled the
            // session.
            if (self->session_->active_) self->session_->finish(outcome, status, true);
        });
    }

private:
    // Main thread.
    void drain() {
        std::string bytes;
        std::uint64_t total;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The buffer is emptied and the flag cleared under one lock, so bytes arriving
            // afterwards post a new drain and are not left behind. The handler runs outside the
            // lock, so it does not hold up onData.
            bytes.swap(pending_);
            total = total_;
            drainPosted_ = false;
        }
        // Empty when an earlier drain has already taken the bytes. For a cancelled session they
        // are dropped here.
        if (bytes.empty() || !session_->active_) return;
        auto keep = session_->keepAlive_;
        auto deliver = session_->handlers_.data;
        if (deliver) deliver(std::move(bytes), total);
    }

    std::weak_ptr<MainLoop> loop_;
    std::shared_ptr<LoadSession> session_;
    // Guards the three fields below, which onData fills and drain empties.
    std::mutex mutex_;
    std::string pending_;
    std::uint64_t total_ = 0;
    bool drainPosted_ = false;
};

LoadSession::LoadSession(LoadHandlers handlers, std::shared_ptr<void> keepAlive)
    : handlers_(std::move(handlers)), keepAlive_(std::move(keepAlive)) {}

// Call on the main thread. The id is kept so that cancel can stop the transfer.
std::shared_ptr<LoadSession> LoadSession::start(TransferRequest request, LoadHandlers handlers,
                                                std::shared_ptr<void> keepAlive) {
    auto session = std::make_shared<LoadSession>(std::move(handlers), std::move(keepAlive));
    auto listener = std::make_shared<SessionListener>(MainLoop::instance(), session);
    session->transferId_ = TransferWorker::instance().start(std::move(request), listener);
    return session;
}

std::shared_ptr<LoadSession> LoadSession::refuse(TransferOutcome outcome, LoadHandlers handlers,
                                                 std::shared_ptr<void> keepAlive) {
    auto session = std::make_shared<LoadSession>(std::move(handlers), std::move(keepAlive));
    // Put off a turn so that the caller holds the session before `done` runs, and may still cancel
    // it. The callback owns the session until then.
    MainLoop::instance()->callLater([session, outcome] {
        // Status 0 and a false reachedNetwork tell `done` that no transfer was ever started.
        if (session->active_) session->finish(outcome, 0, false);
    });
    return session;
}

// Each kind of address ends in a session, so callers treat a refusal like any other failed load
// and hear of it through `done`.
std::shared_ptr<LoadSession> LoadSession::open(PreparedLoad load, LoadHandlers handlers,
                                               std::shared_ptr<void> keepAlive) {
    switch (load.target.check) {
        case LoadTarget::Check::Allowed:
            return start(std::move(load.transfer), std::move(handlers), std::move(keepAlive));
        case LoadTarget::Check::Forbidden:
            return refuse(TransferOutcome::Forbidden, std::move(handlers), std::move(keepAlive));
        case LoadTarget::Check::Malformed: break;
    }
    return refuse(TransferOutcome::Failed, std::move(handlers), std::move(keepAlive));
}

// Handlers run from local copies that hold the loader, so a handler may cancel its own
// session (and drop the loader's last outside reference) safely.
void LoadSession::cancel() {
    // Makes a second cancel, or one from inside the done handler, do nothing.
    if (!active_) return;
    active_ = false;
    if (transferId_) TransferWorker::instance().cancel(transferId_);
    handlers_ = {};
    // Released last, because it may be the final reference to the loader and run its destructor.
    keepAlive_.reset();
}

// Ends the session once; callers test active_ first.
void LoadSession::finish(TransferOutcome outcome, int status, bool reachedNetwork) {
    active_ = false;
    // Moved out so the session no longer holds the loader, yet the loader lives until `done` has
    // returned. Locals are destroyed in reverse order, so the handlers go before it.
    auto keep = std::move(keepAlive_);
    LoadHandlers handlers = std::move(handlers_);
    if (handlers.done) handlers.done(outcome, status, reachedNetwork);
}

}  // namespace aeris::net
