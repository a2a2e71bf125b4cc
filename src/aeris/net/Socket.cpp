/*
 * Runs one TCP connection on a worker thread and turns its progress into events on the main
 * thread. connect() makes a fresh Core and thread; the two sides meet in the Core's mutex-guarded
 * buffers, an eventfd that wakes the worker, and tasks posted to the main loop. Written bytes
 * collect in output_ until flush() hands them over; received bytes reach input_ through
 * drainInput(), or go straight into a file or array. A posted task acts only while its Core is the
 * socket's current one. Closing, failing, reconnecting and destruction all go through
 * stopWorker(), which joins the thread.
 */
#include "aeris/net/Socket.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "aeris/core/Eintr.h"
#include "aeris/core/Errors.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/PostSignal.h"
#include "aeris/core/ProgressEvent.h"

namespace aeris {

// Shared by the socket (main thread) and its worker. The worker never touches the
// socket itself: it posts tasks that check, on the main thread, that the socket still
// exists and still uses this connection.
struct Socket::Core : std::enable_shared_from_this<Socket::Core> {
    static constexpr std::size_t kReadSize = 256 * 1024;
    // The limit is tested before a read, not during it, so incoming can pass 8 MiB by up to one
    // read of 256 KiB.
    static constexpr std::size_t kIncomingLimit = 8 << 20;
    // Into a file or array: blocks as large as the connection has ready, few calls per
    // megabyte.
    static constexpr std::size_t kFileReadSize = 1 << 20;
    // Differs from the -1 of recv and splice, after which errno is what counts; here the cause is
    // in fileError.
    static constexpr ssize_t kFileFailed = -2;

    std::mutex mutex;
    std::string outgoing;              // flushed bytes the worker has not sent yet
    std::string incoming;              // received bytes not yet handed to the main thread
    int file = -1;                     // the receive file, written by this worker only
    std::shared_ptr<ByteArray> array;  // the receive array, the same
    std::uint64_t filed = 0;           // written to either, not yet reported to the main thread
    int fileError = 0;
    // Set while a drainInput() task is on its way, so many reads share one task and one event.
    // takeIncoming() clears it under the lock that empties the buffers, so bytes added later post
    // a new task.
    bool drainPosted = false;
    std::size_t unsent = 0;  // flushed bytes the peer has not acknowledged yet
    // Acknowledged bytes not yet announced by an OUTPUT_PROGRESS event; sentPosted merges those
    // tasks as drainPosted does for input.
    std::size_t sentSinceReport = 0;
    bool sentPosted = false;
    bool stop = false;
    bool endOutput = false;  // half-close once everything flushed has been sent
    int wakeFd = -1;
    std::thread thread;
    std::weak_ptr<MainLoop> loop;
    std::weak_ptr<Socket> owner;

    Core() : wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Core() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    // The eventfd adds up writes, so several wakes merge into one, and a wake sent before the
    // worker polls is still there when it does.
    void wake() const {
        std::uint64_t one = 1;
        ssize_t n = ::write(wakeFd, &one, sizeof one);
        (void)n;
    }

    bool stopping() {
        std::lock_guard<std::mutex> lock(mutex);
        return stop;
    }

    template <class F>
    void deliver(F action) {
        // The task holds the Core alive but the socket only weakly. Comparing core_ drops what an
        // earlier connection posted before close() or a new connect() replaced it.
        PostSignal::post(loop, [self = shared_from_this(), action = std::move(action)] {
            auto socket = self->owner.lock();
            if (!socket || socket->core_ != self) return;
            action(*socket);
        });
    }

    // Waits until fd is ready for `events`; false when told to stop or on a poll error.
    bool waitFor(int fd, short events) {
        for (;;) {
            pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
            if (retryOnEintr([&] { return ::poll(fds, 2, -1); }) < 0) return false;
            if (fds[1].revents) {
                // A wake can also mean flushed data or drained input, so only the stop flag ends
                // the wait; otherwise it polls again.
                drainWake();
                if (stopping()) return false;
            }
            if (fds[0].revents) return true;
        }
    }

    void drainWake() const {
        std::uint64_t value;
        // The first read takes the whole count and resets it; the next fails at once because the
        // descriptor does not block, which ends the loop.
        while (::read(wakeFd, &value, sizeof value) > 0) {}
    }

