#include "aeris/display/BoxBlur.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "aeris/core/OnThreads.h"
#include "aeris/display/FilterKernels.h"
#include "aeris/display/PixelMath.h"
#include "aeris/display/WideLoop.h"

// Both blurs stream rows: a horizontal stage blurs each input row as it is asked for, and
// each vertical pass keeps a ring of the rows it still needs plus one accumulator per lane
// (add the row entering the box, subtract the one leaving). A pass's output row y is
// produced once its input rows up to y + reach are in, so the last pass can write row y
// back in place: the horizontal stage has read it long before.

namespace aeris::filterkernel {

namespace {

// The arithmetic of a pass. Pixel lanes are int32 and all go through the same monotonic
// arithmetic, so a colour that starts within its alpha stays within it, and nothing
// exceeds 255. Odd whole widths (the ends weigh 1) finish the sum of their whole window
// (kWhole); other widths finish the inner sum and the sum of the two ends.

// An odd whole width while the sums fit: the exact window sum, nothing rounded. The
// values' scale grows by the width; a later pass divides it out.
struct SumMath {
    using Lane = int32_t;
    using Acc = int32_t;
    static constexpr bool kWhole = true;
    Lane finish(Acc window) const { return window; }
};

// A whole width, normalised: to 8.8 fixed point between passes, to bytes at the end.
// `bias` is 0.5 for round-half-up (a hair more on the last pass, so that float error never
// turns an exact half downwards).
struct WholeMath {
    using Lane = int32_t;
    using Acc = int32_t;
    static constexpr bool kWhole = true;
    float scale = 0;
    float bias = 0;
    Lane finish(Acc window) const { return Lane(float(window) * scale + bias); }
};

// A fractional width: the ends weigh f.
struct PartMath {
    using Lane = int32_t;
    using Acc = int32_t;
    static constexpr bool kWhole = false;
    float f = 0;
    float scale = 0;
    float bias = 0;
    Lane finish(Acc inner, Acc ends) const { return Lane((float(inner) + float(ends) * f) * scale + bias); }
};

// PartMath where the ends weigh a half (a width of 2R), in one integer sum: 2·inner + ends
// is exact, and so is halving the scale, so the floats are PartMath's to the bit.
struct HalfMath {
    using Lane = int32_t;
    using Acc = int32_t;
    static constexpr bool kWhole = false;
    float halfScale = 0;
    float bias = 0;
    Lane finish(Acc inner, Acc ends) const { return Lane(float(2 * inner + ends) * halfScale + bias); }
};

// The last pass of a coverage blur: the values unrounded, scaled to 0..1.
struct CoverWholeMath {
    using Lane = int32_t;
    using Acc = int32_t;
    static constexpr bool kWhole = true;
    float scale = 0;
    float finish(Acc window) const { return float(window) * scale; }
};
struct CoverPartMath {
    using Lane = int32_t;
    using Acc = int32_t;
    static constexpr bool kWhole = false;
    float f = 0;
    float scale = 0;
    float finish(Acc inner, Acc ends) const { return (float(inner) + float(ends) * f) * scale; }
};

// Float planes: double sums, in the same order of operations as a direct box sum.
struct FloatMath {
    using Lane = float;
    using Acc = double;
    static constexpr bool kWhole = false;
    double f = 0;
    double amount = 1;
    Lane finish(Acc inner, Acc ends) const { return static_cast<float>((inner + f * ends) / amount); }
};

// The end weight of a box of width `amount` with reach R.
double endWeight(double amount, int reach) { return (amount - (2 * reach - 1)) / 2; }

// What lies beyond a line: its end samples repeated, or a constant.
struct LineEdge {
    bool clamp = false;
    float value = 0;
};

template <class Lane>
class RowSource {
public:
    virtual ~RowSource() = default;
    // Writes the next row (lanes of the whole row) to out.
    virtual void next(Lane* out) = 0;
};

// One box pass over a padded line: pad holds n + 2R + 1 samples of C lanes, the line
// starting at R (the last one is read by a window move whose sum goes unused). Writes n
// samples to out; `sums` has room for n samples.
// A narrow box summed afresh at every sample: lanes do not depend on each other, which
// makes it vector code (integer sums, so the same values as the running ones).
template <int R, int C, class M>
void narrowBoxLine(const typename M::Lane* __restrict pad, typename M::Lane* __restrict out, int n, const M& m) {
    using Acc = typename M::Acc;
    const size_t lanes = size_t(n) * C;
    using Lane = typename M::Lane;
    runLoop([lanes, m](const Lane* __restrict pad, Lane* __restrict out) LUMORA_LOOP {
        for (size_t i = 0; i < lanes; ++i) {
            Acc inner = 0;
            for (int k = 1; k < 2 * R; ++k) inner += Acc(pad[i + size_t(k) * C]);
            const Acc ends = Acc(pad[i]) + Acc(pad[i + size_t(2 * R) * C]);
            if constexpr (M::kWhole) {
                out[i] = m.finish(inner + ends);
            } else {
                out[i] = m.finish(inner, ends);
            }
        }
    }, pad, out);
}

// One lane's running sum is a chain of dependent additions; four parts of the line, each
// with its own sum, run side by side. Integer sums, so the values are the single chain's.
template <class M>
void splitBoxLine(const typename M::Lane* __restrict pad, typename M::Lane* __restrict out, int n, int R, const M& m,
                  typename M::Acc* __restrict sums) {
    using Acc = typename M::Acc;
    constexpr int S = 4;
    constexpr int kIn = M::kWhole ? 0 : 1;  // whole widths sum the window, others the inner samples
    const int L = n / S;
    const auto* __restrict entering = pad + (M::kWhole ? 2 * R + 1 : 2 * R);
    const auto* __restrict leaving = pad + kIn;
    Acc acc[S] = {};
    for (int p = 0; p < S; ++p)
        for (int k = kIn; k <= 2 * R - kIn; ++k) acc[p] += Acc(pad[p * L + k]);
    auto step = [&](Acc& a, int x) {
        if constexpr (M::kWhole) {
            out[x] = m.finish(a);
        } else {
            sums[x] = a;
        }
        a += Acc(entering[x]) - Acc(leaving[x]);
    };
    for (int x = 0; x < L; ++x)
        for (int p = 0; p < S; ++p) step(acc[p], p * L + x);
    for (int x = S * L; x < n; ++x) step(acc[S - 1], x);
    if constexpr (!M::kWhole)
        for (int i = 0; i < n; ++i) out[i] = m.finish(sums[i], Acc(pad[i]) + Acc(pad[i + 2 * R]));
}

template <int C, class M>
void boxLine(const typename M::Lane* __restrict pad, typename M::Lane* __restrict out, int n, int R, const M& m,
             typename M::Acc* __restrict sums) {
    using Acc = typename M::Acc;
    if constexpr (std::is_integral_v<Acc>) {
        if (R == 1) return narrowBoxLine<1, C>(pad, out, n, m);
        if (R == 2) return narrowBoxLine<2, C>(pad, out, n, m);
        if constexpr (C == 1) {
            // One lane a sample: summed afresh, eight samples a step, beats a running sum.
            if (R == 3) return narrowBoxLine<3, C>(pad, out, n, m);
            if (R == 4) return narrowBoxLine<4, C>(pad, out, n, m);
            if (n >= 64) return splitBoxLine(pad, out, n, R, m, sums);
        }
    }
    if constexpr (M::kWhole) {
        // Each lane's running sum only ever meets its own loads, which keeps it in a register.
        Acc window[C] = {};
        for (int k = 0; k <= 2 * R; ++k)
            for (int c = 0; c < C; ++c) window[c] += Acc(pad[k * C + c]);
        const auto* __restrict leaving = pad;
        const auto* __restrict entering = pad + (2 * R + 1) * C;
        for (int x = 0; x < n; ++x)
            for (int c = 0; c < C; ++c) {
                out[x * C + c] = m.finish(window[c]);
                window[c] += Acc(entering[x * C + c]) - Acc(leaving[x * C + c]);
            }
    } else {
        // The running inner sums first, then the ends and the normalisation over all lanes.
        Acc inner[C] = {};
        for (int k = 1; k < 2 * R; ++k)
            for (int c = 0; c < C; ++c) inner[c] += Acc(pad[k * C + c]);
        const auto* __restrict entering = pad + 2 * R * C;
        const auto* __restrict leaving = pad + C;
        for (int x = 0; x < n; ++x)
            for (int c = 0; c < C; ++c) {
                sums[x * C + c] = inner[c];
                inner[c] += Acc(entering[x * C + c]) - Acc(leaving[x * C + c]);
            }
        const size_t lanes = size_t(n) * C;
        using Lane = typename M::Lane;
        runLoop(
            [lanes, m](const Acc* __restrict sums, const Lane* __restrict pad, const Lane* __restrict entering,
                       Lane* __restrict out) LUMORA_LOOP {
                for (size_t i = 0; i < lanes; ++i) out[i] = m.finish(sums[i], Acc(pad[i]) + Acc(entering[i]));
            },
            static_cast<const Acc*>(sums), pad, entering, out);
    }
}

// One pass of the pixel blur: which arithmetic, with its constants.
struct PixelPass {
    using Lane = int32_t;
    using Acc = int32_t;
    enum Kind { Sum, Whole, Part, Half } kind = Sum;
    int reach = 0;
    float f = 0, scale = 0, bias = 0;

