#pragma once

// The conditions a request may carry on what it touches, as the web server weighs them:
// If-Match, If-None-Match, If-Modified-Since and If-Unmodified-Since in the order of
// RFC 7232 section 6, and WebDAV's If (RFC 4918 section 10.4). The server holds no locks,
// so a lock token in an If list never matches (and "Not" of one always does). Entity
// tags are compared strongly except in If-None-Match, which compares weakly. A folder has
// no entity tag: only "*" matches it. If-Modified-Since counts for reads alone (GET and
// HEAD); a date is compared to the second.

#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace extension::native {

// A place as the conditions see it now.
struct DavResource {
    bool exists = false;
    std::string etag;  // with its quotes; empty for a folder
    std::time_t modified = 0;
};

struct DavConditionHeaders {
    const char* ifMatch = nullptr;
    const char* ifNoneMatch = nullptr;
    const char* ifModifiedSince = nullptr;
    const char* ifUnmodifiedSince = nullptr;
    const char* ifLists = nullptr;  // the If header
    bool any() const { return ifMatch || ifNoneMatch || ifModifiedSince || ifUnmodifiedSince || ifLists; }
};

// The places one If header may name by resource tag; more make it unreadable. A client
// names the few it has locked, and each is a look at the disk.
constexpr std::size_t kMostIfPlaces = 64;

// Go: the request may go on. NotModified: a read is answered 304. Failed: 412. Malformed:
// the If header cannot be read (400).
enum class DavVerdict { Go, NotModified, Failed, Malformed };

// `tagged` gives the place an If list's resource tag names, or none when that is not a
// place of this server (the list is then false).
DavVerdict davConditions(const DavConditionHeaders& headers, const DavResource& target, bool reads,
                         const std::function<std::optional<DavResource>(const std::string& tag)>& tagged);

// An HTTP date in any of its three forms (RFC 9110 section 5.6.7: the preferred one, RFC
// 850's and asctime's), or none; a date that is none of them leaves its header unweighed.
std::optional<std::time_t> parseHttpDate(const char* text);

// Whether a Range may be answered in part under `ifRange` (the If-Range header, or null):
// a strong entity tag the place has. A date is never strong enough: the file may have
// changed twice within its second.
bool davRangeHolds(const char* ifRange, const DavResource& target);

}  // namespace extension::native