    int connectTo(const std::string& host, int port) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* list = nullptr;
        std::string service = std::to_string(port);
        if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) return -1;
        int fd = -1;
        // Tries the resolved addresses in order and keeps the first that connects. A stop request
        // ends the search, so -1 can mean stopped as well as unreachable; run() tells the two
        // apart.
        for (addrinfo* ai = list; ai && !stopping(); ai = ai->ai_next) {
            fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
            if (fd < 0) continue;
            int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
            if (rc != 0 && errno == EINPROGRESS) {
                rc = -1;
                // The socket turns writable when the attempt is over, whether it worked or not;
                // SO_ERROR holds the result.
                if (waitFor(fd, POLLOUT)) {
                    int error = 0;
                    socklen_t len = sizeof error;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
                    if (error == 0) rc = 0;
                }
            }
            if (rc == 0) break;
            ::close(fd);
            fd = -1;
        }
        ::freeaddrinfo(list);
        return fd;
    }

    void postReceived(const char* data, size_t size) {
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            incoming.append(data, size);
            // Only the call that flips the flag posts. The post itself happens after the lock is
            // released.
            if (!drainPosted) post = drainPosted = true;
        }
        if (post) deliver([](Socket& s) { s.drainInput(); });
    }

    void postSent(std::size_t count) {
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // unsent falls here, on the peer's acknowledgement, and not when send() takes the
            // bytes, so bytesUnsent() counts data still in the kernel too.
            unsent -= count;
            sentSinceReport += count;
            if (!sentPosted) post = sentPosted = true;
        }
        if (post) deliver([](Socket& s) { s.reportOutput(); });
    }

    void postFiled(std::size_t count) {
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            filed += count;
            // Shares drainPosted with postReceived(), because drainInput() collects both kinds of
            // input.
            if (!drainPosted) post = drainPosted = true;
        }
        if (post) deliver([](Socket& s) { s.drainInput(); });
    }

    bool writeToFile(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(file, data, size);
            if (n > 0) {
                data += n;
                size -= static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard<std::mutex> lock(mutex);
            // A write that takes nothing sets no errno, so it is recorded as a full disk.
            fileError = n < 0 ? errno : ENOSPC;
            return false;
        }
        return true;
    }

    // Moves what the connection has ready into the array, or into the file: through a
    // pipe by splice where the file takes it (the bytes never pass through this process),
    // else by recv and write. The count moved, 0 at the end of the stream, kFileFailed with fileError set,
    // else -1 with errno (EAGAIN: nothing ready).
    ssize_t receiveIntoFile(int fd, char* buffer, std::size_t size, int (&pipe)[2]) {
        if (array) {
            const ssize_t got = ::recv(fd, buffer, size, 0);
            if (got <= 0) return got;
            try {
                array->writeBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buffer),
                                                                static_cast<std::size_t>(got)));
            } catch (const std::exception&) {
                // Nothing may escape the thread function, since an uncaught exception there ends
                // the process. A failed append becomes an error code that the main thread can
                // read.
                std::lock_guard<std::mutex> lock(mutex);
                fileError = ENOMEM;
                return kFileFailed;
            }
            return got;
        }
        // No pipe: either it could not be made, or an earlier call found that the file takes no
        // splice and closed it.
        if (pipe[0] < 0) {
            const ssize_t got = ::recv(fd, buffer, size, 0);
            if (got > 0 && !writeToFile(buffer, static_cast<std::size_t>(got))) return kFileFailed;
            return got;
        }
        // The pipe is empty at this point: an earlier call either moved out all it had put in or
        // failed and ended the worker's loop. EAGAIN therefore means that the connection has
        // nothing ready.
        const ssize_t got = ::splice(fd, nullptr, pipe[1], nullptr, size, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (got <= 0) return got;
        std::size_t left = static_cast<std::size_t>(got);
        // The file may take less than asked, so this goes on until the whole block is out. Of
        // 100000 bytes, a first splice of 65536 leaves 34464 for the next round.
        while (left > 0) {
            const ssize_t n = ::splice(pipe[0], nullptr, file, nullptr, left, SPLICE_F_MOVE);
            if (n > 0) {
                left -= static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EINVAL) {
                // A file that takes no splice: what the pipe holds goes by write, and so
                // does the rest of the stream.
                while (left > 0) {
                    const ssize_t r = ::read(pipe[0], buffer, std::min(left, size));
                    if (r <= 0) break;
                    if (!writeToFile(buffer, static_cast<std::size_t>(r))) return kFileFailed;
                    left -= static_cast<std::size_t>(r);
                }
                ::close(pipe[0]);
                ::close(pipe[1]);
                // Marks the pipe as gone, which sends later calls down the recv path and keeps
                // run() from closing the descriptors again.
                pipe[0] = pipe[1] = -1;
                // Something is left only if reading the pipe stopped short; those bytes have gone
                // from the connection but are not in the file, so the code below reports EIO.
                if (left > 0) break;
                return got;
            }
            std::lock_guard<std::mutex> lock(mutex);
            fileError = n < 0 ? errno : ENOSPC;
            return kFileFailed;
        }
        if (left == 0) return got;
        std::lock_guard<std::mutex> lock(mutex);
        fileError = EIO;
        return kFileFailed;
    }

    std::size_t takeSent() {
        std::lock_guard<std::mutex> lock(mutex);
        sentPosted = false;
        return std::exchange(sentSinceReport, 0);
    }

    // Swaps the received bytes into `out` (emptied first), so that both buffers keep
    // their room; a worker held back by a full buffer reads on.
    void takeIncoming(std::string& out, std::uint64_t& filedOut) {
        out.clear();
        bool wasFull;
        {
            std::lock_guard<std::mutex> lock(mutex);
            drainPosted = false;
            filedOut = std::exchange(filed, 0);
            // Noted before the swap, because the buffer swapped in is empty. Without the wake, a
            // worker that had stopped polling for input could sleep on with room available.
            wasFull = incoming.size() >= kIncomingLimit;
            std::swap(out, incoming);
        }
        if (wasFull) wake();
    }

    bool incomingFull() {
        std::lock_guard<std::mutex> lock(mutex);
        return incoming.size() >= kIncomingLimit;
    }

    // The worker's whole life: connect, then loop until stopped, closed by the peer or failed. It
    // posts the outcome and returns; the thread stays joinable until the main thread calls
    // stopWorker().
    void run(const std::string& host, int port) {
        int fd = connectTo(host, port);
        if (fd < 0) {
            // A stop during the connect is the socket's own doing and raises no error event.
            if (!stopping()) deliver([](Socket& s) { s.failed(); });
            return;
        }
        deliver([](Socket& s) { s.connectedNow(); });
        std::string sending;
        std::size_t sendingAt = 0;  // what of `sending` is out already
        // On the heap: a worker's stack is not the place for it.
        const bool direct = file >= 0 || array;
        const std::size_t readSize = direct ? kFileReadSize : kReadSize;
        std::unique_ptr<char[]> buffer(new char[readSize]);
        int pipe[2] = {-1, -1};
        // The pipe is widened so that one splice can carry a full block. A refused resize is
        // ignored and only makes the blocks smaller; a failed pipe2 leaves -1, which selects recv
        // and write.
        if (file >= 0 && ::pipe2(pipe, O_CLOEXEC) == 0) ::fcntl(pipe[0], F_SETPIPE_SZ, static_cast<int>(readSize));
        bool outputEnded = false;
        // Progress is what the peer acknowledged, not what the kernel took: its send
        // buffer can hold megabytes that a slow peer has yet to read.
        std::uint64_t intoKernel = 0;
        std::uint64_t acknowledged = 0;
        auto reportAcknowledged = [&] {
            if (intoKernel == acknowledged) return;
            int queued = 0;
            // If the queue can't be read, everything the kernel took counts as acknowledged.
            if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
            const std::uint64_t outstanding = intoKernel - acknowledged;
            // With 5000 bytes into the kernel, 1000 acknowledged so far and 1500 queued, now is
            // 3500 and 2500 are reported. The cap at outstanding keeps the count from going
            // backwards if the queue reads higher than the bytes still owed.
            const std::uint64_t now = intoKernel - std::min<std::uint64_t>(static_cast<std::uint64_t>(queued), outstanding);
            if (now == acknowledged) return;
            postSent(static_cast<std::size_t>(now - acknowledged));
            acknowledged = now;
        };
        for (;;) {
            bool stopNow;
            bool endNow;
            {
                // The flags and the flushed bytes are taken under one lock. endOutput() flushes
                // before it sets its flag, so a worker that sees the flag also has those bytes.
                std::lock_guard<std::mutex> lock(mutex);
                stopNow = stop;
                endNow = endOutput;
                if (!outgoing.empty()) {
                    // Drops the part already sent before appending, so sending holds only what is
                    // still owed and sendingAt starts at 0 again.
                    sending.erase(0, sendingAt);
                    sendingAt = 0;
                    sending += outgoing;
                    outgoing.clear();
                }
            }
            // outputEnded keeps the half-close to one time. Reading goes on after it, so the peer
            // can still answer.
            if (endNow && !outputEnded && sendingAt == sending.size()) {
                ::shutdown(fd, SHUT_WR);
                outputEnded = true;
            }
            if (stopNow) {
                // A local close still sends what was flushed, as far as the connection
                // takes it without waiting.
                if (sendingAt < sending.size()) {
                    ssize_t sent = ::send(fd, sending.data() + sendingAt, sending.size() - sendingAt, MSG_NOSIGNAL);
                    (void)sent;
                }
                ::shutdown(fd, SHUT_WR);
                break;
            }
            // A main thread that falls behind holds the reading back: received bytes wait
            // in the connection, not in memory here.
            const short in = incomingFull() ? 0 : POLLIN;
            // Output is polled for only while there is something to send; an idle connection is
            // nearly always writable and would keep poll from sleeping.
            const short out = sendingAt == sending.size() ? 0 : POLLOUT;
            pollfd fds[2] = {{fd, static_cast<short>(in | out), 0}, {wakeFd, POLLIN, 0}};
            // With nothing to do on the connection only the wake-up is waited for: a
            // hang-up is reported whether asked for or not, and would spin the loop.
            pollfd* first = in || out ? fds : fds + 1;
            const nfds_t count = first == fds ? 2 : 1;
            // While the peer still owes acknowledgements, look again now and then.
            const int wait = intoKernel > acknowledged ? 20 : -1;
            // No poll event announces an acknowledgement, which is why the wait above is 20 ms
            // while some are due and endless otherwise.
            if (retryOnEintr([&] { return ::poll(first, count, wait); }) < 0) {
                deliver([](Socket& s) { s.failed(); });
                break;
            }
            if (fds[1].revents) drainWake();
            reportAcknowledged();
            short ready = first == fds ? fds[0].revents : 0;
            // Hang-ups and errors take the read path too, so data that arrived before them is
            // still read and recv reports the end or the error.
            if (ready & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got =
                    direct ? receiveIntoFile(fd, buffer.get(), readSize, pipe) : ::recv(fd, buffer.get(), readSize, 0);
                if (got > 0 && direct) {
                    postFiled(static_cast<std::size_t>(got));
                } else if (got > 0) {
                    postReceived(buffer.get(), static_cast<size_t>(got));
                } else if (got == 0) {
                    deliver([](Socket& s) { s.peerClosed(); });
                    // All bytes read before the end were handed over earlier, and peerClosed()
                    // drains them before it sends CLOSE.
                    break;
                } else if (got == kFileFailed || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    deliver([](Socket& s) { s.failed(); });
                    break;
                }
            }
            // The kernel may take only part; sendingAt moves on by that much and the next round
            // sends the rest.
            if ((ready & POLLOUT) && sendingAt < sending.size()) {
                ssize_t sent = ::send(fd, sending.data() + sendingAt, sending.size() - sendingAt, MSG_NOSIGNAL);
                if (sent > 0) {
                    sendingAt += static_cast<size_t>(sent);
                    intoKernel += static_cast<std::uint64_t>(sent);
                    if (sendingAt == sending.size()) {
                        sending.clear();
                        sendingAt = 0;
                    }
                    reportAcknowledged();
                } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    deliver([](Socket& s) { s.failed(); });
                    break;
                }
            }
        }
        ::close(fd);
        if (pipe[0] >= 0) {
            ::close(pipe[0]);
            ::close(pipe[1]);
        }
    }
};

