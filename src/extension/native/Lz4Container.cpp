#include "extension/native/Lz4Container.h"

#include <lz4.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "extension/native/LittleEndian.h"
#include "extension/native/PixelFormat.h"
#include "extension/native/Thread.h"

namespace extension::native {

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

// What the chunks of one write share: the gate that lets them start once every thread is
// up and the buffer is there, each chunk's packed length once known, and which chunks
// have moved to their final place.
struct WriteState {
    explicit WriteState(std::size_t count) : length(count, 0), packed(count, false), moved(count, false) {}
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool abandoned = false;
    std::uint8_t* buffer = nullptr;
    std::vector<std::size_t> length;  // bytes a chunk takes once packed
    std::vector<bool> packed;
    std::vector<bool> moved;
};

// One chunk: compresses its slice into its worst-case place, then moves it down behind
// the chunks before it. Moves run side by side: a chunk's final place lies below every
// later chunk's bytes, so it only waits for the earlier chunks whose packed bytes still
// sit where it is going (rare: only when earlier chunks pack far worse than later ones).
class ChunkJob : public Thread {
public:
    ChunkJob(WriteState& state, std::size_t index, const std::uint8_t* input, std::size_t length,
             const std::vector<std::size_t>& places, std::size_t room)
        : state_(state), index_(index), input_(input), length_(length), places_(places), room_(room) {}

    // False when the write was abandoned before the gate opened.
    bool work() {
        std::uint8_t* buffer = nullptr;
        {
            std::unique_lock lock(state_.mutex);
            state_.changed.wait(lock, [&] { return state_.open || state_.abandoned; });
            if (state_.abandoned) return false;
            buffer = state_.buffer;
        }
        const std::size_t place = places_[index_];
        const std::size_t used = compress(buffer + place);
        std::size_t to = 8;
        {
            std::unique_lock lock(state_.mutex);
            state_.length[index_] = used;
            state_.packed[index_] = true;
            state_.changed.notify_all();
            state_.changed.wait(lock, [&] {
                for (std::size_t j = 0; j < index_; ++j)
                    if (!state_.packed[j]) return false;
                return true;
            });
            for (std::size_t j = 0; j < index_; ++j) to += state_.length[j];
            state_.changed.wait(lock, [&] {
                for (std::size_t j = 1; j < index_; ++j)
                    if (!state_.moved[j] && overlaps(to, used, places_[j], state_.length[j])) return false;
                return true;
            });
        }
        if (to != place) std::memmove(buffer + to, buffer + place, used);
        std::lock_guard lock(state_.mutex);
        state_.moved[index_] = true;
        state_.changed.notify_all();
        return true;
    }

protected:
    void run() override { work(); }

private:
    static bool overlaps(std::size_t a, std::size_t aLength, std::size_t b, std::size_t bLength) {
        return a < b + bLength && b < a + aLength;
    }

    std::size_t compress(std::uint8_t* place) const {
        std::uint8_t* payload = place + kRecordHead;
        const std::size_t payloadRoom = room_ - kRecordHead;
        int packed = LZ4_compress_default(reinterpret_cast<const char*>(input_), reinterpret_cast<char*>(payload),
                                          int(length_), int(payloadRoom));
        std::uint32_t kind = 1;
        std::size_t payloadLength = std::size_t(packed > 0 ? packed : 0);
        if (packed <= 0 || payloadLength >= length_) {
            std::memcpy(payload, input_, length_);
            payloadLength = length_;
            kind = 0;
        }
        const std::size_t padded = round4(payloadLength);
        std::memset(payload + payloadLength, 0, padded - payloadLength);
        put32(place, std::uint32_t(padded + 8));
        put32(place + 4, kind);
        put32(place + 8, std::uint32_t(length_));
        return kRecordHead + padded;
    }

    WriteState& state_;
    std::size_t index_;
    const std::uint8_t* input_;
    std::size_t length_;
    const std::vector<std::size_t>& places_;  // every chunk's worst-case place
    std::size_t room_;
};

std::size_t chunkRoom(std::size_t u) { return kRecordHead + round4(lz4Bound(u)); }

bool inputFits(std::span<const std::uint8_t> input) {
    return !input.empty() && input.size() <= std::numeric_limits<std::uint32_t>::max() &&
           input.size() <= size_t(std::numeric_limits<int>::max());
}

// The write itself. `buffer` is asked for once every chunk thread is running, so that a
// write that cannot start its threads leaves the caller's memory untouched; it answers
// lz4ContainerBound bytes, or null to give up. The calling thread packs the first chunk.
bool writeContainer(std::span<const std::uint8_t> input, unsigned processors, std::size_t& used,
                    const std::function<std::uint8_t*()>& buffer) {
    used = 0;
    const ChunkPlan p = plan(input.size(), processors);
    WriteState state(p.count);
    std::vector<std::size_t> places(p.count);
    std::vector<std::unique_ptr<ChunkJob>> jobs;
    std::size_t inputOffset = 0, place = 8;
    for (std::size_t i = 0; i < p.count; ++i) {
        const std::size_t u = p.size(i);
        places[i] = place;
        jobs.push_back(std::make_unique<ChunkJob>(state, i, input.data() + inputOffset, u, places, chunkRoom(u)));
        inputOffset += u;
        place += chunkRoom(u);
    }
    bool started = true;
    for (std::size_t i = 1; i < jobs.size() && started; ++i) started = jobs[i]->start();
    std::uint8_t* out = nullptr;
    if (started) {
        try {
            out = buffer();
        } catch (const std::bad_alloc&) {
            out = nullptr;
        }
    }
    {
        std::lock_guard lock(state.mutex);
        state.buffer = out;
        state.open = out != nullptr;
        state.abandoned = out == nullptr;
        state.changed.notify_all();
    }
    if (out) jobs[0]->work();
    for (auto& job : jobs) job->join();
    if (!out) return false;
    put32(out, kLz4ContainerMagic);
    put32(out + 4, std::uint32_t(input.size()));
    std::size_t end = 8;
    for (const std::size_t length : state.length) end += length;
    put32(out + end, 0);
    used = end + 4;
    return true;
}

}  // namespace

std::size_t lz4ChunkCount(std::size_t size, unsigned processors) {
    if (size < kLz4ParallelThreshold || processors < 2) return 1;
    return processors;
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

}  // namespace extension::native
