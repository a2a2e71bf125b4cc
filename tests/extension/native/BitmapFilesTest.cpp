/*
 * Tests the native calls that keep pixel rectangles in files, by name through `call` and directly
 * through `codec`. Most cases write a numbered picture, run one operation, and compare what comes
 * back with the source, with hand-computed words or with the same move made on a `BitmapData` in
 * memory. Two layouts are covered: width and height followed by all pixels, and a six-field header
 * followed by the pixels of one rectangle. Refusals matter as much as successes, so many tests
 * also check that a refused call left the bytes as they were or created no file. The last two run
 * under a file-size limit in child processes.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "NativeFixture.h"
#include "codec/BitmapFiles.h"
#include "support/TempDir.h"

using namespace extension::native;
using aeris::BitmapData;
using aeris::Value;
using extension::native::test::UtilsContextTest;
namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture object for each test, so each test has its own `dir_` and short
// names such as "f" or "r" can be reused from test to test.
class BitmapFilesTest : public UtilsContextTest {
protected:
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::vector<std::uint8_t> fileBytes(const std::string& name) const {
        const std::string bytes = ::lumora::test::readWholeFile(dir_ / name);
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    void writeBytes(const std::string& name, const std::vector<std::uint8_t>& data) const {
        // Opening an `ofstream` this way truncates, so shorter data replaces a longer file
        // completely. The stream is a temporary: it is flushed and closed at the end of this
        // statement, which is why the next call can already read the whole file.
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    // Makes n opaque words whose low 24 bits are their own index, so a pixel that has been moved
    // still tells where it came from: in a bitmap 20 wide, 105 is row 5, column 5. The index must
    // stay below 16777216 or it would run into the alpha byte; the largest picture here, 2048 x
    // 2100, ends at 4300799.
    static std::vector<std::uint32_t> counting(std::size_t n) {
        std::vector<std::uint32_t> out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = 0xFF000000 | std::uint32_t(i);
        return out;
    }
    lumora::test::TempDir dir_;
};

// Reads a 32-bit field stored low byte first, whatever the byte order of the machine. Each byte is
// widened before the shift so that the top one cannot overflow a signed int. The index is
// unchecked: `at + 3` must lie inside the vector.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

using Steps = BitmapData::WholeSteps;

// A named move whose steps depend on the picture's size, hence a function rather than a constant.
// `turn` marks the moves that swap the sides; the tests run those on square pictures only.
struct WholeMove {
    const char* name;
    bool turn;
    Steps (*steps)(int w, int h);
};
// The six numbers are the source pixel for the target's top left corner, then the source step for
// one pixel to the right, then the step for one row down. For a width of 7 this gives {6, 0, -1,
// 0, 0, 1}: target column 0 reads column 6, column 1 reads column 5, and rows stay in order.
const WholeMove kMirrorX{"mirror left-right", false, [](int w, int) { return Steps{w - 1, 0, -1, 0, 0, 1}; }};
const WholeMove kMirrorY{"mirror top-bottom", false, [](int, int h) { return Steps{0, h - 1, 1, 0, 0, -1}; }};
const WholeMove kHalfTurn{"half turn", false, [](int w, int h) { return Steps{w - 1, h - 1, -1, 0, 0, -1}; }};
// The target's top left comes from the source's bottom left; going right in the target climbs a
// source column, going down moves to the next source column. For 3 x 3, the first target row reads
// (0,2), (0,1), (0,0).
const WholeMove kRightTurn{"right turn", true, [](int, int h) { return Steps{0, h - 1, 0, -1, 1, 0}; }};
const WholeMove kLeftTurn{"left turn", true, [](int w, int) { return Steps{w - 1, 0, 0, 1, -1, 0}; }};

codec::PixelSteps pixelSteps(const Steps& s) { return codec::PixelSteps{s.x, s.y, s.ux, s.uy, s.vx, s.vy}; }

// Where two word lists first differ (their shorter length when one ends first), -1 when
// equal: a readable answer for lists of millions.
long firstDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    // The four-pointer form of `mismatch` stops at the end of the shorter list, so lists of
    // unequal length are not read past their end. Both pointers must have reached their ends for
    // the lists to count as equal.
    const auto [i, j] = std::mismatch(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
    return i == a.data() + a.size() && j == b.data() + b.size() ? -1 : long(i - a.data());
}

}  // namespace

TEST_F(BitmapFilesTest, EmptyFilesAreFilledWithTheColourAsGiven) {
    ASSERT_EQ(call("bitmapFileCreateEmpty", path("a"), 1000, 1000, 0xFFFFFFFFu), Value(true));
    // The header is 8 bytes, width then height, and each of the 1000 x 1000 pixels takes 4.
    EXPECT_EQ(fs::file_size(dir_ / "a"), 8u + 4000000u);
    auto bytes = fileBytes("a");
    EXPECT_EQ(le32(bytes, 0), 1000u);
    // The last pixel: 8 bytes of header plus 4 * 999999 is 4000004, which leaves exactly four
    // bytes to the end of the file.
    EXPECT_EQ(le32(bytes, 4 + 4 * 999999 + 4), 0xFFFFFFFFu);
    auto b = bitmap(3, 2);
    // The rectangle ends exactly at the lower right corner (997 + 3 and 998 + 2 are both 1000), so
    // the last pixels are reached through the reader as well.
    ASSERT_EQ(call("bitmapFileRead", path("a"), b, rect(997, 998, 3, 2), point(0, 0)), Value(true));
    EXPECT_EQ(words(*b), std::vector<std::uint32_t>(6, 0xFFFFFFFF));
    // Transparent black is reserved, not written: it must still read back as zeros.
    ASSERT_EQ(call("bitmapFileCreateEmpty", path("z"), 1000, 1000, 0u), Value(true));
    EXPECT_EQ(fs::file_size(dir_ / "z"), 8u + 4000000u);
    // The target starts with a non-zero colour; in a fresh bitmap, zeros could not show that the
    // read had really stored anything.
    auto zero = bitmap(3, 2, std::vector<std::uint32_t>(6, 0xFF123456u));
    ASSERT_EQ(call("bitmapFileRead", path("z"), zero, rect(997, 998, 3, 2), point(0, 0)), Value(true));
    EXPECT_EQ(words(*zero), std::vector<std::uint32_t>(6, 0u));

    // A zero height and a null path are answered with false, and the refused name does not appear
    // in the directory.
    EXPECT_EQ(call("bitmapFileCreateEmpty", path("h0"), 10, 0, 0), Value(false));
    EXPECT_EQ(call("bitmapFileCreateEmpty", nullptr, 10, 10, 0), Value(false));
    EXPECT_FALSE(fs::exists(dir_ / "h0"));
}

// Large enough to be read in pieces at once: every byte lands where one read puts it.
TEST_F(BitmapFilesTest, ALargeWholeFileReadsBackExactly) {
    // 4300800 pixels, or 17203200 bytes after the header. As each word is its own index, a piece
    // put at the wrong offset changes the comparison.
    const auto pixels = counting(std::size_t(2048) * 2100);
    ASSERT_EQ(call("bitmapFileCreateFromBitmapData", path("big"), bitmap(2048, 2100, pixels)), Value(true));
    auto back = bitmap(2048, 2100);
    ASSERT_EQ(call("bitmapFileRead", path("big"), back, rect(0, 0, 2048, 2100), point(0, 0)), Value(true));
    EXPECT_EQ(words(*back), pixels);
}

TEST_F(BitmapFilesTest, RectanglesGoToTheirPlaceAndBoundsAreChecked) {
    ASSERT_EQ(call("bitmapFileCreateEmpty", path("f"), 1000, 1000, 0u), Value(true));
    auto source = bitmap(20, 20, counting(400));
    // The largest placement that still fits: 990 + 10 is 1000. The first refused call below
    // differs from it by one pixel in x.
    EXPECT_EQ(call("bitmapFileWrite", path("f"), source, rect(5, 5, 10, 10), point(990, 990)), Value(true));
    const auto before = fileBytes("f");
    // Each call breaks one rule: past the file's right edge (991 + 10), past the source's right
    // edge (15 + 10 of 20), an empty width, no such file, reading past the file's edge (995 + 10),
    // and a target point that leaves too little room (11 + 10 of 20). The calls run while the
    // array is being built, so the checks below see the state after all six.
    const Value refused[] = {
        call("bitmapFileWrite", path("f"), source, rect(5, 5, 10, 10), point(991, 990)),
        call("bitmapFileWrite", path("f"), source, rect(15, 5, 10, 10), point(0, 0)),
        call("bitmapFileWrite", path("f"), source, rect(0, 0, 0, 10), point(0, 0)),
        call("bitmapFileWrite", path("missing"), source, rect(0, 0, 1, 1), point(0, 0)),
        call("bitmapFileRead", path("f"), source, rect(995, 0, 10, 1), point(0, 0)),
        call("bitmapFileRead", path("f"), source, rect(0, 0, 10, 1), point(11, 0)),
    };
    for (const auto& v : refused) EXPECT_EQ(v, Value(false));
    // Comparing all the bytes shows that a refused write did not store a part of its rows first.
    // Writing to a missing file must not create it either.
    EXPECT_EQ(fileBytes("f"), before);
    EXPECT_FALSE(fs::exists(dir_ / "missing"));

    auto back = bitmap(12, 12);
    ASSERT_EQ(call("bitmapFileRead", path("f"), back, rect(990, 990, 10, 10), point(2, 1)), Value(true));
    // File pixel (990, 990) holds source pixel (5, 5), word 105, and the read puts it at (2, 1).
    // The opposite corner is nine further each way: source (14, 14), word 294, at column 11 of row
    // 10. Row 0 lies outside the target rectangle and keeps its zeros.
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
    // Twenty rows of four words come before the target point, so the picture occupies words 80 to
    // 91 and word 79 is the last one that must stay untouched.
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
    // The expected picks fit i * 99 / 49 rounded to the nearest: first goes to first, last to
    // last, and the middle drifts off plain doubling. Index 25 gives 50.5 and so 51, and index 49
    // gives 99.
    const std::uint32_t picks[] = {0, 2, 4};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(half->row(0)[i], 0xFF000000u | picks[i]);
    EXPECT_EQ(half->row(25)[25], 0xFF000000u | (51 * 100 + 51));
    EXPECT_EQ(half->row(49)[49], 0xFF000000u | 9999);
    // The target bitmap has room for the rectangle, so the refusal comes from the size alone: 101
    // columns out of 100 would be an enlargement.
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
    // The target is larger than the rectangle on all sides, five columns left and right and three
    // rows above and below, and filled with a marker colour so that a write outside the rectangle
    // shows.
    auto target = bitmap(tw + 10, th + 6, std::vector<std::uint32_t>(std::size_t(tw + 10) * (th + 6), 0xFF0000FFu));
    ASSERT_EQ(call("bitmapFileResample", path("big"), target, rect(0, 0, w, h), rect(tx, ty, tw, th)), Value(true));
    // Strips the alpha and gives back the source index; dividing by `w` yields the source row and
    // the remainder the source column.
    auto sourceOf = [&](int x, int y) { return target->row(ty + y)[tx + x] & 0xFFFFFF; };
    std::uint32_t lastRow = 0;
    for (int y = 0; y < th; ++y) {
        const std::uint32_t row = sourceOf(0, y) / w;
        // Strictly greater is right here because 1500 rows shrink to 700: neighbouring target rows
        // are more than two source rows apart, so none may repeat. A band joined on at the wrong
        // row would break the order.
        if (y > 0) EXPECT_GT(row, lastRow) << "row " << y;
        lastRow = row;
        // Every 97th column is enough to show that a target row was taken from a single source
        // row. The assertion stops at the first miss instead of reporting thousands.
        for (int x = 0; x < tw; x += 97) ASSERT_EQ(sourceOf(x, y) / w, row) << x << "," << y;
    }
    EXPECT_EQ(sourceOf(0, 0), 0u);
    EXPECT_EQ(sourceOf(tw - 1, th - 1), std::uint32_t(w) * h - 1);
    for (int x = 1; x < tw; ++x) EXPECT_GT(sourceOf(x, th / 2) % w, sourceOf(x - 1, th / 2) % w);
    // The pixels just above, just below and just right of the rectangle must still hold the
    // marker.
    EXPECT_EQ(target->row(ty - 1)[tx], 0xFF0000FFu);
    EXPECT_EQ(target->row(ty + th)[tx + tw - 1], 0xFF0000FFu);
    EXPECT_EQ(target->row(ty)[tx + tw], 0xFF0000FFu);
}

TEST_F(BitmapFilesTest, EveryValidWordRoundTripsThroughBothFileKinds) {
    const auto all = everyValidWord();
    // Rounded up so that a last, partly filled row gets its place: 257 words need (257 + 255) /
    // 256 = 2 rows.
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
    // Six header fields of four bytes, then 3 x 2 pixels of four bytes. Only the rectangle's
    // pixels are stored.
    ASSERT_EQ(bytes.size(), 24u + 24u);
    // The header's order is the whole bitmap's width and height, then the rectangle's x, y, width
    // and height.
    EXPECT_EQ((std::vector<std::uint32_t>{le32(bytes, 0), le32(bytes, 4), le32(bytes, 8), le32(bytes, 12),
                                          le32(bytes, 16), le32(bytes, 20)}),
              (std::vector<std::uint32_t>{6, 5, 1, 2, 3, 2}));
    auto made = call("bitmapDataFromFileEx", path("r")).asObject<BitmapData>();
    ASSERT_TRUE(made);
    ASSERT_EQ(made->width(), 6);
    auto got = words(*made);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            // The loaded bitmap has the full 6 x 5 size. Pixels in the rectangle return to their
            // old place, and the rest, which the file does not hold, are zero.
            const bool inside = x >= 1 && x < 4 && y >= 2 && y < 4;
            EXPECT_EQ(got[y * 6 + x], inside ? 0xFF000000u | std::uint32_t(y * 6 + x) : 0u) << x << "," << y;
        }
    // Columns 4 to 6 of a bitmap six wide: the rectangle leaves the bitmap by one, and the refusal
    // must come without a file being left.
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
    // Two rows of six pixels are 48 bytes. Had the first file not been cut, its 24 + 120 bytes
    // would still be there, and the length would no longer fit the header.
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
    // Starts with the empty file and ends one byte short of the full one, so cuts inside the
    // header, between pixels and within a pixel are all tried.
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
        // Flipping all eight bits of any size byte gives a width or height that no longer fits the
        // file's length. In bytes 3 and 7 this also sets the field's top bit, which serves as a
        // mirror flag, but the other bits changed with it still make the size wrong.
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
        // From byte 8 on the rectangle itself is damaged and must be refused. Before that only the
        // bitmap's size changes: flipping byte 0 turns width 3 into 252, which still holds the 2 x
        // 2 rectangle, so a 252 x 2 bitmap is a valid answer. A null result is accepted there too.
        if (at >= 8) {
            EXPECT_FALSE(made) << at;
        } else if (made) {
            EXPECT_EQ(made->width() * made->height(), int(le32(bad, 0) * le32(bad, 4)));
        }
    }
}

// Mirrors, the half turn and square quarter turns move a file's pixels as a bitmap's own
// rearranging moves them (odd sides, sides across the turn's tiles, sides of an even and
// an odd number of 4 × 4 blocks, rows so wide that a mirrored file's whole rows are read a
// few at a time and the last few short, one thread or several); any other move, or a
// damaged file, leaves every byte as it was.
TEST_F(BitmapFilesTest, FilesTurnAndMirrorInPlaceAsABitmapWould) {
    const WholeMove moves[] = {kMirrorX, kMirrorY, kHalfTurn, kRightTurn, kLeftTurn};
    const auto rearrange = [&](const Steps& s, unsigned threads) {
        return codec::bitmapFileRearrange(path("f"), pixelSteps(s), threads);
    };
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1},
                                                               {2, 2},
                                                               {7, 5},
                                                               {12, 12},
                                                               {64, 64},
                                                               {67, 67},
                                                               {100, 100},
                                                               {1044, 1044},
                                                               {33, 100},
                                                               {8000, 19},
                                                               {8000, 34}}) {
        const auto pixels = counting(std::size_t(w) * h);
        for (const WholeMove& move : moves) {
            // A turn in place needs equal sides; with w != h it is refused, which is checked
            // separately below.
            if (move.turn && w != h) continue;
            for (unsigned threads : {1u, 3u}) {
                const std::string what = std::string(move.name) + " of " + std::to_string(w) + " x " +
                                         std::to_string(h) + " on " + std::to_string(threads);
                // The file is written anew for each move and thread count, because the move before
                // has changed it.
                ASSERT_EQ(call("bitmapFileCreateFromBitmapData", path("f"), bitmap(w, h, pixels)), Value(true));
                ASSERT_TRUE(rearrange(move.steps(w, h), threads)) << what;
                auto back = bitmap(w, h);
                ASSERT_EQ(call("bitmapFileRead", path("f"), back, rect(0, 0, w, h), point(0, 0)), Value(true));
                // The expected picture comes from `rearranged` in memory, given the same steps.
                // Passing w and h as the result's size holds for turns too, since those run only
                // on squares.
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
    // The steps used next are a valid mirror for a width of 7, so only the missing last byte can
    // cause the refusal.
    writeBytes("f", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1));
    EXPECT_FALSE(rearrange(Steps{6, 0, -1, 0, 0, 1}, 2));
    EXPECT_EQ(fileBytes("f").size(), bytes.size() - 1);
    EXPECT_FALSE(codec::bitmapFileRearrange(path("nothing"), codec::PixelSteps{}, 1));
}

// Several files moved together, more of them than threads and fewer: each answers for
// itself, a missing or damaged one refused and left as it was without holding the others back.
TEST_F(BitmapFilesTest, FilesMovedTogetherAnswerEachForItself) {
    const int w = 67, h = 40;
    const Steps mirror{w - 1, 0, -1, 0, 0, 1};
    const auto pixels = counting(std::size_t(w) * h);
    // Six paths are passed, so 1 and 2 threads are fewer than the files and 16 are more.
    for (unsigned threads : {1u, 2u, 16u}) {
        std::vector<std::string> paths;
        for (int i = 0; i < 5; ++i) {
            paths.push_back(path("f" + std::to_string(i)));
            // All five files are rewritten on each round; otherwise the mirror of the round before
            // would be undone and the damaged file would stay damaged.
            ASSERT_EQ(call("bitmapFileCreateFromBitmapData", paths.back(), bitmap(w, h, pixels)), Value(true));
        }
        auto damaged = fileBytes("f3");
        damaged.pop_back();
        writeBytes("f3", damaged);
        // The missing file goes in at index 1, which shifts the others: the results are for f0,
        // nothing, f1, f2, f3, f4, and false is expected at positions 1 and 4.
        paths.insert(paths.begin() + 1, path("nothing"));
        const auto done = codec::bitmapFilesRearrange(paths, pixelSteps(mirror), threads);
        ASSERT_EQ(done, (std::vector<bool>{true, false, true, true, false, true})) << threads;
        EXPECT_EQ(fileBytes("f3"), damaged);
        for (const char* name : {"f0", "f1", "f2", "f4"}) {
            auto back = bitmap(w, h);
            ASSERT_EQ(call("bitmapFileRead", path(name), back, rect(0, 0, w, h), point(0, 0)), Value(true));
            EXPECT_EQ(words(*back), words(*bitmap(w, h, pixels)->rearranged(w, h, mirror))) << name << " " << threads;
        }
    }
    EXPECT_TRUE(codec::bitmapFilesRearrange({}, codec::PixelSteps{}, 4).empty());
}

// After any sequence of moves a file answers as a plain file of the picture the same moves
// make in memory: whole rows (from a row past the first, to another), a rectangle at an
// offset, a shrink and the size, and then a rectangle and whole rows written into it. Mirrors and the
// half turn leave every pixel's bytes where they were; turns after them go the right way.
// Sides odd and even, square for the turns; for each single move also a file large enough
// to be read on several threads, several chunks each.
TEST_F(BitmapFilesTest, MovedFilesAnswerAsAPlainFileOfTheMovedPicture) {
    struct Case {
        const char* name;
        std::vector<const WholeMove*> moves;
    };
    const Case cases[] = {
        {"no move", {}},
        {"mirror left-right", {&kMirrorX}},
        {"mirror top-bottom", {&kMirrorY}},
        {"half turn", {&kHalfTurn}},
        {"two mirrors left-right", {&kMirrorX, &kMirrorX}},
        {"both mirrors", {&kMirrorX, &kMirrorY}},
        {"half turn, mirror left-right", {&kHalfTurn, &kMirrorX}},
        {"mirror left-right, right turn", {&kMirrorX, &kRightTurn}},
        {"mirror top-bottom, left turn", {&kMirrorY, &kLeftTurn}},
        {"half turn, right turn", {&kHalfTurn, &kRightTurn}},
        {"right turn, mirror left-right, right turn", {&kRightTurn, &kMirrorX, &kRightTurn}},
        {"mirror left-right, left turn, mirror top-bottom, left turn", {&kMirrorX, &kLeftTurn, &kMirrorY, &kLeftTurn}},
    };
    // Like `counting`, but with bit 23 set. No picture here has 8388608 pixels, so a painted word
    // can never equal a counted one, and pixels written later are told apart from those already in
    // the file.
    const auto painted = [](std::size_t n) {
        std::vector<std::uint32_t> out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = 0xFF800000u | std::uint32_t(i);
        return out;
    };
    for (const auto& size : std::vector<std::pair<int, int>>{{13, 7}, {9, 9}, {12, 12}, {2048, 2100}}) {
        const int w = size.first, h = size.second;  // plain names: the lambdas below take them
        const std::size_t n = std::size_t(w) * h;
        const bool large = n > 1000000;
        // A bitmap on a marker colour: for reads that fill only a part, the comparison then also
        // covers the pixels that must stay untouched.
        const auto marked = [h](int mw) { return std::make_shared<BitmapData>(mw, h, true, 0xFF0000FFu); };
        struct Reader {
            const char* name;
            std::function<std::vector<std::uint32_t>(const std::string&)> read;
        };
        // Builds a reader that makes a fresh target on each call. Its arguments are copied into
        // the closure, but the `made` lambdas passed in hold references to `w`, `h` and `marked`,
        // so the readers must not outlive this pass of the size loop.
        const auto reading = [&](auto made, const char* kind, Value from, Value to) {
            return [=, this](const std::string& p) {
                auto b = made();
                // An EXPECT, since GoogleTest's ASSERT macros return without a value and cannot be
                // used in a function that has a result.
                EXPECT_EQ(call(kind, p, b, from, to), Value(true)) << kind;
                return words(*b);
            };
        };
        const Reader readers[] = {
            {"whole rows", reading([&] { return bitmap(w, h); }, "bitmapFileRead", rect(0, 0, w, h), point(0, 0))},
            {"rows past the first",
             reading([&] { return marked(w); }, "bitmapFileRead", rect(0, 2, w, h - 3), point(0, 1))},
            {"a rectangle at an offset",
             reading([&] { return marked(w + 1); }, "bitmapFileRead", rect(1, 2, w - 3, h - 3), point(2, 1))},
            {"a shrink", reading([&] { return marked(w); }, "bitmapFileResample", rect(1, 1, w - 1, h - 1),
                                 rect(1, 0, (w - 1) / 2, (h - 1) / 2))},
            // Bands through one open file, every other band in two halves (rows one at a time).
            {"bands through one reader",
             [&](const std::string& p) {
                 std::vector<std::uint32_t> out(n, 0xFF0000FFu);
                 const codec::PixelView view{reinterpret_cast<std::uint8_t*>(out.data()), std::uint32_t(w),
                                             std::uint32_t(h), std::size_t(w) * 4};
                 const codec::BitmapFileReader reader(p);
                 const auto uw = std::uint32_t(w), uh = std::uint32_t(h), step = std::max(3u, uh / 5);
                 // At least three rows a band, about five bands for a tall file: height 7 gives
                 // bands of 3, 3 and 1, height 2100 gives five of 420.
                 for (std::uint32_t y = 0, band = 0; y < uh; y += step, ++band) {
                     const std::uint32_t rows = std::min(step, uh - y), half = uw / 2;
                     if (band % 2 == 0) {
                         EXPECT_TRUE(reader.read(view, {0, y, uw, rows}, {0, y})) << y;
                     } else {
                         // The two halves share the column `half` as their border; for a width of
                         // 13 they are 6 and 7 columns wide. Both go through the reader opened
                         // above, so a read must not depend on where the one before it ended.
                         EXPECT_TRUE(reader.read(view, {0, y, half, rows}, {0, y})) << y;
                         EXPECT_TRUE(reader.read(view, {half, y, uw - half, rows}, {half, y})) << y;
                     }
                 }
                 return out;
             }},
        };
        for (const Case& c : cases) {
            const bool turns = std::any_of(c.moves.begin(), c.moves.end(), [](auto m) { return m->turn; });
            // Turns need a square, and the large size runs only cases of exactly one move. As 2048
            // x 2100 is not square either, it is left with the two mirrors and the half turn.
            if ((turns && w != h) || (large && c.moves.size() != 1)) continue;
            const std::string what = std::string(c.name) + " of " + std::to_string(w) + " x " + std::to_string(h);
            auto shown = bitmap(w, h, counting(n));
            ASSERT_EQ(call("bitmapFileCreateFromBitmapData", path("f"), shown), Value(true));
            const auto made = fileBytes("f");
            // File and memory picture take the same steps in the same order, so `shown` remains
            // what the file should look like.
            for (const WholeMove* move : c.moves) {
                ASSERT_TRUE(codec::bitmapFileRearrange(path("f"), pixelSteps(move->steps(w, h)), 2)) << what;
                shown = shown->rearranged(w, h, move->steps(w, h));
            }
            if (!turns) {
                const auto moved = fileBytes("f");
                // Without a turn only the 8 header bytes may differ: the mirror is recorded there
                // and the pixels are not rewritten.
                EXPECT_TRUE(moved.size() == made.size() &&
                            std::memcmp(moved.data() + 8, made.data() + 8, made.size() - 8) == 0)
                    << what;
            }
            // Stores the moved picture as a new file with its pixels in their shown order, the
            // standard that each reader's answer from "f" is held to.
            ASSERT_EQ(call("bitmapFileCreateFromBitmapData", path("plain"), shown), Value(true));
            for (const Reader& r : readers)
                EXPECT_EQ(firstDifference(r.read(path("f")), r.read(path("plain"))), -1) << r.name << ", " << what;
            std::uint32_t sw = 0, sh = 0;
            EXPECT_TRUE(codec::bitmapFileSize(path("f"), sw, sh)) << what;
            // The size must come back without the flag bits that the header fields may now carry.
            EXPECT_EQ(std::make_pair(sw, sh), std::make_pair(std::uint32_t(w), std::uint32_t(h))) << what;

            const auto patch = bitmap(5, 4, painted(20));
            const auto rows = bitmap(w, h - 1, painted(std::size_t(w) * (h - 1)));
            for (const char* name : {"f", "plain"}) {
                // The patch goes to columns w - 4 to w - 2 of the top two rows, off centre on
                // purpose for this check: for a width of 9 that is 5 to 7, while a write that
                // ignored a left-right mirror would hit 1 to 3.
                EXPECT_EQ(call("bitmapFileWrite", path(name), patch, rect(1, 1, 3, 2), point(w - 4, 0)), Value(true));
                // Whole rows 2 to h - 2 are overwritten, taken from row 1 of the source on, so the
                // start differs on both sides and the file's last row keeps its old pixels.
                EXPECT_EQ(call("bitmapFileWrite", path(name), rows, rect(0, 1, w, h - 3), point(0, 2)), Value(true));
            }
            // Relies on the whole-row reader being first in the list.
            EXPECT_EQ(firstDifference(readers[0].read(path("f")), readers[0].read(path("plain"))), -1)
                << "written, " << what;
        }
    }

    // Files as their bytes lie: without flags as ever, with both every word the other way
    // round; flags on a file of the wrong length do not make it one.
    const auto file = [](std::uint32_t wField, std::uint32_t hField, std::size_t count) {
        std::vector<std::uint8_t> out;
        const auto put = [&](std::uint32_t v) {
            for (int k = 0; k < 4; ++k) out.push_back(std::uint8_t(v >> (8 * k)));
        };
        put(wField), put(hField);
        for (std::size_t i = 0; i < count; ++i) put(0xFF000000u | std::uint32_t(i));
        return out;
    };
    // The top bit of a size field, leaving 31 bits for the size. On the width it means mirrored
    // left to right, on the height top to bottom.
    const std::uint32_t flag = std::uint32_t(1) << 31;
    // A refused read gives an empty list, which cannot be confused with the six words of a
    // successful one.
    const auto readWhole = [&] {
        auto b = bitmap(3, 2);
        return call("bitmapFileRead", path("x"), b, rect(0, 0, 3, 2), point(0, 0)) == Value(true)
                   ? words(*b)
                   : std::vector<std::uint32_t>{};
    };
    writeBytes("x", file(3, 2, 6));
    EXPECT_EQ(readWhole(), counting(6));
    ASSERT_TRUE(codec::bitmapFileRearrange(path("x"), pixelSteps(kMirrorX.steps(3, 2)), 1));
    // The mirror sets the width's flag and leaves the six pixel words in their order.
    EXPECT_EQ(fileBytes("x"), file(3 | flag, 2, 6));
    writeBytes("x", file(3 | flag, 2 | flag, 6));
    auto reversed = counting(6);
    // Both mirrors together are a half turn, which for whole pixels is the word list read
    // backwards.
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(readWhole(), reversed);
    // One pixel too few and one too many for 3 x 2: reading, asking the size and moving must all
    // refuse, and the bytes must stay.
    for (std::size_t count : {5u, 7u}) {
        const auto wrong = file(3 | flag, 2 | flag, count);
        writeBytes("x", wrong);
        std::uint32_t sw = 0, sh = 0;
        EXPECT_TRUE(readWhole().empty()) << count;
        EXPECT_FALSE(codec::bitmapFileSize(path("x"), sw, sh)) << count;
        EXPECT_FALSE(codec::bitmapFileRearrange(path("x"), pixelSteps(kMirrorX.steps(3, 2)), 1)) << count;
        EXPECT_EQ(fileBytes("x"), wrong) << count;
    }
}

// A file-size limit makes every write past it short; the natives must answer false and
// leave no partial file behind. Run in a child so the limit stays there.
// A copy is the file byte for byte, its mirror flags too, over a longer file that was
// there; a source that is not a whole bitmap file is refused and leaves no copy.
TEST_F(BitmapFilesTest, ACopyIsTheWholeFileAndARefusedOneLeavesNoCopy) {
    auto words = counting(37 * 5);
    // The view does not own its pixels; it points into `words`, which must stay alive and
    // unresized while the file is made. The last field is the row length in bytes.
    const codec::PixelView view{reinterpret_cast<std::uint8_t*>(words.data()), 37, 5, 37 * 4};
    ASSERT_TRUE(codec::bitmapFileCreateFromPixels(path("a"), view));
    ASSERT_TRUE(codec::bitmapFileRearrange(path("a"), codec::PixelSteps{36, 0, -1, 0, 0, 1}, 1));
    ASSERT_NE(le32(fileBytes("a"), 0), 37u);  // the mirror flag is set
    // The old target has 8 + 4096 * 3 * 4 = 49160 bytes and the copy only 748, so equal bytes
    // below mean that the old tail is gone.
    ASSERT_TRUE(codec::bitmapFileCreateEmpty(path("b"), 4096, 3, 0));
    ASSERT_TRUE(codec::bitmapFileCopy(path("a"), path("b")));
    EXPECT_EQ(fileBytes("b"), fileBytes("a"));
    auto bytes = fileBytes("a");
    bytes.pop_back();
    writeBytes("short", bytes);
    for (const char* name : {"short", "missing"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(codec::bitmapFileCopy(path(name), path("c")));
        EXPECT_FALSE(fs::exists(path("c")));
    }
}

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
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with an error, which is the path under test.
        signal(SIGXFSZ, SIG_IGN);
        // Each of the three files would need more than 16384 bytes, so 4096 cuts all of them off
        // within the pixels.
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        const bool answered = c.create() == Value(false);
        return answered && !fs::exists(dir_ / "s") ? 0 : 1;
    };
    // EXPECT_EXIT runs the statement in a child process, so the limit and the ignored signal do
    // not reach the other tests. `_exit` ends that child without running exit handlers or static
    // destructors; status 0 means that both conditions held.
    for (const auto& c : cases) EXPECT_EXIT(_exit(child(c)), ::testing::ExitedWithCode(0), "") << c.name;
}

// A turn whose write the file-size limit cuts short, halfway through the pixels, answers
// false and leaves every byte as it was, on one thread or several.
TEST_F(BitmapFilesTest, ATurnWhoseWriteIsRefusedLeavesTheFileAsItWas) {
    // Made before the limit is set, in the parent: 8 + 16384 bytes. Each child works on this same
    // file, so one that failed to restore it would spoil the runs after it too.
    ASSERT_EQ(call("bitmapFileCreateFromBitmapData", path("t"), bitmap(64, 64, counting(64 * 64))), Value(true));
    const auto bytes = fileBytes("t");
    auto child = [&](const WholeMove& move, unsigned threads) {
        signal(SIGXFSZ, SIG_IGN);
        // The limit acts on the offset written, even within a file that is already longer. The
        // first 8192 bytes can therefore still be changed while the rest cannot, and a turn that
        // has begun must put back what it wrote.
        rlimit limit{8192, 8192};
        setrlimit(RLIMIT_FSIZE, &limit);
        const bool refused = !codec::bitmapFileRearrange(path("t"), pixelSteps(move.steps(64, 64)), threads);
        // Reading is not bound by the limit, so the child can compare the whole file itself.
        return refused && fileBytes("t") == bytes ? 0 : 1;
    };
    for (const WholeMove& move : {kRightTurn, kLeftTurn})
        for (unsigned threads : {1u, 3u})
            EXPECT_EXIT(_exit(child(move, threads)), ::testing::ExitedWithCode(0), "")
                << move.name << " on " << threads;
}
