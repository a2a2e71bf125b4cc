#include "aeris/gpu/GpuStage.h"
#include "aeris/display/CairoPtr.h"

#include <cairo.h>

#include "aeris/core/ErrorEvent.h"
#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/gpu/Context3D.h"

namespace aeris {

GpuStage::GpuStage(std::weak_ptr<Stage> stage) : stage_(std::move(stage)) {}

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

void GpuStage::changed() {
    if (auto s = stage_.lock()) s->redrawAll();
}

void GpuStage::requestContext3D(const std::string&, const std::string&) { createLater(); }

void GpuStage::createLater() {
    if (pending_) return;
    pending_ = true;
    std::weak_ptr<GpuStage> weak = std::static_pointer_cast<GpuStage>(shared_from_this());
    MainLoop::instance()->callLater([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->pending_ = false;
        if (!self->context_ || self->context_->isDisposed()) {
            try {
                self->context_ = Context3D::create(self);
            } catch (const Error& e) {
                self->dispatchEvent(std::make_shared<ErrorEvent>(
                    ErrorEvent::ERROR, false, false, std::string("No GPU context is available: ") + e.what()));
                return;
            }
        }
        self->dispatchEvent(std::make_shared<Event>(CONTEXT3D_CREATE));
    });
}

void GpuStage::loseContext() {
    if (context_) context_->dispose(true);
}

void GpuStage::contextGone(bool recreate) {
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
    CairoSurfacePtr s(
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(picture_.data())),
                                            CAIRO_FORMAT_ARGB32, pictureWidth_, pictureHeight_, pictureWidth_ * 4));
    cairo_set_source_surface(cr, s.get(), x_, y_);
    cairo_paint(cr);
}

std::vector<std::shared_ptr<GpuStage>> gpuStages(const std::shared_ptr<Stage>& stage) {
    std::vector<std::shared_ptr<GpuStage>> out;
    for (const auto& layer : stage->underlays())
        if (auto g = std::dynamic_pointer_cast<GpuStage>(layer)) out.push_back(std::move(g));
    if (out.empty()) {
        auto g = std::make_shared<GpuStage>(stage);
        stage->addUnderlay(g);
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