Socket::Socket() = default;

Socket::~Socket() { stopWorker(); }

void Socket::setTimeout(double ms) {
    // Written as a negation so that NaN is refused along with negatives. 0 is accepted and means
    // no timeout, as connect() arms the timer only above 0. A new value counts from the next
    // connect().
    if (!(ms >= 0) || std::isinf(ms)) throw RangeError("timeout out of range", errorIds::OUT_OF_BOUNDS);
    timeout_ = ms;
}

void Socket::setEndian(Endian endian) {
    input_.setEndian(endian);
    output_.setEndian(endian);
}

void Socket::connect(const std::string& host, int port) {
    // The worker's tasks and the timeout refer to the socket weakly, which works only if a
    // shared_ptr owns it.
    auto self = std::dynamic_pointer_cast<Socket>(weak_from_this().lock());
    if (!self) throw IllegalOperationError("a Socket must be held by a std::shared_ptr");
    // Checked before anything changes, so a bad port leaves a running connection as it was. A good
    // one ends that connection without a CLOSE event and discards unread input and unflushed
    // output.
    if (port <= 0 || port > 65535) {
        throw SecurityError("Error #2003: The port number is not valid.", errorIds::INVALID_PORT);
    }
    stopWorker();
    input_.clear();
    output_.clear();
    host_ = host;
    state_ = State::Connecting;

    auto core = std::make_shared<Core>();
    // Set before the thread starts and not reassigned afterwards, so the worker reads both members
    // without the lock.
    core->file = receiveFile_;
    core->array = receiveArray_;
    receivedDirectly_ = 0;
    directReceiveError_ = 0;
    core->loop = MainLoop::instance();
    core->owner = self;
    core_ = core;
    if (timeout_ > 0) {
        std::weak_ptr<Socket> weak = self;
        timeoutTask_ = MainLoop::instance()->schedule(timeout_, [weak, core] {
            auto socket = weak.lock();
            // The timer counts only for the attempt that armed it, and only until that attempt
            // connects.
            if (!socket || socket->core_ != core || socket->state_ != State::Connecting) return;
            // Cleared first because failed() calls stopWorker(), which would otherwise cancel the
            // task that is now running.
            socket->timeoutTask_ = 0;
            socket->failed();
        });
    }
    core->thread = std::thread([core, host, port] { core->run(host, port); });
}

