#pragma once

// The web server's own handling of every request: Digest authentication (DigestGate.h),
// the store's paths and the methods GET, HEAD, OPTIONS, PUT, DELETE, MKCOL, COPY, MOVE and
// PROPFIND over one folder. The connections are carried elsewhere (DavConnections.h); a
// request reaches this class whole as a DavExchange, on a thread of its own.
//
// Paths: the request target is percent-decoded once; ".", "..", NUL, a backslash and an
// encoded "/" are refused, and so are the sync engine's own folders and temporaries;
// symbolic links are never followed (every step opened with O_NOFOLLOW below the root's
// descriptor). COPY and MOVE go only to this server's host, under the root. Writes go to
// a temporary beside the target, synced and renamed over it; a COPY (and a MOVE between
// file systems) is made whole beside its destination before it takes its place, so a cut
// upload or a full disk (507) keeps the old file or folder; what a crash left of such
// temporaries is removed at the next start. Trees are walked without recursion, with a
// descriptor or two whatever their depth. A name is one name in its
// composed and decomposed spellings (new names are kept composed); a name over 255 bytes
// is refused (414); a folder is read for its spellings at most once in a request, and the
// places an If header's tags name read no more than a few folders besides. What fails for want of descriptors or memory answers 503, never 404.
// Every method weighs its conditions (DavConditions.h) on its target, a file or a folder;
// a write before its body is read and again, under one lock, just before its change takes
// its place; "If-None-Match: *" never
// replaces what came meanwhile. A PROPFIND body is walked without recursion, bounded in
// depth and in the properties it names (their number and their names' bytes; each answered
// once), and its answer is made a place at a time while it is sent. `Range: bytes=-0`
// asks for nothing of the file (416).
// Every change is reported through `changed` (code "created",
// "changed" or "deleted", the store path from "/"), from the server's threads.

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "extension/native/DavConditions.h"

namespace extension::native {

using DavHeaders = std::vector<std::pair<std::string, std::string>>;

// One request as it came (the target not decoded) and its one answer.
class DavExchange {
public:
    virtual ~DavExchange() = default;
    std::string method;
    std::string target;
    std::string remoteAddress;
    DavHeaders headers;
    long long contentLength = -1;  // -1: not given (chunked or none)
    bool chunked = false;
    // The header's value, or null (names in any case).
    const char* header(const char* name) const;
    // The request body: bytes read, 0 at its end, -1 when the connection is gone.
    virtual long long read(char* buffer, std::size_t size) = 0;
    // The answer, once: a body in memory, or `length` bytes of `fd` from `offset` (the
    // exchange closes it). Content-Length is the library's; for HEAD the body is not sent.
    virtual void respond(int status, const DavHeaders& headers, std::string body) = 0;
    virtual void respondFile(int status, const DavHeaders& headers, int fd, long long offset, long long length) = 0;
    // The answer, once, made while it is sent: `next` appends the next piece and answers
    // whether more follow. It may run on another thread after the handler has returned;
    // no Content-Length is given. Here it is made whole first and given to `respond`.
    virtual void respondPieces(int status, const DavHeaders& headers, std::function<bool(std::string&)> next);
};

class DigestGate;

struct DavSettings {
    std::string root;
    std::string passwordsFile;       // every request authenticates against it
    std::string writePasswordsFile;  // without the above: writes authenticate against it
    std::string realm;
    std::string extraMimeTypes;  // ".ext=type,..."
    std::function<void(const std::string& code, const std::string& path)> changed;
};

class DavServer {
public:
    explicit DavServer(DavSettings settings);
    ~DavServer();
    DavServer(const DavServer&) = delete;
    DavServer& operator=(const DavServer&) = delete;

    // False when the root cannot be opened.
    bool open();
    // Answers the request, returns its status.
    int handle(DavExchange& exchange);
    // Whether the address has signed in lately (every address, where none need to).
    bool signedIn(const std::string& address) const;

    // The segments of a request target's path (query and fragment dropped), or none when
    // it must be refused.
    static std::optional<std::vector<std::string>> pathSegments(const std::string& target);
    // Where a COPY or MOVE's Destination header points, given the request's Host header
    // (either may be null): its path's segments (none when pathSegments refuses it), or a
    // status that refuses it at once: 400 without a header, 502 for an absolute URL that
    // does not name this server over plain HTTP.
    struct Destination {
        int refusal = 0;
        std::optional<std::vector<std::string>> segments;
    };
    static Destination parseDestination(const char* header, const char* host);
    // Names neither listed nor reachable.
    static bool isHiddenName(const std::string& name);
    std::string mimeType(const std::string& name) const;

private:
    struct Request;
    int dispatch(Request& r);
    int getOrHead(Request& r, bool body);
    int put(Request& r);
    int remove(Request& r);
    int mkcol(Request& r);
    int copyOrMove(Request& r, bool move);
    int propfind(Request& r);
    struct Listing;
    std::string describe(const Listing& l, const std::vector<std::string>& path, const struct stat& info) const;
    int options(Request& r);
    void notify(const char* code, const std::vector<std::string>& segments) const;
    // The request's conditions on its target as it is now (`target` null when there is
    // none): 0 to go on, else the status that answers it (304, 400 or 412).
    static DavConditionHeaders conditionHeaders(const Request& r);
    int conditionsStatus(const Request& r, const struct stat* target, bool reads) const;
    // Makes the change `step` (0 or an errno). Where the request has conditions, under a
    // lock that every such step of this server takes, once they are asked again and still
    // hold; else ECANCELED.
    int placeIf(const Request& r, const std::function<int()>& step);

    DavSettings settings_;
    int rootFd_ = -1;
    std::unique_ptr<DigestGate> gate_;
    std::unique_ptr<DigestGate> writeGate_;
    std::vector<std::pair<std::string, std::string>> mimeTypes_;
    std::mutex placing_;
};

}  // namespace extension::native
