#pragma once

#include <memory>
#include <optional>

#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/GraphicsSlot.h"

namespace aeris {

// A container with its own vector drawing beneath its children.
class Sprite : public DisplayObjectContainer {
public:
    Sprite() = default;
    std::string className() const override { return "Sprite"; }

    Graphics& graphics() { return graphics_.get(*this); }
    const Graphics* graphicsIfAny() const { return graphics_.ifAny(); }

    bool buttonMode() const { return buttonMode_; }
    void setButtonMode(bool v) { buttonMode_ = v; }
    bool useHandCursor() const { return useHandCursor_; }
    void setUseHandCursor(bool v) { useHandCursor_ = v; }
    // Another sprite whose shape takes this sprite's pointer events.
    std::shared_ptr<Sprite> hitArea() const { return hitArea_.lock(); }
    void setHitArea(const std::shared_ptr<Sprite>& s) { hitArea_ = s; }

    // Moves the sprite with the pointer until stopDrag(), within `bounds` (parent space)
    // when given; lockCenter puts the sprite's origin under the pointer.
    void startDrag(bool lockCenter = false, const std::optional<Rectangle>& bounds = std::nullopt);
    void stopDrag();

    bool isFocusable() const override { return tabEnabled() || buttonMode_; }
    Rectangle contentBounds(const Matrix& m, bool withStrokes) const override;
    bool contentHitTest(double x, double y) const override;
    Rectangle inkBounds(const Matrix& m) const override;
    void renderContent(cairo_t* cr, const Matrix& m, const ColorTransform& ct, bool coverage) const override;

private:
    GraphicsSlot graphics_;
    bool buttonMode_ = false;
    bool useHandCursor_ = true;
    std::weak_ptr<Sprite> hitArea_;
};

using SpritePtr = std::shared_ptr<Sprite>;

}  // namespace aeris
