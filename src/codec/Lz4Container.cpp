#include "codec/Lz4Container.h"

#include <lz4.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "codec/LittleEndian.h"
#include "codec/PixelFormat.h"
#include "codec/Thread.h"

namespace codec {

namespace {

constexpr std::size_t kRecordHead = 12;  // R, kind, U

std::size_t round4(std::size_t n) { return (n + 3) & ~std::size_t(3); }
std::size_t lz4Bound(std::size_t n) { return n + n / 255 + 16; }

struct ChunkPlan {
    std::size_t count = 0;
    std::size_t first = 0;  // U of the first chunk
    std::size_t rest = 0;   // U of every other chunk
    std::size_t size(std::size_t i) const { return i == 0 ? first : rest; }
};

ChunkPlan plan(std::size_t size, unsigned processors) {
    ChunkPlan p;
    p.count = lz4ChunkCount(size, processors);
    p.rest = size / p.count;
    p.first = p.rest + size % p.count;
    return p;
}

std::size_t chunkRoom(std::size_t u) { return kRecordHead + round4(lz4Bound(u)); }

bool overlaps(std::size_t a, std::size_t aLength, std::size_t b, std::size_t bLength) {
    return a < b + bLength && b < a + aLength;
}

// One write's chunks, handed out one at a time to whichever thread is free, so that a
// thread the system runs late takes fewer of them. A chunk is packed into its worst-case
// place (the bound's layout) and moved down to its final place as soon as the chunks
// before it are packed, while later chunks still pack. Moves run side by side; a move
// whose final place still holds an earlier chunk's packed bytes is left to the thread
// that moves those. A stored chunk is copied straight from the input at its move.
class ChunkWriter {
public:
    ChunkWriter(std::span<const std::uint8_t> input, unsigned processors) {
        const ChunkPlan p = plan(input.size(), processors);
        chunks_.resize(p.count);
        std::size_t from = 0, place = 8;
        for (auto& chunk : chunks_) {
            chunk.input = input.data() + from;
            chunk.size = p.size(std::size_t(&chunk - chunks_.data()));
            chunk.place = place;
            from += chunk.size;
            place += chunkRoom(chunk.size);
        }
        threads_ = std::max<std::size_t>(1, std::min<std::size_t>(processors, p.count));
    }

    // Threads the write wants, the calling one included.
    std::size_t threads() const { return threads_; }
    // Lets the chunks start into `buffer` (which holds the bound), or with null sends
    // every thread home before it touches anything.
    void open(std::uint8_t* buffer) {
        std::lock_guard lock(mutex_);
        buffer_ = buffer;
        open_ = true;
        gate_.notify_all();
    }
    // Packs and moves chunks until none is left.
    void work() {
        {
            std::unique_lock lock(mutex_);
            gate_.wait(lock, [&] { return open_; });
            if (!buffer_) return;
        }
        for (;;) {
            const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
            if (i >= chunks_.size()) return;
            pack(chunks_[i]);
            std::unique_lock lock(mutex_);
            chunks_[i].packed = true;
            moveWhatIsReady(lock);
        }
    }
    // The bytes every chunk takes from offset 8 on, once all threads are done.
    std::size_t end() const { return end_; }

private:
    struct Chunk {
        const std::uint8_t* input = nullptr;
        std::size_t size = 0;    // U
        std::size_t place = 0;   // worst-case offset
        std::size_t length = 0;  // record bytes once packed
        bool stored = false;     // nothing packed in place: copied from the input at its move
        bool packed = false;
        bool moved = false;
    };

    void pack(Chunk& chunk) const {
        std::uint8_t* record = buffer_ + chunk.place;
        std::uint8_t* payload = record + kRecordHead;
        const int packed =
            LZ4_compress_default(reinterpret_cast<const char*>(chunk.input), reinterpret_cast<char*>(payload),
                                 int(chunk.size), int(chunkRoom(chunk.size) - kRecordHead));
        if (packed <= 0 || std::size_t(packed) >= chunk.size) {
            chunk.stored = true;
            chunk.length = kRecordHead + round4(chunk.size);
            return;
        }
        const std::size_t padded = round4(std::size_t(packed));
        std::memset(payload + packed, 0, padded - std::size_t(packed));
        putHead(record, padded, 1, chunk.size);
        chunk.length = kRecordHead + padded;
    }

