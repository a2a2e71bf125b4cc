/*
 * Bounds, hit tests and drawing come from the sprite's own graphics slot, while dragging is handed
 * to the stage, which keeps the one drag in progress.
 */
#include "aeris/display/Sprite.h"

#include "aeris/display/Stage.h"

namespace aeris {

Rectangle Sprite::contentBounds(const Matrix& m, bool withStrokes) const { return graphics_.bounds(m, withStrokes); }

bool Sprite::contentHitTest(double x, double y) const { return graphics_.hitTest(x, y); }

void Sprite::startDrag(bool lockCenter, const std::optional<Rectangle>& bounds) {
    auto s = stage();
    if (!s) return;
    s->beginDrag(std::static_pointer_cast<Sprite>(shared_from_this()), lockCenter, bounds);
}

void Sprite::stopDrag() {
    // The stage ends the drag only if this sprite is the one dragged.
    if (auto s = stage()) s->endDrag(this);
}

Rectangle Sprite::inkBounds(const Matrix& m) const { return graphics_.inkBounds(m); }

void Sprite::renderContent(cairo_t* cr, const Matrix& m, const ColorTransform& ct, bool coverage) const {
    graphics_.render(cr, m, ct, coverage);
}

}  // namespace aeris
