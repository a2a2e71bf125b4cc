/*
 * Places a GPU picture beneath a stage's display list and brings it to view by one of two routes.
 * On the painting route, presented() only notes that a picture exists, and paintUnder has it read
 * back into memory and painted with cairo. On the window route, showOnScreen copies the changed
 * rows of the display list's surface into a frame and hands it to the context, which draws it over
 * the picture. Both routes share the picture's size and position, and a lost context resets the
 * state of both. Contexts are made on a later main loop turn and announced by events.
 */
#include "aeris/gpu/GpuStage.h"
#include "aeris/display/CairoPtr.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "aeris/core/ErrorEvent.h"
#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/gpu/Context3D.h"
#include "aeris/gpu/GpuScreen.h"

namespace aeris {

// A frame's changed rows go into memory an earlier frame had: a whole screen's rows made
// fresh each frame were cleared and faulted in, 6 ms of a pinch release's two frames at
// 1280 x 800.
struct GpuStage::SpareFrames {
    // Bounds the memory kept between frames: a third frame given back while two are waiting is
    // deleted instead of kept.
    static constexpr std::size_t kMost = 2;
    std::mutex mutex;
    std::vector<std::unique_ptr<gpu::ScreenFrame>> frames;
    SpareFrames() { frames.reserve(kMost); }
};

GpuStage::GpuStage(std::weak_ptr<Stage> stage)
    : stage_(std::move(stage)), spareFrames_(std::make_shared<SpareFrames>()) {}

// Hands out a kept frame if there is one, with the previous use's values still in it, so the
// caller must set every field. The deleter holds its own reference to the pool, so a frame
// released after this layer is destroyed still has a pool and mutex to return to.
std::shared_ptr<gpu::ScreenFrame> GpuStage::takeFrame() {
    std::unique_ptr<gpu::ScreenFrame> frame;
    {
        std::lock_guard lock(spareFrames_->mutex);
        if (!spareFrames_->frames.empty()) {
            frame = std::move(spareFrames_->frames.back());
            spareFrames_->frames.pop_back();
        }
    }
    if (!frame) frame = std::make_unique<gpu::ScreenFrame>();
    // Given back by whichever thread lets go of it last; the room to keep it is reserved.
    return std::shared_ptr<gpu::ScreenFrame>(frame.release(), [spare = spareFrames_](gpu::ScreenFrame* done) {
        std::lock_guard lock(spare->mutex);
        if (spare->frames.size() < SpareFrames::kMost)
            spare->frames.emplace_back(done);
        else
            delete done;
    });
}

GpuStage::~GpuStage() = default;

void GpuStage::setX(double x) {
    x_ = x;
    changed();
}

void GpuStage::setY(double y) {
    y_ = y;
    changed();
}

void GpuStage::setVisible(bool visible) {
    visible_ = visible;
    changed();
}

// Asks for the least work that shows a change of position, visibility or picture. When the stage
// paints its layers into its own surface, that surface has to be redrawn in full.
void GpuStage::changed() {
    auto s = stage_.lock();
    if (!s) return;
    // Apart, the window draws this layer from the GPU: the surface has not changed.
    if (s->underlaysApart())
        s->screenChanged();
    else
        s->redrawAll();
}

void GpuStage::requestContext3D(const std::string&, const std::string&) { createLater(); }

// Requests made before the turn comes fold into one through pending_. The callback holds the layer
// weakly, so a layer destroyed meanwhile is not revived. If a live context already exists it is
// kept, and CONTEXT3D_CREATE is sent again for it.
void GpuStage::createLater() {
    if (pending_) return;
    pending_ = true;
    std::weak_ptr<GpuStage> weak = std::static_pointer_cast<GpuStage>(shared_from_this());
    MainLoop::instance()->callLater([weak] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before any event is sent, so a listener may ask for a context again from inside
        // its handler.
        self->pending_ = false;
        if (!self->context_ || self->context_->isDisposed()) {
            try {
                self->context_ = self->createContext();
            } catch (const Error& e) {
                self->dispatchEvent(std::make_shared<ErrorEvent>(
                    ErrorEvent::ERROR, false, false, std::string("No GPU context is available: ") + e.what()));
                return;
            }
        }
        self->dispatchEvent(std::make_shared<Event>(CONTEXT3D_CREATE));
    });
}