    template <int C>
    void line(const int32_t* pad, int32_t* out, int n, int32_t* sums) const {
        switch (kind) {
            case Sum: boxLine<C>(pad, out, n, reach, SumMath{}, sums); break;
            case Whole: boxLine<C>(pad, out, n, reach, WholeMath{scale, bias}, sums); break;
            case Part: boxLine<C>(pad, out, n, reach, PartMath{f, scale, bias}, sums); break;
            case Half: boxLine<C>(pad, out, n, reach, HalfMath{scale * 0.5f, bias}, sums); break;
        }
    }
};

// One pass of the plane blur.
struct PlanePass {
    using Lane = float;
    using Acc = double;
    int reach = 0;
    FloatMath math;
    template <int C>
    void line(const float* pad, float* out, int n, double* sums) const {
        static_assert(C == 1);
        boxLine<1>(pad, out, n, reach, math, sums);
    }
};

// The passes of the pixel blur, all horizontal ones then all vertical ones. Rows start as
// bytes (scale 1); exact sums multiply the scale by their width while every later sum
// still fits in int32; other passes bring it back to 8.8 (256), the last one to bytes.
struct Box {
    int reach;
    double amount;
};
std::vector<Box> boxesOf(double blurX, double blurY, int passes) {
    std::vector<Box> boxes;
    for (int p = 0; p < passes && boxReach(blurX) > 0; ++p) boxes.push_back({boxReach(blurX), blurX});
    for (int p = 0; p < passes && boxReach(blurY) > 0; ++p) boxes.push_back({boxReach(blurY), blurY});
    return boxes;
}

std::vector<PixelPass> planPixelPasses(double blurX, double blurY, int passes) {
    const std::vector<Box> boxes = boxesOf(blurX, blurY, passes);
    std::vector<PixelPass> plan;
    double scale = 1;
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Box& b = boxes[i];
        const bool last = i + 1 == boxes.size();
        const double f = endWeight(b.amount, b.reach);
        const double window = 2 * b.reach + 1;
        const double nextWindow = last ? 1 : 2 * boxes[i + 1].reach + 1;
        PixelPass p;
        p.reach = b.reach;
        if (!last && f == 1 && 255 * scale * window * nextWindow <= kMax) {
            p.kind = PixelPass::Sum;
            scale *= window;
        } else {
            const double target = last ? 1 : 256;
            p.kind = f == 1 ? PixelPass::Whole : f == 0.5 ? PixelPass::Half : PixelPass::Part;
            p.f = static_cast<float>(f);
            p.scale = static_cast<float>(target / (b.amount * scale));
            p.bias = last ? 0.5f + 1.f / 1024 : 0.5f;
            scale = target;
        }
        plan.push_back(p);
    }
    return plan;
}

// The passes of a coverage blur: as the pixel blur's, but the last horizontal pass always
// ends in 8.8 (kept in 16 bits between the stages), and the last pass, if vertical, gives
// coverage: its scale takes the sums to 0..1, unrounded.
std::vector<PixelPass> planCoveragePasses(double blurX, double blurY, int passes, size_t& horizontal) {
    const std::vector<Box> boxes = boxesOf(blurX, blurY, passes);
    horizontal = boxReach(blurX) > 0 ? size_t(passes) : 0;
    std::vector<PixelPass> plan;
    double scale = 1;
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Box& b = boxes[i];
        const bool last = i + 1 == boxes.size(), stageEnd = i + 1 == horizontal;
        const double f = endWeight(b.amount, b.reach);
        const double window = 2 * b.reach + 1;
        const double nextWindow = last ? 1 : 2 * boxes[i + 1].reach + 1;
        PixelPass p;
        p.reach = b.reach;
        if (!last && !stageEnd && f == 1 && 255 * scale * window * nextWindow <= kMax) {
            p.kind = PixelPass::Sum;
            scale *= window;
        } else if (last && !stageEnd) {
            p.kind = f == 1 ? PixelPass::Whole : PixelPass::Part;
            p.f = static_cast<float>(f);
            p.scale = static_cast<float>(1 / (255 * b.amount * scale));
        } else {
            p.kind = f == 1 ? PixelPass::Whole : PixelPass::Part;
            p.f = static_cast<float>(f);
            p.scale = static_cast<float>(256 / (b.amount * scale));
            p.bias = 0.5f;
            scale = 256;
        }
        plan.push_back(p);
    }
    return plan;
}

