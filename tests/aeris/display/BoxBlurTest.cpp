#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "aeris/display/BlurFilter.h"
#include "aeris/display/BoxBlur.h"
#include "aeris/display/FilterKernels.h"
#include "aeris/display/PixelMath.h"

using namespace aeris;

namespace {

// ---- The plain reference: every output sample summed from its whole box, in doubles.

enum class Beyond { Zero, Clamp, Value };

struct Image {
    int w = 0, h = 0;
    std::vector<double> v;
    double at(int x, int y) const { return v[size_t(y) * w + x]; }
};

double sampleAt(const Image& im, int x, int y, Beyond beyond, double value) {
    if (x >= 0 && y >= 0 && x < im.w && y < im.h) return im.at(x, y);
    if (beyond == Beyond::Zero) return 0;
    if (beyond == Beyond::Value) return value;
    return im.at(std::clamp(x, 0, im.w - 1), std::clamp(y, 0, im.h - 1));
}

// One box pass of width `amount` along x (dx = 1) or y: reach R = ceil((amount + 1) / 2) - 1,
// the two end samples weigh (amount - (2R - 1)) / 2, the sum is divided by amount.
Image boxPass(const Image& in, double amount, bool alongX, Beyond beyond, double value) {
    int R = amount > 1 ? int(std::ceil((amount + 1) / 2)) - 1 : 0;
    if (R == 0) return in;
    double endWeight = (amount - (2 * R - 1)) / 2;
    Image out = in;
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x) {
            double sum = 0;
            for (int k = -R; k <= R; ++k) {
                double s = alongX ? sampleAt(in, x + k, y, beyond, value) : sampleAt(in, x, y + k, beyond, value);
                sum += (k == -R || k == R ? endWeight : 1) * s;
            }
            out.v[size_t(y) * in.w + x] = sum / amount;
        }
    return out;
}

Image referenceBlur(Image im, double blurX, double blurY, int quality, Beyond beyond, double value = 0) {
    for (int p = 0; p < quality; ++p) im = boxPass(im, blurX, true, beyond, value);
    for (int p = 0; p < quality; ++p) im = boxPass(im, blurY, false, beyond, value);
    return im;
}

// Premultiplied pixels: noise with fully transparent and fully opaque ones among it.
PixelBuffer noise(int w, int h, unsigned seed) {
    PixelBuffer b(w, h);
    std::mt19937 random(seed);
    for (int i = 0; i < w * h; ++i) {
        uint32_t a = random() % 4 == 0 ? 0 : random() % 3 == 0 ? 255 : random() % 256;
        b.data()[i] = pixel::pack(a, random() % (a + 1), random() % (a + 1), random() % (a + 1));
    }
    return b;
}

// Channel c (0 alpha, 1 red, 2 green, 3 blue) of a buffer, with colour cut to alpha.
Image channel(const PixelBuffer& b, int c) {
    Image im{b.width(), b.height(), {}};
    for (int i = 0; i < b.width() * b.height(); ++i) {
        uint32_t p = b.data()[i], a = pixel::alpha(p);
        uint32_t v = c == 0 ? a : std::min(c == 1 ? pixel::red(p) : c == 2 ? pixel::green(p) : pixel::blue(p), a);
        im.v.push_back(v);
    }
    return im;
}

uint32_t channelOf(uint32_t p, int c) {
    return c == 0 ? pixel::alpha(p) : c == 1 ? pixel::red(p) : c == 2 ? pixel::green(p) : pixel::blue(p);
}