void Socket::stopWorker() {
    if (timeoutTask_) {
        if (auto loop = MainLoop::instance()) loop->cancel(timeoutTask_);
        timeoutTask_ = 0;
    }
    state_ = State::Idle;
    if (!core_) return;
    // Taken out of the socket before the join, so tasks this worker has posted or still posts no
    // longer match core_ and do nothing.
    auto core = std::move(core_);
    {
        std::lock_guard<std::mutex> lock(core->mutex);
        core->stop = true;
    }
    // The flag must be set before the wake, or the worker could wake, see no stop and go back to
    // sleep while join waits. After the join nothing writes to the receive file or array for this
    // connection.
    core->wake();
    if (core->thread.joinable()) core->thread.join();
}

void Socket::close() {
    if (state_ == State::Idle) {
        throw IOError("Error #2002: The socket is not connected.", errorIds::SOCKET_NOT_CONNECTED);
    }
    // Whatever was flushed goes out before the connection ends.
    stopWorker();
    // Output that was written but not flushed is dropped. Input already in input_ stays readable,
    // and no CLOSE event is sent for a local close.
    output_.clear();
}

void Socket::endOutput() {
    // Throws unless connected, so core_ is known to exist below.
    flush();
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        core_->endOutput = true;
    }
    core_->wake();
}

