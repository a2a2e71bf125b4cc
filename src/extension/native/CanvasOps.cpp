/*
 * Blends, recolours and scans 32-bit pixel words with alpha in the top byte. Blending runs on the
 * calling thread, while colour isolation and large preflight scans are cut into one job object per
 * part. Jobs borrow the caller's pixels, so both functions join their jobs before returning.
 * Isolation jobs write disjoint stretches of the target; preflight jobs each fill a private
 * record, merged after the joins. Boxes by alpha class can be split by rows and united, but runs
 * cross row ends, so one job counts them over the whole rectangle.
 */
#include "extension/native/CanvasOps.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "codec/PixelFormat.h"
#include "codec/Thread.h"

namespace extension::native {

bool alphaBlend(const codec::PixelView& base, const codec::PixelView& overlay, const codec::PixelView& mask,
                const codec::RectU32& rect, const codec::PixelView& output, bool copyOutside) {
    for (const codec::PixelView* v : {&base, &overlay, &mask, &output})
        if (!v->valid() || v->width != base.width || v->height != base.height) return false;
    // Sizes are compared first, so mismatched views fail even with an empty rectangle; an empty
    // one then succeeds without the copyOutside pass.
    if (rect.empty()) return true;
    if (!base.holds(rect)) return false;

    for (std::uint32_t y = rect.y; y < rect.y + rect.height; ++y) {
        const std::uint32_t* b = base.row(y);
        const std::uint32_t* o = overlay.row(y);
        const std::uint32_t* m = mask.row(y);
        std::uint32_t* out = output.row(y);
        for (std::uint32_t x = rect.x; x < rect.x + rect.width; ++x) {
            const std::uint32_t a = m[x] >> 24;
            // Both words are read before out[x] is stored, which lets output share memory with
            // base or overlay.
            const std::uint32_t bw = b[x], ow = o[x];
            std::uint32_t word = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                // Mask alpha 0 gives exactly the base byte and 255 the overlay byte. Base 200,
                // overlay 100, alpha 51: (200 * 204 + 100 * 51) / 255 = 180. The result never
                // exceeds 255, so it cannot spill into the next byte.
                const std::uint32_t c = (((bw >> shift) & 0xFF) * (255 - a) + ((ow >> shift) & 0xFF) * a) / 255;
                word |= c << shift;
            }
            out[x] = word;
        }
    }
    if (!copyOutside || output.bits == base.bits) return true;
    for (std::uint32_t y = 0; y < base.height; ++y) {
        const std::uint32_t* b = base.row(y);
        std::uint32_t* out = output.row(y);
        const bool inside = y >= rect.y && y < rect.y + rect.height;
        for (std::uint32_t x = 0; x < base.width; ++x)
            if (!inside || x < rect.x || x >= rect.x + rect.width) out[x] = b[x];
    }
    return true;
}

void isolateColorPart(std::uint64_t count, int part, std::uint64_t& first, std::uint64_t& length) {
    // Part 0 takes the remainder: count 20 gives share 2 and head 6, so part 0 covers 0 to 5, part
    // 1 starts at 6 and part 7 at 18. Below 8 pixels, part 0 takes them all and the others have
    // length 0.
    const std::uint64_t share = count / 8;
    const std::uint64_t head = count - 7 * share;
    first = part == 0 ? 0 : head + std::uint64_t(part - 1) * share;
    length = part == 0 ? head : share;
}

namespace {

void isolateRange(const std::uint32_t* source, std::uint32_t* target, std::uint64_t length, std::uint32_t limit,
                  std::uint32_t reference, std::uint32_t fill) {
    const int rr = int((reference >> 16) & 0xFF), rg = int((reference >> 8) & 0xFF), rb = int(reference & 0xFF);
    for (std::uint64_t i = 0; i < length; ++i) {
        if ((source[i] >> 24) == 0) continue;
        const std::uint32_t straight = codec::unpremultiplyWord(source[i]);
        const int dr = int((straight >> 16) & 0xFF) - rr;
        const int dg = int((straight >> 8) & 0xFF) - rg;
        const int db = int(straight & 0xFF) - rb;
        if (std::uint32_t(dr * dr + dg * dg + db * db) <= limit) target[i] = fill;
    }
}

class IsolateJob : public codec::Thread {
public:
    IsolateJob(const std::uint32_t* source, std::uint32_t* target, std::uint64_t length, std::uint32_t limit,
               std::uint32_t reference, std::uint32_t fill)
        : source_(source), target_(target), length_(length), limit_(limit), reference_(reference), fill_(fill) {}
    // Public so that isolateColor can run the part itself when start() fails.
    void work() { isolateRange(source_, target_, length_, limit_, reference_, fill_); }

protected:
    void run() override { work(); }

private:
    const std::uint32_t* source_;
    std::uint32_t* target_;
    std::uint64_t length_;
    std::uint32_t limit_, reference_, fill_;
};

}  // namespace