// Compares a blurred buffer with the reference: within one level per channel, colour never
// above alpha. Returns the first difference found, or "".
std::string compareWithReference(const PixelBuffer& before, const PixelBuffer& after, double blurX, double blurY,
                                 int quality, bool clampEdges) {
    Beyond beyond = clampEdges ? Beyond::Clamp : Beyond::Zero;
    for (int c = 0; c < 4; ++c) {
        Image want = referenceBlur(channel(before, c), blurX, blurY, quality, beyond);
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x) {
                uint32_t p = after.at(x, y);
                double expected = std::min(255.0, std::floor(want.at(x, y) + 0.5));
                int got = int(channelOf(p, c));
                std::string where =
                    " at " + std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(c);
                if (std::abs(got - expected) > 1)
                    return "got " + std::to_string(got) + ", want " + std::to_string(expected) + where;
                if (c > 0 && uint32_t(got) > pixel::alpha(p)) return "colour above alpha" + where;
            }
    }
    return "";
}

struct Size {
    int w, h;
};

// The pixel blur's own fixed-point arithmetic done plainly, sample by sample, lane by lane
// (the bytes of each word): (float(inner) + float(ends) * f) * scale + bias truncated, to
// 8.8 between passes and to bytes after the last. For widths whose ends do not weigh 1,
// whose plans hold no exact sums.
PixelBuffer plainFixedPoint(const PixelBuffer& in, double blurX, double blurY, int quality, bool clampEdges) {
    struct Pass {
        double amount;
        bool alongX;
    };
    std::vector<Pass> passes;
    for (int q = 0; q < quality && filterkernel::boxReach(blurX) > 0; ++q) passes.push_back({blurX, true});
    for (int q = 0; q < quality && filterkernel::boxReach(blurY) > 0; ++q) passes.push_back({blurY, false});
    const int w = in.width(), h = in.height();
    PixelBuffer out = in;
    for (int lane = 0; lane < 4; ++lane) {
        std::vector<int32_t> v(size_t(w) * h);
        for (size_t i = 0; i < v.size(); ++i) v[i] = reinterpret_cast<const uint8_t*>(in.data() + i)[lane];
        double scale = 1;
        for (size_t i = 0; i < passes.size(); ++i) {
            const Pass& p = passes[i];
            const bool last = i + 1 == passes.size();
            const int R = filterkernel::boxReach(p.amount);
            const float f = float((p.amount - (2 * R - 1)) / 2);
            const double target = last ? 1 : 256;
            const float s = float(target / (p.amount * scale));
            const float bias = last ? 0.5f + 1.f / 1024 : 0.5f;
            scale = target;
            auto sample = [&](int x, int y) -> int32_t {
                if (x < 0 || y < 0 || x >= w || y >= h) {
                    if (!clampEdges) return 0;
                    x = std::clamp(x, 0, w - 1), y = std::clamp(y, 0, h - 1);
                }
                return v[size_t(y) * w + x];
            };
            std::vector<int32_t> o(v.size());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    auto at = [&](int k) { return p.alongX ? sample(x + k, y) : sample(x, y + k); };
                    int32_t inner = 0;
                    for (int k = -R + 1; k < R; ++k) inner += at(k);
                    const int32_t ends = at(-R) + at(R);
                    o[size_t(y) * w + x] = int32_t((float(inner) + float(ends) * f) * s + bias);
                }
            v = std::move(o);
        }
        for (size_t i = 0; i < v.size(); ++i) reinterpret_cast<uint8_t*>(out.data() + i)[lane] = uint8_t(v[i]);
    }
    return out;
}

}  // namespace

// Even widths (the ends weigh a half: the brushes' blur) and fractional ones, narrow and
// wide reaches, one direction or both: the pixels are the plain fixed-point loop's to the bit.
TEST(BoxBlur, FractionalWidthsAreThePlainFixedPointLoopsToTheBit) {
    struct Case {
        double blurX, blurY;
        int quality;
    };
    const Case cases[] = {{2, 2, 3}, {2, 2, 1}, {4, 2, 3}, {2, 6, 2}, {10, 4, 3}, {2, 1, 3}, {1, 4, 2}, {2.5, 3.5, 3}};
    const Size sizes[] = {{1, 7}, {9, 1}, {31, 17}, {303, 40}};
    unsigned seed = 7;
    for (const Case& c : cases)
        for (Size size : sizes)
            for (bool clampEdges : {false, true}) {
                SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << " blur " << c.blurX << " x " << c.blurY
                                                << " quality " << c.quality << (clampEdges ? " clamped" : ""));
                const PixelBuffer before = noise(size.w, size.h, seed++);
                PixelBuffer after = before;
                FilterContext ctx;
                ctx.clampEdges = clampEdges;
                BlurFilter(c.blurX, c.blurY, c.quality).apply(after, ctx);
                const PixelBuffer want = plainFixedPoint(before, c.blurX, c.blurY, c.quality, clampEdges);
                int off = 0;
                for (int i = 0; i < size.w * size.h; ++i) off += after.data()[i] != want.data()[i];
                EXPECT_EQ(off, 0) << "pixels unlike the plain loop's";
            }
}

