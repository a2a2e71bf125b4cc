/*
 * Supports drag gestures in the workspace: it finds the objects under a point, draws the drag
 * frame and puts up or removes a highlight, and it also passes on cursor changes and image
 * loading. showDragHilite leaves its sprite in the view's data, where hideDragHilite picks it up,
 * so the calls belong in pairs on the same view. Frame and highlight are drawn by the theme and
 * throw when there is none.
 */
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NullReference.h"
#include "neb/cursor/NEBCursor.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/theme/NEBWindowTheme.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

namespace {

constexpr const char* kDragHiliteKey = "dragHiliteLayer";

std::shared_ptr<NEBWindowTheme> gestureTheme() {
    auto theme = NEBWindowTheme::get_instance();
    if (!theme) throwNullReference("NEBWindowTheme.instance");
    return theme;
}

}  // namespace

// The order runs from the innermost view outward to its window and then the window's document. If
// the chain ends without a window, the views gathered so far are returned alone.
std::vector<NEBObjectPtr> NEBWorkspace::probeTargetsForPoint(const aeris::Point& global) {
    std::vector<NEBObjectPtr> targets;
    auto view = findViewForGlobalPoint(global);
    while (view && !view->get_isWindow()) {
        targets.push_back(view);
        view = view->get_superview();
    }
    auto window = std::dynamic_pointer_cast<NEBWindow>(view);
    if (!window) return targets;
    targets.push_back(window);
    if (auto document = window->get_document()) targets.push_back(document);
    return targets;
}

void NEBWorkspace::drawDragFrame(const std::shared_ptr<aeris::Sprite>& sprite, const aeris::Rectangle& rect) {
    gestureTheme()->drawDragFrame(sprite, rect);
}

void NEBWorkspace::showDragHilite(const NEBObjectPtr& object, const std::optional<aeris::Rectangle>& rect) {
    auto view = std::dynamic_pointer_cast<NEBView>(object);
    auto window = view ? view->getWindow() : nullptr;
    if (!window) throwNullReference("window of the drag hilite view");
    auto layer = std::make_shared<aeris::Sprite>();
    window->get_displayObject()->addChild(layer);
    // One key holds one sprite: a second show before the hide would replace this reference and
    // leave the first sprite in the window.
    view->get_data()[kDragHiliteKey] = Value(layer);
    const aeris::Rectangle area = rect.value_or(aeris::Rectangle(0, 0, view->get_width(), view->get_height()));
    auto corner = [&](double x, double y) {
        return layer->globalToLocal(view->get_displayObject()->localToGlobal(aeris::Point(x, y)));
    };
    // The sprite is a child of the window, not of the view, so both corners pass through global
    // coordinates; their difference also carries any scaling in between.
    const aeris::Point a = corner(area.x, area.y);
    const aeris::Point b = corner(area.x + area.width, area.y + area.height);
    gestureTheme()->drawDragHilite(layer, aeris::Rectangle(a.x, a.y, b.x - a.x, b.y - a.y));
}

void NEBWorkspace::hideDragHilite(const NEBObjectPtr& object) {
    auto view = std::dynamic_pointer_cast<NEBView>(object);
    auto window = view ? view->getWindow() : nullptr;
    if (!window) throwNullReference("window of the drag hilite view");
    Value data = view->get_data();
    if (auto layer = data.get(kDragHiliteKey).asObject<aeris::Sprite>()) {
        // The view may have moved to another window since the highlight was shown, so the sprite
        // is removed just when this window still holds it.
        if (layer->parent() == window->get_displayObject()) window->get_displayObject()->removeChild(layer);
    }
    data[kDragHiliteKey] = Value(nullptr);
}

void NEBWorkspace::pushCursor(const std::string& id) { NEBCursor::push(id); }

void NEBWorkspace::popCursor() { NEBCursor::pop(); }

// Null means either that no image was loaded or that its display object is not a container.
std::shared_ptr<aeris::DisplayObjectContainer> NEBWorkspace::loadImageClip(const std::string& resourceId) {
    auto image = NEBImageResource::loadImage(resourceId);
    if (!image) return nullptr;
    return std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(image->get_displayObject());
}

}  // namespace neb