    static void putHead(std::uint8_t* record, std::size_t padded, std::uint32_t kind, std::size_t size) {
        put32(record, std::uint32_t(padded + 8));
        put32(record + 4, kind);
        put32(record + 8, std::uint32_t(size));
    }

    // Called with the lock held after a chunk is packed or moved: claims, in order, every
    // chunk whose final place is known and free, and moves it without the lock.
    void moveWhatIsReady(std::unique_lock<std::mutex>& lock) {
        while (claimed_ < chunks_.size() && chunks_[claimed_].packed && !blocked(claimed_)) {
            Chunk& chunk = chunks_[claimed_++];
            const std::size_t to = end_;
            end_ += chunk.length;
            lock.unlock();
            move(chunk, to);
            lock.lock();
            chunk.moved = true;
            while (unmoved_ < claimed_ && chunks_[unmoved_].moved) ++unmoved_;
        }
    }

    // Whether the final place of chunk `k` still holds packed bytes of an earlier chunk
    // that is being moved. Later chunks lie above it: a final place never passes the end
    // of its own worst-case place.
    bool blocked(std::size_t k) const {
        const std::size_t length = chunks_[k].length;
        for (std::size_t j = unmoved_; j < k; ++j) {
            const Chunk& earlier = chunks_[j];
            if (!earlier.moved && !earlier.stored && overlaps(end_, length, earlier.place, earlier.length)) return true;
        }
        return false;
    }

    void move(const Chunk& chunk, std::size_t to) const {
        std::uint8_t* record = buffer_ + to;
        if (chunk.stored) {
            const std::size_t padded = chunk.length - kRecordHead;
            putHead(record, padded, 0, chunk.size);
            std::memcpy(record + kRecordHead, chunk.input, chunk.size);
            std::memset(record + kRecordHead + chunk.size, 0, padded - chunk.size);
        } else if (to != chunk.place) {
            std::memmove(record, buffer_ + chunk.place, chunk.length);
        }
    }

