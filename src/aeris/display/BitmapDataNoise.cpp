// BitmapData: generated pixels (random noise and gradient noise).

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "aeris/display/BitmapData.h"
#include "aeris/display/BitmapDataChannel.h"
#include "aeris/display/PixelArea.h"
#include "aeris/display/PixelMath.h"

namespace aeris {

namespace {

// The minimal standard generator (multiplier 16807, modulus 2^31 − 1): small, well known
// and the same on every platform.
class Random {
public:
    // Brings the seed into 1..2^31 − 2, because a state of 0 would stay 0 for good. Seed 0 becomes
    // 2147483646 and seed −1 becomes 2147483645.
    explicit Random(int seed) {
        int64_t s = int64_t(seed) % kModulus;
        if (s <= 0) s += kModulus - 1;
        state_ = s;
    }
    // The product stays below 2^46, so it fits the 64-bit state. The result is never 0; seed 1
    // gives 16807 first.
    uint32_t next() {
        state_ = state_ * 16807 % kModulus;
        return uint32_t(state_);
    }

private:
    static constexpr int64_t kModulus = 2147483647;
    int64_t state_;
};

// Gradient noise on an integer lattice, values in −1..1; with a period (in cells) the
// lattice wraps so the noise repeats.
class Lattice {
public:
    // Shuffles 0..255 from the top down, taking 255 draws. Lattices built in turn from one
    // generator therefore get different tables, and their order matters.
    explicit Lattice(Random& random) {
        for (int i = 0; i < 256; ++i) perm_[i] = uint8_t(i);
        for (int i = 255; i > 0; --i) std::swap(perm_[i], perm_[random.next() % uint32_t(i + 1)]);
    }

    // Takes the position in cells, not pixels. Each of the cell's four corners gives a gradient's
    // dot product with the offset to the point, and these are blended across, then down. At a
    // lattice point itself the result is 0.
    double at(double x, double y, int periodX, int periodY, int octave) const {
        double fx = std::floor(x), fy = std::floor(y);
        int64_t ix = int64_t(fx), iy = int64_t(fy);
        double dx = x - fx, dy = y - fy;
        // The remainder of a negative number is negative in C++, so it is lifted back into range:
        // −1 with period 4 gives 3. Without a period the lattice repeats after 256 cells.
        auto wrap = [](int64_t v, int period) {
            if (period <= 0) return int(v & 255);
            int64_t m = v % period;
            return int(m < 0 ? m + period : m);
        };
        int x0 = wrap(ix, periodX), x1 = wrap(ix + 1, periodX);
        int y0 = wrap(iy, periodY), y1 = wrap(iy + 1, periodY);
        // Each octave reads a shifted part of the table so octaves do not echo each other.
        int shift = octave * 37;
        // The hashed corner picks one of eight gradients by its low three bits; (px, py) is the
        // offset from that corner to the point.
        auto corner = [&](int cx, int cy, double px, double py) {
            int h = perm_[(perm_[(cx + shift) & 255] + cy) & 255] & 7;
            switch (h) {
                case 0: return px + py;
                case 1: return -px + py;
                case 2: return px - py;
                case 3: return -px - py;
                case 4: return px;
                case 5: return -px;
                case 6: return py;
                default: return -py;
            }
        };
        double u = fade(dx), v = fade(dy);
        double n00 = corner(x0, y0, dx, dy), n10 = corner(x1, y0, dx - 1, dy);
        double n01 = corner(x0, y1, dx, dy - 1), n11 = corner(x1, y1, dx - 1, dy - 1);
        double top = n00 + u * (n10 - n00), bottom = n01 + u * (n11 - n01);
        return top + v * (bottom - top);
    }

private:
    // Runs from 0 to 1 with zero slope at both ends, so neighbouring cells join without a crease;
    // fade(0.5) is 0.5.
    static double fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }
    std::array<uint8_t, 256> perm_{};
};

// The negated test also sends NaN to 0. Both limits are checked before the cast, which is
// undefined for values out of range.
uint32_t noiseByte(double v) {
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return uint32_t(v + 0.5);
}

}  // namespace