TEST(BoxBlur, MatchesThePlainBoxSumWithinOneLevel) {
    const double widths[] = {0, 1, 1.5, 2, 3, 4.25, 9, 30, 100};  // 100: past every fixture
    const Size sizes[] = {{1, 1}, {1, 9}, {9, 1}, {13, 7}, {37, 23}};
    const int qualities[] = {1, 2, 3, 15};
    const int n = int(std::size(widths));
    unsigned seed = 1;
    for (Size size : sizes)
        for (int i = 0; i < n; ++i)
            for (int quality : qualities)
                for (bool clampEdges : {false, true}) {
                    // Unequal widths in the two directions catch rows and columns swapped.
                    double blurX = widths[i], blurY = widths[(i + 3) % n];
                    PixelBuffer before = noise(size.w, size.h, seed++);
                    PixelBuffer after = before;
                    FilterContext ctx;
                    ctx.clampEdges = clampEdges;
                    BlurFilter(blurX, blurY, quality).apply(after, ctx);
                    EXPECT_EQ(compareWithReference(before, after, blurX, blurY, quality, clampEdges), "")
                        << size.w << "x" << size.h << " blur " << blurX << " x " << blurY << " quality " << quality
                        << (clampEdges ? " clamped" : " transparent edges");
                }
}

