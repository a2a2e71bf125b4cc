#include "extension/native/DavServer.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string_view>

#include "aeris/core/Eintr.h"
#include "aeris/core/SecureRandom.h"
#include "aeris/core/Utf8.h"
#include "aeris/core/XML.h"
#include "extension/native/DavConditions.h"
#include "extension/native/DigestGate.h"

namespace extension::native {

namespace {

constexpr std::size_t kBlock = 1024 * 1024;
constexpr long long kMostPropfindBody = 1 << 20;
constexpr const char* kPutPrefix = ".lumora-put-";
constexpr const char* kAllowed = "OPTIONS, GET, HEAD, PUT, DELETE, MKCOL, COPY, MOVE, PROPFIND";

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) reset(std::exchange(o.fd_, -1));
        return *this;
    }
    ~Fd() { reset(); }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

using Segments = std::vector<std::string>;
using Headers = DavHeaders;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string percentEncodePath(const Segments& segments, bool folder) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (const auto& s : segments) {
        out += '/';
        for (unsigned char c : s) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += char(c);
            else {
                out += '%';
                out += digits[c >> 4];
                out += digits[c & 15];
            }
        }
    }
    if (out.empty() || folder) out += '/';
    return out;
}

// Text for XML (and HTML) made from any bytes: what is not UTF-8 or not an XML character
// becomes U+FFFD, so a listing stays well formed whatever names the disk holds.
std::string xmlEscaped(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        char32_t code = 0;
        const std::size_t length = aeris::utf8::wellFormedLength(std::string_view(s).substr(i), code);
        const bool character = length > 0 && (code >= 0x20 || code == '\t' || code == '\n' || code == '\r') &&
                               code != 0xFFFE && code != 0xFFFF;
        if (!character) {
            out += "\xEF\xBF\xBD";
            i += std::max<std::size_t>(length, 1);
            continue;
        }
        switch (code) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\r': out += "&#13;"; break;  // a parser would read a bare one as a line feed
            default: out.append(s, i, length);
        }
        i += length;
    }
    return out;
}

// A name a client may give what it makes: UTF-8 without control characters or the two
// non-characters U+FFFE and U+FFFF (the listings' XML could not carry them as they are).
bool isStorableName(const std::string& name) {
    for (std::size_t i = 0; i < name.size();) {
        char32_t code = 0;
        const std::size_t length = aeris::utf8::wellFormedLength(std::string_view(name).substr(i), code);
        if (length == 0 || code < 0x20 || code == 0x7F || code == 0xFFFE || code == 0xFFFF) return false;
        i += length;
    }
    return true;
}

// The longest name the store's file systems keep, in bytes.
constexpr std::size_t kLongestName = 255;

bool longerThanStored(const std::vector<std::string>& segments) {
    return std::any_of(segments.begin(), segments.end(), [](const std::string& s) { return s.size() > kLongestName; });
}