    std::vector<Chunk> chunks_;
    std::size_t threads_ = 1;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable gate_;
    bool open_ = false;
    std::uint8_t* buffer_ = nullptr;
    std::size_t claimed_ = 0;  // chunks given a final place, in order
    std::size_t unmoved_ = 0;  // the first claimed chunk whose move may still run
    std::size_t end_ = 8;
};

// LZ4 keeps its 16 KiB table on the stack; a write starts a thread per processor.
constexpr std::size_t kChunkThreadStack = std::size_t(1) << 20;

class ChunkThread : public Thread {
public:
    explicit ChunkThread(ChunkWriter& writer) : Thread(kChunkThreadStack), writer_(writer) {}

protected:
    void run() override { writer_.work(); }

private:
    ChunkWriter& writer_;
};

bool inputFits(std::span<const std::uint8_t> input) {
    return !input.empty() && input.size() <= std::numeric_limits<std::uint32_t>::max() &&
           input.size() <= size_t(std::numeric_limits<int>::max());
}

// The write itself. `buffer` is asked for once every chunk thread is running, so that a
// write that cannot start its threads leaves the caller's memory untouched; it answers
// lz4ContainerBound bytes, or null to give up. The calling thread packs chunks too.
bool writeContainer(std::span<const std::uint8_t> input, unsigned processors, std::size_t& used,
                    const std::function<std::uint8_t*()>& buffer) {
    used = 0;
    ChunkWriter writer(input, processors);
    std::vector<std::unique_ptr<ChunkThread>> threads;
    bool started = true;
    for (std::size_t i = 1; i < writer.threads() && started; ++i) {
        threads.push_back(std::make_unique<ChunkThread>(writer));
        started = threads.back()->start();
    }
    std::uint8_t* out = nullptr;
    if (started) {
        try {
            out = buffer();
        } catch (const std::bad_alloc&) {
            out = nullptr;
        }
    }
    writer.open(out);
    writer.work();
    for (auto& thread : threads) thread->join();
    if (!out) return false;
    put32(out, kLz4ContainerMagic);
    put32(out + 4, std::uint32_t(input.size()));
    put32(out + writer.end(), 0);
    used = writer.end() + 4;
    return true;
}

}  // namespace

std::size_t lz4ChunkCount(std::size_t size, unsigned processors) {
    if (size < kLz4ParallelThreshold || processors < 2) return 1;
    return std::max<std::size_t>(processors, size / kLz4ChunkSize);
}

std::size_t lz4ContainerBound(std::size_t size, unsigned processors) {
    const ChunkPlan p = plan(size, processors);
    std::size_t total = 12;
    for (std::size_t i = 0; i < p.count; ++i) total += chunkRoom(p.size(i));
    return total;
}

bool writeLz4Container(std::span<const std::uint8_t> input, std::span<std::uint8_t> buffer, std::size_t& used,
                       unsigned processors) {
    used = 0;
    if (!inputFits(input) || buffer.size() < lz4ContainerBound(input.size(), processors)) return false;
    return writeContainer(input, processors, used, [&] { return buffer.data(); });
}

bool writeLz4Container(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out, unsigned processors) {
    if (!inputFits(input)) return false;
    const std::size_t bound = lz4ContainerBound(input.size(), processors);
    std::size_t used = 0;
    // The container is written where it stays: the vector grows to the bound once (a
    // vector used again already has the room) and is cut to the container's size.
    const bool ok = writeContainer(input, processors, used, [&] {
        if (out.capacity() < bound) {
            std::vector<std::uint8_t> room;
            room.reserve(bound);
            adviseLargeBuffer(room.data(), bound);
            out.swap(room);  // nothing fails once the buffer is asked for
        }
        if (out.size() < bound) out.resize(bound);
        return out.data();
    });
    if (ok) out.resize(used);
    return ok;
}

std::size_t lz4ContainerSize(std::span<const std::uint8_t> c) {
    if (c.size() < 12 || get32(c.data()) != kLz4ContainerMagic) return 0;
    const std::uint64_t total = get32(c.data() + 4);
    if (total == 0) return 0;
    std::uint64_t sum = 0;
    std::size_t at = 8;
    for (;;) {
        if (c.size() - at < 4) return 0;
        const std::uint32_t r = get32(c.data() + at);
        if (r == 0) break;
        if (r < 8 + 4 || c.size() - at < kRecordHead) return 0;
        const std::size_t padded = (r & ~std::uint32_t(3)) - 8;
        if (padded == 0 || c.size() - at - kRecordHead < padded) return 0;
        const std::uint32_t kind = get32(c.data() + at + 4);
        const std::uint32_t u = get32(c.data() + at + 8);
        if (u == 0) return 0;
        if (kind == 0) {
            if (round4(u) != padded) return 0;
        } else if (kind == 1) {
            // An LZ4 block gives at most 255 bytes per byte of input.
            if (std::uint64_t(u) > std::uint64_t(padded) * 255 + 16) return 0;
        } else {
            return 0;
        }
        sum += u;
        if (sum > total) return 0;
        at += kRecordHead + padded;
    }
    if (sum != total || at + 4 != c.size()) return 0;
    return std::size_t(total);
}

bool readLz4Container(std::span<const std::uint8_t> c, std::span<std::uint8_t> out) {
    const std::size_t total = lz4ContainerSize(c);
    if (total == 0 || out.size() != total) return false;
    std::size_t at = 8, written = 0;
    for (;;) {
        const std::uint32_t r = get32(c.data() + at);
        if (r == 0) break;
        const std::size_t padded = (r & ~std::uint32_t(3)) - 8;
        const std::uint32_t kind = get32(c.data() + at + 4);
        const std::uint32_t u = get32(c.data() + at + 8);
        const std::uint8_t* payload = c.data() + at + kRecordHead;
        if (kind == 0) {
            std::memcpy(out.data() + written, payload, u);
        } else {
            // The payload's exact length is not stored: decode the padded record, which
            // must give exactly U bytes.
            const int got =
                LZ4_decompress_safe_partial(reinterpret_cast<const char*>(payload),
                                            reinterpret_cast<char*>(out.data() + written), int(padded), int(u), int(u));
            if (got != int(u)) return false;
        }
        written += u;
        at += kRecordHead + padded;
    }
    return written == total;
}

bool readLz4Container(std::span<const std::uint8_t> c, std::vector<std::uint8_t>& out) {
    const std::size_t total = lz4ContainerSize(c);
    if (total == 0) return false;
    // Decoded in place: a vector used again keeps its room.
    if (out.capacity() < total) {
        std::vector<std::uint8_t> room;
        room.reserve(total);
        adviseLargeBuffer(room.data(), total);
        out.swap(room);
    }
    out.resize(total);
    if (readLz4Container(c, std::span<std::uint8_t>(out))) return true;
    out.clear();
    return false;
}

}  // namespace codec