// Fills the pads of a padded line of n (R samples of C lanes before it, R + 1 after it)
// with its end samples.
template <int C, class T>
void repeatEnds(T* pad, int n, int R) {
    const T* first = pad + size_t(R) * C;
    const T* last = pad + size_t(R + n - 1) * C;
    T* right = pad + size_t(R + n) * C;
    for (int i = 0; i < R; ++i)
        for (int c = 0; c < C; ++c) pad[i * C + c] = first[c];
    for (int i = 0; i <= R; ++i)
        for (int c = 0; c < C; ++c) right[i * C + c] = last[c];
}

// The horizontal passes of one row of C-lane samples.
template <int C, class Pass>
class HorizontalBox {
public:
    using Lane = typename Pass::Lane;
    HorizontalBox(int width, std::vector<Pass> passes, LineEdge edge)
        : n_(width),
          R_(passes.empty() ? 0 : passes[0].reach),
          passes_(std::move(passes)),
          clamp_(edge.clamp),
          a_(size_t(width + 2 * R_ + 1) * C, Lane(edge.value)),
          b_(a_.size(), Lane(edge.value)),
          sums_(size_t(width) * C),
          keep0_(0),
          keep1_(width) {}

    bool empty() const { return passes_.empty(); }

    // Only samples keep0..keep1-1 of the last pass are wanted: blurInto writes them from
    // out[0], and each pass computes just what the kept ones depend on.
    void keep(int x0, int x1) { keep0_ = x0, keep1_ = x1; }
    // The samples of line() the passes read.
    int readFrom() const { return std::max(0, keep0_ - int(passes_.size()) * R_); }
    int readTo() const { return std::min(n_, keep1_ + int(passes_.size()) * R_); }

    // Where the caller puts the row to blur.
    Lane* line() { return a_.data() + size_t(R_) * C; }

    // Blurs line() (which it may change) into out.
    void blurInto(Lane* out) {
        Lane* from = a_.data();
        Lane* to = b_.data();
        const int P = int(passes_.size());
        for (int p = 0; p < P; ++p) {
            // Constant pads were filled once and are never written. A pass reads its input
            // only where the previous one computed it, or in the pads beside a computed end.
            if (clamp_) repeatEnds<C>(from, n_, R_);
            const int lo = std::max(0, keep0_ - (P - 1 - p) * R_);
            const int hi = std::min(n_, keep1_ + (P - 1 - p) * R_);
            Lane* dest = p + 1 == P ? out + size_t(lo - keep0_) * C : to + size_t(R_ + lo) * C;
            passes_[size_t(p)].template line<C>(from + size_t(lo) * C, dest, hi - lo, sums_.data());
            std::swap(from, to);
        }
    }

private:
    int n_, R_;
    std::vector<Pass> passes_;
    bool clamp_;
    std::vector<Lane> a_, b_;
    std::vector<typename Pass::Acc> sums_;
    int keep0_, keep1_;
};

// One vertical box pass, pulling rows from `src`; its rows come out as Out (the last pass
// of the pixel blur hands out bytes).
template <class M, class Out = typename M::Lane>
class VerticalBox final : public RowSource<Out> {
public:
    using Lane = typename M::Lane;
    using Acc = typename M::Acc;

    // Rows come out from `first` on; the source's first row is max(0, first - reach).
    VerticalBox(RowSource<Lane>& src, int height, size_t lanes, int reach, const M& math, LineEdge edge,
                int first = 0)
        : src_(src),
          n_(height),
          lanes_(lanes),
          R_(reach),
          math_(math),
          clamp_(edge.clamp),
          slots_(std::min(2 * reach + 2, height)),
          ring_(size_t(slots_) * lanes),
          edgeRow_(clamp_ ? 0 : lanes, Lane(edge.value)),
          acc_(lanes),
          pulled_(std::max(0, first - reach)),
          first_(first),
          y_(first) {}

    void next(Out* out) override {
        // Whole widths keep the window y-R..y+R in acc, others the inner rows y-R+1..y+R-1.
        constexpr int kIn = M::kWhole ? 1 : 0;
        if (y_ == first_) {
            pull(y_ + R_ + kIn);
            std::fill(acc_.begin(), acc_.end(), Acc(0));
            for (int j = y_ - (R_ - 1) - kIn; j <= y_ + R_ - 1 + kIn; ++j) {
                const Lane* r = row(j);
                for (size_t i = 0; i < lanes_; ++i) acc_[i] += Acc(r[i]);
            }
        } else {
            pull(y_ + R_ + kIn);
        }
        if constexpr (std::is_integral_v<Acc>) {
            if (R_ == 1) {
                narrowRow(row(y_ - 1), row(y_), row(y_ + 1), out);
                ++y_;
                return;
            }
        }
        Acc* __restrict acc = acc_.data();
        Out* __restrict o = out;
        const M m = math_;
        const size_t lanes = lanes_;
        if constexpr (M::kWhole) {
            const Lane* __restrict leaving = row(y_ - R_);
            const Lane* __restrict entering = row(y_ + R_ + 1);
            runLoop(
                [lanes, m](Out* __restrict o, Acc* __restrict acc, const Lane* __restrict entering,
                           const Lane* __restrict leaving) LUMORA_LOOP {
                    for (size_t i = 0; i < lanes; ++i) {
                        o[i] = Out(m.finish(acc[i]));
                        acc[i] += Acc(entering[i]) - Acc(leaving[i]);
                    }
                },
                o, acc, entering, leaving);
        } else {
            const Lane* __restrict top = row(y_ - R_);
            const Lane* __restrict bottom = row(y_ + R_);
            const Lane* __restrict leaving = row(y_ - R_ + 1);
            runLoop(
                [lanes, m](Out* __restrict o, Acc* __restrict acc, const Lane* __restrict top,
                           const Lane* __restrict bottom, const Lane* __restrict leaving) LUMORA_LOOP {
                    for (size_t i = 0; i < lanes; ++i) {
                        Acc h = bottom[i];
                        o[i] = Out(m.finish(acc[i], Acc(top[i]) + h));
                        acc[i] += h - Acc(leaving[i]);
                    }
                },
                o, acc, top, bottom, leaving);
        }
        ++y_;
    }

private:
    // A box of reach 1 summed afresh (the same integers as the running sum).
    void narrowRow(const Lane* __restrict top, const Lane* __restrict middle, const Lane* __restrict bottom,
                   Out* __restrict o) const {
        const M m = math_;
        const size_t lanes = lanes_;
        runLoop([lanes, m](const Lane* __restrict top, const Lane* __restrict middle, const Lane* __restrict bottom,
                           Out* __restrict o) LUMORA_LOOP {
            for (size_t i = 0; i < lanes; ++i) {
                const Acc ends = Acc(top[i]) + Acc(bottom[i]);
                if constexpr (M::kWhole) {
                    o[i] = Out(m.finish(Acc(middle[i]) + ends));
                } else {
                    o[i] = Out(m.finish(Acc(middle[i]), ends));
                }
            }
        }, top, middle, bottom, o);
    }

