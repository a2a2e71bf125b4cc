#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "NativeFixture.h"
#include "aeris/display/WideVectors.h"
#include "codec/BitmapFiles.h"
#include "support/TempDir.h"

using namespace extension::native;
using aeris::BitmapData;
using aeris::Value;
using extension::native::test::UtilsContextTest;
namespace fs = std::filesystem;

namespace {

class BitmapFilesTest : public UtilsContextTest {
protected:
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::vector<std::uint8_t> fileBytes(const std::string& name) const {
        const std::string bytes = ::lumora::test::readWholeFile(dir_ / name);
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    void writeBytes(const std::string& name, const std::vector<std::uint8_t>& data) const {
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    static std::vector<std::uint32_t> counting(std::size_t n) {
        std::vector<std::uint32_t> out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = 0xFF000000 | std::uint32_t(i);
        return out;
    }
    lumora::test::TempDir dir_;
};

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

}  // namespace

TEST_F(BitmapFilesTest, EmptyFilesAreFilledWithTheColourAsGiven) {
    ASSERT_EQ(call("bitmapFileCreateEmpty", path("a"), 1000, 1000, 0xFFFFFFFFu), Value(true));
    EXPECT_EQ(fs::file_size(dir_ / "a"), 8u + 4000000u);
    auto bytes = fileBytes("a");
    EXPECT_EQ(le32(bytes, 0), 1000u);
    EXPECT_EQ(le32(bytes, 4 + 4 * 999999 + 4), 0xFFFFFFFFu);
    auto b = bitmap(3, 2);
    ASSERT_EQ(call("bitmapFileRead", path("a"), b, rect(997, 998, 3, 2), point(0, 0)), Value(true));
    EXPECT_EQ(words(*b), std::vector<std::uint32_t>(6, 0xFFFFFFFF));
    // Transparent black is reserved, not written: it must still read back as zeros.
    ASSERT_EQ(call("bitmapFileCreateEmpty", path("z"), 1000, 1000, 0u), Value(true));
    EXPECT_EQ(fs::file_size(dir_ / "z"), 8u + 4000000u);
    auto zero = bitmap(3, 2, std::vector<std::uint32_t>(6, 0xFF123456u));
    ASSERT_EQ(call("bitmapFileRead", path("z"), zero, rect(997, 998, 3, 2), point(0, 0)), Value(true));
    EXPECT_EQ(words(*zero), std::vector<std::uint32_t>(6, 0u));

    EXPECT_EQ(call("bitmapFileCreateEmpty", path("h0"), 10, 0, 0), Value(false));
    EXPECT_EQ(call("bitmapFileCreateEmpty", nullptr, 10, 10, 0), Value(false));
    EXPECT_FALSE(fs::exists(dir_ / "h0"));
}

// Large enough to be read in pieces at once: every byte lands where one read puts it.
TEST_F(BitmapFilesTest, ALargeWholeFileReadsBackExactly) {
    const auto pixels = counting(std::size_t(2048) * 2100);
    ASSERT_EQ(call("bitmapFileCreateFromBitmapData", path("big"), bitmap(2048, 2100, pixels)), Value(true));
    auto back = bitmap(2048, 2100);
    ASSERT_EQ(call("bitmapFileRead", path("big"), back, rect(0, 0, 2048, 2100), point(0, 0)), Value(true));
    EXPECT_EQ(words(*back), pixels);
}

TEST_F(BitmapFilesTest, RectanglesGoToTheirPlaceAndBoundsAreChecked) {
    ASSERT_EQ(call("bitmapFileCreateEmpty", path("f"), 1000, 1000, 0u), Value(true));
    auto source = bitmap(20, 20, counting(400));
    EXPECT_EQ(call("bitmapFileWrite", path("f"), source, rect(5, 5, 10, 10), point(990, 990)), Value(true));
    const auto before = fileBytes("f");
    const Value refused[] = {
        call("bitmapFileWrite", path("f"), source, rect(5, 5, 10, 10), point(991, 990)),
        call("bitmapFileWrite", path("f"), source, rect(15, 5, 10, 10), point(0, 0)),
        call("bitmapFileWrite", path("f"), source, rect(0, 0, 0, 10), point(0, 0)),
        call("bitmapFileWrite", path("missing"), source, rect(0, 0, 1, 1), point(0, 0)),
        call("bitmapFileRead", path("f"), source, rect(995, 0, 10, 1), point(0, 0)),
        call("bitmapFileRead", path("f"), source, rect(0, 0, 10, 1), point(11, 0)),
    };
    for (const auto& v : refused) EXPECT_EQ(v, Value(false));
    EXPECT_EQ(fileBytes("f"), before);
    EXPECT_FALSE(fs::exists(dir_ / "missing"));

    auto back = bitmap(12, 12);
    ASSERT_EQ(call("bitmapFileRead", path("f"), back, rect(990, 990, 10, 10), point(2, 1)), Value(true));
    EXPECT_EQ(back->row(1)[2], 0xFF000000u | (5 * 20 + 5));
    EXPECT_EQ(back->row(10)[11], 0xFF000000u | (14 * 20 + 14));
    EXPECT_EQ(back->row(0)[0], 0u);
}

TEST_F(BitmapFilesTest, WholeFilesLandAtThePointOfATallerBitmap) {
    auto source = bitmap(4, 3, counting(12));
    ASSERT_EQ(call("bitmapFileCreateFromBitmapData", path("w"), source), Value(true));
    auto tall = bitmap(4, 30);
    ASSERT_EQ(call("bitmapFileRead", path("w"), tall, rect(0, 0, 4, 3), point(0, 20)), Value(true));
    auto all = words(*tall);
    EXPECT_EQ(std::vector<std::uint32_t>(all.begin() + 80, all.begin() + 92), words(*source));
    EXPECT_EQ(all[79], 0u);
}

TEST_F(BitmapFilesTest, ResampleShrinksByNearestPixelAndReadsEqualSizes) {
    auto source = bitmap(100, 100, counting(10000));
    ASSERT_EQ(call("bitmapFileCreateFromBitmapData", path("r"), source), Value(true));
    auto same = bitmap(100, 100);
    ASSERT_EQ(call("bitmapFileResample", path("r"), same, rect(0, 0, 100, 100), rect(0, 0, 100, 100)), Value(true));
    EXPECT_EQ(words(*same), words(*source));
    auto half = bitmap(50, 50);
    ASSERT_EQ(call("bitmapFileResample", path("r"), half, rect(0, 0, 100, 100), rect(0, 0, 50, 50)), Value(true));
    const std::uint32_t picks[] = {0, 2, 4};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(half->row(0)[i], 0xFF000000u | picks[i]);
    EXPECT_EQ(half->row(25)[25], 0xFF000000u | (51 * 100 + 51));
    EXPECT_EQ(half->row(49)[49], 0xFF000000u | 9999);
    EXPECT_EQ(call("bitmapFileResample", path("r"), bitmap(200, 200), rect(0, 0, 100, 100), rect(0, 0, 101, 100)),
              Value(false));
}

// A shrink large enough to be read in bands at once: every row and column of the target
// comes from one source row and column, in order, first to last, and nothing outside the
// target rectangle is touched.
TEST_F(BitmapFilesTest, LargeResampleReadsEveryRowInOrder) {
    const int w = 2000, h = 1500;
    auto source = bitmap(w, h, counting(std::size_t(w) * h));
    ASSERT_EQ(call("bitmapFileCreateFromBitmapData", path("big"), source), Value(true));
    const int tw = 900, th = 700, tx = 5, ty = 3;
    auto target = bitmap(tw + 10, th + 6, std::vector<std::uint32_t>(std::size_t(tw + 10) * (th + 6), 0xFF0000FFu));
    ASSERT_EQ(call("bitmapFileResample", path("big"), target, rect(0, 0, w, h), rect(tx, ty, tw, th)), Value(true));
    auto sourceOf = [&](int x, int y) { return target->row(ty + y)[tx + x] & 0xFFFFFF; };
    std::uint32_t lastRow = 0;
    for (int y = 0; y < th; ++y) {
        const std::uint32_t row = sourceOf(0, y) / w;
        if (y > 0) EXPECT_GT(row, lastRow) << "row " << y;
        lastRow = row;
        for (int x = 0; x < tw; x += 97) ASSERT_EQ(sourceOf(x, y) / w, row) << x << "," << y;
    }
    EXPECT_EQ(sourceOf(0, 0), 0u);
    EXPECT_EQ(sourceOf(tw - 1, th - 1), std::uint32_t(w) * h - 1);
    for (int x = 1; x < tw; ++x) EXPECT_GT(sourceOf(x, th / 2) % w, sourceOf(x - 1, th / 2) % w);
    EXPECT_EQ(target->row(ty - 1)[tx], 0xFF0000FFu);
    EXPECT_EQ(target->row(ty + th)[tx + tw - 1], 0xFF0000FFu);
    EXPECT_EQ(target->row(ty)[tx + tw], 0xFF0000FFu);
}

TEST_F(BitmapFilesTest, EveryValidWordRoundTripsThroughBothFileKinds) {
    const auto all = everyValidWord();
    const int w = 256, h = int((all.size() + 255) / 256);
    auto source = bitmap(w, h, all);
    ASSERT_EQ(call("bitmapFileCreateFromBitmapData", path("b"), source), Value(true));
    auto back = bitmap(w, h);
    ASSERT_EQ(call("bitmapFileRead", path("b"), back, rect(0, 0, w, h), point(0, 0)), Value(true));
    EXPECT_EQ(words(*back), words(*source));

    ASSERT_EQ(call("bitmapDataToFileEx", source, rect(0, 0, w, h), path("rect")), Value(true));
    auto made = call("bitmapDataFromFileEx", path("rect")).asObject<BitmapData>();
    ASSERT_TRUE(made);
    EXPECT_EQ(words(*made), words(*source));
}

TEST_F(BitmapFilesTest, RectangleFilesKeepTheSizeAndPlace) {
    auto source = bitmap(6, 5, counting(30));
    ASSERT_EQ(call("bitmapDataToFileEx", source, rect(1, 2, 3, 2), path("r")), Value(true));
    auto bytes = fileBytes("r");
    ASSERT_EQ(bytes.size(), 24u + 24u);
    EXPECT_EQ((std::vector<std::uint32_t>{le32(bytes, 0), le32(bytes, 4), le32(bytes, 8), le32(bytes, 12),
                                          le32(bytes, 16), le32(bytes, 20)}),
              (std::vector<std::uint32_t>{6, 5, 1, 2, 3, 2}));
    auto made = call("bitmapDataFromFileEx", path("r")).asObject<BitmapData>();
    ASSERT_TRUE(made);
    ASSERT_EQ(made->width(), 6);
    auto got = words(*made);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 1 && x < 4 && y >= 2 && y < 4;
            EXPECT_EQ(got[y * 6 + x], inside ? 0xFF000000u | std::uint32_t(y * 6 + x) : 0u) << x << "," << y;
        }
    EXPECT_EQ(call("bitmapDataToFileEx", source, rect(4, 0, 3, 1), path("out")), Value(false));
    EXPECT_FALSE(fs::exists(dir_ / "out"));
    EXPECT_TRUE(call("bitmapDataFromFileEx", path("nothing")).isNull());
}

// A file written again over a longer one holds only the new rows (whole rows from the
// middle of the bitmap here).
TEST_F(BitmapFilesTest, ARewrittenRectangleFileHoldsOnlyTheNewRows) {
    auto source = bitmap(6, 5, counting(30));
    ASSERT_EQ(call("bitmapDataToFileEx", source, rect(0, 0, 6, 5), path("r")), Value(true));
    ASSERT_EQ(call("bitmapDataToFileEx", source, rect(0, 1, 6, 2), path("r")), Value(true));
    EXPECT_EQ(fileBytes("r").size(), 24u + 48u);
    auto made = call("bitmapDataFromFileEx", path("r")).asObject<BitmapData>();
    ASSERT_TRUE(made);
    auto got = words(*made);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(got[i], i >= 6 && i < 18 ? 0xFF000000u | std::uint32_t(i) : 0u) << i;
}

TEST_F(BitmapFilesTest, EveryPrefixAndHeaderFlipOfAFileIsRefused) {
    auto source = bitmap(3, 2, counting(6));
    ASSERT_EQ(call("bitmapFileCreateFromBitmapData", path("b"), source), Value(true));
    ASSERT_EQ(call("bitmapDataToFileEx", source, rect(1, 0, 2, 2), path("r")), Value(true));
    const auto bitmapFile = fileBytes("b");
    const auto rectFile = fileBytes("r");
    auto target = bitmap(3, 2);
    auto readBitmapFile = [&] { return call("bitmapFileRead", path("x"), target, rect(0, 0, 1, 1), point(0, 0)); };
    auto readRectFile = [&] { return call("bitmapDataFromFileEx", path("x")); };
    for (std::size_t n = 0; n < bitmapFile.size(); ++n) {
        writeBytes("x", std::vector<std::uint8_t>(bitmapFile.begin(), bitmapFile.begin() + long(n)));
        EXPECT_EQ(readBitmapFile(), Value(false)) << n;
    }
    for (std::size_t n = 0; n < rectFile.size(); ++n) {
        writeBytes("x", std::vector<std::uint8_t>(rectFile.begin(), rectFile.begin() + long(n)));
        EXPECT_TRUE(readRectFile().isNull()) << n;
    }
    for (std::size_t at = 0; at < 8; ++at) {
        auto bad = bitmapFile;
        bad[at] ^= 0xFF;
        writeBytes("x", bad);
        EXPECT_EQ(readBitmapFile(), Value(false)) << at;
    }
    // The rectangle's fields are checked against the length and the size; a flipped size
    // that still holds the rectangle is a bitmap of that size.
    for (std::size_t at = 0; at < 24; ++at) {
        auto bad = rectFile;
        bad[at] ^= 0xFF;
        writeBytes("x", bad);
        auto made = readRectFile().asObject<BitmapData>();
        if (at >= 8) {
            EXPECT_FALSE(made) << at;
        } else if (made) {
            EXPECT_EQ(made->width() * made->height(), int(le32(bad, 0) * le32(bad, 4)));
        }
    }
}

// Mirrors, the half turn and square quarter turns move a file's pixels where they lie as a
// bitmap's own rearranging moves them (odd sides, sides across the turn's tiles, sides of
// an even and an odd number of 4 × 4 blocks, rows so wide that the mirrors move them a few
// at a time, the last block short and an odd half turn's middle row on its own, one
// thread or several, four words a step or eight); any other move, or a damaged file,
// leaves every byte as it was.
TEST_F(BitmapFilesTest, FilesTurnAndMirrorInPlaceAsABitmapWould) {
    using Steps = BitmapData::WholeSteps;
    struct Move {
        const char* name;
        bool turn;
        Steps (*steps)(int w, int h);
    };
    const Move moves[] = {
        {"mirror left-right", false, [](int w, int) { return Steps{w - 1, 0, -1, 0, 0, 1}; }},
        {"mirror top-bottom", false, [](int, int h) { return Steps{0, h - 1, 1, 0, 0, -1}; }},
        {"half turn", false, [](int w, int h) { return Steps{w - 1, h - 1, -1, 0, 0, -1}; }},
        {"right turn", true, [](int, int h) { return Steps{0, h - 1, 0, -1, 1, 0}; }},
        {"left turn", true, [](int w, int) { return Steps{w - 1, 0, 0, 1, -1, 0}; }},
    };
    const auto rearrange = [&](const Steps& s, unsigned threads, bool wide = false) {
        return codec::bitmapFileRearrange(path("f"), codec::PixelSteps{s.x, s.y, s.ux, s.uy, s.vx, s.vy}, threads,
                                          wide);
    };
    std::vector<bool> ways{false};
    if (aeris::WideVectors::available()) ways.push_back(true);
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{
             {1, 1}, {2, 2}, {7, 5}, {12, 12}, {64, 64}, {67, 67}, {100, 100}, {33, 100}, {8000, 19}, {8000, 34}}) {
        const auto pixels = counting(std::size_t(w) * h);
        for (const Move& move : moves) {
            if (move.turn && w != h) continue;
            for (unsigned threads : {1u, 3u})
                for (bool wide : ways) {
                    const std::string what = std::string(move.name) + " of " + std::to_string(w) + " x " +
                                             std::to_string(h) + " on " + std::to_string(threads) +
                                             (wide ? ", wide" : "");
                    ASSERT_EQ(call("bitmapFileCreateFromBitmapData", path("f"), bitmap(w, h, pixels)), Value(true));
                    ASSERT_TRUE(rearrange(move.steps(w, h), threads, wide)) << what;
                    auto back = bitmap(w, h);
                    ASSERT_EQ(call("bitmapFileRead", path("f"), back, rect(0, 0, w, h), point(0, 0)), Value(true));
                    EXPECT_EQ(words(*back), words(*bitmap(w, h, pixels)->rearranged(w, h, move.steps(w, h)))) << what;
                }
        }
    }
    ASSERT_EQ(call("bitmapFileCreateFromBitmapData", path("f"), bitmap(7, 5, counting(35))), Value(true));
    const auto bytes = fileBytes("f");
    const Steps refused[] = {
        {0, 4, 0, -1, 1, 0},  // a quarter turn of a file that is not square
        {0, 0, 0, 1, 1, 0},   // a transpose
        {5, 0, -1, 0, 0, 1},  // a mirror moved by a pixel
        {6, 0, -1, 0, 0, 2},  // not whole steps
    };
    for (const Steps& s : refused) {
        EXPECT_FALSE(rearrange(s, 2));
        EXPECT_EQ(fileBytes("f"), bytes);
    }
    writeBytes("f", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1));
    EXPECT_FALSE(rearrange(Steps{6, 0, -1, 0, 0, 1}, 2));
    EXPECT_EQ(fileBytes("f").size(), bytes.size() - 1);
    EXPECT_FALSE(codec::bitmapFileRearrange(path("nothing"), codec::PixelSteps{}, 1, false));
}

