#include "aeris/display/Renderer.h"

#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "aeris/core/OnThreads.h"
#include "aeris/core/Sanitizer.h"
#include "aeris/core/StampMix.h"
#include "aeris/display/BilinearOver.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BitmapFilter.h"
#include "aeris/display/BitmapRenderer.h"
#include "aeris/display/CairoPath.h"
#include "aeris/display/CairoPtr.h"
#include "aeris/display/DisplayObject.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/display/GraphicsRenderer.h"
#include "aeris/display/IntBox.h"
#include "aeris/display/NineSlice.h"
#include "aeris/display/PixelMath.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/display/SurfaceColor.h"
#include "aeris/display/UprightScale.h"

namespace aeris {

namespace {

// The pixels of the group, mask and blend surfaces, which come and go at every frame, kept
// for the next surface of about their size: fresh memory costs a page fault and the kernel's
// clearing every 4 KiB, and under AddressSanitizer every large block is fresh memory (a
// third of a screen test's time went there). A kept block is poisoned until it is taken.
class PixelPool {
public:
    // Smaller blocks the allocator reuses by itself.
    static constexpr std::size_t kSmallest = 128 * 1024;
    static constexpr std::size_t kMostKept = 96 * 1024 * 1024;

    // Never destroyed: a surface may go after the statics have.
    static PixelPool& instance() {
        static PixelPool* pool = new PixelPool;
        return *pool;
    }

    // `bytes` of zeros, in a block of `capacity` bytes; null when there is no memory.
    unsigned char* take(std::size_t bytes, std::size_t& capacity) {
        Block found{nullptr, 0};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The newest that fits, wasting at most half as much again; else the smallest up
            // to twice as large (a document's groups after a zoom, 1 ms of faults each). A
            // window-sized block for a smaller picture would leave the next window without.
            auto pick = kept_.end();
            for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
                if (it->capacity < bytes || it->capacity - bytes > bytes / 2) continue;
                pick = std::next(it).base();
                break;
            }
            if (pick == kept_.end())
                for (auto it = kept_.begin(); it != kept_.end(); ++it)
                    if (it->capacity >= bytes && it->capacity / 2 <= bytes &&
                        (pick == kept_.end() || it->capacity < pick->capacity))
                        pick = it;
            if (pick != kept_.end()) {
                found = *pick;
                keptBytes_ -= found.capacity;
                kept_.erase(pick);
            }
        }
        if (!found.data) {
            // Room for a few more rows, so that a picture a little larger next time (a window
            // a step bigger) takes this block again; the rest is not touched until then.
            capacity = (bytes + bytes / 16 + 4095) & ~std::size_t(4095);
            auto* data = static_cast<unsigned char*>(std::malloc(capacity));
            if (data) std::memset(data, 0, bytes);
            return data;
        }
        AERIS_UNPOISON(found.data, found.capacity);
        std::memset(found.data, 0, bytes);
        capacity = found.capacity;
        return found.data;
    }

    void give(unsigned char* data, std::size_t capacity) {
        std::lock_guard<std::mutex> lock(mutex_);
        AERIS_POISON(data, capacity);
        kept_.push_back({data, capacity});
        keptBytes_ += capacity;
        while (keptBytes_ > kMostKept) {
            AERIS_UNPOISON(kept_.front().data, kept_.front().capacity);
            std::free(kept_.front().data);
            keptBytes_ -= kept_.front().capacity;
            kept_.erase(kept_.begin());
        }
    }

    std::size_t held() {
        std::lock_guard<std::mutex> lock(mutex_);
        return keptBytes_;
    }
    void dropAll() {
        std::vector<Block> gone;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            gone.swap(kept_);
            keptBytes_ = 0;
        }
        for (const Block& block : gone) {
            AERIS_UNPOISON(block.data, block.capacity);
            std::free(block.data);
        }
    }

private:
    struct Block {
        unsigned char* data;
        std::size_t capacity;
    };
    std::mutex mutex_;
    std::vector<Block> kept_;  // the oldest first
    std::size_t keptBytes_ = 0;
};

struct PooledPixels {
    unsigned char* data;
    std::size_t capacity;
};
cairo_user_data_key_t kPooledPixels;

void givePixelsBack(void* held) {
    auto* pixels = static_cast<PooledPixels*>(held);
    PixelPool::instance().give(pixels->data, pixels->capacity);
    delete pixels;
}

CairoSurfacePtr makeSurface(int w, int h) {
    w = std::max(w, 1), h = std::max(h, 1);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
    const std::size_t bytes = stride > 0 ? std::size_t(stride) * std::size_t(h) : 0;
    if (bytes < PixelPool::kSmallest || w > 32767 || h > 32767)
        return CairoSurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    std::size_t capacity = 0;
    unsigned char* data = PixelPool::instance().take(bytes, capacity);
    if (!data) return CairoSurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    auto* held = new PooledPixels{data, capacity};
    cairo_surface_t* s = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, w, h, stride);
    if (cairo_surface_set_user_data(s, &kPooledPixels, held, givePixelsBack) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        givePixelsBack(held);
        return CairoSurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    }
    return CairoSurfacePtr(s);
}

// What the renderer is drawing into.
struct Ctx {
    cairo_t* cr = nullptr;
    cairo_surface_t* surface = nullptr;
    IntBox clip;                     // conservative clip, surface pixels
    bool isGroup = false;            // alpha and erase may act here
    bool coverage = false;           // drawing a mask's shape: only coverage counts
    bool onStage = false;            // the stage's own surface: objects' last bounds can cull
    bool* blendedOnStage = nullptr;  // set when a blend mode reads the stage's pixels
    // Whatever changed since the stage's last frame lies inside `clip` (the stage's damage),
    // and `shown` is the stage's surface in this context's pixels: a cached group's picture
    // may then be redrawn there alone.
    bool damageOnly = false;
    IntBox shown;
    int ox = 0, oy = 0;  // this context's corner in the stage's pixels
    // The stage's damage, in its pixels, when it is drawn a box at a time (`clip` is then one
    // of them): a cached group's picture is brought up to date in all of them at once.
    const std::vector<IntBox>* damageBoxes = nullptr;
    // Inside an object put back this frame where it was (DisplayObject::returnedDamage), or in
    // a frame painted whole for the stage's new colour: what changed in it, all that its cached
    // pictures draw again.
    const std::vector<Rectangle>* returned = nullptr;
    // Set when a cached picture drawn here left out content past the stage: a picture holding
    // it is not whole either.
    bool* leftOut = nullptr;
    // The surface was clear when the group began (not a bitmap drawn into).
    bool fresh = false;
    // Nothing has been drawn into the surface yet: a group's own, before its first object.
    bool untouched = false;
    // Objects not drawn (with what they hold), in a draw into a bitmap.
    const std::vector<const DisplayObject*>* omitted = nullptr;
};

bool isOmitted(const DisplayObject& o, const Ctx& ctx) {
    return ctx.omitted && std::find(ctx.omitted->begin(), ctx.omitted->end(), &o) != ctx.omitted->end();
}

// Whether an object left out of this draw lies inside `o`: a picture kept of `o` (its
// cached group, the one below a child) must neither show without it nor be made without it.
bool holdsOmitted(const DisplayObject& o, const Ctx& ctx) {
    if (!ctx.omitted) return false;
    for (const DisplayObject* left : *ctx.omitted)
        for (auto p = left->parent(); p; p = p->parent())
            if (p.get() == &o) return true;
    return false;
}

IntBox shifted(const IntBox& b, int dx, int dy) { return IntBox{b.x0 + dx, b.y0 + dy, b.x1 + dx, b.y1 + dy}; }

// The context of a group's surface covering `box` of `outer`.
Ctx groupContext(cairo_t* cr, cairo_surface_t* surface, const IntBox& box, const Ctx& outer, bool damageOnly) {
    Ctx g;
    g.cr = cr;
    g.surface = surface;
    g.clip = IntBox{0, 0, box.width(), box.height()};
    g.isGroup = true;
    g.damageOnly = damageOnly;
    g.shown = shifted(outer.shown, -box.x0, -box.y0);
    g.ox = outer.ox + box.x0;
    g.oy = outer.oy + box.y0;
    g.damageBoxes = outer.damageBoxes;
    g.returned = outer.returned;
    g.leftOut = outer.leftOut;
    g.fresh = true;
    g.untouched = true;
    g.omitted = outer.omitted;
    return g;
}

// Replaces the root object's own settings (BitmapData::draw, masks).
struct Override {
    Matrix m;
    ColorTransform ct;
    BlendMode::Kind blend = BlendMode::Kind::Normal;
    bool ignoreMask = false;
};

Matrix scrollOffset(const DisplayObject& o, const Matrix& m) {
    if (!o.scrollRect()) return m;
    return Matrix::multiply(Matrix(1, 0, 0, 1, -o.scrollRect()->x, -o.scrollRect()->y), m);
}

bool axisAligned(const Matrix& m) { return m.b == 0 && m.c == 0; }

void clipTo(cairo_t* cr, const Rectangle& r, const Matrix& m) {
    cairo_new_path(cr);
    polygonPath(cr, r, m);
    // Whole-pixel edges of an axis-aligned rectangle clip exactly.
    if (axisAligned(m)) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_clip(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
}

// ---- bounds ----

Rectangle unite(const Rectangle& a, const Rectangle& b) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    return a.union_(b);
}

Rectangle subtreeBounds(const DisplayObject& o, const Matrix& m, bool forMask);

