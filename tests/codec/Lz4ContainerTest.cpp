/*
 * Checks the LZ4 container's writer and reader against each other, against containers built by
 * hand and against Python's lz4, and checks the Thread class's starts, joins and stack sizes. The
 * container tests write inputs for a given number of processors, and the helpers read the framing
 * straight from the bytes, not through the reader under test. That framing is a magic word and a
 * size word, then chunk records, then a zero word. The helpers do no bounds checks, so they are
 * used on the output of successful writes. Refused thread starts come from a scope object, which
 * has to end before starts can succeed again.
 */
#include <gtest/gtest.h>

#include <lz4.h>
#include <openssl/sha.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "codec/Lz4Container.h"
#include "codec/Thread.h"
#include "support/TempDir.h"

using namespace codec;

namespace {

// Reads four bytes, lowest first, whatever the host's byte order. The indexing is unchecked, so at
// + 3 must lie inside the vector.
std::uint32_t word(const std::vector<std::uint8_t>& c, std::size_t at) {
    return std::uint32_t(c[at]) | std::uint32_t(c[at + 1]) << 8 | std::uint32_t(c[at + 2]) << 16 |
           std::uint32_t(c[at + 3]) << 24;
}

// Compressible but not trivial: runs of a few values with noise.
std::vector<std::uint8_t> sample(std::size_t n, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(n);
    // Of every 185 bytes the first 37 are noise: i = 0 to 36, then 185 to 221. The others hold i /
    // 300, which changes every 300 bytes.
    for (std::size_t i = 0; i < n; ++i) out[i] = (i / 37) % 5 == 0 ? std::uint8_t(rng()) : std::uint8_t(i / 300);
    return out;
}

// A chunk record's head: r counts the bytes that follow it, kind is 1 for an LZ4 block and 0 for
// stored bytes, u is the unpacked size, and at is where r lies in the container.
struct Chunk {
    std::uint32_t r, kind, u;
    std::size_t at;
};
std::vector<Chunk> chunksOf(const std::vector<std::uint8_t>& c) {
    std::vector<Chunk> out;
    // Starts after the eight header bytes and stops at the zero end word. A record at 8 with r =
    // 24 leads to 8 + 4 + 24 = 36; masking the two low bits keeps the step a multiple of four.
    for (std::size_t at = 8; word(c, at) != 0; at += 4 + (word(c, at) & ~3u))
        out.push_back({word(c, at), word(c, at + 4), word(c, at + 8), at});
    return out;
}

std::string hexSha256(const std::vector<std::uint8_t>& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(data.data(), data.size(), digest);
    char text[2 * SHA256_DIGEST_LENGTH + 1];
    for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

// Collects a shell command's standard output. A non-zero exit status adds a mark to the text, so a
// comparison with the expected output fails even if the command printed the right line first.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    if (pclose(p) != 0) out += " (failed)";
    return out;
}

}  // namespace

TEST(Lz4Container, ChunkingAndLayout) {
    struct Case {
        std::size_t size;
        unsigned processors;
        std::vector<std::uint32_t> sizes;
    };
    // With four processors 262143 bytes stay one chunk and 262144 are split. The split is even and
    // the first chunk takes the remainder: 1000003 over four is 250000 with 3 left, hence 250003.
    const Case cases[] = {
        {1, 4, {1}},
        {100000, 4, {100000}},
        {262143, 4, {262143}},
        {262144, 4, {65536, 65536, 65536, 65536}},
        {1000003, 4, {250003, 250000, 250000, 250000}},
        {1000003, 1, {1000003}},
        // Large inputs: more chunks than threads, about 256 KiB each.
        {5 * 262144 + 3, 2, {262147, 262144, 262144, 262144, 262144}},
        {4 * 262144 + 5, 3, {262146, 262145, 262145, 262145}},
        {3 * 262144, 4, {196608, 196608, 196608, 196608}},
    };
    for (const auto& c : cases) {
        const auto input = sample(c.size);
        std::vector<std::uint8_t> out;
        ASSERT_TRUE(writeLz4Container(input, out, c.processors)) << c.size;
        EXPECT_LE(out.size(), lz4ContainerBound(c.size, c.processors));
        EXPECT_EQ(word(out, 0), kLz4ContainerMagic);
        EXPECT_EQ(word(out, 4), c.size);
        EXPECT_EQ(word(out, out.size() - 4), 0u);
        std::vector<std::uint32_t> sizes;
        for (const auto& chunk : chunksOf(out)) {
            sizes.push_back(chunk.u);
            EXPECT_EQ(chunk.r % 4, 0u);
        }
        EXPECT_EQ(sizes, c.sizes) << c.size;
        std::vector<std::uint8_t> back;
        ASSERT_TRUE(readLz4Container(out, back));
        EXPECT_EQ(back, input);
    }
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(writeLz4Container(std::vector<std::uint8_t>{}, out, 4));
}

