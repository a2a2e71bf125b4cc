/*
 * Holds an owner's vector drawing and forwards queries and rendering to it. The const methods cope
 * with a drawing not yet made: a default rectangle, no hit, nothing drawn. Only get() creates one.
 */
#include "aeris/display/GraphicsSlot.h"

#include "aeris/display/BitmapData.h"
#include "aeris/display/DisplayObject.h"
#include "aeris/display/GraphicsRenderer.h"

namespace aeris {

Graphics& GraphicsSlot::get(DisplayObject& owner) {
    if (!graphics_) {
        graphics_ = std::make_unique<Graphics>();
        // Weak, because the owner holds this slot and so the handler: a shared pointer here would
        // keep the owner alive for ever.
        std::weak_ptr<DisplayObject> weakOwner = std::static_pointer_cast<DisplayObject>(owner.shared_from_this());
        Graphics* g = graphics_.get();
        g->setChangeHandler([weakOwner, g] {
            if (auto o = weakOwner.lock()) {
                o->markDirty();
                // The change may have brought in other bitmaps, so the owner is registered with
                // those now listed.
                for (const auto& bmp : g->bitmaps()) bmp->addObserver(weakOwner);
            }
        });
    }
    return *graphics_;
}

Rectangle GraphicsSlot::bounds(const Matrix& m, bool withStrokes) const {
    return graphics_ ? graphics_->bounds(m, withStrokes) : Rectangle();
}

bool GraphicsSlot::hitTest(double x, double y) const { return graphics_ && graphics_->hitTest(x, y); }

Rectangle GraphicsSlot::inkBounds(const Matrix& m) const { return graphics_ ? graphics_->inkBounds(m) : Rectangle(); }

void GraphicsSlot::render(cairo_t* cr, const Matrix& m, const ColorTransform& ct, bool coverage) const {
    if (graphics_ && !graphics_->empty()) GraphicsRenderer::draw(cr, *graphics_, m, ct, coverage);
}

}  // namespace aeris