Rectangle innerBounds(const DisplayObject& o, const Matrix& m, bool forMask) {
    if (o.scrollRect()) return m.transformRect(Rectangle(0, 0, o.scrollRect()->width, o.scrollRect()->height));
    Matrix cm = scrollOffset(o, m);
    Rectangle r = o.inkBounds(cm);
    if (r.width == 0 && r.height == 0 && r.x == 0 && r.y == 0) r = Rectangle();
    if (r.width > 0 || r.height > 0) r.inflate(0.5, 0.5);
    if (auto c = dynamic_cast<const DisplayObjectContainer*>(&o)) {
        for (const auto& child : c->children()) {
            if (child->isMaskOf() || !child->visible()) continue;
            r = unite(r, subtreeBounds(*child, Matrix::multiply(child->matrix(), cm), forMask));
        }
    }
    return r;
}

Rectangle subtreeBounds(const DisplayObject& o, const Matrix& m, bool forMask) {
    Rectangle r = innerBounds(o, m, forMask);
    if (r.isEmpty()) return Rectangle();
    if (!forMask) {
        FilterMargins fm = Renderer::filterMargins(o);
        r = Rectangle(r.x - fm.left, r.y - fm.top, r.width + fm.left + fm.right, r.height + fm.top + fm.bottom);
    }
    r.inflate(1, 1);
    return r;
}

// ---- pixels ----

// An alpha-only transform as bitmaps take it: its whole level (ColorTransform::alphaLevel),
// which cairo then applies to each stored channel exactly, rounding to nearest.
ColorTransform levelled(const ColorTransform& ct) {
    if (ct.isIdentity() || !ct.isAlphaOnly() || !(ct.alphaMultiplier <= 1)) return ct;
    ColorTransform c = ct;
    c.alphaMultiplier = ct.alphaLevel() / 255.0;
    return c;
}

void scaleAlpha(uint32_t* px, size_t n, double alpha) {
    if (alpha >= 1) return;
    uint32_t k = static_cast<uint32_t>(std::clamp(alpha, 0.0, 1.0) * 255 + 0.5);
    for (size_t i = 0; i < n; ++i) {
        uint32_t p = px[i];
        px[i] = pixel::pack(pixel::mul255(pixel::alpha(p), k), pixel::mul255(pixel::red(p), k),
                            pixel::mul255(pixel::green(p), k), pixel::mul255(pixel::blue(p), k));
    }
}

// Combines `group` (placed at gx, gy in the target) with the target by a blend mode that
// cairo has no operator for.
void blendInto(Ctx& ctx, cairo_surface_t* group, int gx, int gy, BlendMode::Kind kind, double alpha) {
    int gw = cairo_image_surface_get_width(group), gh = cairo_image_surface_get_height(group);
    IntBox tb{0, 0, cairo_image_surface_get_width(ctx.surface), cairo_image_surface_get_height(ctx.surface)};
    IntBox groupBox{gx, gy, gx + gw, gy + gh};
    // Where the source is absent its alpha is 0, which for "alpha" clears the target.
    IntBox area = (kind == BlendMode::Kind::Alpha ? tb : groupBox).intersect(tb).intersect(ctx.clip);
    if (area.empty()) return;
    if (ctx.onStage && ctx.blendedOnStage) *ctx.blendedOnStage = true;
    cairo_surface_flush(ctx.surface);
    cairo_surface_flush(group);
    CairoSurfacePtr tmp = makeSurface(area.width(), area.height());
    unsigned char* td = cairo_image_surface_get_data(ctx.surface);
    int ts = cairo_image_surface_get_stride(ctx.surface);
    unsigned char* gd = cairo_image_surface_get_data(group);
    int gs = cairo_image_surface_get_stride(group);
    unsigned char* md = cairo_image_surface_get_data(tmp.get());
    int ms = cairo_image_surface_get_stride(tmp.get());
    std::vector<uint32_t> src(size_t(area.width()));
    IntBox inGroup = area.intersect(groupBox);
    for (int y = area.y0; y < area.y1; ++y) {
        std::fill(src.begin(), src.end(), 0u);
        if (y >= inGroup.y0 && y < inGroup.y1 && !inGroup.empty()) {
            const auto* grow = reinterpret_cast<const uint32_t*>(gd + size_t(y - gy) * gs);
            std::memcpy(src.data() + (inGroup.x0 - area.x0), grow + (inGroup.x0 - gx), size_t(inGroup.width()) * 4);
        }
        scaleAlpha(src.data(), src.size(), alpha);
        const auto* trow = reinterpret_cast<const uint32_t*>(td + size_t(y) * ts) + area.x0;
        auto* mrow = reinterpret_cast<uint32_t*>(md + size_t(y - area.y0) * ms);
        std::memcpy(mrow, trow, src.size() * 4);
        BlendMode::blendSpan(kind, src.data(), mrow, src.size());
    }
    cairo_surface_mark_dirty(tmp.get());
    cairo_save(ctx.cr);
    cairo_set_operator(ctx.cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(ctx.cr, tmp.get(), area.x0, area.y0);
    cairo_new_path(ctx.cr);
    cairo_rectangle(ctx.cr, area.x0, area.y0, area.width(), area.height());
    cairo_fill(ctx.cr);
    cairo_restore(ctx.cr);
}

// Lays a finished group onto the target; `scratch` says the group may be changed.
void composite(Ctx& ctx, cairo_surface_t* group, int gx, int gy, BlendMode::Kind kind, const ColorTransform& ct,
               bool scratch) {
    double alpha = 1;
    CairoSurfacePtr copy;
    if (!ct.isIdentity()) {
        if (ct.isAlphaOnly()) {
            alpha = ct.alphaLevel() / 255.0;
        } else {
            if (scratch) {
                applyColorTransform(group, ct);
            } else {
                copy = colorTransformedCopy(group, ct);
                group = copy.get();
            }
        }
    }
    if (alpha <= 0 && kind != BlendMode::Kind::Alpha) return;
    switch (kind) {
        case BlendMode::Kind::Normal:
        case BlendMode::Kind::Layer:
            cairo_save(ctx.cr);
            cairo_set_source_surface(ctx.cr, group, gx, gy);
            cairo_paint_with_alpha(ctx.cr, alpha);
            cairo_restore(ctx.cr);
            return;
        case BlendMode::Kind::Alpha:
        case BlendMode::Kind::Erase:
            if (!ctx.isGroup) return;
            break;
        default: break;
    }
    blendInto(ctx, group, gx, gy, kind, alpha);
}

// ---- objects ----

void renderObject(const DisplayObject& o, const Matrix& parentM, const ColorTransform& parentCT, Ctx& ctx,
                  const Override* ov);

const Graphics* graphicsOf(const DisplayObject& o) {
    if (auto s = dynamic_cast<const Shape*>(&o)) return s->graphicsIfAny();
    if (auto s = dynamic_cast<const Sprite*>(&o)) return s->graphicsIfAny();
    return nullptr;
}

// The object's own drawing with nine-slice scaling: each cell of the grid is mapped on
// its own so that the corners keep their size.
void drawScale9(cairo_t* cr, const Graphics& g, const Rectangle& grid, const Matrix& local, const Matrix& parent,
                const ColorTransform& ct, bool coverage) {
    Rectangle B = g.bounds(Matrix(), true);
    double sx = std::hypot(local.a, local.b), sy = std::hypot(local.c, local.d);
    if (B.isEmpty() || sx == 0 || sy == 0) return;
    Matrix unscaled(local.a / sx, local.b / sx, local.c / sy, local.d / sy, local.tx, local.ty);
    Matrix outer = Matrix::multiply(unscaled, parent);
    NineSlice(B, grid, sx, sy).forEachCell([&](const Rectangle& cell, const Matrix& cm) {
        cairo_save(cr);
        clipTo(cr, cell, outer);
        GraphicsRenderer::draw(cr, g, Matrix::multiply(cm, outer), ct, coverage);
        cairo_restore(cr);
    });
}

void drawContent(const DisplayObject& o, const Matrix& local, const Matrix& parent, const Matrix& contentM,
                 const ColorTransform& ct, Ctx& ctx) {
    if (o.scale9Grid() && !o.scrollRect()) {
        const Graphics* g = graphicsOf(o);
        if (g && !g->empty()) {
            drawScale9(ctx.cr, *g, *o.scale9Grid(), local, parent, ct, ctx.coverage);
            return;
        }
    }
    if (dynamic_cast<const Bitmap*>(&o)) {
        o.renderContent(ctx.cr, contentM, levelled(ct), ctx.coverage);
        return;
    }
    o.renderContent(ctx.cr, contentM, ct, ctx.coverage);
}

}  // namespace

// The kept picture of the siblings before a keepsPictureBelow object: a surface of the
// stage's size, current in the tiles marked, for the siblings' stamps and placement it holds.
struct PictureBelow {
    static constexpr int kTile = 64;
    CairoSurfacePtr surface;
    int width = 0, height = 0;
    Matrix placement;  // the siblings' parent matrix in the stage's pixels
    ColorTransform ct;
    std::vector<const DisplayObject*> below;
    std::vector<uint64_t> stamps;
    std::vector<bool> current;  // a tile at a time, rows of tiles

    int columns() const { return (width + kTile - 1) / kTile; }
    int rows() const { return (height + kTile - 1) / kTile; }
};