    const Lane* row(int j) const {
        if (j < 0 || j >= n_) {
            if (!clamp_) return edgeRow_.data();
            j = j < 0 ? 0 : n_ - 1;
        }
        return ring_.data() + size_t(j % slots_) * lanes_;
    }

    void pull(int upTo) {
        upTo = std::min(upTo, n_ - 1);
        for (; pulled_ <= upTo; ++pulled_) src_.next(ring_.data() + size_t(pulled_ % slots_) * lanes_);
    }

    RowSource<Lane>& src_;
    int n_;
    size_t lanes_;
    int R_;
    M math_;
    bool clamp_;
    int slots_;
    std::vector<Lane> ring_;
    std::vector<Lane> edgeRow_;
    std::vector<Acc> acc_;
    int pulled_;
    int first_;
    int y_;
};

using PixelSource = RowSource<int32_t>;

template <class Out>
std::unique_ptr<RowSource<Out>> verticalPixelPass(PixelSource& src, int height, size_t lanes, const PixelPass& p,
                                                  LineEdge edge, int first) {
    switch (p.kind) {
        case PixelPass::Sum:
            return std::make_unique<VerticalBox<SumMath, Out>>(src, height, lanes, p.reach, SumMath{}, edge, first);
        case PixelPass::Whole:
            return std::make_unique<VerticalBox<WholeMath, Out>>(src, height, lanes, p.reach,
                                                                 WholeMath{p.scale, p.bias}, edge, first);
        case PixelPass::Half:
            return std::make_unique<VerticalBox<HalfMath, Out>>(src, height, lanes, p.reach,
                                                                HalfMath{p.scale * 0.5f, p.bias}, edge, first);
        case PixelPass::Part: break;
    }
    return std::make_unique<VerticalBox<PartMath, Out>>(src, height, lanes, p.reach, PartMath{p.f, p.scale, p.bias},
                                                        edge, first);
}

// Cuts colour above alpha (never made here, but possible in foreign words) to alpha; the
// passes then keep it there.
void keepColourWithinAlpha(uint32_t* __restrict px, int n) {
    // Opaque and transparent pixels (most of them, as a rule) are quick to clear.
    uint32_t plain = 1;
    runLoop(
        [n](const uint32_t* __restrict px, uint32_t* __restrict plain) LUMORA_LOOP {
            uint32_t all = 1;
            for (int x = 0; x < n; ++x) all &= uint32_t(px[x] >> 24 == 0xFF) | uint32_t(px[x] == 0);
            *plain = all;
        },
        static_cast<const uint32_t*>(px), &plain);
    if (plain) return;
    uint32_t over = 0;
    for (int x = 0; x < n; ++x) {
        uint32_t p = px[x], a = p >> 24;
        over |= uint32_t((p & 0xFF) > a) | uint32_t(((p >> 8) & 0xFF) > a) | uint32_t(((p >> 16) & 0xFF) > a);
    }
    if (over == 0) return;
    for (int x = 0; x < n; ++x) {
        uint32_t p = px[x], a = p >> 24;
        px[x] = pixel::pack(a, std::min(pixel::red(p), a), std::min(pixel::green(p), a), std::min(pixel::blue(p), a));
    }
}

// The lanes of a row are the bytes of its words as they lie in memory; the blur treats all
// four alike, so only the check above needs to know which one is alpha.
inline uint8_t* lanesOf(uint32_t* words) { return reinterpret_cast<uint8_t*>(words); }

// The rows of a stream, blurred horizontally.
// Rows outside the window's data rows are transparent and give transparent rows (every
// pass maps 0 to 0) without being read. Out rows hold the window's columns only.
class PixelRows final : public PixelSource {
public:
    PixelRows(PixelRowStream& in, int width, std::vector<PixelPass> passes, bool clamp, const BlurWindow& window,
              int first)
        : in_(in),
          box_(width, std::move(passes), LineEdge{clamp, 0}),
          words_(size_t(width)),
          window_(window),
          y_(first) {
        box_.keep(window.x0, window.x1);
    }

    void next(int32_t* out) override {
        const int y = y_++;
        if (y < window_.dataY0 || y >= window_.dataY1) {
            std::fill_n(out, size_t(window_.x1 - window_.x0) * 4, 0);
            return;
        }
        in_.read(y, words_.data());
        const int r0 = box_.empty() ? window_.x0 : box_.readFrom(), r1 = box_.empty() ? window_.x1 : box_.readTo();
        keepColourWithinAlpha(words_.data() + r0, r1 - r0);
        const uint8_t* __restrict b = lanesOf(words_.data());
        if (box_.empty()) {
            const size_t from = size_t(window_.x0) * 4, n = size_t(window_.x1 - window_.x0) * 4;
            for (size_t i = 0; i < n; ++i) out[i] = b[from + i];
            return;
        }
        const size_t from = size_t(r0) * 4, to = size_t(r1) * 4;
        runLoop(
            [from, to](const uint8_t* __restrict b, int32_t* __restrict lanes) LUMORA_LOOP {
                for (size_t i = from; i < to; ++i) lanes[i] = b[i];
            },
            b, box_.line());
        box_.blurInto(out);
    }

private:
    PixelRowStream& in_;
    HorizontalBox<4, PixelPass> box_;
    std::vector<uint32_t> words_;
    BlurWindow window_;
    int y_;
};

// The rows of a grey stream, blurred horizontally: PixelRows with one lane a pixel.
class GreyRows final : public PixelSource {
public:
    GreyRows(GreyRowStream& in, int width, std::vector<PixelPass> passes, bool clamp, const BlurWindow& window,
             int first)
        : in_(in), box_(width, std::move(passes), LineEdge{clamp, 0}), bytes_(size_t(width)), window_(window), y_(first) {
        box_.keep(window.x0, window.x1);
    }