// One vector each way, used again for larger and smaller inputs: every result has exactly
// its own size and bytes, whatever the vector held before.
TEST(Lz4Container, VectorsUsedAgainHoldExactlyTheNewResult) {
    std::vector<std::uint8_t> container;
    std::vector<std::uint8_t> back;
    // Shrinks from 1000003 to 5, grows to 300000, then shrinks again. Leftover bytes or a stale
    // size would show against the vector that starts empty.
    for (std::size_t size : {std::size_t(1000003), std::size_t(5), std::size_t(300000), std::size_t(262143)}) {
        const auto input = sample(size, unsigned(size));
        ASSERT_TRUE(writeLz4Container(input, container, 4)) << size;
        std::vector<std::uint8_t> fresh;
        ASSERT_TRUE(writeLz4Container(input, fresh, 4));
        EXPECT_EQ(container, fresh) << size;
        ASSERT_TRUE(readLz4Container(container, back)) << size;
        EXPECT_EQ(back, input) << size;
    }
}

// Chunks that pack very differently, so that a chunk's final place lies where an earlier,
// badly packing chunk's bytes still wait to move: the result is exactly the chunks, each
// written on its own, laid end to end. Six chunks on six threads, and on three threads,
// which then take the chunks one after another.
TEST(Lz4Container, ChunksPackingUnevenlyAreLaidEndToEnd) {
    struct Layout {
        std::size_t slice;
        unsigned processors;
        int rounds;
    };
    // Six equal slices put the chunk borders on the slice borders: 6 x 50000 = 300000 bytes on six
    // threads, 6 x 262144 on three. The rounds repeat the write because thread timing can differ
    // each time.
    for (const auto& [kSlice, processors, rounds] : {Layout{50000, 6, 20}, Layout{262144, 3, 5}}) {
        std::mt19937 rng(11);
        std::vector<std::uint8_t> noise(kSlice);
        for (auto& b : noise) b = std::uint8_t(rng());
        const std::vector<std::uint8_t> zeros(kSlice), some = sample(kSlice);
        const std::vector<std::vector<const std::vector<std::uint8_t>*>> cases = {
            {&zeros, &noise, &zeros, &zeros, &zeros, &zeros}, {&zeros, &noise, &noise, &zeros, &noise, &zeros},
            {&noise, &noise, &noise, &zeros, &zeros, &zeros}, {&zeros, &zeros, &zeros, &zeros, &zeros, &noise},
            {&some, &noise, &zeros, &some, &noise, &zeros},
        };
        for (std::size_t c = 0; c < cases.size(); ++c) {
            std::vector<std::uint8_t> input, expected = {0xE7, 0xA1, 0xC5, 0x00, 0, 0, 0, 0};
            for (const auto* slice : cases[c]) {
                input.insert(input.end(), slice->begin(), slice->end());
                std::vector<std::uint8_t> alone;
                ASSERT_TRUE(writeLz4Container(*slice, alone, 1));
                // One processor makes one chunk of the slice; dropping the 8 header bytes and the
                // 4 end bytes leaves its bare record.
                expected.insert(expected.end(), alone.begin() + 8, alone.end() - 4);
            }
            const auto total = std::uint32_t(input.size());
            for (int i = 0; i < 4; ++i) expected[4 + i] = std::uint8_t(total >> (8 * i));
            expected.insert(expected.end(), 4, 0);
            ASSERT_EQ(lz4ChunkCount(input.size(), processors), 6u);
            for (int round = 0; round < rounds; ++round) {
                std::vector<std::uint8_t> out;
                ASSERT_TRUE(writeLz4Container(input, out, processors));
                ASSERT_EQ(out, expected) << kSlice << " case " << c << ", round " << round;
            }
        }
    }
}