TEST(BoxBlur, EdgeFixtures) {
    struct Case {
        const char* what;
        PixelBuffer pixels;
        double blurX, blurY;
        int quality;
        bool clampEdges;
    };
    PixelBuffer white(40, 30, 0xFFFFFFFF);
    PixelBuffer foreign(5, 4, 0x40FF8020);  // colour above alpha, as no blur makes it
    PixelBuffer oneLit(9, 9);
    oneLit.at(4, 4) = 0xFFFFFFFF;
    const Case cases[] = {
        // Exact window sums pile up to the largest scale that still fits.
        {"opaque white, clamped, stays white", white, 9, 9, 3, true},
        {"opaque white fades only towards transparent edges", white, 31, 31, 15, false},
        {"opaque white, wide and fractional", white, 250.5, 3, 2, true},
        {"colour above alpha is cut to alpha", foreign, 3, 3, 1, false},
        {"one lit pixel, many passes", oneLit, 3, 3, 15, false},
        {"one lit pixel, fractional", oneLit, 2.5, 1.5, 3, false},
        // Widths past what int32 sums take go through the float planes.
        {"wider than the integer sums allow", noise(3, 2, 7), 40000, 2, 1, false},
    };
    for (const Case& c : cases) {
        PixelBuffer after = c.pixels;
        FilterContext ctx;
        ctx.clampEdges = c.clampEdges;
        BlurFilter(c.blurX, c.blurY, c.quality).apply(after, ctx);
        EXPECT_EQ(compareWithReference(c.pixels, after, c.blurX, c.blurY, c.quality, c.clampEdges), "") << c.what;
    }
    PixelBuffer clamped = white;
    FilterContext ctx;
    ctx.clampEdges = true;
    BlurFilter(9, 9, 3).apply(clamped, ctx);
    EXPECT_EQ(clamped.at(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(clamped.at(39, 29), 0xFFFFFFFFu);
}

TEST(BoxBlur, FloatPlanesMatchThePlainBoxSum) {
    struct Case {
        double blurX, blurY;
        int quality;
        filterkernel::Edge::Kind edge;
        float value;
    };
    const Case cases[] = {
        {3, 3, 1, filterkernel::Edge::Zero, 0},  {4.25, 1.5, 2, filterkernel::Edge::Clamp, 0},
        {9, 2, 3, filterkernel::Edge::Value, 1}, {30, 30, 15, filterkernel::Edge::Value, 0.25f},
        {0, 5, 3, filterkernel::Edge::Clamp, 0}, {100, 0, 1, filterkernel::Edge::Zero, 0},
    };
    const Size sizes[] = {{1, 1}, {1, 6}, {6, 1}, {17, 11}};
    std::mt19937 random(3);
    for (Size size : sizes)
        for (const Case& c : cases) {
            filterkernel::Plane plane(size.w, size.h);
            Image im{size.w, size.h, {}};
            for (float& v : plane.v) {
                v = float(random() % 1001) / 1000;
                im.v.push_back(v);
            }
            filterkernel::boxBlur(plane, c.blurX, c.blurY, c.quality, filterkernel::Edge{c.edge, c.value});
            Beyond beyond = c.edge == filterkernel::Edge::Clamp   ? Beyond::Clamp
                            : c.edge == filterkernel::Edge::Value ? Beyond::Value
                                                                  : Beyond::Zero;
            Image want = referenceBlur(im, c.blurX, c.blurY, c.quality, beyond, c.value);
            for (size_t i = 0; i < want.v.size(); ++i)
                ASSERT_NEAR(plane.v[i], want.v[i], 1e-4) << size.w << "x" << size.h << " blur " << c.blurX << " x "
                                                         << c.blurY << " quality " << c.quality << " sample " << i;
        }
}

// Large planes blur on several threads, rows then column strips: exactly what one
// stream gives, for any count and any edge; so does the form whose rows come from a fill
// and go to a sink.
TEST(BoxBlur, FloatPlanesOnThreadsEqualOneStream) {
    struct Case {
        double blurX, blurY;
        int quality;
        filterkernel::Edge edge;
    };
    const Case cases[] = {{9, 7.5, 3, {filterkernel::Edge::Value, 1}},
                          {4.25, 0, 2, {filterkernel::Edge::Clamp, 0}},
                          {0, 31, 1, {filterkernel::Edge::Zero, 0}},
                          {60, 60, 2, {filterkernel::Edge::Clamp, 0}},
                          {5, 5, 0, {filterkernel::Edge::Zero, 0}}};
    std::mt19937 random(11);
    for (const auto& size : {std::pair{203, 170}, std::pair{640, 420}}) {
        const int w = size.first, h = size.second;
        filterkernel::Plane start(w, h);
        for (float& v : start.v) v = float(random() % 1001) / 1000;
        for (const Case& c : cases) {
            const std::string what = std::to_string(w) + " wide, blur " + std::to_string(c.blurX) + " x " +
                                     std::to_string(c.blurY) + " quality " + std::to_string(c.quality);
            filterkernel::Plane one = start;
            filterkernel::boxBlur(one, c.blurX, c.blurY, c.quality, c.edge, 1);
            for (int threads : {2, 3}) {
                filterkernel::Plane many = start;
                filterkernel::boxBlur(many, c.blurX, c.blurY, c.quality, c.edge, threads);
                ASSERT_EQ(many.v, one.v) << what << " on " << threads << " threads";
            }
            filterkernel::Plane work(w, h, -7.f), sunk(w, h, -1.f);
            filterkernel::boxBlur(
                work, c.blurX, c.blurY, c.quality, c.edge,
                [&](int y, float* row) { std::copy_n(&start.v[size_t(y) * w], w, row); },
                [&](int y, int x0, int x1, const float* values) {
                    std::copy(values, values + (x1 - x0), &sunk.v[size_t(y) * w + size_t(x0)]);
                });
            ASSERT_EQ(sunk.v, one.v) << what << " through fill and sink";
        }
    }
}

// The coverage blur of alpha bytes (shadows, glows, bevels): the plain box sums of
// alpha / 255 within the 8.8 rounding between passes, over the window only, rows outside
// the data rows never asked for; the same values however the rows are split, on however
// many threads the horizontal passes run, and with each range running its own.
TEST(BoxBlur, CoverageOfBytesMatchesThePlainBoxSum) {
    struct Case {
        double blurX, blurY;
        int quality;
        bool clamp;
        filterkernel::BlurWindow window;  // on a 61 x 47 block
    };
    const Case cases[] = {
        {9, 9, 3, false, {0, 0, 61, 47, 0, 47}},      {9, 9, 3, false, {5, 7, 50, 40, 12, 35}},
        {4.25, 6.5, 2, false, {0, 3, 61, 44, 9, 30}}, {3, 0, 3, false, {2, 0, 59, 47, 0, 47}},
        {0, 7, 1, false, {0, 0, 61, 47, 5, 41}},      {9, 9, 3, true, {3, 0, 40, 20, 0, 47}},
        {2.5, 11, 3, true, {0, 30, 61, 47, 0, 47}},   {5, 5, 0, false, {0, 0, 61, 47, 0, 47}},
        {129, 2, 1, false, {0, 0, 61, 47, 4, 44}},
    };
    const int w = 61, h = 47;
    std::mt19937 random(70);
    std::vector<uint8_t> bytes(size_t(w) * h);
    for (auto& b : bytes) b = uint8_t(random() % 4 == 0 ? 255 : random() % 256);
    for (const Case& c : cases) {
        const auto& win = c.window;
        const std::string what = "blur " + std::to_string(c.blurX) + " x " + std::to_string(c.blurY) + " quality " +
                                 std::to_string(c.quality) + (c.clamp ? " clamped" : "") + " window from " +
                                 std::to_string(win.x0) + "," + std::to_string(win.y0);
        Image im{w, h, std::vector<double>(bytes.size(), 0)};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (c.clamp || (y >= win.dataY0 && y < win.dataY1))
                    im.v[size_t(y) * w + x] = bytes[size_t(y) * w + x] / 255.0;
        const Image want = referenceBlur(im, c.blurX, c.blurY, c.quality, c.clamp ? Beyond::Clamp : Beyond::Zero);
        auto fill = [&](int y, uint8_t* row) {
            EXPECT_TRUE(c.clamp || (y >= win.dataY0 && y < win.dataY1)) << what << ": row " << y << " read";
            std::copy_n(bytes.data() + size_t(y) * w, w, row);
        };
        std::vector<float> whole;
        for (const int threads : {1, 3}) {
            filterkernel::CoverageBlur blur(w, h, c.blurX, c.blurY, c.quality, c.clamp, win);
            blur.horizontal(fill, threads);
            std::vector<float> got;
            // Threads take rows at 0, 17 and 18 on: ranges of one row and of many.
            for (const auto& range : {std::pair{0, 17}, std::pair{17, 18}, std::pair{18, h}})
                blur.rows(
                    range.first, range.second, [&, y0 = range.first, y1 = range.second](int y, const float* values) {
                        EXPECT_TRUE(y >= std::max(y0, win.y0) && y < std::min(y1, win.y1)) << what << ": row " << y;
                        got.insert(got.end(), values, values + (win.x1 - win.x0));
                    });
            ASSERT_EQ(got.size(), size_t(win.x1 - win.x0) * size_t(win.y1 - win.y0)) << what;
            for (int y = win.y0; y < win.y1; ++y)
                for (int x = win.x0; x < win.x1; ++x)
                    ASSERT_NEAR(got[size_t(y - win.y0) * size_t(win.x1 - win.x0) + size_t(x - win.x0)], want.at(x, y),
                                5e-5)
                        << what << " at " << x << "," << y;
            if (threads == 1) whole = got;
            EXPECT_EQ(got, whole) << what << " on " << threads << " threads";
        }
        // Ranges that run their own horizontal passes.
        filterkernel::CoverageBlur blur(w, h, c.blurX, c.blurY, c.quality, c.clamp, win);
        const filterkernel::CoverageBlur::Fill fills = fill;
        std::vector<float> made;
        for (const auto& range : {std::pair{0, 17}, std::pair{17, 18}, std::pair{18, h}})
            blur.rows(
                range.first, range.second,
                [&](int, const float* values) { made.insert(made.end(), values, values + (win.x1 - win.x0)); }, &fills);
        EXPECT_EQ(made, whole) << what << " from the fill";
    }
}

// A shadow's or bevel's blurred alpha read back by a shift, a span of a row at a time:
// every pixel as the bilinear sample, the edge beyond, whole spans and parts of rows.
TEST(BoxBlur, ShiftedSpansAreTheSamplesOfThePlane) {
    PixelBuffer buf(640, 420);
    std::mt19937 random(5);
    for (int y = 0; y < buf.height(); ++y)
        for (int x = 0; x < buf.width(); ++x) buf.row(y)[x] = (random() % 256) << 24;
    const Point shifts[] = {Point(2.83, 2.83), Point(-4, 0), Point(0.5, -7.25)};
    const std::pair<int, int> spans[] = {{0, 640}, {3, 635}, {630, 640}};
    for (const Point shift : shifts)
        for (const bool clamp : {false, true}) {
            filterkernel::Plane plane = filterkernel::alphaPlane(buf);
            const filterkernel::Edge edge{clamp ? filterkernel::Edge::Clamp : filterkernel::Edge::Value, 0};
            filterkernel::boxBlur(plane, 5, 5, 2, edge);
            for (const auto& [xa, xb] : spans) {
                std::vector<float> got(size_t(xb - xa));
                for (int y = 0; y < buf.height(); ++y) {
                    filterkernel::sampleSpan(plane, y, -shift.x, -shift.y, xa, xb, edge, got.data());
                    for (int x = xa; x < xb; ++x)
                        ASSERT_NEAR(got[size_t(x - xa)], plane.sample(x - shift.x, y - shift.y, edge), 1e-6)
                            << x << "," << y << " shift " << shift.x << "," << shift.y << " span " << xa;
                }
            }
        }
}

namespace {

// Records the order of a streamed blur's reads and writes over a buffer.
class RecordingStream : public filterkernel::PixelRowStream {
public:
    explicit RecordingStream(PixelBuffer& b) : buf(b) {}
    void read(int y, uint32_t* row) override {
        reads.push_back(y);
        std::copy_n(buf.row(y), buf.width(), row);
    }
    void write(int y, const uint32_t* row) override {
        writes.push_back({y, reads.empty() ? -1 : reads.back()});
        std::copy_n(row, buf.width(), buf.row(y));
    }
    struct Write {
        int y, lastRead;
    };
    PixelBuffer& buf;
    std::vector<int> reads;
    std::vector<Write> writes;
};

}  // namespace

TEST(BoxBlur, StreamReadsEveryRowOnceBeforeTheRowsItsOutputNeeds) {
    struct Case {
        double blurX, blurY;
        int quality;
    };
    const Case cases[] = {{9, 9, 1}, {3, 7.5, 3}, {5, 0, 2}, {0, 4, 15}, {30, 30, 2}};
    for (const Case& c : cases) {
        PixelBuffer pixels = noise(11, 40, 5);
        PixelBuffer inPlace = pixels;
        RecordingStream stream(pixels);
        filterkernel::boxBlur(stream, pixels.width(), pixels.height(), c.blurX, c.blurY, c.quality, false);
        filterkernel::boxBlur(inPlace, c.blurX, c.blurY, c.quality, false);
        std::string what = "blur " + std::to_string(c.blurX) + " x " + std::to_string(c.blurY);
        ASSERT_EQ(stream.reads.size(), 40u) << what;
        ASSERT_EQ(stream.writes.size(), 40u) << what;
        const int below = BlurFilter(c.blurX, c.blurY, c.quality).margins().bottom;
        for (int y = 0; y < 40; ++y) {
            EXPECT_EQ(stream.reads[size_t(y)], y) << what;
            EXPECT_EQ(stream.writes[size_t(y)].y, y) << what;
            EXPECT_GE(stream.writes[size_t(y)].lastRead, std::min(39, y + below)) << what << " row " << y;
        }
        EXPECT_TRUE(std::equal(pixels.data(), pixels.data() + 11 * 40, inPlace.data())) << what;
    }
}

namespace {

// Reads from one buffer, writes into another; the rows it is asked for are recorded.
class WindowStream : public filterkernel::PixelRowStream {
public:
    WindowStream(const PixelBuffer& from, PixelBuffer& to) : from(from), to(to) {}
    void read(int y, uint32_t* row) override {
        reads.push_back(y);
        std::copy_n(from.row(y), from.width(), row);
    }
    void write(int y, const uint32_t* row) override {
        writes.push_back(y);
        std::copy_n(row, to.width(), to.row(y));
    }
    const PixelBuffer& from;
    PixelBuffer& to;
    std::vector<int> reads, writes;
};

}  // namespace

// A window of the block is exactly the same pixels as the whole blur there, whatever
// arithmetic the passes take, beside the block's edges or inside it; transparent rows
// declared outside the data are not read.
TEST(BoxBlur, WindowGivesTheWholeBlursPixels) {
    struct Case {
        double blurX, blurY;
        int quality;
        bool clamp;
        filterkernel::BlurWindow window;
    };
    const Case cases[] = {
        {2, 2, 3, false, {3, 4, 30, 33, 3, 34}},    // fractional ends, margins of 3
        {9, 9, 1, true, {0, 0, 37, 37, 0, 37}},     // whole width, the whole block
        {5, 7, 3, false, {6, 9, 20, 21, 9, 30}},    // exact sums, a window inside
        {7.5, 3, 2, true, {0, 5, 12, 37, 0, 37}},   // clamped edges, window at the left
        {3, 0, 2, false, {25, 0, 37, 10, 2, 35}},   // horizontal only
        {0, 4.25, 15, false, {1, 20, 36, 37, 4, 33}},  // vertical only, to the bottom
        {30, 30, 3, false, {10, 10, 27, 27, 10, 27}},  // reach beyond the block
    };
    for (const Case& c : cases) {
        // Outside the data rows the block is transparent, as a filter's margins are.
        PixelBuffer pixels = noise(37, 37, 11);
        for (int y = 0; y < 37; ++y)
            if (y < c.window.dataY0 || y >= c.window.dataY1) std::fill_n(pixels.row(y), 37, 0u);
        PixelBuffer whole = pixels;
        filterkernel::boxBlur(whole, c.blurX, c.blurY, c.quality, c.clamp);
        PixelBuffer part(37, 37);
        WindowStream stream(pixels, part);
        filterkernel::boxBlur(stream, 37, 37, c.blurX, c.blurY, c.quality, c.clamp, c.window);
        const std::string what = "blur " + std::to_string(c.blurX) + " x " + std::to_string(c.blurY) + " quality " +
                                 std::to_string(c.quality) + (c.clamp ? " clamped" : "");
        std::vector<int> rows;
        for (int y = c.window.y0; y < c.window.y1; ++y) rows.push_back(y);
        EXPECT_EQ(stream.writes, rows) << what;
        EXPECT_TRUE(std::is_sorted(stream.reads.begin(), stream.reads.end())) << what;
        for (int y : stream.reads) {
            if (!c.clamp) {
                EXPECT_TRUE(y >= c.window.dataY0 && y < c.window.dataY1) << what << " read row " << y;
            }
        }
        for (int y = c.window.y0; y < c.window.y1; ++y)
            for (int x = c.window.x0; x < c.window.x1; ++x)
                ASSERT_EQ(part.at(x, y), whole.at(x, y)) << what << " at " << x << "," << y;
    }
}
