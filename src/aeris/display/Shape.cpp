#include "aeris/display/Shape.h"

#include "aeris/display/BitmapData.h"
#include "aeris/display/GraphicsRenderer.h"

namespace aeris {

Graphics& Shape::graphics() {
    if (!graphics_) {
        graphics_ = std::make_unique<Graphics>();
        // Redraw when the drawing or any bitmap it fills with changes.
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

Rectangle Shape::contentBounds(const Matrix& m, bool withStrokes) const {
    return graphics_ ? graphics_->bounds(m, withStrokes) : Rectangle();
}

bool Shape::contentHitTest(double x, double y) const {
    return graphics_ && graphics_->hitTest(x, y);
}

Rectangle Shape::inkBounds(const Matrix& m) const {
    return graphics_ ? graphics_->inkBounds(m) : Rectangle();
}

void Shape::renderContent(cairo_t* cr, const Matrix& m, const ColorTransform& ct,
                          bool coverage) const {
    if (graphics_ && !graphics_->empty()) GraphicsRenderer::draw(cr, *graphics_, m, ct, coverage);
}

}  // namespace aeris