void isolateColor(const std::uint32_t* source, std::uint32_t* target, std::uint64_t count, std::int32_t tolerance,
                  std::uint32_t reference, std::uint32_t fill) {
    const std::uint32_t t = std::uint32_t(tolerance);
    // Tolerance 10 gives 300, so a pixel off by 10 in all three channels just matches. Unsigned
    // squaring makes -10 act like 10.
    const std::uint32_t limit = 3u * t * t;
    const std::uint32_t premultiplied = codec::premultiplyWord(fill);
    std::vector<std::unique_ptr<IsolateJob>> jobs;
    for (int part = 0; part < 8; ++part) {
        std::uint64_t first = 0, length = 0;
        isolateColorPart(count, part, first, length);
        jobs.push_back(
            std::make_unique<IsolateJob>(source + first, target + first, length, limit, reference, premultiplied));
        if (!jobs.back()->start()) jobs.back()->work();
    }
    for (auto& job : jobs) job->join();
}

// ---- preflight

void ecutils_preflight_t::Box::add(std::int32_t u, std::int32_t v) {
    // Separate tests, not else-if: the first pixel added to an empty box has to move opposite
    // edges at once.
    if (u < left) left = u;
    if (u > right) right = u;
    if (v < top) top = v;
    if (v > bottom) bottom = v;
}

void ecutils_preflight_t::Box::unite(const Box& other) {
    if (other.empty()) return;
    if (empty()) {
        *this = other;
        return;
    }
    if (other.left < left) left = other.left;
    if (other.top < top) top = other.top;
    if (other.right > right) right = other.right;
    if (other.bottom > bottom) bottom = other.bottom;
}

namespace {

// The edges start crossed over, so add() needs no first-pixel case. With x 10, w 5, y 20, h 4 the
// box is left 14, top 23, bottom 20, right 10, in the order of Box's fields; adding (12, 21)
// shrinks it to that pixel. A default Box, all zeros, does not count as empty.
void emptyBoxes(ecutils_preflight_t& s) {
    const ecutils_preflight_t::Box empty{std::int32_t(s.x + s.w - 1), std::int32_t(s.y + s.h - 1), std::int32_t(s.y),
                                         std::int32_t(s.x)};
    s.opaque = s.transparent = s.notOpaque = s.notTransparent = empty;
}

void scanBoxes(const codec::PixelView& view, std::uint32_t x, std::uint32_t y0, std::uint32_t w, std::uint32_t rows,
               ecutils_preflight_t& s) {
    for (std::uint32_t y = y0; y < y0 + rows; ++y) {
        const std::uint32_t* row = view.row(y);
        for (std::uint32_t u = x; u < x + w; ++u) {
            // Each pixel enters two boxes: alpha 128 goes to notOpaque and notTransparent.
            const std::uint32_t a = row[u] >> 24;
            (a == 255 ? s.opaque : s.notOpaque).add(std::int32_t(u), std::int32_t(y));
            (a == 0 ? s.transparent : s.notTransparent).add(std::int32_t(u), std::int32_t(y));
        }
    }
}

void scanRuns(const codec::PixelView& view, const codec::RectU32& r, ecutils_preflight_t& s) {
    std::uint32_t longest = 0, current = 0, runs = 0, previous = 0;
    for (std::uint32_t y = r.y; y < r.y + r.height; ++y) {
        const std::uint32_t* row = view.row(y);
        for (std::uint32_t u = r.x; u < r.x + r.width; ++u) {
            // current is 0 just at the first pixel, which keeps a first word of 0 from matching
            // the initial previous.
            if (current > 0 && row[u] == previous) {
                ++current;
                continue;
            }
            if (current > longest) longest = current;
            current = 1;
            ++runs;
            previous = row[u];
        }
    }
    // The last run is not closed inside the loop, so it is compared here. Words A A B B B give 2
    // runs and a longest of 3.
    s.longestRun = current > longest ? current : longest;
    s.runs = runs;
}

class PreflightJob : public codec::Thread {
public:
    PreflightJob(const codec::PixelView& view, const codec::RectU32& rect, ecutils_preflight_t record, bool runsOnly)
        : view_(view), rect_(rect), record_(record), runsOnly_(runsOnly) {}
    const ecutils_preflight_t& record() const { return record_; }

protected:
    void run() override {
        if (runsOnly_)
            scanRuns(view_, rect_, record_);
        else
            scanBoxes(view_, rect_.x, rect_.y, rect_.width, rect_.height, record_);
        // Set last, so preflightScan can tell that the job got through its scan.
        record_.result = true;
    }

private:
    codec::PixelView view_;
    codec::RectU32 rect_;
    ecutils_preflight_t record_;
    bool runsOnly_;
};

}  // namespace