void BitmapData::noise(int randomSeed, unsigned low, unsigned high, unsigned channelOptions, bool grayScale) {
    check();
    low = std::min(low, 255u);
    high = std::min(high, 255u);
    if (low > high) std::swap(low, high);
    // Between 1 and 256 after the clamp and swap, so the remainder below never divides by zero.
    const uint32_t range = high - low + 1;
    Random random(randomSeed);
    // Every call advances the one generator, so naming another channel changes the values that all
    // later draws give.
    auto value = [&] { return low + random.next() % range; };
    const bool alpha = transparent_ && (channelOptions & BitmapDataChannel::ALPHA);
    // Cairo must finish any pending drawing before the words are written directly.
    cairo_surface_flush(surface_.get());
    for (int y = 0; y < height_; ++y) {
        uint32_t* row = at(y);
        for (int x = 0; x < width_; ++x) {
            uint32_t r = 0, g = 0, b = 0;
            if (grayScale) {
                r = g = b = value();
            } else {
                if (channelOptions & BitmapDataChannel::RED) r = value();
                if (channelOptions & BitmapDataChannel::GREEN) g = value();
                if (channelOptions & BitmapDataChannel::BLUE) b = value();
            }
            // The old alpha is read before the word is overwritten. Where it is kept at 0, the new
            // colour is lost in premultiplying.
            uint32_t a = alpha ? value() : transparent_ ? pixel::alpha(row[x]) : 255;
            row[x] = pixelarea::stored(pixel::pack(a, r, g, b));
        }
    }
    changed(0, 0, width_, height_);
}

void BitmapData::perlinNoise(double baseX, double baseY, unsigned numOctaves, int randomSeed, bool stitch,
                             bool fractalNoise, unsigned channelOptions, bool grayScale,
                             const std::vector<Point>& offsets) {
    check();
    numOctaves = std::min(numOctaves, 32u);
    Random random(randomSeed);
    // One lattice per channel: red (or grey), green, blue, alpha.
    std::vector<Lattice> lattices;
    // All four are built whichever channels are named, so a channel's pattern does not depend on
    // the others being chosen.
    for (int i = 0; i < 4; ++i) lattices.emplace_back(random);

    struct Octave {
        double fx, fy, ox, oy, weight;
        int periodX, periodY;
    };
    std::vector<Octave> octaves;
    double scale = 1, weight = 1;
    for (unsigned i = 0; i < numOctaves; ++i, scale *= 2, weight *= 0.5) {
        Octave o{};
        // A base that is zero, negative or not finite gives frequency 0: the noise does not vary
        // along that axis unless stitching sets at least one cell.
        o.fx = baseX > 0 && std::isfinite(baseX) ? scale / baseX : 0;
        o.fy = baseY > 0 && std::isfinite(baseY) ? scale / baseY : 0;
        if (stitch) {
            // A whole number of cells across the bitmap, so both edges meet.
            o.periodX = std::max(1, int(std::min(1e6, std::round(width_ * o.fx))));
            o.periodY = std::max(1, int(std::min(1e6, std::round(height_ * o.fy))));
            // The frequency is refitted to the rounded count: width 100 with baseX 30 gives 3.33,
            // so 3 cells and 0.03 cells per pixel. The periods must be taken from the old
            // frequencies first.
            o.fx = double(o.periodX) / width_;
            o.fy = double(o.periodY) / height_;
        }
        if (i < offsets.size()) {
            o.ox = std::isfinite(offsets[i].x) ? offsets[i].x : 0;
            o.oy = std::isfinite(offsets[i].y) ? offsets[i].y : 0;
        }
        o.weight = weight;
        octaves.push_back(o);
    }
    auto sample = [&](const Lattice& lattice, double x, double y) {
        double sum = 0;
        for (size_t i = 0; i < octaves.size(); ++i) {
            const Octave& o = octaves[i];
            double n = lattice.at((x + o.ox) * o.fx, (y + o.oy) * o.fy, o.periodX, o.periodY, int(i));
            sum += o.weight * (fractalNoise ? n : std::abs(n));
        }
        // A fractal sum of 0 becomes 127.5, stored as 128. The weights can add up to nearly 2, so
        // a sum of 1.2 gives 280.5 and is cut to 255.
        return noiseByte(fractalNoise ? (sum + 1) * 127.5 : sum * 255);
    };
    const bool alpha = transparent_ && (channelOptions & BitmapDataChannel::ALPHA);
    cairo_surface_flush(surface_.get());
    for (int y = 0; y < height_; ++y) {
        uint32_t* row = at(y);
        // Samples are taken at pixel centres. With both bases 1, whole coordinates would hit
        // lattice points in the first octave, where the noise is 0.
        double py = y + 0.5;
        for (int x = 0; x < width_; ++x) {
            double px = x + 0.5;
            uint32_t r = 0, g = 0, b = 0;
            if (grayScale) {
                r = g = b = sample(lattices[0], px, py);
            } else {
                if (channelOptions & BitmapDataChannel::RED) r = sample(lattices[0], px, py);
                if (channelOptions & BitmapDataChannel::GREEN) g = sample(lattices[1], px, py);
                if (channelOptions & BitmapDataChannel::BLUE) b = sample(lattices[2], px, py);
            }
            uint32_t a = alpha ? sample(lattices[3], px, py) : transparent_ ? pixel::alpha(row[x]) : 255;
            row[x] = pixelarea::stored(pixel::pack(a, r, g, b));
        }
    }
    changed(0, 0, width_, height_);
}

}  // namespace aeris
