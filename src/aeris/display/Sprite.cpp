#include "aeris/display/Sprite.h"

#include "aeris/display/BitmapData.h"
#include "aeris/display/GraphicsRenderer.h"
#include "aeris/display/Stage.h"

namespace aeris {

Graphics& Sprite::graphics() {
    if (!graphics_) {
        graphics_ = std::make_unique<Graphics>();
        std::weak_ptr<DisplayObject> owner =
            std::static_pointer_cast<DisplayObject>(shared_from_this());
        Graphics* g = graphics_.get();
        g->setChangeHandler([owner, g] {
            if (auto o = owner.lock()) {
                o->markDirty();
                for (const auto& bmp : g->bitmaps()) bmp->addObserver(owner);
            }
        });
    }
    return *graphics_;
}

Rectangle Sprite::contentBounds(const Matrix& m, bool withStrokes) const {
    return graphics_ ? graphics_->bounds(m, withStrokes) : Rectangle();
}

bool Sprite::contentHitTest(double x, double y) const {
    return graphics_ && graphics_->hitTest(x, y);
}

void Sprite::startDrag(bool lockCenter, const std::optional<Rectangle>& bounds) {
    auto s = stage();
    if (!s) return;
    s->beginDrag(std::static_pointer_cast<Sprite>(shared_from_this()), lockCenter, bounds);
}

void Sprite::stopDrag() {
    if (auto s = stage()) s->endDrag(this);
}

Rectangle Sprite::inkBounds(const Matrix& m) const {
    return graphics_ ? graphics_->inkBounds(m) : Rectangle();
}

void Sprite::renderContent(cairo_t* cr, const Matrix& m, const ColorTransform& ct,
                          bool coverage) const {
    if (graphics_ && !graphics_->empty()) GraphicsRenderer::draw(cr, *graphics_, m, ct, coverage);
}

}  // namespace aeris