TEST(Lz4Container, ZerosPackAsOneChunkAndOddPayloadsArePadded) {
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(writeLz4Container(std::vector<std::uint8_t>(100000), out, 4));
    auto chunks = chunksOf(out);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].kind, 1u);
    EXPECT_EQ(chunks[0].u, 100000u);
    EXPECT_EQ(out.size(), 8 + 12 + (chunks[0].r - 8) + 4);

    // Find zeros whose block is 13 bytes: R is 24, three padding bytes follow.
    std::size_t n = 0;
    // Searched for, not fixed, since the block size for a given input depends on the linked LZ4.
    // The loop ends at the first length that packs to 13 bytes.
    for (std::size_t k = 20; k < 100000 && n == 0; ++k) {
        std::vector<char> src(k), dst(LZ4_compressBound(int(k)));
        if (LZ4_compress_default(src.data(), dst.data(), int(k), int(dst.size())) == 13) n = k;
    }
    ASSERT_NE(n, 0u);
    ASSERT_TRUE(writeLz4Container(std::vector<std::uint8_t>(n), out, 1));
    // 8 bytes for kind and u, 13 of block and 3 of padding make 24; with r itself the record takes
    // 28.
    EXPECT_EQ(word(out, 8), 24u);
    EXPECT_EQ(out.size(), 8 + 28 + 4u);
}

TEST(Lz4Container, IncompressibleChunksAreStored) {
    std::mt19937 rng(3);
    std::vector<std::uint8_t> noise(5000);
    for (auto& b : noise) b = std::uint8_t(rng());
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(writeLz4Container(noise, out, 1));
    EXPECT_EQ(chunksOf(out)[0].kind, 0u);
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(readLz4Container(out, back));
    EXPECT_EQ(back, noise);
}

TEST(Lz4Container, PythonLz4DecodesEveryChunkToItsSize) {
    lumora::test::TempDir dir;
    for (std::size_t size : {std::size_t(1), std::size_t(262143), std::size_t(262144), std::size_t(1000003)}) {
        const auto input = sample(size, unsigned(size));
        std::vector<std::uint8_t> out;
        ASSERT_TRUE(writeLz4Container(input, out, 4));
        const auto file = dir / ("c" + std::to_string(size));
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before Python opens it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
        const std::string script = (lumora::test::sourceDir() / "tests/codec/lz4_chunks.py").string();
        const std::string expected =
            std::to_string(lz4ChunkCount(size, 4)) + " " + std::to_string(size) + " " + hexSha256(input) + "\n";
        EXPECT_EQ(run("/usr/bin/python3 " + script + " " + file.string() + " 2>&1"), expected);
    }
}

TEST(Lz4Container, EveryPrefixAndFramingFlipIsRefused) {
    const auto input = sample(300000);
    std::vector<std::uint8_t> good;
    ASSERT_TRUE(writeLz4Container(input, good, 3));
    std::vector<std::uint8_t> out(input.size());
    // Single steps within 64 bytes of either end and 997 elsewhere, which keeps the number of
    // reads small on a long container.
    for (std::size_t n = 0; n < good.size(); n += (n < 64 || good.size() - n < 64) ? 1 : 997)
        ASSERT_FALSE(readLz4Container(std::span(good.data(), n), out)) << n;

    std::vector<std::size_t> framing = {0, 1, 2, 3, 4, 5, 6, 7, good.size() - 4, good.size() - 1};
    for (const auto& chunk : chunksOf(good))
        for (std::size_t i = 0; i < 12; ++i) framing.push_back(chunk.at + i);
    for (std::size_t at : framing) {
        auto bad = good;
        bad[at] ^= 0xFF;
        EXPECT_FALSE(readLz4Container(bad, out)) << at;
    }
    // Elsewhere a flip may decode to other bytes, never to another size.
    for (std::size_t at = 8; at < good.size(); at += 131) {
        auto bad = good;
        bad[at] ^= 0xFF;
        std::vector<std::uint8_t> back;
        if (readLz4Container(bad, back)) {
            EXPECT_EQ(back.size(), input.size());
        }
    }
    auto trailing = good;
    trailing.push_back(0);
    EXPECT_FALSE(readLz4Container(trailing, out));
    std::vector<std::uint8_t> wrongSize(input.size() - 1);
    EXPECT_FALSE(readLz4Container(good, std::span<std::uint8_t>(wrongSize)));
}

