/*
 * Keeps one running instance per user by passing a later start's command line over a Unix socket.
 * start() first tries to send; when nobody listens it becomes the listener itself, and when
 * another process wins that race it sends again. On the listening side a thread accepts one
 * connection at a time, checks the peer's user, reads the message, posts the invocation to the
 * main loop and then answers with one byte. Both sides share the message layout and the limits
 * below, so a change to either must be made in the reading and the writing code together.
 */
#include "app/QKHandOverChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "aeris/core/Eintr.h"
#include "aeris/core/MainLoop.h"
#include "aeris/io/NativeApplication.h"

namespace app {

namespace {

// "LMH" and the protocol version, then a count of strings (the working folder first, then
// the arguments), each a 32-bit little-endian length and its bytes. The instance answers
// one byte once it has queued them.
constexpr char kMagic[4] = {'L', 'M', 'H', '1'};
constexpr uint32_t kMaxStrings = 65536;
// 8 MiB, or 8388608 bytes, for the strings of one message together; their length words are not
// counted.
constexpr uint32_t kMaxBytes = 8u << 20;
constexpr unsigned char kAck = 1;
// Limits each single send or receive that makes no progress, not the message as a whole.
constexpr int kTimeoutSeconds = 5;

// Owns the process's listener, null until start() has one listening and again after stop().
std::unique_ptr<QKHandOverChannel>& currentHandOver() {
    static std::unique_ptr<QKHandOverChannel> channel;
    return channel;
}

void logLine(const std::string& text) { std::fprintf(stderr, "lumora: %s\n", text.c_str()); }

// The path must leave room for a closing zero, which the memset provides: in Linux's 108-byte
// sun_path the longest accepted path has 107 bytes.
bool fillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

void setTimeouts(int fd) {
    timeval tv{kTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The kernel supplies these credentials, so the peer cannot choose them. A failed query counts as
// another user.
bool peerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::geteuid();
}

// One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer into
// an error return, where SIGPIPE would by default end the process.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = aeris::retryOnEintr([&] { return ::send(fd, data, size, MSG_NOSIGNAL); });
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Succeeds only with exactly `size` bytes; a peer that closes early (0) and a timeout (-1) both
// give false.
bool readAll(int fd, char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = aeris::retryOnEintr([&] { return ::recv(fd, data, size, 0); });
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Lowest byte first, whatever the machine's own order: 258 goes out as 02 01 00 00.
void putWord(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool readWord(int fd, uint32_t& v) {
    unsigned char b[4];
    if (!readAll(fd, reinterpret_cast<char*>(b), 4)) return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// The strings of one message, or false when it is cut short, too large or not ours.
bool readMessage(int fd, std::vector<std::string>& strings) {
    char magic[4];
    if (!readAll(fd, magic, 4) || std::memcmp(magic, kMagic, 4) != 0) return false;
    uint32_t count = 0;
    // A count of zero is refused because handle() takes the first string as the working folder
    // without checking.
    if (!readWord(fd, count) || count == 0 || count > kMaxStrings) return false;
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t len = 0;
        if (!readWord(fd, len)) return false;
        // The sum is 64 bits wide so that a huge length cannot wrap it, and it is checked before
        // the string is allocated.
        total += len;
        if (total > kMaxBytes) return false;
        std::string s(len, '\0');
        if (len > 0 && !readAll(fd, s.data(), len)) return false;
        strings.push_back(std::move(s));
    }
    return true;
}

bool isUrl(const std::string& arg) {
    auto colon = arg.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(arg[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return std::isalpha(static_cast<unsigned char>(arg[0])) != 0;
}

void queueInvocation(const std::vector<std::string>& arguments, const std::string& currentDirectory) {
    aeris::NativeApplication::nativeApplication()->invoke(
        QKHandOverChannel::absoluteArguments(arguments, currentDirectory), currentDirectory);
}

}  // namespace

// For "/run/user/1000" the result is "/run/user/1000/lumora-handover.sock". A relative value, or
// one that names no directory, gives the empty path, on which start() skips the channel.
std::string QKHandOverChannel::defaultSocketPath() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || dir[0] != '/') return "";
    struct stat st {};
    if (::stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    std::string path = std::string(dir);
    if (path.back() != '/') path += '/';
    return path + "lumora-handover.sock";
}

// Order and count of the arguments are kept. From "/home/u", "./a.txt" becomes "/home/u/a.txt",
// while "../b" becomes "/home/u/../b", since nothing is normalised. With an empty folder every
// argument stays as given.
std::vector<std::string> QKHandOverChannel::absoluteArguments(const std::vector<std::string>& arguments,
                                                              const std::string& currentDirectory) {
    std::vector<std::string> out;
    out.reserve(arguments.size());
    for (const auto& arg : arguments) {
        if (arg.empty() || arg[0] == '/' || arg[0] == '-' || isUrl(arg) || currentDirectory.empty()) {
            out.push_back(arg);
            continue;
        }
        std::string rel = arg;
        while (rel.size() > 2 && rel.compare(0, 2, "./") == 0) rel.erase(0, 2);
        out.push_back((std::filesystem::path(currentDirectory) / rel).string());
    }
    return out;
}

// --- the sending side ----------------------------------------------------------------------

QKHandOverChannel::Send QKHandOverChannel::send(const std::string& socketPath,
                                                const std::vector<std::string>& arguments,
                                                const std::string& currentDirectory) {
    sockaddr_un addr{};
    if (!fillAddress(socketPath, addr)) return Send::NO_INSTANCE;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Send::FAILED;
    Send result = Send::FAILED;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // errno is read before close(), which could change it. A missing file or a refused
        // connection means nobody listens; other errors leave that open and count as FAILED.
        result = (errno == ENOENT || errno == ECONNREFUSED) ? Send::NO_INSTANCE : Send::FAILED;
        ::close(fd);
        return result;
    }
    // Our arguments go to nobody but ourselves.
    if (!peerIsSameUser(fd)) {
        ::close(fd);
        return Send::FAILED;
    }
    setTimeouts(fd);
    std::string message(kMagic, 4);
    // The count includes the working folder, so two arguments are announced as three strings.
    putWord(message, static_cast<uint32_t>(arguments.size() + 1));
    putWord(message, static_cast<uint32_t>(currentDirectory.size()));
    message += currentDirectory;
    for (const auto& arg : arguments) {
        putWord(message, static_cast<uint32_t>(arg.size()));
        message += arg;
    }
    char ack = 0;
    // A complete write is not enough for SENT: the peer may still reject the message and close,
    // and then no answer byte arrives.
    if (writeAll(fd, message.data(), message.size()) && readAll(fd, &ack, 1) &&
        static_cast<unsigned char>(ack) == kAck)
        result = Send::SENT;
    ::close(fd);
    return result;
}

// --- the listening side --------------------------------------------------------------------

QKHandOverChannel::QKHandOverChannel(std::string socketPath)
    : path_(std::move(socketPath)), loop_(aeris::MainLoop::instance()) {}

// The byte in the pipe wakes serve() from its poll. The join must come before the descriptors are
// closed, as the thread still uses them, and it waits for a connection being handled.
QKHandOverChannel::~QKHandOverChannel() {
    if (thread_.joinable()) {
        char b = 0;
        (void)!::write(wakeFds_[1], &b, 1);
        thread_.join();
    }
    if (listenFd_ >= 0) {
        // Only our own socket: a newer instance may have replaced it.
        struct stat there {};
        // Inode and device are compared with those noted when the file was placed, since the path
        // alone does not tell whose socket it is.
        if (::lstat(path_.c_str(), &there) == 0 && there.st_ino == placedIno_ && there.st_dev == placedDev_)
            ::unlink(path_.c_str());
        ::close(listenFd_);
    }
    for (int fd : wakeFds_)
        if (fd >= 0) ::close(fd);
}

QKHandOverChannel::Listen QKHandOverChannel::listen() {
    // Bound under a private name, made 0600, then linked into place: nobody can connect
    // before the mode is set, and a live instance's socket is never replaced.
    const std::string temp = path_ + "." + std::to_string(::getpid());
    sockaddr_un addr{};
    // Both names must fit. The second call overwrites the first's result, so `addr` ends up with
    // the private name that bind() needs.
    if (!fillAddress(path_, addr) || !fillAddress(temp, addr)) {
        logLine("the hand-over socket path is too long: " + path_);
        return Listen::FAILED;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Listen::FAILED;
    ::unlink(temp.c_str());
    // The socket already listens before it gets its public name, so whoever finds that name can
    // connect at once.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(temp.c_str(), 0600) != 0 ||
        ::listen(fd, 16) != 0) {
        logLine("cannot make the hand-over socket " + temp + ": " + std::strerror(errno));
        ::unlink(temp.c_str());
        ::close(fd);
        return Listen::FAILED;
    }
    Listen result = Listen::FAILED;
    // link() fails with EEXIST instead of replacing a file, which makes it the deciding step
    // between two processes. Another round follows only after a stale socket was removed.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::link(temp.c_str(), path_.c_str()) == 0) {
            struct stat placed {};
            ::lstat(path_.c_str(), &placed);
            placedIno_ = placed.st_ino;
            placedDev_ = placed.st_dev;
            result = Listen::LISTENING;
            break;
        }
        if (errno != EEXIST) {
            logLine("cannot place the hand-over socket " + path_ + ": " + std::strerror(errno));
            break;
        }
        sockaddr_un there{};
        fillAddress(path_, there);
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool alive = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&there), sizeof there) == 0;
        // Saved because close() may overwrite errno, and the check below depends on why the
        // connection failed.
        int probeErrno = errno;
        if (probe >= 0) ::close(probe);
        if (alive) {
            result = Listen::IN_USE;
            break;
        }
        // Left by an instance that died: replace it, but only a socket of our own.
        struct stat st {};
        // A refused connection shows that no one listens on the file. lstat() looks at the entry
        // itself, so a symbolic link fails the socket test.
        if (probeErrno != ECONNREFUSED || ::lstat(path_.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
            st.st_uid != ::geteuid()) {
            logLine("the hand-over socket " + path_ + " is in the way");
            break;
        }
        ::unlink(path_.c_str());
    }
    ::unlink(temp.c_str());
    // The private name is gone by now; the public one is a second link to the same socket and
    // keeps working.
    if (result != Listen::LISTENING) {
        ::close(fd);
        return result;
    }
    if (::pipe2(wakeFds_, O_CLOEXEC) != 0) {
        ::unlink(path_.c_str());
        ::close(fd);
        return Listen::FAILED;
    }
    listenFd_ = fd;
    // Started last, because serve() reads the listening descriptor and the wake pipe without a
    // lock.
    thread_ = std::thread([this] { serve(); });
    return Listen::LISTENING;
}

// Waits without a timeout for a connection or the wake pipe. The pipe is looked at first, so
// stopping goes ahead of a waiting connection.
void QKHandOverChannel::serve() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        handle(fd);
        ::close(fd);
    }
}