void Socket::flush() {
    if (state_ != State::Connected) {
        throw IOError("Error #2002: The socket is not connected.", errorIds::SOCKET_NOT_CONNECTED);
    }
    if (output_.length() == 0) return;
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        core_->outgoing.append(reinterpret_cast<const char*>(output_.data()), output_.length());
        // Counted under the same lock as the append, so the worker can't subtract bytes that have
        // not been added yet.
        core_->unsent += output_.length();
    }
    output_.clear();
    core_->wake();
}

ByteArray& Socket::writable() {
    if (state_ != State::Connected) {
        throw IOError("Error #2002: The socket is not connected.", errorIds::SOCKET_NOT_CONNECTED);
    }
    // Each write goes to the end of what is pending. The bytes stay here until flush(), so a
    // message can be built from several writes and handed over whole.
    output_.setPosition(output_.length());
    return output_;
}

void Socket::writeBoolean(bool value) { writable().writeBoolean(value); }
void Socket::writeByte(std::int32_t value) { writable().writeByte(value); }
void Socket::writeShort(std::int32_t value) { writable().writeShort(value); }
void Socket::writeInt(std::int32_t value) { writable().writeInt(value); }
void Socket::writeUnsignedInt(std::uint32_t value) { writable().writeUnsignedInt(value); }
void Socket::writeFloat(double value) { writable().writeFloat(value); }
void Socket::writeDouble(double value) { writable().writeDouble(value); }
void Socket::writeBytes(const ByteArray& bytes, std::size_t offset, std::size_t length) {
    writable().writeBytes(bytes, offset, length);
}
void Socket::writeUTF(std::string_view value) { writable().writeUTF(value); }
void Socket::writeUTFBytes(std::string_view value) { writable().writeUTFBytes(value); }
void Socket::writeMultiByte(std::string_view value, std::string_view charSet) {
    writable().writeMultiByte(value, charSet);
}