TEST(Lz4Container, AChunkThreadThatCannotStartFailsTheWrite) {
    const auto input = sample(400000);
    // A marker: a failed write has to leave the caller's vector as it was.
    std::vector<std::uint8_t> out = {42};
    {
        Thread::StartFailureScope failing(2);
        EXPECT_FALSE(writeLz4Container(input, out, 4));
    }
    EXPECT_EQ(out, std::vector<std::uint8_t>{42});
    EXPECT_TRUE(writeLz4Container(input, out, 4));
}

// Writes on several threads at once keep their chunks apart.
TEST(Lz4Container, WritesAtTheSameTimeKeepTheirOwnChunks) {
    std::vector<std::vector<std::uint8_t>> inputs, expected;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        inputs.push_back(sample(300000 + seed * 1000, seed));
        expected.emplace_back();
        ASSERT_TRUE(writeLz4Container(inputs.back(), expected.back(), 5));
    }
    // Sized before the threads start, so the outer vector does not reallocate under them; each
    // writer touches one element of its own.
    std::vector<std::vector<std::uint8_t>> outs(inputs.size());
    std::vector<std::thread> writers;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        writers.emplace_back([&, i] {
            // Stops at the first wrong result, so that a later correct round cannot hide it from
            // the comparison after the joins.
            for (int round = 0; round < 10 && (outs[i].empty() || outs[i] == expected[i]); ++round)
                writeLz4Container(inputs[i], outs[i], 5);
        });
    for (auto& writer : writers) writer.join();
    for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(outs[i], expected[i]) << i;
}

TEST(Thread, StartsRunsJoinsAndReportsRefusedStarts) {
    struct Counter : Thread {
        int prepared = 0;
        std::atomic<int> runs{0};
        void prepare() override { ++prepared; }
        void run() override { ++runs; }
    } job;
    ASSERT_TRUE(job.start());
    EXPECT_FALSE(job.start());  // still unjoined
    job.join();
    ASSERT_TRUE(job.start());  // the same object again
    job.join();
    EXPECT_EQ(job.runs.load(), 2);
    {
        Thread::StartFailureScope failing(0);
        EXPECT_FALSE(job.start());
    }
    job.join();
    EXPECT_EQ(job.runs.load(), 2);
    // The two starts that ran and the one the scope made fail each called prepare; the start
    // turned down while unjoined did not.
    EXPECT_EQ(job.prepared, 3);
    Thread empty;
    EXPECT_TRUE(empty.start());
    empty.join();

    // A stack size of its own; one the system refuses leaves the default.
    struct Sized : Thread {
        using Thread::Thread;
        std::size_t stack = 0;
        void run() override {
            pthread_attr_t attributes;
            // Asked from inside the running thread, since the size wanted is the one it really
            // got. If the query fails, stack stays 0 and the check of small against 256 KiB fails.
            if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
            pthread_attr_getstacksize(&attributes, &stack);
            pthread_attr_destroy(&attributes);
        }
    } small(std::size_t(256) << 10), refused(1), plain;
    for (Sized* sized : {&small, &refused, &plain}) {
        ASSERT_TRUE(sized->start());
        sized->join();
    }
    EXPECT_GE(small.stack, std::size_t(256) << 10);
    EXPECT_LT(small.stack, plain.stack);
    // One byte is too small for a thread stack, so refused has to run with the same size as plain.
    EXPECT_EQ(refused.stack, plain.stack);
}