    void next(int32_t* out) override {
        const int y = y_++;
        if (y < window_.dataY0 || y >= window_.dataY1) {
            std::fill_n(out, size_t(window_.x1 - window_.x0), 0);
            return;
        }
        in_.read(y, bytes_.data());
        const uint8_t* __restrict b = bytes_.data();
        if (box_.empty()) {
            for (int x = window_.x0; x < window_.x1; ++x) out[x - window_.x0] = b[x];
            return;
        }
        int32_t* __restrict lanes = box_.line();
        const int r0 = box_.readFrom(), r1 = box_.readTo();
        for (int x = r0; x < r1; ++x) lanes[x] = b[x];
        box_.blurInto(out);
    }

private:
    GreyRowStream& in_;
    HorizontalBox<1, PixelPass> box_;
    std::vector<uint8_t> bytes_;
    BlurWindow window_;
    int y_;
};

template <int C>
struct LanesOf;
template <>
struct LanesOf<4> {
    using Stream = PixelRowStream;
    using Rows = PixelRows;
    using Word = uint32_t;
};
template <>
struct LanesOf<1> {
    using Stream = GreyRowStream;
    using Rows = GreyRows;
    using Word = uint8_t;
};

// The streamed blur of C lanes a pixel (4: premultiplied words, 1: grey bytes).
template <int C>
void blurStream(typename LanesOf<C>::Stream& stream, int w, int h, double blurX, double blurY, int passes,
                bool clampEdges, const BlurWindow& wanted) {
    passes = clampQuality(passes);
    const int rx = boxReach(blurX), ry = boxReach(blurY);
    if (passes == 0 || (rx == 0 && ry == 0) || w <= 0 || h <= 0) return;
    BlurWindow window = wanted;
    window.x0 = std::clamp(window.x0, 0, w), window.x1 = std::clamp(window.x1, window.x0, w);
    window.y0 = std::clamp(window.y0, 0, h), window.y1 = std::clamp(window.y1, window.y0, h);
    if (clampEdges) window.dataY0 = 0, window.dataY1 = h;
    if (window.x0 == window.x1 || window.y0 == window.y1) return;
    // The vertical passes keep to the wanted columns: they do not mix them.
    const size_t lanes = size_t(window.x1 - window.x0) * C;

    std::vector<PixelPass> plan = planPixelPasses(blurX, blurY, passes);
    const auto firstVertical = plan.begin() + (rx > 0 ? passes : 0);
    const int verticals = int(plan.end() - firstVertical);
    // Each vertical pass starts where the rows after it first need it.
    auto firstRow = [&](int after) { return std::max(0, window.y0 - after * ry); };
    typename LanesOf<C>::Rows rows(stream, w, std::vector<PixelPass>(plan.begin(), firstVertical), clampEdges, window,
                                   firstRow(verticals));
    std::vector<typename LanesOf<C>::Word> words(static_cast<size_t>(w));
    uint8_t* bytes = reinterpret_cast<uint8_t*>(words.data()) + size_t(window.x0) * C;
    if (verticals == 0) {
        std::vector<int32_t> v(lanes);
        for (int y = window.y0; y < window.y1; ++y) {
            rows.next(v.data());
            const int32_t* __restrict s = v.data();
            uint8_t* __restrict d = bytes;
            for (size_t i = 0; i < lanes; ++i) d[i] = uint8_t(s[i]);
            stream.write(y, words.data());
        }
        return;
    }
    std::vector<std::unique_ptr<PixelSource>> chain;
    PixelSource* src = &rows;
    int after = verticals - 1;
    for (auto p = firstVertical; p + 1 != plan.end(); ++p, --after) {
        chain.push_back(verticalPixelPass<int32_t>(*src, h, lanes, *p, LineEdge{clampEdges, 0}, firstRow(after)));
        src = chain.back().get();
    }
    auto last = verticalPixelPass<uint8_t>(*src, h, lanes, plan.back(), LineEdge{clampEdges, 0}, window.y0);
    for (int y = window.y0; y < window.y1; ++y) {
        last->next(bytes);
        stream.write(y, words.data());
    }
}