void QKHandOverChannel::handle(int fd) {
    if (!peerIsSameUser(fd)) {
        // Atomic because this thread counts while others may read refusedCount().
        ++refused_;
        return;
    }
    setTimeouts(fd);
    std::vector<std::string> strings;
    if (!readMessage(fd, strings)) {
        ++refused_;
        return;
    }
    std::string cwd = std::move(strings.front());
    std::vector<std::string> arguments(std::make_move_iterator(strings.begin() + 1),
                                       std::make_move_iterator(strings.end()));
    // The lambda owns its strings and does not capture the channel, so it can still run after the
    // channel is destroyed.
    loop_->post([arguments = std::move(arguments), cwd = std::move(cwd)] { queueInvocation(arguments, cwd); });
    // The sender ends on this answer; the invocation is queued by then.
    char ack = static_cast<char>(kAck);
    writeAll(fd, &ack, 1);
}

// --- start-up ------------------------------------------------------------------------------

QKHandOverChannel::Start QKHandOverChannel::start(const std::vector<std::string>& arguments,
                                                  const std::string& currentDirectory) {
    const std::string path = defaultSocketPath();
    if (!path.empty()) {
        // Each round sends first and listens only if no instance was found. IN_USE leads to the
        // next round, where the winner should answer; after three rounds the process runs on its
        // own.
        for (int attempt = 0; attempt < 3; ++attempt) {
            Send sent = send(path, arguments, currentDirectory);
            if (sent == Send::SENT) return Start::HANDED_OVER;
            // Something may be listening there, so no attempt is made to take over its socket.
            if (sent == Send::FAILED) {
                logLine("the running instance did not take the arguments; starting on its own");
                break;
            }
            auto channel = std::make_unique<QKHandOverChannel>(path);
            Listen listening = channel->listen();
            if (listening == Listen::LISTENING) {
                currentHandOver() = std::move(channel);
                break;
            }
            if (listening == Listen::FAILED) break;
            // IN_USE: another instance started at the same moment; hand over to it.
        }
    }
    // Reached with or without a listener, so the process's own arguments take the same route as
    // those handed over.
    queueInvocation(arguments, currentDirectory);
    return Start::RUN;
}

QKHandOverChannel* QKHandOverChannel::instance() { return currentHandOver().get(); }

// Destroying the channel ends and joins its thread; without a channel this does nothing.
void QKHandOverChannel::stop() { currentHandOver().reset(); }

}  // namespace app
