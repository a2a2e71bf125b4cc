/*
 * Drives the asynchronous encoders, through the extension's calls or the exporter classes
 * themselves, and checks their results, status events and output. A start hands the input to a
 * worker thread; progress and finished events arrive through the event loop, and the output stays
 * with the encoder until it is cleared or another start drops it. Tests on the fixture share its
 * encoder and event log, so the order of calls within a test matters. Hold scopes keep a run from
 * finishing, which makes cancelling, overlapping starts and changed input repeatable.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "ExportFixture.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/RowsInOrder.h"
#include "codec/Thread.h"
#include "extension/native/AsyncWorker.h"

using namespace extension::native;
using aeris::Value;
using extension::native::test::ExportTest;
using extension::native::test::StatusLog;

namespace {

// The code -4 seen as an unsigned 32-bit number, 4294967296 - 4, which is how waitFinishedEncoding
// hands back a cancelled run.
constexpr double kCancelledAsUnsigned = 4294967292.0;

// Opaque words with x * 7 in the red byte and y in the blue, both modulo 256: x = 37 gives 259 &
// 0xFF = 3. Neighbouring rows differ, so a misplaced row changes the picture.
std::vector<std::uint32_t> gradientWords(int w, int h) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.push_back(0xFF000000u | std::uint32_t((x * 7) & 0xFF) << 16 | std::uint32_t(y & 0xFF));
    return out;
}

// Returns an empty vector when the stream does not inflate. The buffer has one byte more than
// expected, so a stream one byte too long comes back longer and fails the comparison; anything
// longer still makes uncompress fail.
std::vector<std::uint8_t> inflated(const std::vector<std::uint8_t>& stream, std::size_t size) {
    std::vector<std::uint8_t> out(size + 1);
    uLongf length = uLongf(out.size());
    if (uncompress(out.data(), &length, stream.data(), uLong(stream.size())) != Z_OK) return {};
    out.resize(length);
    return out;
}

// A PNG's bytes with its time chunk blanked: two encodes a second apart differ there alone.
std::vector<std::uint8_t> timeless(std::vector<std::uint8_t> png) {
    static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 8 || !std::equal(png.begin(), png.begin() + 8, kSignature)) return png;
    // A chunk is four length bytes, most significant first, four type bytes, the data and a
    // four-byte CRC, hence 12 bytes beside the data.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length =
            std::size_t(png[at]) << 24 | std::size_t(png[at + 1]) << 16 | std::size_t(png[at + 2]) << 8 | png[at + 3];
        // The CRC covers the data, so it differs too and is blanked with it: length + 4 bytes from
        // at + 8. The size test keeps the fill inside the buffer when a length runs past its end.
        if (std::equal(png.begin() + std::ptrdiff_t(at) + 4, png.begin() + std::ptrdiff_t(at) + 8, "tIME") &&
            at + 12 + length <= png.size())
            std::fill_n(png.begin() + std::ptrdiff_t(at) + 8, length + 4, std::uint8_t(0));
        at += 12 + length;
    }
    return png;
}

}  // namespace

// The capacity is the next multiple of 131072 strictly above size + need: 100000 + 40000 = 140000
// gives 262144, and a sum of exactly 131072 takes a second block.
TEST(ExportOutputGrowth, StepsAreWhole128KiBBlocksAboveTheNeed) {
    const struct {
        std::size_t size, need, capacity;
    } cases[] = {{0, 1, 131072}, {0, 131071, 131072}, {0, 131072, 262144}, {100000, 40000, 262144}, {5, 0, 131072}};
    for (const auto& c : cases)
        EXPECT_EQ(ECAsyncExporter::grownCapacity(c.size, c.need), c.capacity) << c.size << " + " << c.need;
}

TEST_F(ExportTest, ProgressIsReportedOnChangeAndEndsWithAHundredBeforeFinished) {
    struct Case {
        int height;
        std::vector<int> expected;
    };
    std::vector<int> every(100);
    for (int i = 0; i < 100; ++i) every[i] = i + 1;
    std::vector<int> rows150;  // a point after every row, reported when the percent changes
    for (int y = 1; y < 150; ++y) {
        // Row 1 gives 100 / 150 = 0 and is left out; rows 3 and 4 both give 2 and count once; row
        // 149 gives 99, so 100 is added after the loop.
        const int p = y * 100 / 150;
        if (p != 0 && (rows150.empty() || rows150.back() != p)) rows150.push_back(p);
    }
    rows150.push_back(100);
    for (const Case& c : {Case{1000, every}, Case{150, rows150}}) {
        const auto png = encode("startEncodePNG", bitmap(3, c.height, gradientWords(3, c.height)));
        ASSERT_FALSE(png.empty()) << c.height;
        EXPECT_EQ(log_.progress(), c.expected) << c.height;
        EXPECT_EQ(log_.events.back(), std::make_pair(std::string("finished"), std::string("0")));
        EXPECT_EQ(encoder("getEncodingProgress"), Value(100));
    }
    // A tiny zlib input reaches its only progress point at 0, which is not news.
    const auto stream = encode("startEncodeZLib", bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(inflated(stream, 10), std::vector<std::uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(log_.progress(), std::vector<int>{100});
}

TEST_F(ExportTest, OneEncodeAtATimeAndANewStartDropsTheOldOutput) {
    auto data = bytes(std::vector<std::uint8_t>(5000, 7));
    {
        // Without the hold 5000 bytes could be encoded before the next line runs, and the refusals
        // below would depend on timing.
        ECAsyncWorker::HoldScope hold;
        ASSERT_EQ(encoder("startEncodeLz4", data), Value(true));
        EXPECT_EQ(encoder("startEncodePNG", bitmap(2, 2)), Value(false));
        EXPECT_EQ(encoder("startEncodeLz4", data), Value(false));
        EXPECT_EQ(encoder("hasFinishedEncoding"), Value(false));
        EXPECT_EQ(encoder("getEncodedDataSize"), Value(0));
        EXPECT_EQ(encoder("clearEncodedData"), Value(false));
    }
    EXPECT_EQ(encoder("waitFinishedEncoding"), Value(0u));
    EXPECT_EQ(encoder("waitFinishedEncoding"), Value(0u));  // joined once; the result is kept
    EXPECT_EQ(encoder("hasFinishedEncoding"), Value(true));
    const double size = encoder("getEncodedDataSize").asNumber();
    EXPECT_GT(size, 0);

    // Fetching: the length must match exactly; a mismatch writes nothing.
    for (double length : {0.0, size - 1, size + 1}) {
        auto target = bytes(std::vector<std::uint8_t>(std::size_t(length), 0xAB));
        EXPECT_EQ(encoder("getEncodedData", target), Value(false)) << length;
        EXPECT_EQ(content(*target), std::vector<std::uint8_t>(std::size_t(length), 0xAB));
    }
    EXPECT_EQ(encoder("getEncodedData", nullptr), Value(false));
    EXPECT_EQ(encoder("clearEncodedData"), Value(true));
    EXPECT_EQ(encoder("clearEncodedData"), Value(true));
    EXPECT_EQ(encoder("getEncodedDataSize"), Value(0));

    // A finished encode is replaced; a refused start has still dropped it.
    ASSERT_FALSE(encode("startEncodeLz4", data).empty());
    // The null picture is refused, yet the finished LZ4 output is gone: a start drops the old run
    // even when its arguments are no good.
    EXPECT_EQ(encoder("startEncodePNG", nullptr), Value(false));
    EXPECT_EQ(encoder("hasFinishedEncoding"), Value(false));
    EXPECT_EQ(encoder("getEncodedDataSize"), Value(0));
}

TEST_F(ExportTest, UnreadableArgumentsRefuseTheStart) {
    auto b = bitmap(4, 4);
    auto disposed = bitmap(4, 4);
    disposed->dispose();
    const Value refused[] = {
        encoder("startEncodeJPEG", b, 80.5, ""),  encoder("startEncodeJPEG", b, "80", ""),
        encoder("startEncodeJPEG", b, 80, 12),    encoder("startEncodeJPEG", nullptr, 80, ""),
        encoder("startEncodePNG", bytes({1, 2})), encoder("startEncodeLz4", b),
        encoder("startEncodeZLib", nullptr),      encoder("startEncodePNG", disposed),
    };
    for (const auto& v : refused) EXPECT_EQ(v, Value(false));
    EXPECT_EQ(encoder("waitFinishedEncoding"), Value(0u));
    EXPECT_EQ(encoder("getEncodingProgress"), Value(0));
    EXPECT_EQ(encoder("requestCancel"), Value(nullptr));
    EXPECT_TRUE(log_.events.empty());
}

TEST_F(ExportTest, CancelEndsPngAndZlibWithMinusFourButNotLz4) {
    struct Case {
        const char* start;
        Value input;
        double result;
    };
    std::vector<std::uint8_t> noise(1 << 20);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint8_t(i * 2654435761u >> 13);
    const Case cases[] = {
        {"startEncodePNG", Value(bitmap(8, 400, gradientWords(8, 400))), kCancelledAsUnsigned},
        {"startEncodeJPEG", Value(bitmap(8, 400, gradientWords(8, 400))), kCancelledAsUnsigned},
        {"startEncodeZLib", Value(bytes(noise)), kCancelledAsUnsigned},
        {"startEncodeLz4", Value(bytes(noise)), 0},
    };
    for (const Case& c : cases) {
        log_.events.clear();
        {
            // The cancel request must be in place before the worker can finish, or a small picture
            // might complete with 0. LZ4 is asked in the same way and completes regardless.
            ECAsyncWorker::HoldScope hold;
            const bool started = std::string(c.start) == "startEncodeJPEG" ? encoder(c.start, c.input, 90, "").asBool()
                                                                           : encoder(c.start, c.input).asBool();
            ASSERT_TRUE(started) << c.start;
            encoder("requestCancel");
        }
        // The call reports the code as an unsigned number, while the finished event carries it as
        // the text -4. The loop is pumped afterwards to deliver that event.
        EXPECT_EQ(encoder("waitFinishedEncoding").asNumber(), c.result) << c.start;
        ASSERT_TRUE(pumpUntilFinished(log_));
        EXPECT_EQ(log_.events.back().second, c.result == 0 ? "0" : "-4") << c.start;
        // Only a run that ended with 0 has output to hand out.
        EXPECT_EQ(encoder("getEncodedDataSize").asNumber() > 0, c.result == 0) << c.start;
    }
}

TEST_F(ExportTest, AThreadThatCannotStartLeavesTheSlotReadyForTheNextStart) {
    {
        codec::Thread::StartFailureScope refuse(0);
        EXPECT_EQ(encoder("startEncodePNG", bitmap(2, 2)), Value(false));
    }
    EXPECT_EQ(encoder("hasFinishedEncoding"), Value(false));
    EXPECT_EQ(encoder("waitFinishedEncoding"), Value(0u));
    EXPECT_FALSE(encode("startEncodePNG", bitmap(2, 2)).empty());
}

TEST_F(ExportTest, ContextsEncodeSideBySideEachWithItsOwnOrderedEvents) {
    std::vector<std::shared_ptr<aeris::ExtensionContext>> contexts;
    // All four logs exist before the first listen and the vector is not resized afterwards, so no
    // log moves while a context reports to it.
    std::vector<StatusLog> logs(4);
    for (int i = 0; i < 4; ++i) {
        contexts.push_back(aeris::ExtensionContext::createExtensionContext(kExtensionID, "impexp"));
        logs[i].listen(*contexts[i]);
    }
    auto image = bitmap(64, 600, gradientWords(64, 600));
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(
            i % 2 ? contexts[i]->call("startEncodePNG", image) : contexts[i]->call("startEncodeJPEG", image, 70, ""),
            Value(true));
    ASSERT_TRUE(lumora::test::pumpUntil(*loop_.loop(), [&] {
        for (auto& l : logs)
            if (!l.finished()) return false;
        return true;
    }));
    for (int i = 0; i < 4; ++i) {
        const auto progress = logs[i].progress();
        ASSERT_FALSE(progress.empty());
        // Sorted order alone would let a percent repeat; finding no equal neighbours as well makes
        // the sequence strictly rising.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end());
        EXPECT_EQ(progress.back(), 100);
        EXPECT_EQ(logs[i].events.back(), std::make_pair(std::string("finished"), std::string("0")));
        EXPECT_GT(contexts[i]->call("getEncodedDataSize").asNumber(), 0);
    }
}

TEST_F(ExportTest, DisposingDuringAnExportJoinsItAndNoEventFollows) {
    auto image = bitmap(1200, 1200, gradientWords(1200, 1200));
    for (const char* start : {"startEncodeJPEG", "startEncodePNG", "startEncodeZLib"}) {
        auto context = aeris::ExtensionContext::createExtensionContext(kExtensionID, "impexp");
        // Locals go in reverse order of declaration, so the log would be destroyed before its
        // context. The dispose and the reset below end the context while the log still exists.
        StatusLog log;
        log.listen(*context);
        const Value started = std::string(start) == "startEncodeJPEG" ? context->call(start, image, 90, "")
                              : std::string(start) == "startEncodePNG"
                                  ? context->call(start, image)
                                  : context->call(start, bytes(std::vector<std::uint8_t>(4 << 20, 3)));
        ASSERT_EQ(started, Value(true)) << start;
        context->dispose();
        // Events delivered before the dispose are allowed; the count must not grow once the loop
        // runs whatever was still queued.
        const auto seen = log.events.size();
        loop_->runUntilIdle();
        EXPECT_EQ(log.events.size(), seen) << start;
        context.reset();  // dropping the last reference after a dispose is quiet too
    }
    // Dropped without a dispose: the same join happens on the way out.
    auto dropped = aeris::ExtensionContext::createExtensionContext(kExtensionID, "impexp");
    ASSERT_EQ(dropped->call("startEncodePNG", image), Value(true));
    dropped.reset();
    loop_->runUntilIdle();
}

// The caller may change its pixels once the start returns: small inputs and large ones
// (which live in a mapping of their own, the largest copied in pieces on several cores, the
// last piece ending off a word) are copied whole before it does.
TEST(ExportInputCopy, ChangesAfterTheStartDoNotReachTheOutput) {
    for (std::size_t size : {std::size_t(4096), std::size_t(5) << 20, (std::size_t(17) << 20) + 3}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> pixels(size);
        for (std::size_t i = 0; i < size; ++i) pixels[i] = std::uint8_t(i * 13 >> 4);
        const std::vector<std::uint8_t> original = pixels;
        // Keeps the worker back until the pixels are overwritten, so an exporter still reading the
        // caller's memory would encode 0xA5 bytes. The release has to come before the Wait.
        ECAsyncWorker::HoldScope hold;
        ECAsyncZLibExporter exporter(pixels.data(), pixels.size());
        ASSERT_TRUE(exporter.Start());
        std::fill(pixels.begin(), pixels.end(), std::uint8_t(0xA5));
        hold.release();
        ASSERT_EQ(exporter.Wait(), kExportDone);
        const std::vector<std::uint8_t> stream(exporter.output(), exporter.output() + exporter.outputSize());
        EXPECT_EQ(inflated(stream, size), original);
    }
}

// A picture handed to the encoders while its rows are still drawn from the top, a band at a
// time on another thread (the first rows wrong until drawn, the copy's steps of a megabyte
// falling inside bands): each encoder waits for its rows and writes the finished picture's
// bytes. A drawing that stops lets the start return instead of waiting for rows that never come.
TEST_F(ExportTest, RowsStillBeingDrawnAreEncodedOnceFinal) {
    // A row is 4400 bytes, so a megabyte ends after 238 whole rows, inside the band of rows 194 to
    // 290. Seven bands make 679 rows; the eighth has the remaining 21.
    const int width = 1100, height = 700, band = 97;
    const auto words = gradientWords(width, height);
    const struct {
        const char* start;
        bool quality;
    } encoders[] = {{"startEncodeJPEG", true}, {"startEncodePNG", false}};
    for (const auto& e : encoders) {
        SCOPED_TRACE(e.start);
        const auto start = [&](const std::shared_ptr<aeris::BitmapData>& picture) {
            return e.quality ? encode(e.start, Value(picture), 100, "") : encode(e.start, Value(picture));
        };
        const auto finished = start(bitmap(width, height, words));
        ASSERT_FALSE(finished.empty());

        // Flat filler that differs from the gradient in nearly every pixel, so rows read too early
        // change the encoded bytes.
        auto picture = bitmap(width, height, std::vector<std::uint32_t>(words.size(), 0xFF5A00A5u));
        std::vector<std::uint8_t> drawn;
        {
            // Made before the encode begins, and kept until the drawing thread is joined, because
            // that thread calls it after each band.
            aeris::ext::RowsInOrder rows(picture->row(0));
            std::thread drawing([&] {
                for (int y0 = 0; y0 < height; y0 += band) {
                    const int y1 = std::min(height, y0 + band);
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    for (int y = y0; y < y1; ++y)
                        std::copy_n(words.begin() + std::ptrdiff_t(y) * width, width, picture->row(y));
                    // The argument is the number of finished rows from the top, 97 first and 700
                    // last. It follows the copy, since the encoder may read those rows as soon as
                    // it is told.
                    rows.rowsFinal(std::uint32_t(y1));
                }
            });
            drawn = start(picture);
            drawing.join();
        }
        EXPECT_EQ(timeless(drawn), timeless(finished));

        // This picture holds its pixels from the start; 97 rows are announced, then allFinal frees
        // the rest. Checked is that the encode returns with output, not which pixels it has.
        auto stopped = bitmap(width, height, words);
        aeris::ext::RowsInOrder rows(stopped->row(0));
        std::thread stopping([&] {
            rows.rowsFinal(std::uint32_t(band));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            rows.allFinal();
        });
        EXPECT_FALSE(start(stopped).empty());
        stopping.join();
    }
}
