/*
 * Finds pixels by colour in a picture and sums up what it found as a count, a box and coordinate
 * sums. Every search first turns its Colours into a Test, then asks that Test about one pixel
 * after another. A scan walks a clipped box in rows, while the region searches flood outwards from
 * a matching pixel, with a mark per pixel and a stack allocated once per call. Both gather their
 * result through none and add. Comparing two pictures needs no Test, only the same clipping.
 */
#include "support/PictureScan.h"

#include <algorithm>
#include <cstddef>
#include <memory>

namespace lumora::test {

namespace {

// Raw pointers and plain loops only: a template the tests instantiate too may link as their
// -O0 copy.
struct Channels {
    int low[3], high[3];
};

Channels channelsOf(const Colours::Range& r) {
    Channels c{};
    for (int i = 0; i < 3; ++i) {
        c.low[i] = int(r.low >> (16 - 8 * i) & 0xFF);
        c.high[i] = int(r.high >> (16 - 8 * i) & 0xFF);
    }
    return c;
}

bool inside(const Channels& c, std::uint32_t colour) {
    const int red = int(colour >> 16 & 0xFF), green = int(colour >> 8 & 0xFF), blue = int(colour & 0xFF);
    return red >= c.low[0] && red <= c.high[0] && green >= c.low[1] && green <= c.high[1] && blue >= c.low[2] &&
           blue <= c.high[2];
}

// A colour test worked out once a scan: one colour alone is a compare.
struct Test {
    explicit Test(const Colours& colours) : channels(colours.ranges.size()), takes(colours.takes) {
        for (std::size_t i = 0; i < channels.size(); ++i) channels[i] = channelsOf(colours.ranges[i]);
        // These point into channels' own storage, so the vector must keep its size from here on.
        first = channels.data();
        end = first + channels.size();
        // A takes function overrides any ranges. With neither, first equals end and no colour
        // matches.
        single = !takes && channels.size() == 1 && colours.ranges[0].low == colours.ranges[0].high;
        if (single) only = colours.ranges[0].low & 0xFFFFFF;
    }
    bool operator()(std::uint32_t colour) const {
        if (takes) return takes(colour);
        // The top byte is masked off on both sides, as inside also reads only the low 24 bits;
        // takes gets the word unmasked.
        if (single) return (colour & 0xFFFFFF) == only;
        for (const Channels* c = first; c != end; ++c)
            if (inside(*c, colour)) return true;
        return false;
    }
    std::vector<Channels> channels;
    bool (*takes)(std::uint32_t);
    const Channels *first = nullptr, *end = nullptr;
    bool single = false;
    std::uint32_t only = 0;
};

PixelBox clipped(const Picture& p, PixelBox b) {
    // Right and bottom are inclusive, hence the - 1: kEverywhere on a 100 x 50 picture becomes {0,
    // 0, 99, 49}. A box starting at column 120 there ends up with right 99 < left 120, so loops
    // over it do nothing.
    return {std::max(b.left, 0), std::max(b.top, 0), std::min(b.right, p.width - 1), std::min(b.bottom, p.height - 1)};
}

PixelScan none(const Picture& p) {
    PixelScan s;
    // Inside out on purpose: the first pixel added lies below left and top and above right and
    // bottom, so it sets all four sides.
    s.box = {p.width, p.height, -1, -1};
    return s;
}

void add(PixelScan& s, int x, int y) {
    ++s.count;
    s.sumX += x;
    s.sumY += y;
    s.box.left = std::min(s.box.left, x);
    s.box.top = std::min(s.box.top, y);
    s.box.right = std::max(s.box.right, x);
    s.box.bottom = std::max(s.box.bottom, y);
}

}  // namespace

Colours Colours::near(std::uint32_t colour, int tolerance) {
    std::uint32_t low = 0, high = 0;
    for (int shift : {16, 8, 0}) {
        const int v = int(colour >> shift & 0xFF);
        // Clamped before shifting, so no channel spills into its neighbour: 0x05F080 with
        // tolerance 16 gives low 0x00E070 and high 0x15FF90.
        low |= std::uint32_t(std::clamp(v - tolerance, 0, 255)) << shift;
        high |= std::uint32_t(std::clamp(v + tolerance, 0, 255)) << shift;
    }
    return between(low, high);
}

Colours Colours::allBut(std::uint32_t colour) {
    // Below or above it in red; else in red's value, below or above in green; else in both,
    // below or above in blue.
    Colours out;
    // For 0x00FF80 the ranges are 0x010000-0xFFFFFF, 0x000000-0x00FEFF, 0x00FF00-0x00FF7F and
    // 0x00FF81-0x00FFFF; a channel at 0 has nothing below it, one at 255 nothing above.
    const int v[3] = {int(colour >> 16 & 0xFF), int(colour >> 8 & 0xFF), int(colour & 0xFF)};
    auto word = [](int r, int g, int b) { return std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b); };
    int low[3] = {0, 0, 0}, high[3] = {255, 255, 255};
    for (int c = 0; c < 3; ++c) {
        if (v[c] > 0) {
            int h[3] = {high[0], high[1], high[2]};
            h[c] = v[c] - 1;
            out.ranges.push_back({word(low[0], low[1], low[2]), word(h[0], h[1], h[2])});
        }
        if (v[c] < 255) {
            int l[3] = {low[0], low[1], low[2]};
            l[c] = v[c] + 1;
            out.ranges.push_back({word(l[0], l[1], l[2]), word(high[0], high[1], high[2])});
        }
        // Pinning the channel keeps the later ranges apart from those already made.
        low[c] = high[c] = v[c];
    }
    return out;
}