// Tries the X server of the stage's window first, since a window surface needs a context made on
// that server. An Error there is swallowed and the plain context is tried; an Error from that one
// goes on to createLater, which reports it.
std::shared_ptr<Context3D> GpuStage::createContext() {
    auto self = std::static_pointer_cast<GpuStage>(shared_from_this());
    auto stage = stage_.lock();
    const std::string x11 = stage ? stage->nativeScreen().x11Display : std::string();
    if (!x11.empty()) {
        try {
            return Context3D::create(self, x11);
        } catch (const Error&) {
            // The window then shows the picture read back, as headless.
        }
    }
    return Context3D::create(self);
}

void GpuStage::loseContext() {
    if (context_) context_->dispose(true);
}

// Forgets what belonged to the old context. With screen_ empty, the next showOnScreen sees a
// different window and attaches again, sending all rows. context_ itself stays until createLater
// replaces it, so context3D() still returns the disposed one in between.
void GpuStage::contextGone(bool recreate) {
    // The window's surface went with the context.
    screen_ = NativeScreen();
    screenFailed_ = false;
    layerStale_ = true;
    picture_.clear();
    picturePending_ = false;
    pictureWidth_ = pictureHeight_ = 0;
    changed();
    if (recreate) createLater();
}

void GpuStage::presented(int width, int height) {
    picturePending_ = true;
    pictureWidth_ = width;
    pictureHeight_ = height;
    changed();
}

void GpuStage::fetchPicture() const {
    if (!picturePending_) return;
    // Cleared before the read, so a failed read is not repeated on each paint; the picture stays
    // empty until something is presented again.
    picturePending_ = false;
    if (!context_ || context_->isDisposed()) {
        picture_.clear();
        return;
    }
    picture_.resize(size_t(pictureWidth_) * pictureHeight_);
    try {
        context_->readBack(picture_.data(), true);
    } catch (const Error&) {
        picture_.clear();
    }
}

void GpuStage::paintUnder(cairo_t* cr) const {
    if (!visible_) return;
    fetchPicture();
    if (picture_.empty()) return;
    // The cairo surface borrows picture_'s memory without a copy, so the vector must not be
    // resized while it is in use. The cast drops const only because cairo takes a writable
    // pointer; as a paint source the pixels are just read.
    CairoSurfacePtr s(
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(picture_.data())),
                                            CAIRO_FORMAT_ARGB32, pictureWidth_, pictureHeight_, pictureWidth_ * 4));
    cairo_set_source_surface(cr, s.get(), x_, y_);
    cairo_paint(cr);
}

bool GpuStage::canShowOnScreen(const NativeScreen& screen) const {
    if (!context_ || context_->isDisposed() || !screen.x11Window) return false;
    if (!context_->canReachScreen(screen.x11Display)) return false;
    // A window whose attachment failed is refused until a different one is given or the failure is
    // forgotten by contextGone or leaveScreen.
    return !(screenFailed_ && screen == screen_);
}