void Socket::readBytes(ByteArray& bytes, std::size_t offset, std::size_t length) {
    input_.readBytes(bytes, offset, length);
}

// Drops bytes already read once they are most of the buffer.
void Socket::compactInput() {
    std::size_t position = input_.position();
    // Waits until at least half has been read, so the move never copies more than it frees, give
    // or take a byte. With 100 bytes and position 60, 40 move to the front; at position 40 nothing
    // happens.
    if (position == 0 || position < input_.length() / 2) return;
    std::size_t rest = input_.length() - position;
    std::memmove(input_.data(), input_.data() + position, rest);
    input_.setLength(rest);
    input_.setPosition(0);
}

void Socket::drainInput() {
    std::string& bytes = received_;
    std::uint64_t filed = 0;
    core_->takeIncoming(bytes, filed);
    // Bytes that went into the file or array get their own SOCKET_DATA event with their count,
    // although input_ gains nothing.
    if (filed > 0) {
        receivedDirectly_ += filed;
        dispatchEvent(
            std::make_shared<ProgressEvent>(ProgressEvent::SOCKET_DATA, false, false, static_cast<double>(filed), 0));
    }
    const std::size_t count = bytes.size();
    if (count == 0) return;
    compactInput();
    // Read after compactInput(), which may have moved it. New bytes go at the end and the position
    // is put back, so the reader goes on where it stopped.
    std::size_t position = input_.position();
    input_.setPosition(input_.length());
    input_.writeBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    input_.setPosition(position);
    dispatchEvent(std::make_shared<ProgressEvent>(ProgressEvent::SOCKET_DATA, false, false,
                                                  static_cast<double>(count), 0));
}

std::size_t Socket::bytesUnsent() const {
    std::size_t flushed = 0;
    if (core_) {
        std::lock_guard<std::mutex> lock(core_->mutex);
        flushed = core_->unsent;
    }
    return output_.length() + flushed;
}

void Socket::reportOutput() {
    // Clears sentPosted as well, so acknowledgements from here on post a new report.
    const std::size_t sent = core_->takeSent();
    if (sent == 0) return;
    dispatchEvent(std::make_shared<ProgressEvent>(ProgressEvent::OUTPUT_PROGRESS, false, false,
                                                  static_cast<double>(sent), 0));
}

void Socket::connectedNow() {
    // A CONNECT that comes after the attempt was given up is ignored.
    if (state_ != State::Connecting) return;
    if (timeoutTask_) {
        if (auto loop = MainLoop::instance()) loop->cancel(timeoutTask_);
        timeoutTask_ = 0;
    }
    state_ = State::Connected;
    dispatchEvent(std::make_shared<Event>(Event::CONNECT));
}

int Socket::receiveErrorNow() const {
    // Once failed() has stored an error it is the answer, even with the Core gone; until then the
    // worker's current one is read under the lock.
    if (directReceiveError_ || !core_) return directReceiveError_;
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->fileError;
}

void Socket::failed() {
    // Event handlers may let go of the last outside reference; this one keeps the socket until the
    // method returns.
    auto keep = shared_from_this();
    if (core_) {
        std::lock_guard<std::mutex> lock(core_->mutex);
        // Copied while the Core still exists, because stopWorker() lets go of it and
        // receiveErrorNow() must still answer afterwards.
        directReceiveError_ = core_->fileError;
    }
    // Data that arrived before the failure is delivered first. The event goes out after
    // stopWorker(), so its handler finds the socket idle and may connect again.
    if (core_) drainInput();
    stopWorker();
    dispatchEvent(std::make_shared<IOErrorEvent>(IOErrorEvent::IO_ERROR, false, false,
                                                 "Error #2031: Socket connection failed: " + host_,
                                                 errorIds::SOCKET_FAILED));
}

void Socket::peerClosed() {
    auto keep = shared_from_this();
    // The last bytes come before CLOSE, and CLOSE comes after the worker is gone.
    drainInput();
    stopWorker();
    dispatchEvent(std::make_shared<Event>(Event::CLOSE));
}

}  // namespace aeris