// Runs work(i) for every i below count on up to `threads` threads (this one among them),
// each taking the next i; a failure in one is raised once all have finished.
template <class Work>
void onThreads(int threads, int count, const Work& work) {
    std::atomic<int> next{0};
    std::vector<std::exception_ptr> failed(static_cast<size_t>(std::max(1, threads)));
    auto run = [&](int t) {
        try {
            for (int i = next++; i < count; i = next++) work(i);
        } catch (...) {
            failed[size_t(t)] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) {
        try {
            workers.emplace_back(run, t);
        } catch (const std::system_error&) {
            break;  // the threads there are share the work
        }
    }
    run(0);
    for (auto& t : workers) t.join();
    for (const auto& e : failed)
        if (e) std::rethrow_exception(e);
}

// Rows of the horizontal passes' 8.8 values kept as 16 bits (they never exceed 255·256),
// handed out a strip of lanes at a time; rows outside first..last are transparent.
class KeptRows final : public PixelSource {
public:
    KeptRows(const uint16_t* kept, size_t lanes, int first, int last, size_t lane0, size_t count, int y)
        : kept_(kept), lanes_(lanes), first_(first), last_(last), lane0_(lane0), count_(count), y_(y) {}
    void next(int32_t* out) override {
        const int y = y_++;
        if (y < first_ || y >= last_) {
            std::fill_n(out, count_, 0);
            return;
        }
        const size_t n = count_;
        runLoop(
            [n](const uint16_t* __restrict from, int32_t* __restrict to) LUMORA_LOOP {
                for (size_t i = 0; i < n; ++i) to[i] = from[i];
            },
            kept_ + size_t(y - first_) * lanes_ + lane0_, out);
    }

private:
    const uint16_t* kept_;
    size_t lanes_;
    int first_, last_;
    size_t lane0_, count_;
    int y_;
};

struct SharedBuffers {
    static constexpr size_t kKeptBytes = size_t(16) << 20;
    std::vector<uint16_t> kept;
    std::vector<uint8_t> bytes;
    // Gives the buffers back on leaving: kept when small, else freed.
    struct Hold {
        SharedBuffers& b;
        explicit Hold(SharedBuffers& buffers) : b(buffers) {}
        ~Hold() {
            if (b.kept.capacity() * 2 + b.bytes.capacity() > kKeptBytes) b = SharedBuffers{};
        }
    };
};

// blurStream<4> in two stages: the horizontal passes of every row once, in bands of rows,
// then the vertical passes in strips of kStripPixels columns, whose rings of rows stay in
// cache; each strip gives the bytes the whole-width passes give there (lanes never mix
// vertically). False, having done nothing, where the values between the stages are not
// 8.8 (exact sums) or edges repeat.
bool blurShared(PixelRowStream& stream, int w, int h, double blurX, double blurY, int passes, bool clampEdges,
                const BlurWindow& wanted, int threads) {
    constexpr int kStripPixels = 32;
    passes = clampQuality(passes);
    const int rx = boxReach(blurX), ry = boxReach(blurY);
    if (clampEdges || passes == 0 || rx == 0 || ry == 0 || w <= 0 || h <= 0) return false;
    BlurWindow window = wanted;
    window.x0 = std::clamp(window.x0, 0, w), window.x1 = std::clamp(window.x1, window.x0, w);
    window.y0 = std::clamp(window.y0, 0, h), window.y1 = std::clamp(window.y1, window.y0, h);
    if (window.x0 == window.x1 || window.y0 == window.y1) return false;
    const std::vector<PixelPass> plan = planPixelPasses(blurX, blurY, passes);
    const auto firstVertical = plan.begin() + passes;
    if (firstVertical[-1].kind == PixelPass::Sum) return false;
    const size_t lanes = size_t(window.x1 - window.x0) * 4;
    auto firstRow = [&](int after) { return std::max(0, window.y0 - after * ry); };
    // The rows the vertical passes can pull that hold data.
    const int r0 = std::max(window.dataY0, firstRow(passes));
    const int r1 = std::min({window.dataY1, h, window.y1 + passes * (ry + 1)});
    if (r1 <= r0) return false;

    // The stages' buffers stay for the next blur of this thread while they are small
    // enough (first touches of fresh pages cost about as much as a pass).
    thread_local SharedBuffers buffers;
    SharedBuffers::Hold hold(buffers);
    std::vector<uint16_t>& kept = buffers.kept;
    kept.resize(size_t(r1 - r0) * lanes);
    const std::vector<PixelPass> horizontal(plan.begin(), firstVertical);
    constexpr int kBandRows = 32;
    onThreads(threads, (r1 - r0 + kBandRows - 1) / kBandRows, [&](int band) {
        const int a = r0 + band * kBandRows, b = std::min(r1, a + kBandRows);
        PixelRows rows(stream, w, horizontal, false, window, a);
        std::vector<int32_t> out(lanes);
        for (int y = a; y < b; ++y) {
            rows.next(out.data());
            runLoop([lanes](const int32_t* __restrict from, uint16_t* __restrict to) LUMORA_LOOP {
                for (size_t i = 0; i < lanes; ++i) to[i] = uint16_t(from[i]);
            }, static_cast<const int32_t*>(out.data()), kept.data() + size_t(y - r0) * lanes);
        }
    });

    const int outRows = window.y1 - window.y0;
    std::vector<uint8_t>& bytes = buffers.bytes;
    bytes.resize(size_t(outRows) * lanes);
    const size_t stripLanes = size_t(kStripPixels) * 4;
    const int strips = int((lanes + stripLanes - 1) / stripLanes);
    onThreads(threads, strips, [&](int strip) {
        const size_t lane0 = size_t(strip) * stripLanes, count = std::min(stripLanes, lanes - lane0);
        KeptRows src(kept.data(), lanes, r0, r1, lane0, count, firstRow(passes));
        std::vector<std::unique_ptr<PixelSource>> chain;
        PixelSource* from = &src;
        int after = passes - 1;
        for (auto p = firstVertical; p + 1 != plan.end(); ++p, --after) {
            chain.push_back(verticalPixelPass<int32_t>(*from, h, count, *p, LineEdge{false, 0}, firstRow(after)));
            from = chain.back().get();
        }
        auto last = verticalPixelPass<uint8_t>(*from, h, count, plan.back(), LineEdge{false, 0}, window.y0);
        for (int y = 0; y < outRows; ++y) last->next(bytes.data() + size_t(y) * lanes + lane0);
    });

    std::vector<uint32_t> words(static_cast<size_t>(w));
    uint8_t* row = reinterpret_cast<uint8_t*>(words.data()) + size_t(window.x0) * 4;
    for (int y = 0; y < outRows; ++y) {
        std::copy_n(bytes.data() + size_t(y) * lanes, lanes, row);
        stream.write(window.y0 + y, words.data());
    }
    return true;
}

// The last pass of a coverage blur.
std::unique_ptr<RowSource<float>> coveragePass(PixelSource& src, int height, size_t lanes, const PixelPass& p,
                                               LineEdge edge, int first) {
    if (p.kind == PixelPass::Part)
        return std::make_unique<VerticalBox<CoverPartMath, float>>(src, height, lanes, p.reach,
                                                                   CoverPartMath{p.f, p.scale}, edge, first);
    return std::make_unique<VerticalBox<CoverWholeMath, float>>(src, height, lanes, p.reach, CoverWholeMath{p.scale},
                                                                edge, first);
}

// A coverage blur's fill as a grey stream (only read).
class FillStream final : public GreyRowStream {
public:
    explicit FillStream(const CoverageBlur::Fill& fill) : fill_(fill) {}
    void read(int y, uint8_t* row) override { fill_(y, row); }
    void write(int, const uint8_t*) override {}

private:
    const CoverageBlur::Fill& fill_;
};

// The 16-bit rows between the stages stay for this thread's next blur while they are
// small enough (a 4096-pixel square with its margins): fresh pages cost about as much as
// the passes.
using KeptWords = std::vector<uint16_t, UnfilledAllocator<uint16_t>>;
KeptWords& spareWords() {
    thread_local KeptWords spare;
    return spare;
}

// The rows of a float plane, blurred horizontally.
class PlaneRows final : public RowSource<float> {
public:
    PlaneRows(const Plane& plane, std::vector<PlanePass> passes, LineEdge edge)
        : plane_(plane), box_(plane.width, std::move(passes), edge) {}

    void next(float* out) override {
        const float* src = plane_.v.data() + size_t(y_++) * plane_.width;
        std::copy(src, src + plane_.width, box_.empty() ? out : box_.line());
        if (!box_.empty()) box_.blurInto(out);
    }

private:
    const Plane& plane_;
    HorizontalBox<1, PlanePass> box_;
    int y_ = 0;
};

// Columns x0..x1-1 of a plane's rows, top to bottom.
class PlaneStrip final : public RowSource<float> {
public:
    PlaneStrip(const Plane& plane, int x0, int x1) : plane_(plane), x0_(x0), x1_(x1) {}
    void next(float* out) override {
        const float* src = plane_.v.data() + size_t(y_++) * plane_.width;
        std::copy(src + x0_, src + x1_, out);
    }

private:
    const Plane& plane_;
    const int x0_, x1_;
    int y_ = 0;
};

// The vertical passes down columns x0..x1-1 of a plane, a row of the strip at a time.
class VerticalStrip {
public:
    VerticalStrip(const Plane& plane, int x0, int x1, int passes, int reach, const FloatMath& math, LineEdge edge)
        : source_(plane, x0, x1) {
        for (int i = 0; i < passes; ++i) {
            chain_.push_back(
                std::make_unique<VerticalBox<FloatMath>>(*out_, plane.height, size_t(x1 - x0), reach, math, edge));
            out_ = chain_.back().get();
        }
    }
    VerticalStrip(const VerticalStrip&) = delete;
    VerticalStrip& operator=(const VerticalStrip&) = delete;
    void next(float* row) { out_->next(row); }

private:
    PlaneStrip source_;
    std::vector<std::unique_ptr<RowSource<float>>> chain_;
    RowSource<float>* out_ = &source_;
};

// Threads for a plane's blur: one below a quarter of a million samples.
int planeThreads(const Plane& p) {
    constexpr size_t kParallelSamples = size_t(1) << 18;
    return p.v.size() < kParallelSamples ? 1 : int(std::clamp(aeris::usableCores(), 1u, 8u));
}

// A buffer blurred in place.
class BufferRows final : public PixelRowStream {
public:
    explicit BufferRows(PixelBuffer& buf) : buf_(buf) {}
    void read(int y, uint32_t* row) override { std::copy_n(buf_.row(y), buf_.width(), row); }
    void write(int y, const uint32_t* row) override { std::copy_n(row, buf_.width(), buf_.row(y)); }

private:
    PixelBuffer& buf_;
};

// Largest reach whose int32 sums of 8.8 samples cannot overflow.
constexpr int kMaxFixedReach = 16000;

}  // namespace