namespace {

// Row ranges [first, end) touched by the areas, merged and in order.
std::vector<std::pair<int, int>> rowRanges(const std::vector<Rectangle>& areas, int height) {
    // Rounds outward so partly covered rows count: y 10.5 with height 5 gives [10, 16). Areas
    // outside the surface drop out. After sorting, ranges that overlap or just touch join, so [10,
    // 16) and [16, 20) become [10, 20) and no row is copied twice.
    std::vector<std::pair<int, int>> rows;
    for (const Rectangle& r : areas) {
        int first = std::max(0, int(std::floor(r.y))), end = std::min(height, int(std::ceil(r.y + r.height)));
        if (end > first) rows.emplace_back(first, end);
    }
    std::sort(rows.begin(), rows.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& r : rows) {
        if (!merged.empty() && r.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    return merged;
}

}  // namespace

bool GpuStage::showOnScreen(const NativeScreen& screen, cairo_surface_t* layer, const std::vector<Rectangle>& changed) {
    auto stage = stage_.lock();
    if (!stage || !canShowOnScreen(screen)) return false;
    if (screen != screen_) {
        screen_ = screen;
        screenFailed_ = !context_->attachScreen(screen.x11Display, screen.x11Window);
        layerStale_ = true;
        if (screenFailed_) return false;
    }
    // Cairo must finish pending drawing before the pixels are read directly.
    cairo_surface_flush(layer);
    const int w = cairo_image_surface_get_width(layer), h = cairo_image_surface_get_height(layer);
    const int stride = cairo_image_surface_get_stride(layer);
    const unsigned char* data = cairo_image_surface_get_data(layer);
    // The length of rowHasContent_ doubles as the remembered height. A resized surface makes the
    // earlier row flags meaningless, so all rows are sent and flagged afresh.
    if (w != layerWidth_ || h != int(rowHasContent_.size())) {
        layerWidth_ = w;
        rowHasContent_.assign(size_t(h), 0);
        layerStale_ = true;
    }
    std::shared_ptr<gpu::ScreenFrame> frame = takeFrame();
    frame->width = w;
    frame->height = h;
    frame->color = stage->color();
    std::size_t ranges = 0;
    for (auto [first, end] : layerStale_ ? std::vector<std::pair<int, int>>{{0, h}} : rowRanges(changed, h)) {
        // Reuses the row entries a recycled frame already has, and clear() keeps each vector's
        // memory. Entries beyond the ranges used now are cut off after the loop, or old rows would
        // be sent again.
        if (frame->changed.size() == ranges) frame->changed.emplace_back();
        gpu::ScreenFrame::Rows& rows = frame->changed[ranges++];
        rows.first = first;
        rows.count = end - first;
        rows.words.clear();
        rows.words.reserve(size_t(rows.count) * w);
        for (int y = first; y < end; ++y) {
            const auto* from = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
            // Premultiplied: a row holds something where any word is not zero.
            rowHasContent_[size_t(y)] = std::any_of(from, from + w, [](uint32_t v) { return v != 0; });
            rows.words.insert(rows.words.end(), from, from + w);
        }
    }
    frame->changed.resize(ranges);
    layerStale_ = false;
    // Flags of rows not copied this time still stand from earlier frames. With height 6 and
    // content in rows 2 and 4, contentTop is 2 and contentBottom 5, one past the last. An empty
    // picture gives 6 and 0, so top is not below bottom.
    auto top = std::find(rowHasContent_.begin(), rowHasContent_.end(), 1);
    auto bottom = std::find(rowHasContent_.rbegin(), rowHasContent_.rend(), 1);
    frame->contentTop = int(top - rowHasContent_.begin());
    frame->contentBottom = int(rowHasContent_.rend() - bottom);
    frame->picture = visible_ && context_->frontHolds_ && pictureWidth_ > 0;
    frame->x = x_;
    frame->y = y_;
    frame->pictureWidth = pictureWidth_;
    frame->pictureHeight = pictureHeight_;
    frame->opaque = context_->frontOpaque_;
    frame->pictureChanges = context_->pictureChanges();
    context_->showScreenFrame(std::move(frame));
    return true;
}

void GpuStage::finishOnScreen() {
    if (context_ && !context_->isDisposed() && screen_.x11Window && !screenFailed_) context_->waitForScreen();
}

// Resetting screen_ and the failure flag lets the same window be attached again later, with every
// row sent anew.
void GpuStage::leaveScreen() {
    if (context_ && !context_->isDisposed() && screen_.x11Window) context_->detachScreen();
    screen_ = NativeScreen();
    screenFailed_ = false;
    layerStale_ = true;
}

std::vector<std::shared_ptr<GpuStage>> gpuStages(const std::shared_ptr<Stage>& stage) {
    std::vector<std::shared_ptr<GpuStage>> out;
    for (const auto& layer : stage->underlays())
        if (auto g = std::dynamic_pointer_cast<GpuStage>(layer)) out.push_back(std::move(g));
    if (out.empty()) {
        auto g = std::make_shared<GpuStage>(stage);
        stage->addUnderlay(g);
        // The stage's listener holds the layer weakly, so it does not keep the layer alive.
        std::weak_ptr<GpuStage> weak = g;
        stage->addEventListener(KeyboardEvent::KEY_DOWN, [weak](const std::shared_ptr<Event>& e) {
            auto key = std::static_pointer_cast<KeyboardEvent>(e);
            auto layer = weak.lock();
            if (layer && key->keyCode == GpuStage::LOSE_CONTEXT_KEY && key->ctrlKey && key->altKey && key->shiftKey)
                layer->loseContext();
        });
        out.push_back(std::move(g));
    }
    return out;
}

}  // namespace aeris
