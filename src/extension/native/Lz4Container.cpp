#include "extension/native/Lz4Container.h"

#include <lz4.h>

#include <cstring>
#include <limits>
#include <memory>

#include "extension/native/LittleEndian.h"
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

// One chunk: compresses its slice into its place and reports the bytes it used.
class ChunkJob : public Thread {
public:
    ChunkJob(const std::uint8_t* input, std::size_t length, std::uint8_t* place, std::size_t room)
        : input_(input), length_(length), place_(place), room_(room) {}

    void compress() {
        std::uint8_t* payload = place_ + kRecordHead;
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
        put32(place_, std::uint32_t(padded + 8));
        put32(place_ + 4, kind);
        put32(place_ + 8, std::uint32_t(length_));
        used = kRecordHead + padded;
    }

    std::size_t used = 0;

protected:
    void run() override { compress(); }

private:
    const std::uint8_t* input_;
    std::size_t length_;
    std::uint8_t* place_;
    std::size_t room_;
};

std::size_t chunkRoom(std::size_t u) { return kRecordHead + round4(lz4Bound(u)); }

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
    if (input.empty() || input.size() > std::numeric_limits<std::uint32_t>::max() ||
        size_t(std::numeric_limits<int>::max()) < input.size())
        return false;
    if (buffer.size() < lz4ContainerBound(input.size(), processors)) return false;
    const ChunkPlan p = plan(input.size(), processors);

    // Each chunk gets its worst case of room, so the threads never share bytes.
    std::vector<std::unique_ptr<ChunkJob>> jobs;
    std::size_t inputOffset = 0, placeOffset = 8;
    for (std::size_t i = 0; i < p.count; ++i) {
        const std::size_t u = p.size(i);
        jobs.push_back(
            std::make_unique<ChunkJob>(input.data() + inputOffset, u, buffer.data() + placeOffset, chunkRoom(u)));
        inputOffset += u;
        placeOffset += chunkRoom(u);
    }
    bool ok = true;
    if (jobs.size() == 1) {
        jobs[0]->compress();
    } else {
        for (auto& job : jobs) {
            if (!job->start()) {
                ok = false;
                break;
            }
        }
        for (auto& job : jobs) job->join();
    }
    if (!ok) return false;

    put32(buffer.data(), kLz4ContainerMagic);
    put32(buffer.data() + 4, std::uint32_t(input.size()));
    std::size_t end = 8, place = 8;
    for (std::size_t i = 0; i < p.count; ++i) {
        if (place != end) std::memmove(buffer.data() + end, buffer.data() + place, jobs[i]->used);
        end += jobs[i]->used;
        place += chunkRoom(p.size(i));
    }
    put32(buffer.data() + end, 0);
    used = end + 4;
    return true;
}

bool writeLz4Container(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out, unsigned processors) {
    if (input.empty()) return false;
    std::vector<std::uint8_t> buffer(lz4ContainerBound(input.size(), processors));
    std::size_t used = 0;
    if (!writeLz4Container(input, buffer, used, processors)) return false;
    buffer.resize(used);
    buffer.shrink_to_fit();
    out = std::move(buffer);
    return true;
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
    std::vector<std::uint8_t> data(total);
    if (!readLz4Container(c, std::span<std::uint8_t>(data))) return false;
    out = std::move(data);
    return true;
}

}  // namespace extension::native