namespace {

// The translation within a millionth of a pixel: a picture brought up ahead of the render
// reckons its placement without the offsets of the groups on the way, whose round trip may
// move the last bit.
bool sameTransform(const Matrix& a, const Matrix& b) {
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && std::abs(a.tx - b.tx) < 1e-6 &&
           std::abs(a.ty - b.ty) < 1e-6;
}

// The picture kept for `kids[0, upTo)` under placement `stageM`, a fresh one when any of
// them, their order, their placement or the stage's size changed.
PictureBelow& pictureFor(const DisplayObject& keeper, const std::vector<DisplayObjectPtr>& kids, std::size_t upTo,
                         const Matrix& stageM, const ColorTransform& ct, int width, int height) {
    auto& held = keeper.pictureBelow();
    bool same = held && held->width == width && held->height == height && sameTransform(held->placement, stageM) &&
                held->ct == ct && held->below.size() == upTo;
    for (std::size_t i = 0; same && i < upTo; ++i)
        same = held->below[i] == kids[i].get() && held->stamps[i] == kids[i]->subtreeStamp();
    if (same) return *held;
    if (!held || held->width != width || held->height != height) {
        held = std::make_shared<PictureBelow>();
        held->surface = CairoSurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
        held->width = width;
        held->height = height;
    }
    held->placement = stageM;
    held->ct = ct;
    held->below.clear();
    held->stamps.clear();
    for (std::size_t i = 0; i < upTo; ++i) {
        held->below.push_back(kids[i].get());
        held->stamps.push_back(kids[i]->subtreeStamp());
    }
    held->current.assign(std::size_t(held->columns()) * held->rows(), false);
    return *held;
}

// The tiles of `area` (stage pixels) not yet current drawn into the picture: the siblings
// drawn as the group draws them, into a clear surface, at the stage's own corner.
void bringUp(PictureBelow& pic, const std::vector<DisplayObjectPtr>& kids, std::size_t upTo, const IntBox& area,
             const Ctx& ctx) {
    const int k = PictureBelow::kTile;
    const int tx0 = area.x0 / k, ty0 = area.y0 / k, tx1 = (area.x1 + k - 1) / k, ty1 = (area.y1 + k - 1) / k;
    std::vector<IntBox> stale;
    for (int ty = ty0; ty < ty1; ++ty) {
        for (int tx = tx0; tx < tx1; ++tx) {
            const std::size_t at = std::size_t(ty) * pic.columns() + tx;
            if (pic.current[at]) continue;
            pic.current[at] = true;
            // Runs of a row as one box.
            IntBox t =
                IntBox{tx * k, ty * k, (tx + 1) * k, (ty + 1) * k}.intersect(IntBox{0, 0, pic.width, pic.height});
            if (!stale.empty() && stale.back().y0 == t.y0 && stale.back().x1 == t.x0)
                stale.back().x1 = t.x1;
            else
                stale.push_back(t);
        }
    }
    if (stale.empty()) return;
    IntBox all = stale.front();
    CairoPtr cr(cairo_create(pic.surface.get()));
    cairo_new_path(cr.get());
    for (const IntBox& b : stale) {
        cairo_rectangle(cr.get(), b.x0, b.y0, b.width(), b.height());
        all = IntBox{std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1), std::max(all.y1, b.y1)};
    }
    cairo_clip(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
    Ctx pctx;
    pctx.cr = cr.get();
    pctx.surface = pic.surface.get();
    pctx.clip = all;
    pctx.isGroup = true;
    pctx.shown = IntBox{0, 0, pic.width, pic.height};
    pctx.leftOut = ctx.leftOut;
    pctx.omitted = ctx.omitted;
    for (std::size_t i = 0; i < upTo; ++i) renderObject(*kids[i], pic.placement, pic.ct, pctx, nullptr);
    cairo_surface_flush(pic.surface.get());
}

// Whether the render draws `o` into a group of its own (see renderObject).
bool drawnAsGroup(const DisplayObject& o) {
    return o.blendKind() != BlendMode::Kind::Normal || !o.filterList().empty() || o.mask() || o.cacheAsBitmap();
}

// Where `o`'s children hold a keepsPictureBelow one, the siblings before it are laid from
// their kept picture (brought up to date where it is stale) instead of drawn; the index of
// the first child still to draw (0 where there is no such child or the group cannot take it).
std::size_t drawPictureBelow(const DisplayObject& o, const std::vector<DisplayObjectPtr>& kids, const Matrix& contentM,
                             const ColorTransform& ct, Ctx& ctx) {
    if (ctx.coverage || o.opaqueBackground() || o.scrollRect() || holdsOmitted(o, ctx)) return 0;
    auto keeper =
        std::find_if(kids.begin(), kids.end(), [](const DisplayObjectPtr& k) { return k->keepsPictureBelow(); });
    if (keeper == kids.end() || keeper == kids.begin()) return 0;
    const Graphics* g = graphicsOf(o);
    if (g && !g->empty()) return 0;
    // The stage's surface, in this context's pixels.
    const IntBox stage = shifted(ctx.shown, ctx.ox, ctx.oy);
    if (stage.x0 != 0 || stage.y0 != 0 || stage.empty()) return 0;
    const IntBox surfaceBox{0, 0, cairo_image_surface_get_width(ctx.surface),
                            cairo_image_surface_get_height(ctx.surface)};
    const IntBox area = shifted(surfaceBox.intersect(ctx.clip), ctx.ox, ctx.oy).intersect(stage);
    const std::size_t upTo = std::size_t(keeper - kids.begin());
    if (area.empty()) return upTo;
    const Matrix stageM = Matrix::multiply(contentM, Matrix(1, 0, 0, 1, ctx.ox, ctx.oy));
    PictureBelow& pic = pictureFor(**keeper, kids, upTo, stageM, ct, stage.width(), stage.height());
    bringUp(pic, kids, upTo, area, ctx);
    // The group is still clear here: the picture's pixels are what the siblings leave.
    cairo_save(ctx.cr);
    cairo_set_operator(ctx.cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(ctx.cr, pic.surface.get(), -ctx.ox, -ctx.oy);
    cairo_rectangle(ctx.cr, area.x0 - ctx.ox, area.y0 - ctx.oy, area.width(), area.height());
    cairo_fill(ctx.cr);
    cairo_restore(ctx.cr);
    return upTo;
}

// Whether `o` draws nothing but its children.
bool drawsNothingItself(const DisplayObject& o) {
    if (o.opaqueBackground() || typeid(o) != typeid(Sprite)) return false;
    const Graphics* g = graphicsOf(o);
    return !g || g->empty();
}

// Whether drawing `o` leaves every pixel as it was (an empty holder of views to come).
bool drawsNothing(const DisplayObject& o) {
    if (!o.visible() || o.isMaskOf()) return true;
    const BlendMode::Kind blend = o.blendKind();
    if (!drawsNothingItself(o) || !o.filterList().empty() ||
        (blend != BlendMode::Kind::Normal && blend != BlendMode::Kind::Layer))
        return false;
    const auto& kids = static_cast<const Sprite&>(o).children();
    return std::all_of(kids.begin(), kids.end(), [](const DisplayObjectPtr& k) { return drawsNothing(*k); });
}

// Content and children straight into the context.
void renderBody(const DisplayObject& o, const Matrix& local, const Matrix& parent, const ColorTransform& ct, Ctx& ctx) {
    Matrix M = Matrix::multiply(local, parent);
    Matrix contentM = scrollOffset(o, M);
    cairo_save(ctx.cr);
    if (o.scrollRect()) clipTo(ctx.cr, Rectangle(0, 0, o.scrollRect()->width, o.scrollRect()->height), M);
    if (o.opaqueBackground() && !ctx.coverage) {
        Rectangle b = o.contentBounds(Matrix(), true);
        if (auto c = dynamic_cast<const DisplayObjectContainer*>(&o)) {
            bool any = !b.isEmpty();
            Rectangle all = b;
            for (const auto& child : c->children()) {
                Rectangle cb = child->getBounds(nullptr);
                Rectangle tb = child->matrix().transformRect(cb);
                if (!tb.isEmpty()) all = any ? all.union_(tb) : tb, any = true;
            }
            b = all;
        }
        if (!b.isEmpty()) {
            uint32_t c = ct.applyToARGB(0xFF000000u | *o.opaqueBackground());
            cairo_new_path(ctx.cr);
            polygonPath(ctx.cr, b, contentM);
            cairo_set_source_rgba(ctx.cr, pixel::red(c) / 255.0, pixel::green(c) / 255.0, pixel::blue(c) / 255.0,
                                  pixel::alpha(c) / 255.0);
            cairo_fill(ctx.cr);
        }
    }
    drawContent(o, local, parent, contentM, ct, ctx);
    if (auto c = dynamic_cast<const DisplayObjectContainer*>(&o)) {
        // Listeners cannot run here, but hold the children while drawing anyway.
        std::vector<DisplayObjectPtr> kids = c->children();
        // Only the group's own children begin on a clear surface.
        const bool fresh = std::exchange(ctx.fresh, false);
        const bool untouched = std::exchange(ctx.untouched, false);
        const std::size_t first = fresh ? drawPictureBelow(o, kids, contentM, ct, ctx) : 0;
        // The surface stays clear up to the first child that may draw.
        bool clear = untouched && first == 0 && drawsNothingItself(o);
        for (std::size_t i = first; i < kids.size(); ++i) {
            ctx.untouched = clear;
            renderObject(*kids[i], contentM, ct, ctx, nullptr);
            clear = clear && drawsNothing(*kids[i]);
        }
        ctx.untouched = false;
        ctx.fresh = fresh;
    }
    cairo_restore(ctx.cr);
}

bool contains(const IntBox& outer, const IntBox& inner) {
    return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

// A mask of one upright rectangle on whole pixels, its shape all that counts: where it
// lies on the group's surface. Drawn, it covers its pixels wholly and none else.
std::optional<IntBox> wholePixelRectangle(const DisplayObject& mask, const Matrix& m) {
    if (typeid(mask) != typeid(Shape) && typeid(mask) != typeid(Sprite)) return std::nullopt;
    if (auto c = dynamic_cast<const DisplayObjectContainer*>(&mask); c && c->numChildren() > 0) return std::nullopt;
    if (!mask.filterList().empty() || mask.mask() || mask.scrollRect() || mask.scale9Grid()) return std::nullopt;
    if (m.b != 0 || m.c != 0) return std::nullopt;
    const Graphics* g = graphicsOf(mask);
    if (!g || g->primitives().size() != 1) return std::nullopt;
    const gfx::Primitive& fill = g->primitives().front();
    if (fill.kind != gfx::Primitive::FillPath || fill.fill.kind == gfx::Fill::None) return std::nullopt;
    const gfx::Path& path = fill.path;
    if (path.size() < 4 || path.size() > 5 || path[0].type != gfx::PathOp::Move) return std::nullopt;
    // Each side upright, back to where it began.
    std::vector<Point> at;
    for (const gfx::PathOp& op : path) {
        if (&op != &path[0] && op.type != gfx::PathOp::Line) return std::nullopt;
        at.push_back(Point(op.p[0], op.p[1]));
    }
    if (at.size() == 5) {
        if (at[4].x != at[0].x || at[4].y != at[0].y) return std::nullopt;
        at.pop_back();
    }
    for (std::size_t i = 0; i < 4; ++i) {
        const Point& a = at[i];
        const Point& b = at[(i + 1) % 4];
        if ((a.x == b.x) == (a.y == b.y)) return std::nullopt;
    }
    if (at[0].x == at[2].x || at[0].y == at[2].y) return std::nullopt;
    const Point p = m.transformPoint(at[0]), q = m.transformPoint(at[2]);
    auto whole = [](double v) { return std::isfinite(v) && std::abs(v - std::round(v)) < 1e-9 && std::abs(v) < 1e9; };
    if (!whole(p.x) || !whole(p.y) || !whole(q.x) || !whole(q.y)) return std::nullopt;
    return IntBox{int(std::lround(std::min(p.x, q.x))), int(std::lround(std::min(p.y, q.y))),
                  int(std::lround(std::max(p.x, q.x))), int(std::lround(std::max(p.y, q.y)))};
}

void renderMaskInto(cairo_surface_t* group, const DisplayObject& mask, const Matrix& maskM, bool alphaMask) {
    int w = cairo_image_surface_get_width(group), h = cairo_image_surface_get_height(group);
    if (auto keep = alphaMask ? std::nullopt : wholePixelRectangle(mask, maskM)) {
        // The pixels outside cleared, as the mask drawn would clear them, without a surface
        // of the mask (a window's rectangle, 2-4 ms a frame over a whole screen).
        const IntBox all{0, 0, w, h};
        if (contains(*keep, all)) return;
        CairoPtr cr(cairo_create(group));
        cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
        cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_EVEN_ODD);
        cairo_rectangle(cr.get(), 0, 0, w, h);
        const IntBox in = keep->intersect(all);
        if (!in.empty()) cairo_rectangle(cr.get(), in.x0, in.y0, in.width(), in.height());
        cairo_fill(cr.get());
        return;
    }
    CairoSurfacePtr ms = makeSurface(w, h);
    CairoPtr mcr(cairo_create(ms.get()));
    Ctx mctx;
    mctx.cr = mcr.get();
    mctx.surface = ms.get();
    mctx.clip = IntBox{0, 0, w, h};
    mctx.isGroup = true;
    mctx.coverage = !alphaMask;
    Override ov;
    ov.m = maskM;
    renderObject(mask, Matrix(), ColorTransform(), mctx, &ov);
    cairo_surface_flush(ms.get());
    CairoPtr gcr(cairo_create(group));
    cairo_set_operator(gcr.get(), CAIRO_OPERATOR_DEST_IN);
    cairo_set_source_surface(gcr.get(), ms.get(), 0, 0);
    cairo_paint(gcr.get());
}

void applyFilters(cairo_surface_t* s, const DisplayObject& o, Point origin) {
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    PixelBuffer buf(w, h);
    for (int y = 0; y < h; ++y) std::memcpy(buf.row(y), data + size_t(y) * stride, size_t(w) * 4);
    FilterContext fc;
    fc.origin = origin;
    for (const auto& f : o.filterList()) f->apply(buf, fc);
    for (int y = 0; y < h; ++y) std::memcpy(data + size_t(y) * stride, buf.row(y), size_t(w) * 4);
    cairo_surface_mark_dirty(s);
}

// Where the object's mask lies relative to the object (for the cache key).
Matrix maskPlacement(const DisplayObject& o, const DisplayObject& mask) {
    Matrix inv = o.concatenatedMatrix();
    inv.invert();
    return Matrix::multiply(mask.concatenatedMatrix(), inv);
}

// The object drawn alone into a surface covering `box` of the target: content and
// children, then filters, then the mask.
CairoSurfacePtr buildGroup(const DisplayObject& o, const Matrix& local, const Matrix& parent, const IntBox& box,
                           const Override* ov, const Ctx& outer, bool damageOnly) {
    Matrix M = Matrix::multiply(local, parent);
    CairoSurfacePtr gs = makeSurface(box.width(), box.height());
    {
        CairoPtr gcr(cairo_create(gs.get()));
        Ctx gctx = groupContext(gcr.get(), gs.get(), box, outer, damageOnly);
        Matrix shiftedParent = Matrix::multiply(parent, Matrix(1, 0, 0, 1, -box.x0, -box.y0));
        renderBody(o, local, shiftedParent, ColorTransform(), gctx);
    }
    cairo_surface_flush(gs.get());
    if (!o.filterList().empty()) {
        Point origin = M.transformPoint(Point());
        applyFilters(gs.get(), o, Point(origin.x - box.x0, origin.y - box.y0));
    }
    auto mask = o.mask();
    if (mask && !(ov && ov->ignoreMask)) {
        // The mask sits where it is on the stage relative to this object.
        Matrix maskM = Matrix::multiply(maskPlacement(o, *mask), M);
        maskM = Matrix::multiply(maskM, Matrix(1, 0, 0, 1, -box.x0, -box.y0));
        renderMaskInto(gs.get(), *mask, maskM, o.cacheAsBitmap() && mask->cacheAsBitmap());
    }
    return gs;
}

// A cacheAsBitmap picture: valid while nothing it shows changes and the object is only
// moved by whole pixels.
struct GroupCache {
    CairoSurfacePtr surface;
    int dx = 0, dy = 0;  // the surface's corner less the whole-pixel translation
    uint64_t stamp = 0;
    Matrix linear;  // the object's device matrix with the whole pixels taken out
    bool masked = false;
    Matrix maskAt;
    IntBox box;          // where the surface lay when last drawn, and
    bool whole = true;   // whether all of it is current (a part off the stage may not be)
    int ix = 0, iy = 0;  // where it was last laid on, in the stage's pixels
};

// Objects up to this size each way (an icon, a short label) that a part of a picture cuts
// are drawn whole in it; larger ones, grounds and documents, are mostly rectangles and
// bitmaps, which a clip leaves as they are; one whose drawing a clip changes is drawn
// whole at any size.
constexpr int kWholeInPart = 128;

// `part` (stage pixels) grown over the small objects inside `o` that `cut` reaches into:
// cairo covers a curved edge cut by a clip otherwise than the same edge drawn whole.
void takeInCut(const DisplayObject& o, const IntBox& cut, IntBox& part) {
    auto c = dynamic_cast<const DisplayObjectContainer*>(&o);
    if (!c) return;
    for (const auto& child : c->children()) {
        if (!child->visible() || child->isMaskOf()) continue;
        const IntBox b = IntBox::around(child->lastDrawnBounds());
        if (b.intersect(cut).empty()) continue;
        if ((b.width() <= kWholeInPart && b.height() <= kWholeInPart) || child->drawingDependsOnClip()) {
            part = IntBox{std::min(part.x0, b.x0), std::min(part.y0, b.y0), std::max(part.x1, b.x1),
                          std::max(part.y1, b.y1)};
        } else {
            takeInCut(*child, cut, part);
        }
    }
}

// The part `redo` of a cached group's picture drawn again over the old one: a change
// inside a window-sized picture costs its own area, not the window's. Drawn as the whole
// picture draws it: from the picture's corner (a scaled bitmap's pixels depend on where the
// surface begins), and under a clip that cuts no small object it reaches.
void redrawGroupPart(const DisplayObject& o, const Matrix& local, const Matrix& parent, const Ctx& ctx,
                     GroupCache& cache, const IntBox& box, const IntBox& redo) {
    IntBox around = shifted(redo, ctx.ox, ctx.oy);
    takeInCut(o, shifted(redo, ctx.ox, ctx.oy), around);
    const IntBox reach = shifted(around, -ctx.ox, -ctx.oy).intersect(box);
    CairoSurfacePtr part = makeSurface(reach.x1 - box.x0, reach.y1 - box.y0);
    {
        CairoPtr pcr(cairo_create(part.get()));
        const IntBox clip = shifted(reach, -box.x0, -box.y0);
        cairo_rectangle(pcr.get(), clip.x0, clip.y0, clip.width(), clip.height());
        cairo_clip(pcr.get());
        Ctx pctx = groupContext(pcr.get(), part.get(), box, ctx, true);
        pctx.clip = clip;
        Matrix shiftedParent = Matrix::multiply(parent, Matrix(1, 0, 0, 1, -box.x0, -box.y0));
        renderBody(o, local, shiftedParent, ColorTransform(), pctx);
    }
    cairo_surface_flush(part.get());
    CairoPtr gcr(cairo_create(cache.surface.get()));
    cairo_set_operator(gcr.get(), CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(gcr.get(), part.get(), 0, 0);
    cairo_rectangle(gcr.get(), redo.x0 - box.x0, redo.y0 - box.y0, redo.width(), redo.height());
    cairo_fill(gcr.get());
    cairo_surface_flush(cache.surface.get());
}

// Whether a filtered object inside `o` reaches `area` (stage pixels): its filter drawn
// over part of it does not give the pixels it gives over all of it.
bool filteredNear(const DisplayObject& o, const IntBox& area) {
    auto c = dynamic_cast<const DisplayObjectContainer*>(&o);
    if (!c) return false;
    for (const auto& child : c->children()) {
        if (!child->visible()) continue;
        if (!child->filterList().empty()) {
            const FilterMargins fm = Renderer::filterMargins(*child);
            if (!IntBox::around(child->lastDrawnBounds())
                     .intersect(area.grow(fm.left, fm.top, fm.right, fm.bottom))
                     .empty())
                return true;
        }
        if (filteredNear(*child, area)) return true;
    }
    return false;
}

bool sameBox(const IntBox& a, const IntBox& b) { return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1; }

constexpr int64_t kMaxCachePixels = 4096 * 4096;

bool close(const Matrix& a, const Matrix& b) {
    const double e = 1e-6;
    return std::abs(a.a - b.a) < e && std::abs(a.b - b.b) < e && std::abs(a.c - b.c) < e && std::abs(a.d - b.d) < e &&
           std::abs(a.tx - b.tx) < e && std::abs(a.ty - b.ty) < e;
}

// A group whose picture would be laid at full strength on pixels still clear is drawn
// straight into them instead, its rectangular mask a clip: laying it would copy it as it is,
// and a window and its content held two full-screen groups, 2 ms of clearing and laying a
// frame. Its own objects then act on those pixels alone, as in a group of its own.
bool drawInPlace(const DisplayObject& o, const Matrix& local, const Matrix& parent, const ColorTransform& ct,
                 BlendMode::Kind blend, Ctx& ctx, const Override* ov, const IntBox& need) {
    if (!ctx.untouched || !ctx.isGroup || ctx.coverage || ov || !ct.isIdentity() || !o.filterList().empty())
        return false;
    if (blend != BlendMode::Kind::Normal && blend != BlendMode::Kind::Layer) return false;
    IntBox area = need;
    if (auto mask = o.mask()) {
        if (o.cacheAsBitmap() && mask->cacheAsBitmap()) return false;
        const auto keep =
            wholePixelRectangle(*mask, Matrix::multiply(maskPlacement(o, *mask), Matrix::multiply(local, parent)));
        if (!keep) return false;
        area = area.intersect(*keep);
    }
    if (area.empty()) return true;
    const IntBox outerClip = std::exchange(ctx.clip, ctx.clip.intersect(area));
    const bool fresh = std::exchange(ctx.fresh, true);
    cairo_save(ctx.cr);
    cairo_rectangle(ctx.cr, area.x0, area.y0, area.width(), area.height());
    cairo_clip(ctx.cr);
    renderBody(o, local, parent, ColorTransform(), ctx);
    cairo_restore(ctx.cr);
    ctx.clip = outerClip;
    ctx.fresh = fresh;
    return true;
}

void renderGroup(const DisplayObject& o, const Matrix& local, const Matrix& parent, const ColorTransform& ct,
                 BlendMode::Kind blend, Ctx& ctx, const Override* ov) {
    // A fully faded group changes nothing, except in "alpha", where it clears.
    if (ct.alphaMultiplier <= 0 && ct.alphaOffset <= 0 && blend != BlendMode::Kind::Alpha) return;
    Matrix M = Matrix::multiply(local, parent);
    Rectangle b = innerBounds(o, M, false);
    if (b.isEmpty()) return;
    b.inflate(1, 1);
    FilterMargins fm = Renderer::filterMargins(o);
    IntBox full = IntBox::around(b).grow(fm.left, fm.top, fm.right, fm.bottom);

    if (o.cacheAsBitmap() && !ov && !holdsOmitted(o, ctx) && int64_t(full.width()) * full.height() <= kMaxCachePixels) {
        double ix = std::floor(M.tx), iy = std::floor(M.ty);
        Matrix linear(M.a, M.b, M.c, M.d, M.tx - ix, M.ty - iy);
        auto mask = o.mask();
        Matrix maskAt = mask ? maskPlacement(o, *mask) : Matrix();
        auto cache = std::static_pointer_cast<GroupCache>(o.renderCache());
        const bool same = cache && close(cache->linear, linear) && cache->masked == bool(mask) &&
                          (!mask || close(cache->maskAt, maskAt));
        // Unless it is moving, the picture's box begins no further out than the stage's corner
        // (the rest is left out): cairo's pixels of a scaled bitmap or gradient depend on where
        // the surface begins, so a corner that followed the content's bounds (a zoomed document
        // reaching past the stage) moved the pixels of all the rest a level.
        IntBox box = full;
        const bool moving = cache && (cache->ix != int(ix) + ctx.ox || cache->iy != int(iy) + ctx.oy);
        if (!moving) {
            box.x0 = std::max(full.x0, ctx.shown.x0);
            box.y0 = std::max(full.y0, ctx.shown.y0);
            if (box.empty()) box = full;
        }
        const bool cut = !contains(box, full);
        // Unmoved, a picture whose parts off the stage are stale shows none of them.
        const IntBox at = shifted(box, ctx.ox, ctx.oy);
        const bool inPlace = same && ctx.damageOnly && sameBox(cache->box, at);
        const bool valid = same && cache->stamp == o.contentStamp() && (cache->whole || inPlace);
        // Changed inside, in place, unfiltered: only where the stage's damage reaches is redrawn.
        std::vector<IntBox> redo;
        if (ctx.returned && inPlace) {
            for (const Rectangle& d : *ctx.returned)
                redo.push_back(box.intersect(shifted(IntBox::around(d), -ctx.ox, -ctx.oy)));
        } else if (ctx.damageBoxes) {
            for (const IntBox& d : *ctx.damageBoxes) redo.push_back(box.intersect(shifted(d, -ctx.ox, -ctx.oy)));
        } else {
            redo.push_back(box.intersect(ctx.clip));
        }
        const bool nearFilter = std::any_of(
            redo.begin(), redo.end(), [&](const IntBox& r) { return filteredNear(o, shifted(r, ctx.ox, ctx.oy)); });
        bool inside = false;  // a picture inside it left out content
        Ctx noting = ctx;
        noting.leftOut = &inside;
        if (!valid && inPlace && o.filterList().empty() && !mask && !nearFilter) {
            for (const IntBox& r : redo)
                if (!r.empty()) redrawGroupPart(o, local, parent, noting, *cache, box, r);
            cache->stamp = o.contentStamp();
            cache->whole = cache->whole && !cut && !inside && contains(ctx.shown, box);
        } else if (!valid) {
            // The old picture's pixels go back first, for the new one to take: a window's
            // picture is 4 MB, and fresh memory faults a page at a time (3 ms).
            cache.reset();
            o.renderCache().reset();
            cache = std::make_shared<GroupCache>();
            cache->surface = buildGroup(o, local, parent, box, ov, noting, false);
            cache->dx = box.x0 - int(ix);
            cache->dy = box.y0 - int(iy);
            cache->stamp = o.contentStamp();
            cache->linear = linear;
            cache->masked = bool(mask);
            cache->maskAt = maskAt;
            cache->box = at;
            cache->whole = !cut && !inside;
            o.renderCache() = cache;
        }
        if (!cache->whole && ctx.leftOut) *ctx.leftOut = true;
        cache->ix = int(ix) + ctx.ox;
        cache->iy = int(iy) + ctx.oy;
        composite(ctx, cache->surface.get(), int(ix) + cache->dx, int(iy) + cache->dy, blend, ct, false);
        return;
    }

    IntBox surfaceBox{0, 0, cairo_image_surface_get_width(ctx.surface), cairo_image_surface_get_height(ctx.surface)};
    IntBox visible = surfaceBox.intersect(ctx.clip);
    // Filters read beyond what is shown: draw that much more of the object.
    IntBox need = full.intersect(visible.grow(fm.left, fm.top, fm.right, fm.bottom));
    if (need.empty()) return;
    if (drawInPlace(o, local, parent, ct, blend, ctx, ov, need)) return;
    // Drawn only where it shows: the damage bounds what changed inside it too (a filter
    // reads further, off the stage perhaps; a mask acts pixel by pixel).
    const bool damageOnly = ctx.damageOnly && o.filterList().empty();
    CairoSurfacePtr gs = buildGroup(o, local, parent, need, ov, ctx, damageOnly);
    composite(ctx, gs.get(), need.x0, need.y0, blend, ct, true);
}

void renderPlaced(const DisplayObject& o, const Matrix& parentM, const ColorTransform& parentCT, Ctx& ctx,
                  const Override* ov);

void renderObject(const DisplayObject& o, const Matrix& parentM, const ColorTransform& parentCT, Ctx& ctx,
                  const Override* ov) {
    const auto& back = o.returnedDamage();
    if (!back || ov) return renderPlaced(o, parentM, parentCT, ctx, ov);
    const std::vector<Rectangle>* outer = std::exchange(ctx.returned, &*back);
    renderPlaced(o, parentM, parentCT, ctx, ov);
    ctx.returned = outer;
}

void renderPlaced(const DisplayObject& o, const Matrix& parentM, const ColorTransform& parentCT, Ctx& ctx,
                  const Override* ov) {
    if (isOmitted(o, ctx)) return;
    if (!ov) {
        if (!o.visible() || o.isMaskOf()) return;
        if (ctx.onStage) {
            IntBox lb = IntBox::around(o.lastDrawnBounds());
            if (lb.intersect(ctx.clip).empty()) return;
        }
    }
    Matrix local = ov ? ov->m : o.matrix();
    Matrix parent = ov ? Matrix() : parentM;
    ColorTransform ct = parentCT;
    if (ov) {
        ct = ov->ct;
    } else {
        ct.concat(o.colorTransform());
    }
    BlendMode::Kind blend = ov ? ov->blend : o.blendKind();
    bool hasMask = o.mask() && !(ov && ov->ignoreMask);
    bool group =
        !ctx.coverage && (blend != BlendMode::Kind::Normal || !o.filterList().empty() || hasMask || o.cacheAsBitmap());
    if (!group) {
        if (ct.alphaMultiplier <= 0 && ct.alphaOffset <= 0 && !ctx.coverage) return;
        renderBody(o, local, parent, ct, ctx);
        return;
    }
    renderGroup(o, local, parent, ct, blend, ctx, ov);
}

}  // namespace

namespace {

// The stage's areas `boxes` drawn again, within `clip` (their bounds) in one walk of the stage.
bool renderStageBoxes(const Stage& stage, cairo_surface_t* surface, const std::vector<IntBox>& boxes,
                      const IntBox& clip, const std::vector<IntBox>* damageBoxes,
                      const std::vector<Rectangle>* changed) {
    CairoPtr cr(cairo_create(surface));
    cairo_new_path(cr.get());
    for (const IntBox& b : boxes) cairo_rectangle(cr.get(), b.x0, b.y0, b.width(), b.height());
    cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr.get());
    uint32_t c = stage.color();
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    if (stage.underlaysApart())
        cairo_set_source_rgba(cr.get(), 0, 0, 0, 0);
    else
        cairo_set_source_rgb(cr.get(), ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
    cairo_paint(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
    if (!stage.underlaysApart())
        for (const auto& layer : stage.underlays()) {
            cairo_save(cr.get());
            layer->paintUnder(cr.get());
            cairo_restore(cr.get());
        }
    Ctx ctx;
    ctx.cr = cr.get();
    ctx.surface = surface;
    ctx.clip = clip;
    ctx.onStage = true;
    ctx.damageOnly = true;
    ctx.shown = IntBox{0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
    ctx.damageBoxes = damageBoxes;
    ctx.returned = changed;
    bool blended = false;
    ctx.blendedOnStage = &blended;
    std::vector<DisplayObjectPtr> kids = stage.children();
    for (const auto& child : kids) renderObject(*child, Matrix(), ColorTransform(), ctx, nullptr);
    return blended;
}

}  // namespace

bool Renderer::renderStage(const Stage& stage, cairo_surface_t* surface, const std::vector<Rectangle>& areas,
                           const std::vector<Rectangle>* changed) {
    std::vector<IntBox> boxes;
    IntBox all{0, 0, 0, 0};
    double covered = 0;
    for (const Rectangle& r : areas) {
        IntBox b = IntBox::around(r);
        if (b.empty()) continue;
        all = boxes.empty() ? b
                            : IntBox{std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1),
                                     std::max(all.y1, b.y1)};
        covered += double(b.width()) * b.height();
        boxes.push_back(b);
    }
    if (boxes.empty()) return false;
    bool blended = false;
    // Boxes far apart are drawn one at a time: a group inside is drawn over its bounds (a
    // button's highlight at the top and the cursor over the canvas made a group of 20 layers
    // 832 x 499 px, 11-14 ms, for 7,600 px of damage).
    if (boxes.size() > 1 && double(all.width()) * all.height() > 2 * covered) {
        for (const IntBox& b : boxes) blended = renderStageBoxes(stage, surface, {b}, b, &boxes, changed) || blended;
    } else {
        blended = renderStageBoxes(stage, surface, boxes, all, nullptr, changed);
    }
    cairo_surface_flush(surface);
    return blended;
}

namespace {

Ctx bitmapContext(BitmapData& target, cairo_t* cr, const std::optional<Rectangle>& clip) {
    Ctx ctx;
    ctx.cr = cr;
    ctx.surface = target.surface();
    ctx.isGroup = true;
    ctx.clip = IntBox{0, 0, target.width(), target.height()};
    if (clip) {
        IntBox c = IntBox::around(*clip);
        ctx.clip = ctx.clip.intersect(c);
        cairo_new_path(cr);
        cairo_rectangle(cr, clip->x, clip->y, clip->width, clip->height);
        cairo_clip(cr);
    }
    return ctx;
}

void finishBitmap(BitmapData& target, const IntBox& changed) {
    cairo_surface_flush(target.surface());
    if (!target.transparent()) target.restoreOpaque(changed.x0, changed.y0, changed.x1, changed.y1);
    target.markChanged(changed.rect());
}

// At most this many bands in a banded draw (0: as many as the cores allow).
std::atomic<int> drawBandLimit{0};

// A large smoothed draw that shrinks another bitmap (upright or quarter-turned, mirrored
// or not) in bands of rows on up to 8 threads: each band its own surfaces over the same
// memory (cairo objects are not shared between threads), the source only read; the bands
// give the one-piece draw's pixels. Slanted or enlarging draws stay in one piece: their
// samples come out a little different in bands. False when the draw is not of that kind.
bool drawBitmapInBands(BitmapData& target, const BitmapData& source, const Matrix& m, const ColorTransform& ct,
                       BlendMode::Kind blend, const std::optional<Rectangle>& clip, bool smoothing) {
    if (!smoothing || clip || !ct.isIdentity() || &target == &source) return false;
    const bool upright = m.b == 0 && m.c == 0, quarterTurned = m.a == 0 && m.d == 0;
    if (!upright && !quarterTurned) return false;
    if (std::max(std::abs(m.a), std::abs(m.b)) > 1 || std::max(std::abs(m.c), std::abs(m.d)) > 1) return false;
    if (blend != BlendMode::Kind::Normal && blend != BlendMode::Kind::Layer) return false;
    const int64_t pixels = int64_t(target.width()) * target.height();
    const int rows = target.height();
    const int cores = int(std::max(1u, aeris::usableCores()));
    int bands = pixels < (int64_t(1) << 20) ? 1 : std::clamp(std::min(cores, rows / 64), 1, 8);
    if (const int limit = drawBandLimit.load()) bands = std::min(bands, limit);
    if (bands < 2) return false;
    Rectangle b = m.transformRect(Rectangle(0, 0, source.width(), source.height()));
    IntBox area = IntBox::around(b).intersect(IntBox{0, 0, target.width(), rows});
    cairo_surface_flush(target.surface());
    cairo_surface_flush(source.surface());
    // Upright over whole pixels: every row from one matrix, so the bands give the one-piece
    // draw's pixels exactly, in the filter's own loops.
    if (const auto scale = UprightScale::make(m, source.width(), source.height(), area)) {
        const uint32_t* from = source.row(0);
        const std::size_t fromStride = std::size_t(source.stride()) / 4;
        uint32_t* to = target.row(0);
        const std::size_t toStride = std::size_t(target.stride()) / 4;
        constexpr int kPiece = 32;
        const int pieces = (area.height() + kPiece - 1) / kPiece;
        std::atomic<int> next{0};
        aeris::onThreads(unsigned(bands), [&](unsigned) {
            for (int p; (p = next.fetch_add(1)) < pieces;)
                for (int y = area.y0 + p * kPiece; y < std::min(area.y1, area.y0 + (p + 1) * kPiece); ++y)
                    scale->drawRow(from, fromStride, 0, source.height(), y, to + std::size_t(y) * toStride + area.x0);
        });
        finishBitmap(target, area);
        return true;
    }
    auto* targetBytes = reinterpret_cast<unsigned char*>(target.row(0));
    auto* sourceBytes = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(source.row(0)));
    const ColorTransform plain = levelled(ct);
    auto band = [&](int y0, int y1) {
        if (y1 <= y0) return;
        CairoSurfacePtr to(cairo_image_surface_create_for_data(targetBytes + std::size_t(y0) * target.stride(),
                                                               CAIRO_FORMAT_ARGB32, target.width(), y1 - y0,
                                                               target.stride()));
        CairoSurfacePtr from(cairo_image_surface_create_for_data(sourceBytes, CAIRO_FORMAT_ARGB32, source.width(),
                                                                 source.height(), source.stride()));
        {
            CairoPtr cr(cairo_create(to.get()));
            BitmapRenderer::drawSurface(cr.get(), from.get(), source.width(), source.height(),
                                        Matrix::multiply(m, Matrix(1, 0, 0, 1, 0, -y0)), plain, true,
                                        PixelSnapping::NEVER, false);
        }
        cairo_surface_flush(to.get());
    };
    std::vector<std::thread> workers;
    for (int i = 1; i < bands; ++i) {
        const int y0 = int(int64_t(rows) * i / bands), y1 = int(int64_t(rows) * (i + 1) / bands);
        try {
            workers.emplace_back(band, y0, y1);
        } catch (const std::system_error&) {
            band(y0, y1);
        }
    }
    band(0, int(int64_t(rows) / bands));
    for (auto& t : workers) t.join();
    finishBitmap(target, area);
    return true;
}

// A smoothed draw through a matrix that cairo samples bilinearly (turned, slanted or
// enlarged, shrunk by less than 0.75), sampled through one fixed-point matrix for every row
// in pixman's arithmetic (BilinearOver.h): each row's samples come from that matrix alone,
// so any split of the rows gives the same pixels, and that matrix is the one cairo's
// one-piece draw samples through. The source's outline is cut with coverage as cairo's clip
// does. Made for a source and target size; its rows drawn from the whole source or a window
// of its rows.
class TurnedDraw {
public:
    static std::optional<TurnedDraw> make(const Matrix& m, int sourceWidth, int sourceHeight, int targetWidth,
                                          int targetHeight) {
        if (!std::isfinite(m.determinant()) || std::abs(m.determinant()) < 1e-12) return std::nullopt;
        if (sourceWidth < 1 || sourceHeight < 1 || targetWidth < 1 || targetHeight < 1) return std::nullopt;
        TurnedDraw d;
        d.m_ = m;
        d.width_ = sourceWidth;
        d.height_ = sourceHeight;
        d.inv_ = BitmapRenderer::samplingInverse(m, sourceWidth, sourceHeight);
        const Matrix& inv = d.inv_;
        // Beyond this cairo filters with a wider kernel, not bilinearly.
        constexpr double kBilinearReach = 1.3;
        if (std::hypot(inv.a, inv.b) > kBilinearReach || std::hypot(inv.c, inv.d) > kBilinearReach) return std::nullopt;
        for (double v : {inv.a, inv.b, inv.c, inv.d, inv.tx, inv.ty})
            if (!(std::abs(v) < 16000)) return std::nullopt;
        d.area_ = IntBox::around(m.transformRect(Rectangle(0, 0, sourceWidth, sourceHeight)))
                      .intersect(IntBox{0, 0, targetWidth, targetHeight});
        d.targetWidth_ = targetWidth;
        d.t_ = pixmanTransform(inv, d.area_.x0 + d.area_.width() / 2.0, d.area_.y0 + d.area_.height() / 2.0, d.offsetX_,
                               d.offsetY_);
        d.maskStride_ = cairo_format_stride_for_width(CAIRO_FORMAT_A8, std::max(1, d.area_.width()));
        d.covered_.assign(std::size_t(d.maskStride_) * kRun, 255);
        return d;
    }

    const IntBox& area() const { return area_; }
    int sourceWidth() const { return width_; }

    // The source rows [first, end) the target rows [y0, y1) sample, with a row more each way
    // than the bilinear filter's reach; cut to the source.
    std::pair<int, int> sourceRows(int y0, int y1) const {
        y0 = std::max(y0, area_.y0);
        y1 = std::min(y1, area_.y1);
        if (y1 <= y0 || area_.empty()) return {0, 0};
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const Point corner :
             {Point(area_.x0, y0), Point(area_.x1, y0), Point(area_.x0, y1), Point(area_.x1, y1)}) {
            const double y = inv_.transformPoint(corner).y;
            lo = std::min(lo, y);
            hi = std::max(hi, y);
        }
        const int first = std::max(0, int(std::floor(lo)) - 2), end = std::min(height_, int(std::ceil(hi)) + 2);
        return end > first ? std::pair{first, end} : std::pair{0, 0};
    }

    // The coverage of a run of rows, one for each thread.
    struct Mask {
        explicit Mask(const TurnedDraw& d)
            : coverage(std::size_t(d.maskStride_) * kRun),
              surface(cairo_image_surface_create_for_data(coverage.data(), CAIRO_FORMAT_A8,
                                                          std::max(1, d.area_.width()), kRun, d.maskStride_)) {}
        std::vector<unsigned char> coverage;
        CairoSurfacePtr surface;
    };

    // Target rows [y0, y1) laid over `rows` (target row y at rows + (y - rowsTop) * stride)
    // from `from`, which holds the source's rows from `firstRow` on. With `clear` the rows
    // are written whole (the target's width), as the draw would leave clear rows, and not
    // read. The mask is made the first time a run needs one.
    void draw(int y0, int y1, const BilinearSource& from, int firstRow, uint32_t* rows, int rowsTop, std::size_t stride,
              std::optional<Mask>& mask, bool clear) const {
        const auto rowAt = [&](int y) { return rows + std::ptrdiff_t(y - rowsTop) * std::ptrdiff_t(stride); };
        const auto clearRows = [&](int from, int to) {
            for (int y = from; y < to; ++y) std::fill_n(rowAt(y), targetWidth_, 0u);
        };
        const int w = area_.width();
        if (w <= 0) {
            if (clear) clearRows(y0, y1);
            return;
        }
        if (clear) {
            clearRows(y0, std::min(y1, area_.y0));
            clearRows(std::max(y0, area_.y1), y1);
        }
        y0 = std::max(y0, area_.y0);
        y1 = std::min(y1, area_.y1);
        const pixman_fixed_t shift = pixman_int_to_fixed(firstRow);
        for (int y = y0; y < y1; y += kRun) {
            const int n = std::min(kRun, y1 - y);
            const bool full = inside(y, y + n);
            if (!full) {
                if (!mask) mask.emplace(*this);
                std::fill(mask->coverage.begin(), mask->coverage.end(), 0);
                cairo_surface_mark_dirty(mask->surface.get());
                {
                    CairoPtr cr(cairo_create(mask->surface.get()));
                    cairo_translate(cr.get(), -area_.x0, -y);
                    polygonPath(cr.get(), Rectangle(0, 0, width_, height_), m_);
                    cairo_set_source_rgba(cr.get(), 1, 1, 1, 1);
                    cairo_fill(cr.get());
                }
                cairo_surface_flush(mask->surface.get());
            }
            const unsigned char* coverage = full ? covered_.data() : mask->coverage.data();
            for (int r = 0; r < n; ++r) {
                uint32_t* row = rowAt(y + r);
                if (clear) {
                    std::fill_n(row, area_.x0, 0u);
                    std::fill_n(row + area_.x1, targetWidth_ - area_.x1, 0u);
                }
                // Each row's first sample as pixman finds it: the pixel centre through the matrix.
                pixman_vector_t v{{pixman_int_to_fixed(area_.x0 + offsetX_) + pixman_fixed_1 / 2,
                                   pixman_int_to_fixed(y + r + offsetY_) + pixman_fixed_1 / 2, pixman_fixed_1}};
                if (!pixman_transform_point_3d(&t_, &v)) {
                    if (clear) std::fill_n(row + area_.x0, w, 0u);
                    continue;
                }
                (clear ? bilinearClearRow : bilinearOverRow)(from, v.vector[0], v.vector[1] - shift, t_.matrix[0][0],
                                                             t_.matrix[1][0], coverage + std::size_t(r) * maskStride_,
                                                             row + area_.x0, w);
            }
        }
    }

    static constexpr int kRun = 32;

private:
    TurnedDraw() = default;
    // A run whose pixels lie wholly inside the outline (a margin of two source pixels) is
    // covered everywhere: no mask to draw.
    bool inside(int y0, int y1) const {
        for (const Point corner :
             {Point(area_.x0, y0), Point(area_.x1, y0), Point(area_.x0, y1), Point(area_.x1, y1)}) {
            const Point p = inv_.transformPoint(corner);
            if (!(p.x >= 2 && p.y >= 2 && p.x <= width_ - 2 && p.y <= height_ - 2)) return false;
        }
        return true;
    }

    Matrix m_, inv_;
    int width_ = 0, height_ = 0;
    IntBox area_;
    pixman_transform_t t_{};
    int offsetX_ = 0, offsetY_ = 0;
    int maskStride_ = 0;
    int targetWidth_ = 0;
    std::vector<unsigned char> covered_;
};

// A large smoothed draw that TurnedDraw makes, in pieces of rows on up to 16 threads. False
// when the draw is not of that kind.
bool drawTurnedInBands(BitmapData& target, const BitmapData& source, const Matrix& m, const ColorTransform& ct,
                       BlendMode::Kind blend, const std::optional<Rectangle>& clip, bool smoothing) {
    if (!smoothing || clip || !ct.isIdentity() || &target == &source) return false;
    if (blend != BlendMode::Kind::Normal && blend != BlendMode::Kind::Layer) return false;
    if (int64_t(target.width()) * target.height() < (int64_t(1) << 20)) return false;
    const auto turned = TurnedDraw::make(m, source.width(), source.height(), target.width(), target.height());
    if (!turned) return false;
    const IntBox area = turned->area();
    if (area.empty()) return true;
    const int rows = area.height();
    const int cores = int(std::max(1u, aeris::usableCores()));
    int threads = std::clamp(std::min(cores, rows / 64), 1, 16);
    if (const int limit = drawBandLimit.load()) threads = std::min(threads, limit);
    cairo_surface_flush(target.surface());
    cairo_surface_flush(source.surface());
    auto* targetBits = target.row(0);
    const size_t targetStride = size_t(target.stride()) / 4;
    const BilinearSource from{source.row(0), size_t(source.stride()) / 4, source.width(), source.height()};
    // Pieces of whole runs, each taken by the next free thread (a loaded machine leaves no
    // thread with the last long band); a piece's rows are its own, so its fresh pages fault
    // in without the threads sharing their tables much.
    constexpr int kPiece = 4 * TurnedDraw::kRun;
    const int pieces = (rows + kPiece - 1) / kPiece;
    std::atomic<int> next{0};
    auto work = [&] {
        std::optional<TurnedDraw::Mask> mask;
        for (int p = next.fetch_add(1); p < pieces; p = next.fetch_add(1))
            turned->draw(area.y0 + p * kPiece, std::min(area.y1, area.y0 + (p + 1) * kPiece), from, 0, targetBits, 0,
                         targetStride, mask, false);
    };
    std::vector<std::thread> workers;
    for (int i = 1; i < threads; ++i) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (auto& th : workers) th.join();
    cairo_surface_mark_dirty(target.surface());
    finishBitmap(target, area);
    return true;
}

}  // namespace

bool Renderer::preparePictureBelow(const DisplayObject& keeper, const std::function<bool()>& more) {
    auto parent = keeper.parent();
    auto stage = keeper.stage();
    if (!keeper.keepsPictureBelow() || !parent || !stage || parent.get() == stage.get()) return true;
    // Only where the render keeps one: the parent drawn as a group, itself drawing nothing.
    const Graphics* g = graphicsOf(*parent);
    if (!drawnAsGroup(*parent) || parent->opaqueBackground() || parent->scrollRect() || (g && !g->empty())) return true;
    std::vector<const DisplayObject*> chain;
    for (const DisplayObject* o = parent.get(); o && o != stage.get(); o = o->parent().get()) chain.push_back(o);
    Matrix m;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        m = scrollOffset(**it, Matrix::multiply((*it)->matrix(), m));
    const std::vector<DisplayObjectPtr> kids = parent->children();
    const auto at =
        std::find_if(kids.begin(), kids.end(), [&](const DisplayObjectPtr& k) { return k.get() == &keeper; });
    if (at == kids.end() || at == kids.begin()) return true;
    const int width = stage->stageWidth(), height = stage->stageHeight();
    if (width <= 0 || height <= 0) return true;
    const std::size_t upTo = std::size_t(at - kids.begin());
    PictureBelow& pic = pictureFor(keeper, kids, upTo, m, ColorTransform(), width, height);
    const Ctx ctx;
    // A row of tiles a step.
    for (int row = 0; row < pic.rows(); ++row) {
        const auto first = pic.current.begin() + std::ptrdiff_t(row) * pic.columns();
        if (std::all_of(first, first + pic.columns(), [](bool c) { return c; })) continue;
        const int k = PictureBelow::kTile;
        bringUp(pic, kids, upTo, IntBox{0, row * k, width, std::min(height, (row + 1) * k)}, ctx);
        if (row + 1 < pic.rows() && !more()) return false;
    }
    return true;
}

struct TurnedRows::Impl {
    TurnedDraw turned;
};

std::optional<TurnedRows> TurnedRows::make(const Matrix& m, int sourceWidth, int sourceHeight, int targetWidth,
                                           int targetHeight) {
    auto turned = TurnedDraw::make(m, sourceWidth, sourceHeight, targetWidth, targetHeight);
    if (!turned) return std::nullopt;
    TurnedRows rows;
    rows.impl_ = std::make_shared<const Impl>(Impl{std::move(*turned)});
    return rows;
}

std::pair<int, int> TurnedRows::sourceRows(int y0, int y1) const { return impl_->turned.sourceRows(y0, y1); }

void TurnedRows::draw(int y0, int y1, const uint32_t* window, std::size_t windowStride, int firstRow, int windowRows,
                      uint32_t* rows, std::size_t stride) const {
    const TurnedDraw& turned = impl_->turned;
    std::optional<TurnedDraw::Mask> mask;
    const BilinearSource from{window, windowStride, turned.sourceWidth(), windowRows};
    turned.draw(y0, y1, from, firstRow, rows, y0, stride, mask, true);
}

std::size_t Renderer::pooledBytes() { return PixelPool::instance().held(); }

void Renderer::dropPooled() { PixelPool::instance().dropAll(); }

void Renderer::limitDrawBandsForTesting(int bands) { drawBandLimit.store(std::max(0, bands)); }

void Renderer::drawObject(BitmapData& target, const DisplayObject& source, const Matrix& m, const ColorTransform& ct,
                          BlendMode::Kind blend, const std::optional<Rectangle>& clip,
                          const std::vector<const DisplayObject*>& leftOut) {
    CairoPtr cr(cairo_create(target.surface()));
    Ctx ctx = bitmapContext(target, cr.get(), clip);
    if (ctx.clip.empty()) return;
    if (!leftOut.empty()) ctx.omitted = &leftOut;
    Override ov;
    ov.m = m;
    ov.ct = ct;
    ov.blend = blend;
    ov.ignoreMask = true;
    renderObject(source, Matrix(), ColorTransform(), ctx, &ov);
    cr.reset();
    Rectangle b = subtreeBounds(source, m, false);
    IntBox changed = IntBox::around(b).intersect(ctx.clip);
    if (blend == BlendMode::Kind::Alpha || blend == BlendMode::Kind::Erase) changed = ctx.clip;
    finishBitmap(target, changed);
}

void Renderer::drawBitmap(BitmapData& target, const BitmapData& source, const Matrix& m, const ColorTransform& ct,
                          BlendMode::Kind blend, const std::optional<Rectangle>& clip, bool smoothing) {
    if (source.disposed()) return;
    if (drawBitmapInBands(target, source, m, ct, blend, clip, smoothing)) return;
    if (drawTurnedInBands(target, source, m, ct, blend, clip, smoothing)) return;
    CairoPtr cr(cairo_create(target.surface()));
    Ctx ctx = bitmapContext(target, cr.get(), clip);
    if (ctx.clip.empty()) return;
    Rectangle b = m.transformRect(Rectangle(0, 0, source.width(), source.height()));
    IntBox area = IntBox::around(b).intersect(ctx.clip);
    if (blend == BlendMode::Kind::Normal || blend == BlendMode::Kind::Layer) {
        BitmapRenderer::draw(cr.get(), source, m, levelled(ct), smoothing, PixelSnapping::NEVER, false);
    } else if (!area.empty()) {
        // The source drawn alone first, then combined by the blend mode.
        CairoSurfacePtr gs = makeSurface(area.width(), area.height());
        {
            CairoPtr gcr(cairo_create(gs.get()));
            BitmapRenderer::draw(gcr.get(), source, Matrix::multiply(m, Matrix(1, 0, 0, 1, -area.x0, -area.y0)),
                                 ColorTransform(), smoothing, PixelSnapping::NEVER, false);
        }
        cairo_surface_flush(gs.get());
        composite(ctx, gs.get(), area.x0, area.y0, blend, ct, true);
    }
    cr.reset();
    if (blend == BlendMode::Kind::Alpha || blend == BlendMode::Kind::Erase) area = ctx.clip;
    finishBitmap(target, area);
}

namespace {

void mixLeavingOut(const DisplayObject& o, const std::vector<const DisplayObject*>& leftOut,
                   const std::vector<const DisplayObject*>& holders, uint64_t& h) {
    // A holder's own changes and its children, one by one: its other stamps move with
    // what it holds that is left out.
    mixStamp(h, o.selfStamp());
    if (auto mask = o.mask()) {
        mixStamp(h, mask->subtreeStamp());
        mixStamp(h, mask->contentStamp());
    }
    auto c = dynamic_cast<const DisplayObjectContainer*>(&o);
    if (!c) return;
    for (const auto& child : c->children()) {
        if (std::find(leftOut.begin(), leftOut.end(), child.get()) != leftOut.end()) continue;
        mixStamp(h, reinterpret_cast<std::uintptr_t>(child.get()));
        if (std::find(holders.begin(), holders.end(), child.get()) != holders.end()) {
            mixLeavingOut(*child, leftOut, holders, h);
        } else {
            // The content stamp also moves when a child deep inside goes.
            mixStamp(h, child->subtreeStamp());
            mixStamp(h, child->contentStamp());
        }
    }
}

}  // namespace

uint64_t Renderer::stampLeavingOut(const DisplayObject& root, const std::vector<const DisplayObject*>& leftOut) {
    std::vector<const DisplayObject*> holders;
    for (const DisplayObject* left : leftOut)
        for (auto p = left->parent(); p; p = p->parent()) {
            if (std::find(holders.begin(), holders.end(), p.get()) == holders.end()) holders.push_back(p.get());
            if (p.get() == &root) break;
        }
    uint64_t h = STAMP_SEED;
    if (std::find(leftOut.begin(), leftOut.end(), &root) == leftOut.end()) mixLeavingOut(root, leftOut, holders, h);
    return h;
}

FilterMargins Renderer::filterMargins(const DisplayObject& obj) {
    FilterMargins m;
    for (const auto& f : obj.filterList()) m += f->margins();
    return m;
}

Rectangle Renderer::drawnBounds(const DisplayObject& obj, const Matrix& parent) {
    return subtreeBounds(obj, Matrix::multiply(obj.matrix(), parent), false);
}

}  // namespace aeris
