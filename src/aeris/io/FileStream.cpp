/*
 * Reads and writes one file's bytes, either synchronously through fd_ or asynchronously through
 * jobs posted to queue_. Typed reads get their bytes from take and typed writes hand theirs to
 * put, so both sides share the same conversions. In synchronous mode pending_ gathers writes and
 * cache_ holds bytes read; at most one of them has content, because take flushes first and put
 * clears the cache. In asynchronous mode requestMore keeps one read under way, onChunk appends its
 * result to buffer_ and dispatches events, and generation_ and readGeneration_ mark results that
 * have become stale. Jobs work on copied values and Shared; the stream's own fields change only in
 * calls and delivered callbacks.
 */
#include "aeris/io/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Eintr.h"
#include "aeris/core/Errors.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/io/Delivery.h"
#include "aeris/io/File.h"
#include "aeris/io/FileErrors.h"
#include "aeris/io/FileMode.h"
#include "aeris/io/WorkQueue.h"

namespace aeris {

namespace ids = fileErrors;

namespace {

// Size of a synchronous read, and also the least number of consumed bytes that compactBuffer
// bothers to remove.
constexpr std::size_t kCacheSize = 64 * 1024;
constexpr std::size_t kGatherLimit = 64 * 1024;
constexpr std::size_t kChunkLimit = 256 * 1024;
constexpr std::size_t kPage = 4096;

// Every size other than 2 or 4 bytes takes the 64-bit branch, so use it only with unsigned types
// of 16, 32 or 64 bits.
template <class T>
T swapBytes(T v) {
    if constexpr (sizeof(T) == 2)
        return static_cast<T>(__builtin_bswap16(v));
    else if constexpr (sizeof(T) == 4)
        return static_cast<T>(__builtin_bswap32(v));
    else
        return static_cast<T>(__builtin_bswap64(v));
}

[[noreturn]] void raiseEOF() { throw EOFError("Error #2030: Read past the end of the data.", errorIds::END_OF_FILE); }

// Writes everything at `offset`, or at the end when offset is negative (append mode).
int writeFully(int fd, const std::uint8_t* data, std::size_t size, std::int64_t offset) {
    // A write may accept only part of the data. If 6000 of 10000 bytes go out, the loop continues
    // with the remaining 4000, and a positional offset moves on by 6000.
    while (size > 0) {
        ssize_t n =
            retryOnEintr([&] { return offset < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset); });
        if (n < 0) return ids::idForErrno(errno);
        data += n;
        size -= static_cast<std::size_t>(n);
        if (offset >= 0) offset += n;
    }
    return 0;
}

// Reads up to size bytes at offset; stops early only at the end of the file.
int readFully(int fd, std::uint8_t* data, std::size_t size, std::uint64_t offset, std::size_t& got) {
    // The count is kept up to date even when a later read fails. pread leaves the descriptor's own
    // offset alone, so the caller's offset alone decides where bytes come from.
    got = 0;
    while (got < size) {
        ssize_t n = retryOnEintr([&] { return ::pread(fd, data + got, size - got, static_cast<off_t>(offset + got)); });
        if (n < 0) return ids::idForErrno(errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

// The fall-through is update mode, which creates a missing file but keeps existing content.
// Callers run modeOf first, so an unknown mode string has already thrown.
int openFlags(const std::string& fileMode) {
    if (fileMode == FileMode::READ) return O_RDONLY;
    if (fileMode == FileMode::WRITE) return O_WRONLY | O_CREAT | O_TRUNC;
    if (fileMode == FileMode::APPEND) return O_WRONLY | O_CREAT | O_APPEND;
    return O_RDWR | O_CREAT;
}

// Opens the file, refusing folders; returns the descriptor or minus an error id.
int openPath(const std::string& path, int flags, std::uint64_t& size) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    // Errors come back negative so that they cannot be confused with a descriptor, for which 0 is
    // a valid value. Callers negate the result again to get the id.
    if (fd < 0) return -ids::idForErrno(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // Read errno before closing, since close may overwrite it.
        int id = ids::idForErrno(errno);
        ::close(fd);
        return -id;
    }
    // Opening a folder read-only succeeds on POSIX systems, so it has to be caught here rather
    // than at the first read. Checking the descriptor tests the very file that was opened.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -errorIds::NOT_A_FILE;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

}  // namespace

// The descriptor of an asynchronous stream. Only jobs on the stream's queue touch it,
// one at a time; the last job to let go closes a descriptor the stream never closed.
struct FileStream::Shared {
    int fd = -1;
    ~Shared() {
        if (fd >= 0) ::close(fd);
    }
};

FileStream::FileStream() = default;

FileStream::~FileStream() {
    // An asynchronous descriptor belongs to Shared and may still be in use by a queued job, so it
    // is left alone here. A failed final flush is swallowed at this point; only an explicit
    // close() reports it.
    if (!async_ && fd_ >= 0) {
        try {
            flushWrites();
        } catch (const Error&) {
            // Nobody is left to hear about it.
        }
        ::close(fd_);
    }
}

FileStream::Mode FileStream::modeOf(const std::string& fileMode) {
    if (fileMode == FileMode::READ) return Mode::READ;
    if (fileMode == FileMode::WRITE) return Mode::WRITE;
    if (fileMode == FileMode::APPEND) return Mode::APPEND;
    if (fileMode == FileMode::UPDATE) return Mode::UPDATE;
    throw ArgumentError("Error #2008: Parameter fileMode has a value that is not allowed.",
                        errorIds::PARAMETER_NOT_ACCEPTED);
}

// Gives jobs a strong reference, so the stream outlives each job and the callback it delivers. A
// stream on the stack or in a unique_ptr has no such owner and gets the exception.
std::shared_ptr<FileStream> FileStream::self() {
    auto s = std::dynamic_pointer_cast<FileStream>(weak_from_this().lock());
    if (!s) throw IllegalOperationError("an asynchronous FileStream needs to be held by a shared_ptr");
    return s;
}

void FileStream::requireOpen() const {
    if (mode_ == Mode::CLOSED) throw IOError("Error #2029: The stream is not open.", errorIds::STREAM_NOT_OPEN);
}

void FileStream::requireReadable() const {
    requireOpen();
    if (!readable()) throw IOError(ids::messageForId(errorIds::FILE_IO), errorIds::FILE_IO);
}

void FileStream::requireWritable() const {
    requireOpen();
    if (!writable()) throw IOError(ids::messageForId(errorIds::FILE_IO), errorIds::FILE_IO);
}

// --- opening and closing -----------------------------------------------------------------

void FileStream::open(const File& file, const std::string& fileMode) {
    // Both argument checks come before close(), so a bad mode or an empty path leaves a stream
    // that is already open untouched. A failure of the open itself leaves it closed.
    Mode mode = modeOf(fileMode);
    if (file.nativePath().empty()) ids::raise(errorIds::ILLEGAL_PATH);
    close();
    std::uint64_t size = 0;
    int fd = openPath(file.nativePath(), openFlags(fileMode), size);
    if (fd < 0) ids::raise(-fd);
    ++generation_;
    async_ = false;
    fd_ = fd;
    mode_ = mode;
    position_ = mode == Mode::APPEND ? size : 0;
    cache_.clear();
    pending_.clear();
}

void FileStream::openAsync(const File& file, const std::string& fileMode) {
    Mode mode = modeOf(fileMode);
    if (file.nativePath().empty()) ids::raise(errorIds::ILLEGAL_PATH);
    // Taken before close() so that a stream without a shared owner throws before any state
    // changes.
    auto me = self();
    close();
    ++generation_;
    async_ = true;
    mode_ = mode;
    position_ = 0;
    opened_ = reading_ = ended_ = failed_ = false;
    buffer_.clear();
    bufferStart_ = readEnd_ = fileSize_ = 0;
    // A fresh Shared for each open: the close job of the previous file still holds the old one and
    // closes that descriptor, not the new one.
    shared_ = std::make_shared<Shared>();
    if (!queue_) queue_ = std::make_unique<WorkQueue>();

    std::string path = file.nativePath();
    int flags = openFlags(fileMode);
    std::uint64_t generation = generation_;
    Delivery deliver;
    queue_->post([shared = shared_, path, flags, generation, deliver, me = std::move(me)]() mutable {
        std::uint64_t size = 0;
        int fd = openPath(path, flags, size);
        if (fd >= 0) shared->fd = fd;
        deliver([me = std::move(me), fd, size, generation] {
            // The stream was closed or reopened while the job ran. The descriptor needs no care
            // here, as it sits in the Shared that the closing job received.
            if (generation != me->generation_) return;
            if (fd < 0) {
                me->failAsync(-fd);
                return;
            }
            me->opened_ = true;
            me->fileSize_ = size;
            if (me->mode_ == Mode::APPEND) me->position_ = std::max(me->position_, size);
            me->requestMore();
        });
    });
}

void FileStream::close() {
    if (mode_ == Mode::CLOSED) return;
    if (!async_) {
        cache_.clear();
        try {
            flushWrites();
        } catch (const Error&) {
            ::close(fd_);
            // Marked closed before rethrowing; otherwise the destructor would close the same
            // descriptor number a second time, by when it might belong to another file.
            fd_ = -1;
            mode_ = Mode::CLOSED;
            throw;
        }
        int rc = ::close(fd_);
        int err = errno;
        fd_ = -1;
        mode_ = Mode::CLOSED;
        // On Linux the descriptor is released even when close reports EINTR, so that case counts
        // as closed and must not be retried.
        if (rc != 0 && err != EINTR) ids::raiseErrno(err);
        return;
    }
    mode_ = Mode::CLOSED;
    // Makes open and read results still on their way compare unequal and be dropped, so no
    // progress is reported after closing.
    ++generation_;
    buffer_.clear();
    auto me = self();
    Delivery deliver;
    // Writes posted earlier hold their own reference to the same Shared and are queued ahead of
    // this job, so closing does not discard them. The CLOSE event follows once the descriptor is
    // gone.
    queue_->post([shared = std::move(shared_), deliver, me = std::move(me)]() mutable {
        if (shared->fd >= 0) ::close(shared->fd);
        shared->fd = -1;
        deliver([me = std::move(me)] { me->dispatchEvent(std::make_shared<Event>(Event::CLOSE)); });
    });
}

// --- position --------------------------------------------------------------------------------

void FileStream::setPosition(std::uint64_t position) {
    // Positions inside the arrived range, both ends included, need no new read. With bytes 1000 to
    // 5000 buffered, 5000 only moves the position, while 999 or 5001 starts over.
    if (async_ && mode_ != Mode::CLOSED && readable() && (position < bufferStart_ || position > readEnd_)) {
        // Outside what has arrived: start reading again from there.
        ++readGeneration_;
        buffer_.clear();
        bufferStart_ = readEnd_ = position;
        // The read in flight will be dropped by its readGeneration_, so it no longer counts; left
        // true, this flag would make requestMore return without posting the new read.
        reading_ = false;
        ended_ = false;
        position_ = position;
        requestMore();
        return;
    }
    position_ = position;
    if (async_) requestMore();
}

std::size_t FileStream::bytesAvailable() const {
    if (mode_ == Mode::CLOSED) return 0;
    // Counts only what has arrived, not what the file still holds. The synchronous side counts up
    // to the end of the file, gathered writes included.
    if (async_) return readEnd_ > position_ ? static_cast<std::size_t>(readEnd_ - position_) : 0;
    std::uint64_t size = syncFileSize();
    return size > position_ ? static_cast<std::size_t>(size - position_) : 0;
}

void FileStream::setReadAhead(double bytes) {
    // NaN and negative values become 0, which stops reading ahead altogether. Infinity is kept and
    // means reading on to the end of the file.
    readAhead_ = std::isnan(bytes) || bytes < 0 ? 0 : bytes;
    if (async_) requestMore();
}

void FileStream::truncate() {
    requireOpen();
    if (mode_ != Mode::WRITE && mode_ != Mode::UPDATE)
        throw IOError(ids::messageForId(errorIds::FILE_IO), errorIds::FILE_IO);
    if (!async_) {
        // Gathered bytes must reach the file before the cut, or a later flush could extend it
        // again. The cache goes too, as it may hold bytes beyond the new end.
        flushWrites();
        cache_.clear();
        if (::ftruncate(fd_, static_cast<off_t>(position_)) != 0) ids::raiseErrno(errno);
        return;
    }
    if (readEnd_ > position_) {
        // Drops arrived bytes beyond the cut so they cannot be read any more. With bufferStart_
        // 1000, readEnd_ 5000 and position_ 3000, 2000 bytes stay and readEnd_ becomes 3000.
        buffer_.resize(static_cast<std::size_t>(std::max(position_, bufferStart_) - bufferStart_));
        readEnd_ = bufferStart_ + buffer_.size();
    }
    std::uint64_t at = position_;
    auto me = self();
    Delivery deliver;
    queue_->post([shared = shared_, at, deliver, me = std::move(me)]() mutable {
        int id =
            shared->fd < 0 ? 0 : (::ftruncate(shared->fd, static_cast<off_t>(at)) == 0 ? 0 : ids::idForErrno(errno));
        deliver([me = std::move(me), id] {
            if (id) me->failAsync(id);
        });
    });
}

// --- synchronous side ---------------------------------------------------------------------------

std::uint64_t FileStream::syncFileSize() const {
    struct stat st;
    std::uint64_t size = 0;
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) size = static_cast<std::uint64_t>(st.st_size);
    // Gathered writes may overlap the file's end. With 100 bytes on disk and 30 pending from 90,
    // the size is 120, not 130; in append mode they always add their full length.
    if (!pending_.empty() && mode_ != Mode::APPEND) size = std::max(size, pendingStart_ + pending_.size());
    if (!pending_.empty() && mode_ == Mode::APPEND) size += pending_.size();
    return size;
}

void FileStream::flushWrites() {
    if (pending_.empty() || fd_ < 0) return;
    std::int64_t offset = mode_ == Mode::APPEND ? -1 : static_cast<std::int64_t>(pendingStart_);
    int id = writeFully(fd_, pending_.data(), pending_.size(), offset);
    // Cleared before raising, so the error is reported once and the next flush, possibly from
    // close() or the destructor, does not write the same bytes again.
    pending_.clear();
    if (id) ids::raise(id);
}

// --- asynchronous side --------------------------------------------------------------------------

void FileStream::requestMore() {
    // reading_ allows one read at a time, which lets chunks join up in order. This is safe to call
    // after any change of state, as every reason not to read is tested here.
    if (!async_ || !opened_ || reading_ || ended_ || failed_ || !readable() || mode_ == Mode::CLOSED) return;
    std::uint64_t ahead = readEnd_ > position_ ? readEnd_ - position_ : 0;
    if (static_cast<double>(ahead) >= readAhead_) return;
    std::size_t chunk = kChunkLimit;
    if (std::isfinite(readAhead_)) {
        // The shortfall is rounded up to whole pages and capped at kChunkLimit. With a read-ahead
        // of 10000 and 3000 bytes ahead, 7000 are needed, so two pages, 8192 bytes, are asked for.
        double need = readAhead_ - static_cast<double>(ahead);
        std::size_t pages = static_cast<std::size_t>(std::ceil(need / kPage));
        chunk = std::min(kChunkLimit, std::max<std::size_t>(1, pages) * kPage);
    }
    reading_ = true;
    std::uint64_t offset = readEnd_;
    std::uint64_t generation = generation_, readGeneration = readGeneration_;
    auto me = self();
    Delivery deliver;
    queue_->post([shared = shared_, offset, chunk, generation, readGeneration, deliver, me = std::move(me)]() mutable {
        std::vector<std::uint8_t> bytes(chunk);
        std::size_t got = 0;
        int id = shared->fd < 0 ? errorIds::FILE_IO : readFully(shared->fd, bytes.data(), chunk, offset, got);
        bytes.resize(got);
        struct stat st;
        std::uint64_t size = offset + got;
        // The reported size may be smaller than what was read, so the bytes in hand set the lower
        // bound.
        if (shared->fd >= 0 && ::fstat(shared->fd, &st) == 0) size = std::max<std::uint64_t>(size, st.st_size);
        // The second test spares an extra empty read. A file of exactly 8192 bytes fills a chunk
        // of 8192, yet offset + got reaches the size and the end is known at once.
        bool end = got < chunk || offset + got >= size;
        deliver([me = std::move(me), id, generation, readGeneration, offset, bytes = std::move(bytes), end,
                 size]() mutable {
            if (generation != me->generation_ || readGeneration != me->readGeneration_) return;
            me->reading_ = false;
            if (id) {
                me->failAsync(id);
                return;
            }
            me->onChunk(offset, std::move(bytes), end, size);
        });
    });
}

void FileStream::onChunk(std::uint64_t offset, std::vector<std::uint8_t> bytes, bool end, std::uint64_t fileSize) {
    // truncate may have pulled readEnd_ back while this chunk was on its way. Appending it then
    // would put its bytes at the wrong positions.
    if (offset != readEnd_) return;
    // Remembered before dispatching, because listeners run inside dispatchEvent and may call
    // close, openAsync or setPosition on this stream.
    std::uint64_t generation = generation_, readGeneration = readGeneration_;
    compactBuffer();
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    readEnd_ += bytes.size();
    fileSize_ = fileSize;
    if (end) ended_ = true;
    // An empty file gives no PROGRESS event, only COMPLETE.
    if (!bytes.empty()) {
        dispatchEvent(std::make_shared<ProgressEvent>(ProgressEvent::PROGRESS, false, false,
                                                      static_cast<double>(readEnd_), static_cast<double>(fileSize_)));
        // A listener may have closed the stream or moved it elsewhere.
        if (generation != generation_ || readGeneration != readGeneration_) return;
    }
    if (end) {
        dispatchEvent(std::make_shared<Event>(Event::COMPLETE));
        return;
    }
    requestMore();
}

void FileStream::failAsync(int errorId) {
    if (failed_) return;
    // Set before dispatching and kept until the next openAsync, so several failing jobs produce
    // one IO_ERROR and requestMore stops. If the open itself failed, there is no descriptor and
    // the stream counts as closed.
    failed_ = true;
    if (!opened_) mode_ = Mode::CLOSED;
    dispatchEvent(
        std::make_shared<IOErrorEvent>(IOErrorEvent::IO_ERROR, false, false, ids::messageForId(errorId), errorId));
}

void FileStream::compactBuffer() {
    if (position_ <= bufferStart_) return;
    std::size_t used = static_cast<std::size_t>(std::min<std::uint64_t>(position_, readEnd_) - bufferStart_);
    // Erasing moves the remaining bytes, so it waits until at least 64 KB are consumed and they
    // make up half the buffer. With 200 KB buffered, 80 KB consumed stay for now, while 100 KB are
    // removed.
    if (used < kCacheSize || used * 2 < buffer_.size()) return;
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(used));
    bufferStart_ += used;
}

// --- bytes in and out ---------------------------------------------------------------------------

const std::uint8_t* FileStream::take(std::size_t n) {
    // The returned pointer leads into buffer_ or cache_ and holds only until they next change, so
    // callers must copy or decode the bytes at once. On end of data the position stays where it
    // was.
    requireReadable();
    if (async_) {
        // An asynchronous read does not wait: bytes that have not arrived raise the same EOFError
        // as the real end of the file.
        if (position_ < bufferStart_ || position_ + n > readEnd_) raiseEOF();
        const std::uint8_t* p = buffer_.data() + (position_ - bufferStart_);
        position_ += n;
        // Only an arriving chunk changes the buffer, and that happens on a later turn.
        requestMore();
        return p;
    }
    // Gathered writes must be in the file before it is read, or the cache would be filled with the
    // old content.
    flushWrites();
    // The cache serves a request only when it covers it whole. With 65536 bytes cached from 0,
    // taking 8 at 65530 would end at 65538, so the cache is refilled from 65530.
    if (position_ < cacheStart_ || position_ + n > cacheStart_ + cache_.size()) {
        std::vector<std::uint8_t> fresh(std::max(n, kCacheSize));
        std::size_t got = 0;
        if (int id = readFully(fd_, fresh.data(), fresh.size(), position_, got)) ids::raise(id);
        fresh.resize(got);
        cache_ = std::move(fresh);
        cacheStart_ = position_;
        if (got < n) raiseEOF();
    }
    const std::uint8_t* p = cache_.data() + (position_ - cacheStart_);
    position_ += n;
    return p;
}

void FileStream::put(const void* data, std::size_t n) {
    requireWritable();
    if (n == 0) return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (async_) {
        std::uint64_t at = position_;
        if (mode_ == Mode::UPDATE) {
            // Keep what has arrived in step with what is written over it.
            std::uint64_t from = std::max(at, bufferStart_), to = std::min(at + n, readEnd_);
            for (std::uint64_t i = from; i < to; ++i) buffer_[i - bufferStart_] = bytes[i - at];
            // The overlap with arrived bytes was patched above, but a read in flight starts at
            // readEnd_ and could bring content from before this write. It is abandoned, and the
            // requestMore below posts a new one behind the write.
            if (at + n > readEnd_ && reading_) {
                ++readGeneration_;  // a read already on its way may predate this write
                reading_ = false;
            }
        }
        position_ += n;
        // The caller's memory may be gone when the job runs, so the job owns its copy.
        std::vector<std::uint8_t> copy(bytes, bytes + n);
        std::int64_t offset = mode_ == Mode::APPEND ? -1 : static_cast<std::int64_t>(at);
        auto me = self();
        Delivery deliver;
        queue_->post([shared = shared_, copy = std::move(copy), offset, deliver, me = std::move(me)]() mutable {
            int id = shared->fd < 0 ? 0 : writeFully(shared->fd, copy.data(), copy.size(), offset);
            deliver([me = std::move(me), id] {
                if (id) me->failAsync(id);
            });
        });
        if (mode_ == Mode::UPDATE) requestMore();
        return;
    }
    // Cached bytes may be about to be overwritten, so the next read has to fetch them again.
    cache_.clear();
    // In append mode position_ does not matter, since the bytes land at the end of the file
    // anyway. Otherwise only a write starting exactly where the gathered ones stop can join them.
    bool contiguous = !pending_.empty() && (mode_ == Mode::APPEND || position_ == pendingStart_ + pending_.size());
    // With 65000 bytes gathered, 500 more fit under 65536; a further 100 would make 65600, so the
    // block is flushed and a new one begins.
    if (!(contiguous && pending_.size() + n <= kGatherLimit)) {
        flushWrites();
        // Large writes skip the gathering. The flush just before keeps them behind earlier bytes.
        if (n >= kGatherLimit) {
            int id = writeFully(fd_, bytes, n, mode_ == Mode::APPEND ? -1 : static_cast<std::int64_t>(position_));
            if (id) ids::raise(id);
            position_ += n;
            return;
        }
        pendingStart_ = position_;
    }
    pending_.insert(pending_.end(), bytes, bytes + n);
    position_ += n;
}

template <class T>
T FileStream::loadNumber() {
    const std::uint8_t* p = take(sizeof(T));
    T v;
    std::memcpy(&v, p, sizeof(T));
    // Swaps only when the stream's byte order differs from the machine's. On a little-endian
    // machine BIG gives true == true and swaps, while LITTLE gives false == true and does not.
    if ((endian_ == Endian::BIG) == (std::endian::native == std::endian::little)) v = swapBytes(v);
    return v;
}

template <class T>
void FileStream::storeNumber(T value) {
    if ((endian_ == Endian::BIG) == (std::endian::native == std::endian::little)) value = swapBytes(value);
    put(&value, sizeof(T));
}

bool FileStream::readBoolean() { return *take(1) != 0; }
// The cast through int8_t keeps the sign: byte 0xFF reads as -1 here and as 255 in
// readUnsignedByte. readShort does the same with 16 bits.
std::int32_t FileStream::readByte() { return static_cast<std::int8_t>(*take(1)); }
std::uint32_t FileStream::readUnsignedByte() { return *take(1); }
std::int32_t FileStream::readShort() { return static_cast<std::int16_t>(loadNumber<std::uint16_t>()); }
std::uint32_t FileStream::readUnsignedShort() { return loadNumber<std::uint16_t>(); }
std::int32_t FileStream::readInt() { return static_cast<std::int32_t>(loadNumber<std::uint32_t>()); }
std::uint32_t FileStream::readUnsignedInt() { return loadNumber<std::uint32_t>(); }
float FileStream::readFloat() { return std::bit_cast<float>(loadNumber<std::uint32_t>()); }
double FileStream::readDouble() { return std::bit_cast<double>(loadNumber<std::uint64_t>()); }

void FileStream::readBytes(ByteArray& bytes, std::size_t offset, std::size_t length) {
    requireReadable();
    // A length of 0 means everything available now; if that is nothing, the call returns without
    // an end-of-file error.
    if (length == 0) length = bytesAvailable();
    if (length == 0) return;
    const std::uint8_t* p = take(length);
    if (offset + length > bytes.length()) bytes.setLength(offset + length);
    std::memcpy(bytes.data() + offset, p, length);
}

std::string FileStream::readUTF() {
    std::uint64_t start = position_;
    std::size_t length = readUnsignedShort();
    try {
        return readUTFBytes(length);
    } catch (const EOFError&) {
        // Steps back over the length prefix when the text is not all there, so the whole string
        // can be read again once more data has arrived.
        position_ = start;
        throw;
    }
}

std::string FileStream::readUTFBytes(std::size_t length) {
    if (length == 0) {
        // Reading nothing still fails on a closed or write-only stream, just like a longer read.
        requireReadable();
        return "";
    }
    const std::uint8_t* p = take(length);
    ByteArray text(std::string_view(reinterpret_cast<const char*>(p), length));
    return text.readUTFBytes(length);
}

std::string FileStream::readMultiByte(std::size_t length, std::string_view charSet) {
    if (length == 0) {
        requireReadable();
        return "";
    }
    const std::uint8_t* p = take(length);
    ByteArray text(std::string_view(reinterpret_cast<const char*>(p), length));
    return text.readMultiByte(length, charSet);
}

void FileStream::writeBoolean(bool value) {
    std::uint8_t b = value ? 1 : 0;
    put(&b, 1);
}
void FileStream::writeByte(std::int32_t value) {
    // Keeps the low 8 bits, so 300 is stored as 44. writeShort likewise keeps 16 bits, turning
    // 70000 into 4464.
    auto b = static_cast<std::uint8_t>(value);
    put(&b, 1);
}
void FileStream::writeShort(std::int32_t value) { storeNumber(static_cast<std::uint16_t>(value)); }
void FileStream::writeInt(std::int32_t value) { storeNumber(static_cast<std::uint32_t>(value)); }
void FileStream::writeUnsignedInt(std::uint32_t value) { storeNumber(value); }
void FileStream::writeFloat(double value) { storeNumber(std::bit_cast<std::uint32_t>(static_cast<float>(value))); }
void FileStream::writeDouble(double value) { storeNumber(std::bit_cast<std::uint64_t>(value)); }

void FileStream::writeBytes(const ByteArray& bytes, std::size_t offset, std::size_t length) {
    requireWritable();
    // Testing offset first keeps the subtraction from wrapping below zero. For 10 bytes, offset 8
    // with length 3 throws, while offset 10 with length 0 passes and writes nothing.
    if (offset > bytes.length() || (length != 0 && length > bytes.length() - offset))
        throw RangeError("Error #2006: Index out of range.", errorIds::OUT_OF_BOUNDS);
    if (length == 0) length = bytes.length() - offset;
    put(bytes.data() + offset, length);
}

void FileStream::writeUTF(std::string_view value) {
    ByteArray encoded;
    // The length prefix has to use the stream's byte order, because readUTF reads it through
    // loadNumber.
    encoded.setEndian(endian_);
    encoded.writeUTF(value);
    put(encoded.data(), encoded.length());
}

void FileStream::writeUTFBytes(std::string_view value) {
    ByteArray encoded;
    encoded.writeUTFBytes(value);
    put(encoded.data(), encoded.length());
}

void FileStream::writeMultiByte(std::string_view value, std::string_view charSet) {
    ByteArray encoded;
    encoded.writeMultiByte(value, charSet);
    put(encoded.data(), encoded.length());
}

}  // namespace aeris