bool boxFitsFixedPoint(double amount) { return boxReach(amount) <= kMaxFixedReach; }

void boxBlur(PixelRowStream& stream, int w, int h, double blurX, double blurY, int passes, bool clampEdges) {
    boxBlur(stream, w, h, blurX, blurY, passes, clampEdges, BlurWindow::whole(w, h));
}

void boxBlur(PixelRowStream& stream, int w, int h, double blurX, double blurY, int passes, bool clampEdges,
             const BlurWindow& wanted) {
    blurStream<4>(stream, w, h, blurX, blurY, passes, clampEdges, wanted);
}

bool boxBlurShared(PixelRowStream& stream, int w, int h, double blurX, double blurY, int passes, bool clampEdges,
                   const BlurWindow& window, int threads) {
    return blurShared(stream, w, h, blurX, blurY, passes, clampEdges, window, threads);
}

void boxBlur(GreyRowStream& stream, int w, int h, double blurX, double blurY, int passes, bool clampEdges,
             const BlurWindow& wanted) {
    blurStream<1>(stream, w, h, blurX, blurY, passes, clampEdges, wanted);
}

void boxBlur(PixelBuffer& buf, double blurX, double blurY, int passes, bool clampEdges) {
    BufferRows rows(buf);
    boxBlur(rows, buf.width(), buf.height(), blurX, blurY, passes, clampEdges);
}

void boxBlur(Plane& p, double blurX, double blurY, int passes, const Edge& edge) {
    boxBlur(p, blurX, blurY, passes, edge, planeThreads(p));
}

void boxBlur(Plane& p, double blurX, double blurY, int passes, const Edge& edge, int threads) {
    passes = clampQuality(passes);
    const int rx = boxReach(blurX), ry = boxReach(blurY);
    if (passes == 0 || (rx == 0 && ry == 0) || p.v.empty()) return;
    const LineEdge e{edge.kind == Edge::Clamp, edge.kind == Edge::Value ? edge.value : 0.f};
    std::vector<PlanePass> horizontal;
    for (int i = 0; i < passes && rx > 0; ++i) horizontal.push_back({rx, FloatMath{endWeight(blurX, rx), blurX}});
    const FloatMath vm{endWeight(blurY, ry), blurY};
    if (threads > 1) {
        // Rows first, each on its own, then strips of columns, each streamed down the plane:
        // every sample sees the same sums as in the single stream below.
        constexpr int kBands = 16;
        if (!horizontal.empty())
            onThreads(threads, kBands, [&](int band) {
                HorizontalBox<1, PlanePass> box(p.width, horizontal, e);
                for (int y = p.height * band / kBands; y < p.height * (band + 1) / kBands; ++y) {
                    float* row = p.v.data() + size_t(y) * p.width;
                    std::copy(row, row + p.width, box.line());
                    box.blurInto(row);
                }
            });
        if (ry > 0) {
            const int strips = std::min(kBands, std::max(1, p.width / 64));
            onThreads(threads, strips, [&](int strip) {
                const int x0 = p.width * strip / strips, x1 = p.width * (strip + 1) / strips;
                VerticalStrip down(p, x0, x1, passes, ry, vm, e);
                for (int y = 0; y < p.height; ++y) down.next(p.v.data() + size_t(y) * p.width + x0);
            });
        }
        return;
    }
    PlaneRows rows(p, std::move(horizontal), e);
    std::vector<std::unique_ptr<RowSource<float>>> chain;
    RowSource<float>* out = &rows;
    for (int i = 0; i < passes && ry > 0; ++i) {
        chain.push_back(std::make_unique<VerticalBox<FloatMath>>(*out, p.height, size_t(p.width), ry, vm, e));
        out = chain.back().get();
    }
    // Row y of the plane was read before the last pass hands it back.
    for (int y = 0; y < p.height; ++y) out->next(p.v.data() + size_t(y) * p.width);
}