// Several files moved together, more of them than threads and fewer: each answers for
// itself, a missing or damaged one refused and left as it was without holding the others back.
TEST_F(BitmapFilesTest, FilesMovedTogetherAnswerEachForItself) {
    using Steps = BitmapData::WholeSteps;
    const int w = 67, h = 40;
    const Steps mirror{w - 1, 0, -1, 0, 0, 1};
    const auto pixels = counting(std::size_t(w) * h);
    for (unsigned threads : {1u, 2u, 16u}) {
        std::vector<std::string> paths;
        for (int i = 0; i < 5; ++i) {
            paths.push_back(path("f" + std::to_string(i)));
            ASSERT_EQ(call("bitmapFileCreateFromBitmapData", paths.back(), bitmap(w, h, pixels)), Value(true));
        }
        auto damaged = fileBytes("f3");
        damaged.pop_back();
        writeBytes("f3", damaged);
        paths.insert(paths.begin() + 1, path("nothing"));
        const auto done = codec::bitmapFilesRearrange(
            paths, codec::PixelSteps{mirror.x, mirror.y, mirror.ux, mirror.uy, mirror.vx, mirror.vy}, threads, false);
        ASSERT_EQ(done, (std::vector<bool>{true, false, true, true, false, true})) << threads;
        EXPECT_EQ(fileBytes("f3"), damaged);
        for (const char* name : {"f0", "f1", "f2", "f4"}) {
            auto back = bitmap(w, h);
            ASSERT_EQ(call("bitmapFileRead", path(name), back, rect(0, 0, w, h), point(0, 0)), Value(true));
            EXPECT_EQ(words(*back), words(*bitmap(w, h, pixels)->rearranged(w, h, mirror))) << name << " " << threads;
        }
    }
    EXPECT_TRUE(codec::bitmapFilesRearrange({}, codec::PixelSteps{}, 4, false).empty());
}

// A file-size limit makes every write past it short; the natives must answer false and
// leave no partial file behind. Run in a child so the limit stays there.
TEST_F(BitmapFilesTest, ShortWritesAnswerFalseAndDeleteTheFile) {
    auto source = bitmap(64, 64, counting(64 * 64));
    struct Case {
        const char* name;
        std::function<Value()> create;
    };
    const Case cases[] = {
        {"empty", [&] { return call("bitmapFileCreateEmpty", path("s"), 64, 64, 0u); }},
        {"from bitmap", [&] { return call("bitmapFileCreateFromBitmapData", path("s"), source); }},
        {"rectangle", [&] { return call("bitmapDataToFileEx", source, rect(0, 0, 64, 64), path("s")); }},
    };
    auto child = [&](const Case& c) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        const bool answered = c.create() == Value(false);
        return answered && !fs::exists(dir_ / "s") ? 0 : 1;
    };
    for (const auto& c : cases) EXPECT_EXIT(_exit(child(c)), ::testing::ExitedWithCode(0), "") << c.name;
}