bool preflightScan(const codec::PixelView& view, const codec::RectU32& rect, ecutils_preflight_t& out,
                   unsigned processors) {
    out = ecutils_preflight_t{};
    out.x = rect.x, out.y = rect.y, out.w = rect.width, out.h = rect.height;
    if (!view.valid() || rect.empty() || !view.holds(rect)) return false;
    emptyBoxes(out);
    const unsigned n = processors;
    // One thread counts runs and n - 1 scan bands, so n below the height leaves at least one row
    // for each band. Smaller work stays on the calling thread.
    if (rect.pixels() <= 524287 || n <= 1 || n >= rect.height) {
        scanBoxes(view, rect.x, rect.y, rect.width, rect.height, out);
        scanRuns(view, rect, out);
        return out.result = true;
    }
    std::vector<std::unique_ptr<PreflightJob>> jobs;
    jobs.push_back(std::make_unique<PreflightJob>(view, rect, out, true));
    const std::uint32_t bands = n - 1;
    const std::uint32_t q = rect.height / bands;
    std::uint32_t y = rect.y;
    for (std::uint32_t b = 0; b < bands; ++b) {
        // Band 0 takes the spare rows: height 1000 with 8 processors gives 7 bands, q 142 and 148
        // rows for band 0; 148 + 6 * 142 = 1000.
        const std::uint32_t rows = b == 0 ? q + rect.height % bands : q;
        jobs.push_back(std::make_unique<PreflightJob>(view, codec::RectU32{rect.x, y, rect.width, rows}, out, false));
        y += rows;
    }
    bool allStarted = true;
    // start() stands left of && so that every job is tried. Joining comes before the failure
    // return, because leaving the function destroys the jobs.
    for (auto& job : jobs) allStarted = job->start() && allStarted;
    for (auto& job : jobs) job->join();
    if (!allStarted) return false;
    for (auto& job : jobs)
        if (!job->record().result) return false;
    out.longestRun = jobs[0]->record().longestRun;
    out.runs = jobs[0]->record().runs;
    for (std::size_t i = 1; i < jobs.size(); ++i) {
        const auto& r = jobs[i]->record();
        out.opaque.unite(r.opaque);
        out.transparent.unite(r.transparent);
        out.notOpaque.unite(r.notOpaque);
        out.notTransparent.unite(r.notTransparent);
    }
    return out.result = true;
}

std::string preflightText(const ecutils_preflight_t& s) {
    // Two counts of up to 10 digits, sixteen ints of up to 11 characters, 17 separators and the
    // terminator need at most 214 bytes.
    char text[256];
    std::snprintf(text, sizeof text, "%lu|%lu|%d,%d,%d,%d|%d,%d,%d,%d|%d,%d,%d,%d|%d,%d,%d,%d",
                  static_cast<unsigned long>(s.longestRun), static_cast<unsigned long>(s.runs), s.opaque.left,
                  s.opaque.top, s.opaque.right, s.opaque.bottom, s.notOpaque.left, s.notOpaque.top, s.notOpaque.right,
                  s.notOpaque.bottom, s.transparent.left, s.transparent.top, s.transparent.right, s.transparent.bottom,
                  s.notTransparent.left, s.notTransparent.top, s.notTransparent.right, s.notTransparent.bottom);
    return text;
}

}  // namespace extension::native