bool isAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The composed (NFC) spelling of a UTF-8 name; the name itself when it is not UTF-8.
std::string composed(const std::string& name) {
    if (isAscii(name)) return name;
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return name;
    int32_t units = 0;
    u_strFromUTF8(nullptr, 0, &units, name.data(), int32_t(name.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return name;
    std::u16string in(std::size_t(units), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar*>(in.data()), units, nullptr, name.data(), int32_t(name.size()), &status);
    if (U_FAILURE(status)) return name;
    std::u16string out(in.size() * 3 + 4, u'\0');
    const int32_t made = unorm2_normalize(nfc, reinterpret_cast<const UChar*>(in.data()), units,
                                          reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &status);
    if (U_FAILURE(status)) return name;
    std::string bytes(std::size_t(made) * 3 + 4, '\0');
    int32_t length = 0;
    u_strToUTF8(bytes.data(), int32_t(bytes.size()), &length, reinterpret_cast<const UChar*>(out.data()), made,
                &status);
    if (U_FAILURE(status)) return name;
    bytes.resize(std::size_t(length));
    return bytes;
}

// Calendar arithmetic of its own: the C library's takes a process-wide lock, and every
// download asks for this.
std::string httpDate(std::time_t t) {
    using namespace std::chrono;
    const sys_seconds at{seconds{t}};
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss time{at - day};
    static const char* const dayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto two = [](std::string& out, unsigned n) {
        out += char('0' + n / 10 % 10);
        out += char('0' + n % 10);
    };
    std::string out = dayNames[weekday{day}.c_encoding()];
    out += ", ";
    two(out, unsigned(date.day()));
    out += ' ';
    out += monthNames[unsigned(date.month()) - 1];
    out += ' ';
    const int year = int(date.year());
    two(out, unsigned(year / 100));
    two(out, unsigned(year % 100));
    out += ' ';
    two(out, unsigned(time.hours().count()));
    out += ':';
    two(out, unsigned(time.minutes().count()));
    out += ':';
    two(out, unsigned(time.seconds().count()));
    out += " GMT";
    return out;
}

std::string isoDate(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

std::string etagOf(const struct stat& st) {
    const auto hex = [](std::string& out, unsigned long long n) {
        char digits[16];
        int count = 0;
        do digits[count++] = "0123456789abcdef"[n & 15];
        while (n >>= 4);
        while (count) out += digits[--count];
    };
    std::string out = "\"";
    hex(out, static_cast<unsigned long long>(st.st_ino));
    out += '-';
    hex(out, static_cast<unsigned long long>(st.st_size));
    out += '-';
    hex(out, static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                 static_cast<unsigned long long>(st.st_mtim.tv_nsec));
    out += '"';
    return out;
}

// 204 and 304 carry no body: bytes after their headers would be read as the next answer
// on a kept connection.
bool bodiless(int status) { return status == 204 || status == 304; }

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 409: return "Conflict";
        case 414: return "URI Too Long";
        case 412: return "Precondition Failed";
        case 413: return "Content Too Large";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 429: return "Too Many Requests";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 507: return "Insufficient Storage";
        default: return "Internal Server Error";
    }
}

void send(DavExchange& c, int status, const Headers& headers, const std::string& body) {
    c.respond(status, headers, bodiless(status) ? std::string() : body);
}

int sendStatus(DavExchange& c, int status, Headers headers = {}, const std::string& text = {}) {
    std::string body = std::to_string(status) + " " + reason(status) + "\n";
    if (!text.empty()) body += text + "\n";
    headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    // Out of descriptors or memory for the moment: worth asking again soon.
    if (status == 503) headers.emplace_back("Retry-After", "1");
    send(c, status, headers, body);
    return status;
}

// The process has run out of descriptors or memory: the request may succeed later, and
// nothing it names is known to be missing.
bool isExhaustion(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS; }

int errnoStatus(int error) {
    switch (error) {
        case ENOENT: case ENOTDIR: return 409;
        case ENOSPC: case EDQUOT: return 507;
        case EEXIST:
        case ENOTEMPTY:
        case ECANCELED: return 412;
        case ELOOP: return 403;
        case ENAMETOOLONG: return 414;
        default: return isExhaustion(error) ? 503 : 500;
    }
}

// What a place that could not be opened answers as: 404, or 503 when the cause was the
// process's own exhaustion.
int missingStatus(int error) { return isExhaustion(error) ? 503 : 404; }

// Opens the folders of `segments[0, count)` one step at a time below `root`; no links.
Fd openFolder(int root, const Segments& segments, std::size_t count) {
    Fd current(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t i = 0; i < count && current; ++i)
        current = Fd(::openat(current.get(), segments[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return current;
}

// A file's or folder's identity on disk: two names of one place have the same (on a
// file system that folds case, say).
using Identity = std::pair<dev_t, ino_t>;

Identity identityOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// The root and the folders of `segments[0, count)` below it, as far as they open.
std::vector<Identity> folderChain(int root, const Segments& segments, std::size_t count) {
    std::vector<Identity> chain;
    Fd current(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t i = 0; current; ++i) {
        struct stat st {};
        if (::fstat(current.get(), &st) != 0) break;
        chain.push_back(identityOf(st));
        if (i == count) break;
        current = Fd(::openat(current.get(), segments[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return chain;
}

bool holds(const std::vector<Identity>& chain, Identity place) {
    return std::find(chain.begin(), chain.end(), place) != chain.end();
}

// Opens `segments` below `root` in one call where the kernel can (no step may be a link
// or leave the root), else one step at a time.
Fd openBeneath(int root, const Segments& segments) {
    std::string path = segments.empty() ? "." : "";
    for (const auto& s : segments) {
        if (!path.empty()) path += '/';
        path += s;
    }
    // The kernel takes a path of PATH_MAX at most; a longer one is opened a step at a time
    // (as its upload was).
    if (path.size() < PATH_MAX) {
        open_how how{};
        how.flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
        if (fd >= 0 || errno != ENOSYS) return Fd(int(fd));
    }
    if (segments.empty()) return Fd(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd folder = openFolder(root, segments, segments.size() - 1);
    return folder ? Fd(::openat(folder.get(), segments.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC))
                  : Fd();
}

DavResource resourceOf(const struct stat* st) {
    if (!st) return {};
    return {true, S_ISREG(st->st_mode) ? etagOf(*st) : std::string(), st->st_mtim.tv_sec};
}

// A listing of its own (a dup'ed descriptor would share the read position).
DIR* openStream(int folder) {
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* stream = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!stream && fd >= 0) ::close(fd);
    return stream;
}

bool statAt(int folder, const std::string& name, struct stat& st) {
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The place `segments` names, its link itself where it is one: false when it cannot be
// reached.
bool statPlace(int root, const Segments& segments, struct stat& st) {
    if (segments.empty()) return ::fstat(root, &st) == 0;
    Fd folder = openFolder(root, segments, segments.size() - 1);
    return folder && statAt(folder.get(), segments.back(), st);
}

// The names in a folder but "." and "..".
std::vector<std::string> namesIn(int folder) {
    std::vector<std::string> names;
    DIR* stream = openStream(folder);
    if (!stream) return names;
    while (const dirent* e = ::readdir(stream))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(stream);
    return names;
}

// A folder tree walked depth first without recursion and with one descriptor, whatever
// its depth: down by a child's name, back up by "..", which must be the folder it came
// from (else ESTALE: something moved the tree meanwhile). Each folder's names not yet
// taken wait on a stack.
class TreeWalk {
public:
    // In `name` of `parent` ("." for `parent` itself): 0 or an errno.
    int start(int parent, const std::string& name) {
        current_ = Fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!current_) return errno;
        pending_.push_back(namesIn(current_.get()));
        return 0;
    }
    int fd() const { return current_.get(); }
    // The next name of the folder the walk is in, or none when it has no more.
    std::optional<std::string> next() {
        auto& names = pending_.back();
        if (names.empty()) return std::nullopt;
        std::string name = std::move(names.back());
        names.pop_back();
        return name;
    }
    // Into the child folder: 0 or an errno.
    int down(const std::string& child) {
        struct stat st {};
        if (::fstat(current_.get(), &st) != 0) return errno;
        Fd into(::openat(current_.get(), child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!into) return errno;
        above_.push_back(identityOf(st));
        current_ = std::move(into);
        pending_.push_back(namesIn(current_.get()));
        return 0;
    }
    // Whether the walk is in the folder it started in.
    bool atStart() const { return above_.empty(); }
    // Back to the folder above: 0 or an errno.
    int up() {
        Fd parent(::openat(current_.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (!parent || ::fstat(parent.get(), &st) != 0) return errno;
        if (identityOf(st) != above_.back()) return ESTALE;
        above_.pop_back();
        pending_.pop_back();
        current_ = std::move(parent);
        return 0;
    }

private:
    Fd current_;
    std::vector<Identity> above_;
    std::vector<std::vector<std::string>> pending_;
};

// Removes a file or a folder tree below `folder`, links as links.
bool removeTree(int folder, const std::string& name) {
    struct stat st {};
    if (!statAt(folder, name, st)) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(folder, name.c_str(), 0) == 0;
    TreeWalk walk;
    if (walk.start(folder, name) != 0) return false;
    // The names of the folders the walk went down through, to remove each once empty.
    std::vector<std::string> path;
    for (;;) {
        const auto child = walk.next();
        if (!child) {
            if (walk.atStart()) break;
            if (walk.up() != 0 || ::unlinkat(walk.fd(), path.back().c_str(), AT_REMOVEDIR) != 0) return false;
            path.pop_back();
            continue;
        }
        if (!statAt(walk.fd(), *child, st)) {
            if (errno == ENOENT) continue;
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (::unlinkat(walk.fd(), child->c_str(), 0) != 0 && errno != ENOENT) return false;
            continue;
        }
        if (walk.down(*child) != 0) return false;
        path.push_back(*child);
    }
    return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0;
}

std::string temporaryName() { return kPutPrefix + aeris::randomHex(8); }

// Removes the temporaries that writes cut short by a crash left anywhere in the store,
// outside the sync engine's own folders.
void sweepTemporaries(int root) {
    TreeWalk walk;
    if (walk.start(root, ".") != 0) return;
    for (;;) {
        const auto child = walk.next();
        if (!child) {
            if (walk.atStart() || walk.up() != 0) return;
            continue;
        }
        struct stat st {};
        if (child->rfind(kPutPrefix, 0) == 0)
            removeTree(walk.fd(), *child);
        else if (!DavServer::isHiddenName(*child) && statAt(walk.fd(), *child, st) && S_ISDIR(st.st_mode))
            walk.down(*child);  // a folder that cannot be opened is passed by
    }
}

// Writes a temporary in `folder` from `fill` and syncs it: 0 with its name in `temporary`,
// or an errno (and nothing left).
int writeTemporary(int folder, mode_t mode, const std::function<int(int fd)>& fill, std::string& temporary) {
    temporary = temporaryName();
    Fd out(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!out) return errno;
    int error = fill(out.get());
    if (!error && ::fsync(out.get()) != 0) error = errno;
    out.reset();
    if (error) ::unlinkat(folder, temporary.c_str(), 0);
    return error;
}

// Renames the temporary over `name`: 0 or an errno (the temporary then still there).
int renameOver(int folder, const std::string& temporary, const std::string& name) {
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) return errno;
    ::fsync(folder);
    return 0;
}

int copyBytes(int from, int to) {
    std::vector<char> buffer(kBlock);
    for (;;) {
        const ssize_t n = aeris::retryOnEintr([&] { return ::read(from, buffer.data(), buffer.size()); });
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (!aeris::writeAll(to, buffer.data(), std::size_t(n))) return errno;
    }
}

// Copies a file to the new name `toName` of `toFolder`, synced when `sync`.
int copyFile(int fromFolder, const std::string& fromName, const struct stat& st, int toFolder,
             const std::string& toName, bool sync) {
    Fd in(::openat(fromFolder, fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in) return errno;
    Fd out(::openat(toFolder, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777));
    if (!out) return errno;
    if (const int error = copyBytes(in.get(), out.get())) return error;
    return sync && ::fsync(out.get()) != 0 ? errno : 0;
}

// The tree below `fromName` into the folder `toName` made for it, nothing synced.
int copyFolderTree(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName) {
    struct stat st {};
    TreeWalk from, to;
    if (int error = from.start(fromFolder, fromName)) return error;
    if (int error = to.start(toFolder, toName)) return error;
    for (;;) {
        const auto child = from.next();
        if (!child) {
            if (from.atStart()) return 0;
            if (int error = from.up()) return error;
            if (int error = to.up()) return error;
            continue;
        }
        if (DavServer::isHiddenName(*child)) continue;
        if (!statAt(from.fd(), *child, st)) return errno;
        if (S_ISREG(st.st_mode)) {
            if (int error = copyFile(from.fd(), *child, st, to.fd(), *child, false)) return error;
        } else if (S_ISDIR(st.st_mode)) {
            if (::mkdirat(to.fd(), child->c_str(), st.st_mode & 0777) != 0) return errno;
            if (int error = from.down(*child)) return error;
            if (int error = to.down(*child)) return error;
        }
    }
}

// Copies a file or (with `deep`, else the folder alone) a folder tree to the new name
// `toName` and syncs it: a file by itself, a tree by one sync of its file system at the end
// (one for each file held a copy of thousands for minutes). Links, hidden names and what
// is neither file nor folder are skipped. Two walks side by side, a descriptor each,
// whatever the depth.
int copyTree(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName, bool deep) {
    struct stat st {};
    if (!statAt(fromFolder, fromName, st)) return errno;
    if (S_ISREG(st.st_mode)) return copyFile(fromFolder, fromName, st, toFolder, toName, true);
    if (!S_ISDIR(st.st_mode)) return 0;
    if (::mkdirat(toFolder, toName.c_str(), st.st_mode & 0777) != 0) return errno;
    if (!deep) return 0;
    const int error = copyFolderTree(fromFolder, fromName, toFolder, toName);
    return error ? error : ::syncfs(toFolder) != 0 ? errno : 0;
}

// Puts the whole `temporary` in the place of `name` in `folder`. What stands there (at the
// start, or come meanwhile from another request) goes only once the new one is in, and
// only when `mayReplace`; else EEXIST. 0 or an errno: then `name` is as it was and
// `temporary` is still there.
int putInPlace(int folder, const std::string& temporary, const std::string& name, bool mayReplace) {
    if (::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return ::fsync(folder), 0;
    if (errno != EINVAL) {
        if (errno != EEXIST) return errno;
        if (!mayReplace) return EEXIST;
        // One step swaps a file or a folder for either; the old one then sits at `temporary`.
        if (::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0) {
            ::fsync(folder);
            removeTree(folder, temporary);
            return 0;
        }
        if (errno != EINVAL) return errno;
    }
    // A file system without those steps: the old aside, the new in, the old back should that fail.
    struct stat st {};
    if (!statAt(folder, name, st)) {
        if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) return errno;
        return ::fsync(folder), 0;
    }
    if (!mayReplace) return EEXIST;
    const std::string aside = temporaryName();
    if (::renameat(folder, name.c_str(), folder, aside.c_str()) != 0) return errno;
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        const int error = errno;
        ::renameat(folder, aside.c_str(), folder, name.c_str());
        return error;
    }
    ::fsync(folder);
    removeTree(folder, aside);
    return 0;
}

// Makes one step of a change that shows (0 or an errno): see DavServer::placeIf.
using Placer = std::function<int(const std::function<int()>& step)>;

// Copies beside `toName` and puts the copy in its place only when whole: a full disk
// leaves what was there.
int copyInPlace(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName, bool deep,
                bool mayReplace, const Placer& place) {
    const std::string temporary = temporaryName();
    int error = copyTree(fromFolder, fromName, toFolder, temporary, deep);
    if (!error) error = place([&] { return putInPlace(toFolder, temporary, toName, mayReplace); });
    if (error) removeTree(toFolder, temporary);
    return error;
}

// Moves by renames where one file system holds both places, else by a whole copy and the
// source's removal; what was at `toName` goes only once the source is in its place.
int moveInPlace(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName, bool exists,
                bool mayReplace, const Placer& place) {
    const int renamed = place([&] {
        if (!exists) {
            if (::renameat(fromFolder, fromName.c_str(), toFolder, toName.c_str()) != 0) return errno;
            return ::fsync(toFolder), 0;
        }
        const std::string temporary = temporaryName();
        if (::renameat(fromFolder, fromName.c_str(), toFolder, temporary.c_str()) != 0) return errno;
        const int error = putInPlace(toFolder, temporary, toName, true);
        if (error) ::renameat(toFolder, temporary.c_str(), fromFolder, fromName.c_str());
        return error;
    });
    if (renamed != EXDEV) return renamed;
    if (const int error = copyInPlace(fromFolder, fromName, toFolder, toName, true, mayReplace, place)) return error;
    removeTree(fromFolder, fromName);
    return 0;
}

// The folders a request has read for their names' spellings, each read once in the request
// whatever number of its names the request gives: the composed spelling of each entry
// that is not ASCII, and the entry's own. Reads beyond `budget` are not made.
class Spellings {
public:
    // The entry of `folder` whose composed spelling is `wanted` (empty when none), or none
    // when the folder would have to be read beyond the budget.
    std::optional<std::string> entry(int folder, const std::string& wanted) {
        struct stat st {};
        if (::fstat(folder, &st) != 0) return std::string();
        auto it = folders_.find(identityOf(st));
        if (it == folders_.end()) {
            if (budget == 0) return std::nullopt;
            --budget;
            std::map<std::string, std::string> names;
            if (DIR* stream = openStream(folder)) {
                while (const dirent* e = ::readdir(stream))
                    if (!isAscii(e->d_name)) names.emplace(composed(e->d_name), e->d_name);
                ::closedir(stream);
            }
            it = folders_.emplace(identityOf(st), std::move(names)).first;
        }
        const auto found = it->second.find(wanted);
        return found == it->second.end() ? std::string() : found->second;
    }
    std::size_t budget = SIZE_MAX;

private:
    std::map<Identity, std::map<std::string, std::string>> folders_;
};

// Each name of `segments` as the store spells it, so that the composed and decomposed
// spellings of a name are one name: a name that exists as given stays; else the folder's
// entry of the same composed spelling, if any; else (a new name) the composed spelling.
// False when that needed a folder read beyond the budget of `spellings`.
bool resolveSpellings(int root, Segments& segments, Spellings& spellings) {
    if (std::all_of(segments.begin(), segments.end(), isAscii)) return true;
    Fd current(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t i = 0; i < segments.size(); ++i) {
        std::string& name = segments[i];
        struct stat st {};
        if (!isAscii(name) && (!current || !statAt(current.get(), name, st))) {
            const std::string wanted = composed(name);
            const auto found = current ? spellings.entry(current.get(), wanted) : std::string();
            if (!found) return false;
            name = found->empty() ? wanted : *found;
        }
        if (current && i + 1 < segments.size())
            current = Fd(::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return true;
}

struct Entry {
    std::string name;
    struct stat st {};
};

std::vector<Entry> listFolder(int folder) {
    std::vector<Entry> out;
    DIR* stream = openStream(folder);
    if (!stream) return out;
    while (const dirent* e = ::readdir(stream)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || DavServer::isHiddenName(name)) continue;
        Entry entry{name, {}};
        if (!statAt(folder, name, entry.st) || S_ISLNK(entry.st.st_mode)) continue;
        if (!S_ISREG(entry.st.st_mode) && !S_ISDIR(entry.st.st_mode)) continue;
        out.push_back(std::move(entry));
    }
    ::closedir(stream);
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return out;
}

// ---- PROPFIND's request ----

struct PropName {
    std::string ns, local;
    bool operator==(const PropName& o) const { return ns == o.ns && local == o.local; }
    bool operator<(const PropName& o) const { return ns != o.ns ? ns < o.ns : local < o.local; }
};

enum class Want { All, Names, Listed };

// Folders read for the spellings of the places one If header's tags name.
constexpr std::size_t kMostTagFolderReads = 16;

// Properties one listing may name: each is answered for every place listed, so they bound
// what one request costs (a client names a dozen).
constexpr std::size_t kMostNamedProperties = 1024;
// And their names' bytes (namespace and local name) in all: a name the server does not
// know is answered back for every place, so long ones would multiply the answer (a client
// names a few hundred bytes; a thousand names of a few dozen bytes pass).
constexpr std::size_t kMostNamedPropertyBytes = 32 << 10;

// What a PROPFIND body asks for, or the status that refuses it.
struct PropfindAsk {
    int refusal = 0;
    Want want = Want::All;
    std::vector<PropName> listed;  // each once, in the order first named
};

// The name's prefix ("" for none) and local part.
std::pair<std::string_view, std::string_view> splitName(const char* name) {
    const std::string_view whole = name;
    const auto colon = whole.find(':');
    if (colon == std::string_view::npos) return {{}, whole};
    return {whole.substr(0, colon), whole.substr(colon + 1)};
}

// The body's tree in one walk without recursion (as deep as the runtime's XML reader
// takes), each element's namespace from the declarations in scope on the way: a prefix
// undeclared or declared to the empty name, a root other than DAV:propfind or no choice
// of what to list is refused (400), and so are more than kMostNamedProperties properties
// or kMostNamedPropertyBytes of their names (413).
PropfindAsk readPropfind(const pugi::xml_node root) {
    PropfindAsk ask;
    // The namespaces each prefix is declared to, innermost last ("" the default one), and
    // the prefixes each open element declared.
    std::map<std::string, std::vector<std::string>, std::less<>> scope;
    std::vector<std::vector<std::string>> declared;
    std::set<PropName> named;
    std::size_t namedBytes = 0;
    bool chosen = false, inProp = false;
    // The element's namespace once its declarations are in scope; none when it cannot have one.
    const auto enter = [&](const pugi::xml_node e) -> std::optional<std::string> {
        declared.emplace_back();
        for (const auto& a : e.attributes()) {
            const std::string_view name = a.name();
            if (name != "xmlns" && name.substr(0, 6) != "xmlns:") continue;
            const std::string prefix(name.size() > 5 ? name.substr(6) : std::string_view());
            if (!prefix.empty() && a.value()[0] == '\0') return std::nullopt;
            scope[prefix].push_back(a.value());
            declared.back().push_back(prefix);
        }
        const auto prefix = splitName(e.name()).first;
        const auto it = scope.find(prefix);
        if (it == scope.end() || it->second.empty()) {
            if (!prefix.empty()) return std::nullopt;
            return std::string();
        }
        return it->second.back();
    };
    const auto leave = [&] {
        for (const auto& prefix : declared.back()) scope[prefix].pop_back();
        declared.pop_back();
    };
    const auto nextElement = [](pugi::xml_node n) {
        do n = n.next_sibling();
        while (n && n.type() != pugi::node_element);
        return n;
    };
    const auto refused = [&](int status) {
        ask.refusal = status;
        return ask;
    };
    pugi::xml_node n = root;
    std::size_t depth = 1;
    for (;;) {
        const auto ns = enter(n);
        if (!ns) return refused(400);
        const std::string local(splitName(n.name()).second);
        if (depth == 1 && (*ns != "DAV:" || local != "propfind")) return refused(400);
        if (depth == 2) {
            inProp = *ns == "DAV:" && local == "prop";
            if (*ns == "DAV:" && local == "allprop") ask.want = Want::All, chosen = true;
            if (*ns == "DAV:" && local == "propname") ask.want = Want::Names, chosen = true;
            if (inProp) ask.want = Want::Listed, chosen = true;
        }
        if (depth == 3 && inProp && named.insert({*ns, local}).second) {
            namedBytes += ns->size() + local.size();
            if (named.size() > kMostNamedProperties || namedBytes > kMostNamedPropertyBytes) return refused(413);
            ask.listed.push_back({*ns, local});
        }
        pugi::xml_node child = n.first_child();
        if (child && child.type() != pugi::node_element) child = nextElement(child);
        if (child) {
            if (++depth > std::size_t(aeris::XML::kMaxDepth)) return refused(400);
            n = child;
            continue;
        }
        for (;;) {
            leave();
            if (depth == 1) return chosen ? ask : refused(400);
            if (const pugi::xml_node sibling = nextElement(n)) {
                n = sibling;
                break;
            }
            n = n.parent();
            --depth;
        }
    }
}

}  // namespace

// A PROPFIND's answer as it is made: what it asks for, the place and the folder's entries.
struct DavServer::Listing {
    Want want = Want::All;
    std::vector<PropName> listed;
    Segments path;
    struct stat st {};
    std::vector<Entry> entries;
    std::size_t next = 0;  // the entry described next
    bool begun = false;
};

const char* DavExchange::header(const char* name) const {
    for (const auto& [n, value] : headers)
        if (strcasecmp(n.c_str(), name) == 0) return value.c_str();
    return nullptr;
}

void DavExchange::respondPieces(int status, const DavHeaders& headers, std::function<bool(std::string&)> next) {
    std::string body;
    while (next(body)) {}
    respond(status, headers, std::move(body));
}

struct DavServer::Request {
    DavExchange* c = nullptr;
    std::string method;
    std::string target;
    Segments segments;
    std::string user;
    // Spellings read once for the whole request; the places its If header's tags name, as
    // resolved at the first weighing (none: not a place of this server).
    mutable Spellings spellings;
    mutable std::map<std::string, std::optional<Segments>, std::less<>> tagged;
    mutable bool tagsBudgeted = false;
    const char* header(const char* name) const { return c->header(name); }
    long long contentLength() const { return c->contentLength; }
    long long read(char* buffer, std::size_t size) const { return c->read(buffer, size); }
};

DavServer::DavServer(DavSettings settings) : settings_(std::move(settings)) {
    if (!settings_.passwordsFile.empty())
        gate_ = std::make_unique<DigestGate>(settings_.realm, settings_.passwordsFile);
    else if (!settings_.writePasswordsFile.empty())
        writeGate_ = std::make_unique<DigestGate>(settings_.realm, settings_.writePasswordsFile);
    std::string list = settings_.extraMimeTypes;
    for (std::size_t start = 0; start < list.size();) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string item = list.substr(start, end - start);
        if (const auto equals = item.find('='); equals != std::string::npos)
            mimeTypes_.emplace_back(lower(item.substr(0, equals)), item.substr(equals + 1));
        start = end + 1;
    }
}

DavServer::~DavServer() {
    if (rootFd_ >= 0) ::close(rootFd_);
}

bool DavServer::open() {
    rootFd_ = ::open(settings_.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd_ < 0) return false;
    sweepTemporaries(rootFd_);
    return true;
}

bool DavServer::isHiddenName(const std::string& name) {
    if (name == "_tsdata_" || name == "_saved_" || name == "_history_") return true;
    if (name.rfind(kPutPrefix, 0) == 0) return true;
    const std::string suffix = "._tstmp";
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::optional<std::vector<std::string>> DavServer::pathSegments(const std::string& target) {
    std::string path = target.substr(0, target.find('?'));
    if (path.empty() || path[0] != '/' || path.find('#') != std::string::npos) return std::nullopt;
    Segments out;
    std::string segment;
    const auto close = [&]() -> bool {
        if (segment == "." || segment == ".." || isHiddenName(segment)) return false;
        if (!segment.empty()) out.push_back(std::move(segment));
        segment.clear();
        return true;
    };
    for (std::size_t i = 1; i < path.size(); ++i) {
        char c = path[i];
        if (c == '/') {
            if (!close()) return std::nullopt;
            continue;
        }
        if (c == '%') {
            const int hi = i + 2 < path.size() ? hexValue(path[i + 1]) : -1;
            const int lo = hi >= 0 ? hexValue(path[i + 2]) : -1;
            if (lo < 0) return std::nullopt;
            c = char(hi * 16 + lo);
            i += 2;
            if (c == '/') return std::nullopt;  // an encoded separator
        }
        if (c == '\0' || c == '\\') return std::nullopt;
        segment += c;
    }
    if (!close()) return std::nullopt;
    return out;
}

std::string DavServer::mimeType(const std::string& name) const {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return "application/octet-stream";
    const std::string extension = lower(name.substr(dot));
    for (const auto& [ext, type] : mimeTypes_)
        if (ext == extension) return type;
    static const std::map<std::string, std::string> known = {
        {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"}, {".css", "text/css"},
        {".js", "text/javascript"},             {".json", "application/json"},
        {".xml", "application/xml"},            {".png", "image/png"},
        {".jpg", "image/jpeg"},                 {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},                  {".svg", "image/svg+xml"},
        {".pdf", "application/pdf"},            {".psd", "image/psd"},
        {".zip", "application/zip"},            {".webp", "image/webp"},
    };
    auto it = known.find(extension);
    return it == known.end() ? "application/octet-stream" : it->second;
}

void DavServer::notify(const char* code, const std::vector<std::string>& segments) const {
    if (!settings_.changed) return;
    std::string path;
    for (const auto& s : segments) path += "/" + s;
    settings_.changed(code, path.empty() ? "/" : path);
}

int DavServer::handle(DavExchange& exchange) {
    DavExchange* const connection = &exchange;
    Request r;
    r.c = connection;
    r.method = exchange.method;
    r.target = exchange.target;
    if (const auto scheme = r.target.find("://"); scheme != std::string::npos && r.target[0] != '/') {
        const auto slash = r.target.find('/', scheme + 3);
        r.target = slash == std::string::npos ? "/" : r.target.substr(slash);
    }
    const bool writes = r.method == "PUT" || r.method == "DELETE" || r.method == "MKCOL" || r.method == "COPY" ||
                        r.method == "MOVE" || r.method == "PROPPATCH" || r.method == "POST";
    DigestGate* gate = gate_ ? gate_.get() : writes ? writeGate_.get() : nullptr;
    if (!gate && writes) return sendStatus(*connection, 405, {{"Allow", "OPTIONS, GET, HEAD, PROPFIND"}});
    if (gate) {
        const auto outcome = gate->check(r.method, exchange.target, r.header("Authorization"), exchange.remoteAddress);
        if (outcome.verdict == DigestGate::Verdict::Waiting)
            return sendStatus(*connection, 429, {{"Retry-After", std::to_string(outcome.retryAfterSeconds)}});
        if (outcome.verdict == DigestGate::Verdict::Unavailable)
            return sendStatus(*connection, 503, {}, "The passwords cannot be read at the moment.");
        if (outcome.verdict != DigestGate::Verdict::Pass)
            return sendStatus(*connection, 401,
                              {{"WWW-Authenticate", gate->challenge(outcome.verdict == DigestGate::Verdict::Stale)}});
        r.user = outcome.user;
    }
    auto segments = pathSegments(r.target);
    if (!segments) return sendStatus(*connection, r.target.find('#') != std::string::npos ? 400 : 404);
    // Measured as the store spells them: a decomposed name is kept composed.
    resolveSpellings(rootFd_, *segments, r.spellings);
    if (longerThanStored(*segments))
        return sendStatus(*connection, 414, {}, "A name in the path is longer than 255 bytes.");
    r.segments = std::move(*segments);
    return dispatch(r);
}

DavConditionHeaders DavServer::conditionHeaders(const Request& r) {
    return {r.header("If-Match"), r.header("If-None-Match"), r.header("If-Modified-Since"),
            r.header("If-Unmodified-Since"), r.header("If")};
}

int DavServer::conditionsStatus(const Request& r, const struct stat* target, bool reads) const {
    const DavConditionHeaders headers = conditionHeaders(r);
    if (!headers.any()) return 0;
    // The tags' folders read beyond the target's and the destination's are bounded: one
    // header cannot have the disk read for each of its tags. A tag past the bound names no
    // place, so its list is false.
    if (!r.tagsBudgeted) r.spellings.budget = kMostTagFolderReads, r.tagsBudgeted = true;
    const auto tagged = [&](const std::string& tag) -> std::optional<DavResource> {
        auto it = r.tagged.find(tag);
        if (it == r.tagged.end()) {
            Destination place = parseDestination(tag.c_str(), r.header("Host"));
            if (!place.refusal && place.segments && !resolveSpellings(rootFd_, *place.segments, r.spellings))
                place.segments.reset();
            it = r.tagged.emplace(tag, place.refusal ? std::nullopt : std::move(place.segments)).first;
        }
        if (!it->second) return std::nullopt;
        struct stat st {};
        return resourceOf(statPlace(rootFd_, *it->second, st) ? &st : nullptr);
    };
    switch (davConditions(headers, resourceOf(target), reads, tagged)) {
        case DavVerdict::Go: return 0;
        case DavVerdict::NotModified: return 304;
        case DavVerdict::Failed: return 412;
        case DavVerdict::Malformed: return 400;
    }
    return 400;
}

int DavServer::placeIf(const Request& r, const std::function<int()>& step) {
    if (!conditionHeaders(r).any()) return step();
    // The conditions asked again where nothing of this server changes meanwhile.
    std::lock_guard lock(placing_);
    struct stat st {};
    const bool exists = statPlace(rootFd_, r.segments, st);
    if (conditionsStatus(r, exists ? &st : nullptr, false) != 0) return ECANCELED;
    return step();
}

bool DavServer::signedIn(const std::string& address) const { return !gate_ || gate_->signedIn(address); }

int DavServer::dispatch(Request& r) {
    if (r.method == "GET") return getOrHead(r, true);
    if (r.method == "HEAD") return getOrHead(r, false);
    if (r.method == "PUT") return put(r);
    if (r.method == "DELETE") return remove(r);
    if (r.method == "MKCOL") return mkcol(r);
    if (r.method == "COPY") return copyOrMove(r, false);
    if (r.method == "MOVE") return copyOrMove(r, true);
    if (r.method == "PROPFIND") return propfind(r);
    if (r.method == "OPTIONS") return options(r);
    return sendStatus(*r.c, 405, {{"Allow", kAllowed}});
}

int DavServer::options(Request& r) {
    if (conditionHeaders(r).any()) {
        struct stat st {};
        const bool exists = statPlace(rootFd_, r.segments, st) && !S_ISLNK(st.st_mode);
        if (const int refusal = conditionsStatus(r, exists ? &st : nullptr, false)) return sendStatus(*r.c, refusal);
    }
    send(*r.c, 200, {{"Allow", kAllowed}, {"DAV", "1"}, {"MS-Author-Via", "DAV"}}, "");
    return 200;
}

int DavServer::getOrHead(Request& r, bool body) {
    const auto& s = r.segments;
    Fd file = openBeneath(rootFd_, s);
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0) return sendStatus(*r.c, missingStatus(errno));
    if (S_ISDIR(st.st_mode)) {
        const Headers page = {{"Content-Type", "text/html; charset=utf-8"},
                              {"Last-Modified", httpDate(st.st_mtim.tv_sec)}};
        if (const int refusal = conditionsStatus(r, &st, true)) {
            if (refusal != 304) return sendStatus(*r.c, refusal);
            send(*r.c, 304, page, "");
            return 304;
        }
        std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                           xmlEscaped(s.empty() ? "/" : s.back()) + "</title></head><body><ul>\n";
        for (const auto& e : listFolder(file.get())) {
            Segments child = s;
            child.push_back(e.name);
            html += "<li><a href=\"" + xmlEscaped(percentEncodePath(child, S_ISDIR(e.st.st_mode))) + "\">" +
                    xmlEscaped(e.name) + (S_ISDIR(e.st.st_mode) ? "/" : "") + "</a></li>\n";
        }
        html += "</ul></body></html>\n";
        send(*r.c, 200, page, html);
        return 200;
    }
    if (!S_ISREG(st.st_mode)) return sendStatus(*r.c, 403);
    const std::string etag = etagOf(st);
    const std::string modified = httpDate(st.st_mtim.tv_sec);
    Headers headers = {{"Content-Type", mimeType(s.back())}, {"ETag", etag}, {"Last-Modified", modified},
                       {"Accept-Ranges", "bytes"}};
    if (const int refusal = conditionsStatus(r, &st, true)) {
        if (refusal != 304) return sendStatus(*r.c, refusal);
        send(*r.c, 304, headers, "");
        return 304;
    }
    long long first = 0, last = st.st_size - 1;
    int status = 200;
    const char* range = r.header("Range");
    if (range && !davRangeHolds(r.header("If-Range"), resourceOf(&st))) range = nullptr;
    if (range && std::strncmp(range, "bytes=", 6) == 0 && !std::strchr(range, ',')) {
        const std::string ranges = range + 6;
        const auto dash = ranges.find('-');
        char* end = nullptr;
        if (dash != std::string::npos) {
            const std::string a = ranges.substr(0, dash), b = ranges.substr(dash + 1);
            bool valid = true;
            if (a.empty()) {
                const long long n = std::strtoll(b.c_str(), &end, 10);
                valid = !b.empty() && *end == '\0' && n >= 0;
                // The last none of its bytes: nothing of the file can answer it.
                if (valid) first = n == 0 ? st.st_size : std::max(0LL, st.st_size - n);
            } else {
                first = std::strtoll(a.c_str(), &end, 10);
                valid = *end == '\0' && first >= 0;
                if (valid && !b.empty()) {
                    last = std::min<long long>(std::strtoll(b.c_str(), &end, 10), st.st_size - 1);
                    valid = *end == '\0' && last >= first;
                }
            }
            if (valid && first >= st.st_size) {
                headers.emplace_back("Content-Range", "bytes */" + std::to_string(st.st_size));
                return sendStatus(*r.c, 416, headers);
            }
            if (valid) {
                status = 206;
                headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                          std::to_string(st.st_size));
            } else {
                first = 0, last = st.st_size - 1;
            }
        }
    }
    const long long length = st.st_size == 0 ? 0 : last - first + 1;
    // HEAD: the same answer, its body left unsent by the connection.
    (void)body;
    r.c->respondFile(status, headers, file.release(), first, length);
    return status;
}

int DavServer::put(Request& r) {
    const auto& s = r.segments;
    if (s.empty()) return sendStatus(*r.c, 405, {{"Allow", kAllowed}});
    if (!isStorableName(s.back())) return sendStatus(*r.c, 400);
    Fd folder = openFolder(rootFd_, s, s.size() - 1);
    if (!folder) return sendStatus(*r.c, isExhaustion(errno) ? 503 : 409);
    struct stat st {};
    const bool existed = statAt(folder.get(), s.back(), st);
    if (existed && S_ISDIR(st.st_mode)) return sendStatus(*r.c, 405, {{"Allow", kAllowed}});
    if (existed && !S_ISREG(st.st_mode)) return sendStatus(*r.c, 403);
    // Refused before the body comes.
    if (const int refusal = conditionsStatus(r, existed ? &st : nullptr, false)) return sendStatus(*r.c, refusal);
    // "100 Continue" goes out when the body is first read.
    const auto answer = [&](int status) { return sendStatus(*r.c, status); };
    const long long expected = r.contentLength();
    long long received = 0;
    bool cut = false;
    std::string temporary;
    const int error = writeTemporary(
        folder.get(), existed ? (st.st_mode & 0777) : 0644,
        [&](int fd) {
            std::vector<char> buffer(kBlock);
            for (;;) {
                const long long n = r.read(buffer.data(), buffer.size());
                if (n < 0) {
                    cut = true;
                    return EIO;
                }
                if (n == 0) break;
                received += n;
                if (!aeris::writeAll(fd, buffer.data(), std::size_t(n))) return errno;
            }
            if (expected >= 0 && received != expected) {
                cut = true;
                return EIO;
            }
            return 0;
        },
        temporary);
    if (cut) return answer(400);
    if (error) return answer(errnoStatus(error));
    // "If-None-Match: *" keeps whatever came meanwhile, from anyone.
    const char* noneMatch = r.header("If-None-Match");
    const bool mayReplace = !noneMatch || std::string_view(noneMatch).find('*') == std::string_view::npos;
    const int placed = placeIf(r, [&] {
        return mayReplace ? renameOver(folder.get(), temporary, s.back())
                          : putInPlace(folder.get(), temporary, s.back(), false);
    });
    if (placed) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return answer(errnoStatus(placed));
    }
    notify(existed ? "changed" : "created", s);
    return answer(existed ? 204 : 201);
}

int DavServer::remove(Request& r) {
    const auto& s = r.segments;
    if (s.empty()) return sendStatus(*r.c, 403);
    Fd folder = openFolder(rootFd_, s, s.size() - 1);
    struct stat st {};
    if (!folder || !statAt(folder.get(), s.back(), st)) return sendStatus(*r.c, missingStatus(errno));
    if (S_ISLNK(st.st_mode)) return sendStatus(*r.c, 404);
    if (const int refusal = conditionsStatus(r, &st, false)) return sendStatus(*r.c, refusal);
    const int error = placeIf(r, [&] { return removeTree(folder.get(), s.back()) ? 0 : EIO; });
    if (error) return sendStatus(*r.c, errnoStatus(error));
    notify("deleted", s);
    return sendStatus(*r.c, 204);
}

int DavServer::mkcol(Request& r) {
    const auto& s = r.segments;
    if (s.empty()) return sendStatus(*r.c, 405, {{"Allow", kAllowed}});
    if (!isStorableName(s.back())) return sendStatus(*r.c, 400);
    char probe;
    if (r.contentLength() > 0 || (r.contentLength() < 0 && r.header("Transfer-Encoding") && r.read(&probe, 1) > 0))
        return sendStatus(*r.c, 415);
    Fd folder = openFolder(rootFd_, s, s.size() - 1);
    if (!folder) return sendStatus(*r.c, isExhaustion(errno) ? 503 : 409);
    struct stat st {};
    if (statAt(folder.get(), s.back(), st)) return sendStatus(*r.c, 405, {{"Allow", kAllowed}});
    if (const int refusal = conditionsStatus(r, nullptr, false)) return sendStatus(*r.c, refusal);
    const int error = placeIf(r, [&] { return ::mkdirat(folder.get(), s.back().c_str(), 0755) == 0 ? 0 : errno; });
    if (error) return sendStatus(*r.c, errnoStatus(error));
    notify("created", s);
    return sendStatus(*r.c, 201);
}

DavServer::Destination DavServer::parseDestination(const char* header, const char* host) {
    if (!header) return {400, std::nullopt};
    std::string destination = header;
    if (destination.rfind("http://", 0) == 0 || destination.rfind("https://", 0) == 0) {
        const bool secure = destination[4] == 's';
        const auto start = destination.find("://") + 3;
        const auto slash = destination.find('/', start);
        const std::string authority = destination.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (secure || !host || lower(authority) != lower(host)) return {502, std::nullopt};
        destination = slash == std::string::npos ? "/" : destination.substr(slash);
    }
    return {0, pathSegments(destination)};
}

int DavServer::copyOrMove(Request& r, bool move) {
    const auto& s = r.segments;
    Destination destination = parseDestination(r.header("Destination"), r.header("Host"));
    if (destination.refusal) return sendStatus(*r.c, destination.refusal);
    auto& to = destination.segments;
    if (!to || to->empty() || s.empty()) return sendStatus(*r.c, 403);
    resolveSpellings(rootFd_, *to, r.spellings);
    if (longerThanStored(*to)) return sendStatus(*r.c, 414, {}, "A name in the destination is longer than 255 bytes.");
    if (!isStorableName(to->back())) return sendStatus(*r.c, 400);
    if (*to == s) return sendStatus(*r.c, 403);
    Fd from = openFolder(rootFd_, s, s.size() - 1);
    struct stat st {};
    if (!from || !statAt(from.get(), s.back(), st)) return sendStatus(*r.c, missingStatus(errno));
    if (S_ISLNK(st.st_mode)) return sendStatus(*r.c, 404);
    const bool folder = S_ISDIR(st.st_mode);
    const std::string depth = r.header("Depth") ? lower(r.header("Depth")) : "infinity";
    if (folder && depth != "infinity" && (move || depth != "0")) return sendStatus(*r.c, 400);
    Fd into = openFolder(rootFd_, *to, to->size() - 1);
    if (!into) return sendStatus(*r.c, isExhaustion(errno) ? 503 : 409);
    const char* overwrite = r.header("Overwrite");
    struct stat existing {};
    const bool exists = statAt(into.get(), to->back(), existing);
    if (exists && S_ISLNK(existing.st_mode)) return sendStatus(*r.c, 403);
    // The source itself, a folder it lies in (replacing it would delete the source with
    // everything beside it) or a place inside it: refused before anything is touched,
    // whatever Overwrite says.
    const Identity source = identityOf(st);
    if (holds(folderChain(rootFd_, *to, to->size() - 1), source) ||
        (exists && holds(folderChain(rootFd_, s, s.size() - 1), identityOf(existing))) ||
        (exists && identityOf(existing) == source))
        return sendStatus(*r.c, 403);
    // Overwrite is T unless said: what another request puts there meanwhile goes as well.
    const bool mayReplace = !(overwrite && (overwrite[0] == 'F' || overwrite[0] == 'f'));
    if (exists && !mayReplace) return sendStatus(*r.c, 412);
    if (const int refusal = conditionsStatus(r, &st, false)) return sendStatus(*r.c, refusal);
    const Placer place = [&](const std::function<int()>& step) { return placeIf(r, step); };
    const int error =
        move ? moveInPlace(from.get(), s.back(), into.get(), to->back(), exists, mayReplace, place)
             : copyInPlace(from.get(), s.back(), into.get(), to->back(), depth == "infinity", mayReplace, place);
    if (error) return sendStatus(*r.c, errnoStatus(error));
    if (move) notify("deleted", s);
    notify("created", *to);
    return sendStatus(*r.c, exists ? 204 : 201);
}

int DavServer::propfind(Request& r) {
    const auto& s = r.segments;
    const char* depthHeader = r.header("Depth");
    const std::string depth = depthHeader ? lower(depthHeader) : "1";
    if (depth == "infinity") {
        send(*r.c, 403, {{"Content-Type", "application/xml; charset=utf-8"}},
             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:error xmlns:D=\"DAV:\"><D:propfind-finite-depth/></D:error>\n");
        return 403;
    }
    if (depth != "0" && depth != "1") return sendStatus(*r.c, 400);
    // The request's body: none asks for every property.
    std::string body;
    // Grown with what comes, not reserved by the length the request declares.
    if (r.contentLength() > kMostPropfindBody) return sendStatus(*r.c, 413);
    char buffer[8192];
    for (long long n; (n = r.read(buffer, sizeof buffer)) > 0;) {
        body.append(buffer, std::size_t(n));
        if (body.size() > std::size_t(kMostPropfindBody)) return sendStatus(*r.c, 413);
    }
    auto listing = std::make_shared<Listing>();
    if (body.find_first_not_of(" \t\r\n") != std::string::npos) {
        pugi::xml_document document;
        if (!document.load_buffer_inplace(body.data(), body.size(), pugi::parse_default | pugi::parse_ws_pcdata_single))
            return sendStatus(*r.c, 400);
        PropfindAsk ask = readPropfind(document.document_element());
        if (ask.refusal == 413)
            return sendStatus(*r.c, 413, {},
                              "A listing names at most " + std::to_string(kMostNamedProperties) + " properties of " +
                                  std::to_string(kMostNamedPropertyBytes) + " bytes in all.");
        if (ask.refusal) return sendStatus(*r.c, ask.refusal);
        listing->want = ask.want;
        listing->listed = std::move(ask.listed);
    }
    Fd folder = openFolder(rootFd_, s, s.empty() ? 0 : s.size() - 1);
    struct stat st {};
    if (!folder || (s.empty() ? ::fstat(folder.get(), &st) != 0 : !statAt(folder.get(), s.back(), st)))
        return sendStatus(*r.c, missingStatus(errno));
    if (S_ISLNK(st.st_mode)) return sendStatus(*r.c, 404);
    if (const int refusal = conditionsStatus(r, &st, false)) return sendStatus(*r.c, refusal);
    listing->path = s;
    listing->st = st;
    if (depth == "1" && S_ISDIR(st.st_mode)) {
        Fd self = s.empty() ? Fd(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
                            : Fd(::openat(folder.get(), s.back().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (self) listing->entries = listFolder(self.get());
    }
    // A place's answer at a time, as the connection sends them: one request holds no more
    // than its largest.
    r.c->respondPieces(207, {{"Content-Type", "application/xml; charset=utf-8"}}, [this, listing](std::string& out) {
        Listing& l = *listing;
        if (!l.begun) {
            out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">\n";
            out += describe(l, l.path, l.st);
            l.begun = true;
        } else {
            Segments child = l.path;
            child.push_back(l.entries[l.next].name);
            out += describe(l, child, l.entries[l.next].st);
            ++l.next;
        }
        if (l.next < l.entries.size()) return true;
        out += "</D:multistatus>\n";
        return false;
    });
    return 207;
}

std::string DavServer::describe(const Listing& l, const Segments& path, const struct stat& info) const {
    const bool isFolder = S_ISDIR(info.st_mode);
    std::vector<std::pair<std::string, std::string>> props = {
        {"resourcetype", isFolder ? "<D:collection/>" : ""},
        {"displayname", xmlEscaped(path.empty() ? "" : path.back())},
        {"getlastmodified", httpDate(info.st_mtim.tv_sec)},
        {"creationdate", isoDate(info.st_ctim.tv_sec)},
        {"supportedlock", ""},
        {"lockdiscovery", ""},
    };
    if (!isFolder) {
        props.push_back({"getcontentlength", std::to_string(info.st_size)});
        props.push_back({"getcontenttype", xmlEscaped(mimeType(path.back()))});
        props.push_back({"getetag", xmlEscaped(etagOf(info))});
    }
    std::string found, missing;
    if (l.want == Want::Listed) {
        int unknown = 0;
        for (const auto& p : l.listed) {
            auto it = p.ns == "DAV:"
                          ? std::find_if(props.begin(), props.end(), [&](const auto& q) { return q.first == p.local; })
                          : props.end();
            if (it != props.end()) {
                found += it->second.empty() ? "<D:" + it->first + "/>"
                                            : "<D:" + it->first + ">" + it->second + "</D:" + it->first + ">";
            } else if (p.ns == "DAV:") {
                missing += "<D:" + xmlEscaped(p.local) + "/>";
            } else {
                const std::string prefix = "ns" + std::to_string(unknown++);
                missing += p.ns.empty() ? "<" + xmlEscaped(p.local) + " xmlns=\"\"/>"
                                        : "<" + prefix + ":" + xmlEscaped(p.local) + " xmlns:" + prefix + "=\"" +
                                              xmlEscaped(p.ns) + "\"/>";
            }
        }
    } else {
        for (const auto& [name, value] : props)
            found += l.want == Want::Names || value.empty() ? "<D:" + name + "/>"
                                                            : "<D:" + name + ">" + value + "</D:" + name + ">";
    }
    std::string out = "<D:response><D:href>" + xmlEscaped(percentEncodePath(path, isFolder)) + "</D:href>";
    if (!found.empty() || missing.empty())
        out += "<D:propstat><D:prop>" + found + "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>";
    if (!missing.empty())
        out += "<D:propstat><D:prop>" + missing + "</D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>";
    return out + "</D:response>\n";
}

}  // namespace extension::native