bool Colours::has(std::uint32_t colour) const { return Test(*this)(colour); }

PixelScan scan(const Picture& p, const Colours& colours, PixelBox within, int step) {
    const Test test(colours);
    const PixelBox b = clipped(p, within);
    PixelScan s = none(p);
    // A step of 0 or less would never leave the loops. Steps count from the clipped corner, not
    // from within's own.
    step = std::max(step, 1);
    const std::uint32_t* rgb = p.rgb.data();
    for (int y = b.top; y <= b.bottom; y += step) {
        const std::uint32_t* row = rgb + std::size_t(y) * std::size_t(p.width);
        if (test.single && step == 1) {
            // The common case, counted without the box first: most rows hold none.
            long here = 0;
            // A row with a hit is walked again below, where add needs the columns.
            for (int x = b.left; x <= b.right; ++x) here += (row[x] & 0xFFFFFF) == test.only;
            if (!here) continue;
        }
        for (int x = b.left; x <= b.right; x += step)
            if (test(row[x])) add(s, x, y);
    }
    return s;
}

namespace {

// The region of the tested pixels about `start`, each marked in `seen`; `stack` holds a place
// for every pixel.
PixelScan fill(const Picture& p, const Test& test, int start, unsigned char* seen, int* stack) {
    const int w = p.width, h = p.height;
    const std::uint32_t* rgb = p.rgb.data();
    PixelScan r = none(p);
    std::size_t top = 0;
    stack[top++] = start;
    // Marked when pushed, not when popped: otherwise a pixel with two matching neighbours could be
    // pushed twice and overrun the stack.
    seen[start] = 1;
    while (top) {
        const int i = stack[--top];
        const int x = i % w, y = i / w;
        add(r, x, y);
        const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& n : next) {
            // Checked as x and y before the index is formed: at width 5, the left neighbour of
            // pixel 5 would otherwise be pixel 4, the end of the row above.
            if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h) continue;
            const int j = n[1] * w + n[0];
            if (seen[j] || !test(rgb[j])) continue;
            seen[j] = 1;
            stack[top++] = j;
        }
    }
    return r;
}

// Room for a fill: each pixel goes on the stack once at most, and the stack is left
// uninitialised (only its used part is ever touched).
struct FillRoom {
    explicit FillRoom(std::size_t size) : seen(size, 0), stack(new int[size]) {}
    std::vector<unsigned char> seen;
    std::unique_ptr<int[]> stack;
};

bool whole(const Picture& p) {
    // The signs come first, since a negative side cast to size_t would turn huge.
    return p.width > 0 && p.height > 0 && p.rgb.size() >= std::size_t(p.width) * std::size_t(p.height);
}

}  // namespace

std::vector<PixelScan> regions(const Picture& p, const Colours& colours) {
    std::vector<PixelScan> out;
    if (!whole(p)) return out;
    const Test test(colours);
    const std::size_t size = std::size_t(p.width) * std::size_t(p.height);
    // Shared by all the fills: the marks keep a pixel out of a second region, and each fill leaves
    // the stack empty for the next.
    FillRoom room(size);
    const std::uint32_t* rgb = p.rgb.data();
    for (std::size_t start = 0; start < size; ++start)
        if (!room.seen[start] && test(rgb[start]))
            out.push_back(fill(p, test, int(start), room.seen.data(), room.stack.get()));
    return out;
}

PixelScan regionAt(const Picture& p, const Colours& colours, int x, int y) {
    const Test test(colours);
    // The bounds are settled before p.at reads the pixel.
    if (!whole(p) || x < 0 || y < 0 || x >= p.width || y >= p.height || !test(p.at(x, y))) return none(p);
    FillRoom room(std::size_t(p.width) * std::size_t(p.height));
    return fill(p, test, y * p.width + x, room.seen.data(), room.stack.get());
}

long differing(const Picture& a, const Picture& b, PixelBox within, int step) {
    // Clipped to both pictures, so the box fits the smaller in each direction.
    const PixelBox box = clipped(a, clipped(b, within));
    step = std::max(step, 1);
    long n = 0;
    for (int y = box.top; y <= box.bottom; y += step) {
        const std::uint32_t* ra = a.rgb.data() + std::size_t(y) * std::size_t(a.width);
        const std::uint32_t* rb = b.rgb.data() + std::size_t(y) * std::size_t(b.width);
        // Whole words are compared, top byte included, unlike in a colour test.
        for (int x = box.left; x <= box.right; x += step) n += ra[x] != rb[x];
    }
    return n;
}

}  // namespace lumora::test