void boxBlur(Plane& p, double blurX, double blurY, int passes, const Edge& edge, const PlaneFill& fill,
             const PlaneSink& sink) {
    if (p.v.empty()) return;
    passes = clampQuality(passes);
    const int rx = passes == 0 ? 0 : boxReach(blurX), ry = passes == 0 ? 0 : boxReach(blurY);
    const int threads = planeThreads(p);
    const LineEdge e{edge.kind == Edge::Clamp, edge.kind == Edge::Value ? edge.value : 0.f};
    std::vector<PlanePass> horizontal;
    for (int i = 0; i < passes && rx > 0; ++i) horizontal.push_back({rx, FloatMath{endWeight(blurX, rx), blurX}});
    constexpr int kBands = 16;
    // Rows first, each on its own (the same passes as boxBlur's), then strips of columns, each
    // streamed down the plane.
    onThreads(threads, kBands, [&](int band) {
        HorizontalBox<1, PlanePass> box(p.width, horizontal, e);
        for (int y = p.height * band / kBands; y < p.height * (band + 1) / kBands; ++y) {
            float* row = p.v.data() + size_t(y) * p.width;
            if (horizontal.empty()) {
                fill(y, row);
                if (ry == 0) sink(y, 0, p.width, row);
                continue;
            }
            fill(y, box.line());
            box.blurInto(row);
            if (ry == 0) sink(y, 0, p.width, row);
        }
    });
    if (ry == 0) return;
    const FloatMath vm{endWeight(blurY, ry), blurY};
    const int strips = std::min(kBands, std::max(1, p.width / 64));
    onThreads(threads, strips, [&](int strip) {
        const int x0 = p.width * strip / strips, x1 = p.width * (strip + 1) / strips;
        VerticalStrip down(p, x0, x1, passes, ry, vm, e);
        std::vector<float> values(size_t(x1 - x0));
        for (int y = 0; y < p.height; ++y) {
            down.next(values.data());
            sink(y, x0, x1, values.data());
        }
    });
}

struct CoverageBlur::State {
    int w = 0, h = 0;
    bool clamp = false;
    BlurWindow window;
    int ry = 0;
    std::vector<PixelPass> plan;
    size_t horizontal = 0;
    size_t lanes = 0;
    int r0 = 0, r1 = 0;  // the kept rows
    KeptWords kept;
    int firstRow(int y0, int after) const { return std::max(0, y0 - after * ry); }
    int verticals() const { return int(plan.size() - horizontal); }
};

CoverageBlur::CoverageBlur(int w, int h, double blurX, double blurY, int passes, bool clampEdges,
                           const BlurWindow& wanted)
    : s_(std::make_unique<State>()) {
    State& s = *s_;
    passes = clampQuality(passes);
    s.w = std::max(0, w), s.h = std::max(0, h);
    s.clamp = clampEdges;
    BlurWindow& window = s.window;
    window = wanted;
    window.x0 = std::clamp(window.x0, 0, s.w), window.x1 = std::clamp(window.x1, window.x0, s.w);
    window.y0 = std::clamp(window.y0, 0, s.h), window.y1 = std::clamp(window.y1, window.y0, s.h);
    if (clampEdges) window.dataY0 = 0, window.dataY1 = s.h;
    s.ry = passes == 0 ? 0 : boxReach(blurY);
    s.plan = planCoveragePasses(blurX, blurY, passes, s.horizontal);
    s.lanes = size_t(window.x1 - window.x0);
    s.r0 = std::max(window.dataY0, s.firstRow(window.y0, s.verticals()));
    s.r1 = std::min({window.dataY1, s.h, window.y1 + s.verticals() * (s.ry + 1)});
    if (s.r1 < s.r0 || s.lanes == 0) s.r1 = s.r0;
}

CoverageBlur::~CoverageBlur() {
    constexpr size_t kKept = size_t(4400) * 4400;
    if (s_->kept.capacity() > 0 && s_->kept.size() <= kKept) s_->kept.swap(spareWords());
}

void CoverageBlur::horizontal(const Fill& fill, int threads) {
    State& s = *s_;
    if (s.r1 <= s.r0) return;
    if (s.kept.empty()) {
        s.kept.swap(spareWords());
        s.kept.resize(size_t(s.r1 - s.r0) * s.lanes);
    }
    const std::vector<PixelPass> passes(s.plan.begin(), s.plan.begin() + std::ptrdiff_t(s.horizontal));
    constexpr int kBandRows = 32;
    uint16_t* kept = s_->kept.data();
    const size_t lanes = s.lanes;
    onThreads(threads, (s.r1 - s.r0 + kBandRows - 1) / kBandRows, [&](int band) {
        const int a = s.r0 + band * kBandRows, b = std::min(s.r1, a + kBandRows);
        FillStream stream(fill);
        GreyRows rows(stream, s.w, passes, s.clamp, s.window, a);
        std::vector<int32_t> out(lanes);
        for (int y = a; y < b; ++y) {
            rows.next(out.data());
            runLoop(
                [lanes](const int32_t* __restrict from, uint16_t* __restrict to) LUMORA_LOOP {
                    for (size_t i = 0; i < lanes; ++i) to[i] = uint16_t(from[i]);
                },
                static_cast<const int32_t*>(out.data()), kept + size_t(y - s.r0) * lanes);
        }
    });
}

void CoverageBlur::rows(int y0, int y1, const Take& take, const Fill* fill) const {
    const State& s = *s_;
    y0 = std::max(y0, s.window.y0), y1 = std::min(y1, s.window.y1);
    if (y1 <= y0 || s.lanes == 0) return;
    const size_t lanes = s.lanes;
    const int verticals = s.verticals();
    // The rows between the stages: kept, or made here (GreyRows' ints are what is kept).
    std::unique_ptr<FillStream> stream;
    std::unique_ptr<PixelSource> made;
    if (fill) {
        stream = std::make_unique<FillStream>(*fill);
        made = std::make_unique<GreyRows>(
            *stream, s.w, std::vector<PixelPass>(s.plan.begin(), s.plan.begin() + std::ptrdiff_t(s.horizontal)),
            s.clamp, s.window, s.firstRow(y0, verticals));
    } else {
        made = std::make_unique<KeptRows>(s.kept.data(), lanes, s.r0, s.r1, 0, lanes, s.firstRow(y0, verticals));
    }
    PixelSource& src = *made;
    std::vector<float> values(lanes);
    if (verticals == 0) {
        // The kept values are the blur's: 8.8, or bytes when nothing was blurred.
        const float full = s.horizontal == 0 ? 255.f : 255.f * 256;
        std::vector<int32_t> v(lanes);
        for (int y = y0; y < y1; ++y) {
            src.next(v.data());
            for (size_t i = 0; i < lanes; ++i) values[i] = float(v[i]) / full;
            take(y, values.data());
        }
        return;
    }
    const LineEdge edge{s.clamp, 0};
    std::vector<std::unique_ptr<PixelSource>> chain;
    PixelSource* from = &src;
    int after = verticals - 1;
    const auto firstVertical = s.plan.begin() + std::ptrdiff_t(s.horizontal);
    for (auto p = firstVertical; p + 1 != s.plan.end(); ++p, --after) {
        chain.push_back(verticalPixelPass<int32_t>(*from, s.h, lanes, *p, edge, s.firstRow(y0, after)));
        from = chain.back().get();
    }
    auto last = coveragePass(*from, s.h, lanes, s.plan.back(), edge, y0);
    for (int y = y0; y < y1; ++y) {
        last->next(values.data());
        take(y, values.data());
    }
}

}  // namespace aeris::filterkernel
