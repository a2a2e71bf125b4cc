#pragma once

#include <memory>
#include <string>

#include "aeris/core/Object.h"
#include "neb/core/NEBObject.h"

namespace aeris {
class Sprite;
}

namespace ui {

// One cell of an item grid as its target sees it: the sprite to draw on, its place in
// the list, its side in pixels and the object the target put there.
class QKItemViewItem : public aeris::Object {
public:
    std::shared_ptr<aeris::Sprite> sprite;
    int index = 0;
    double size = 0;
    std::shared_ptr<aeris::Object> refObject;
    std::string className() const override { return "QKItemViewItem"; }
};

// What panels use of the item grid: it lays out `count` cells and asks its target to
// draw each (SELECTOR_UPDATE, data "item"); it reports a tap (SELECTOR_CLICK), a deletion
// (SELECTOR_DELETE) and a move (SELECTOR_SORT, data "newIndex": the place in the list
// after the item was taken out), each with the item under "item". The grid moves a
// sorted item itself.
class QKItemViewInterface {
public:
    static constexpr int TYPE_LIST = 0;
    static constexpr int TYPE_2D = 1;
    static constexpr const char* SELECTOR_UPDATE = "QKItemViewUpdateItem";
    static constexpr const char* SELECTOR_CLICK = "QKItemViewClickItem";
    static constexpr const char* SELECTOR_SORT = "QKItemViewSortItem";
    static constexpr const char* SELECTOR_DELETE = "QKItemViewDeleteItem";

    virtual ~QKItemViewInterface() = default;

    virtual void set_type(int type) = 0;
    virtual void set_target(const neb::NEBObjectPtr& target) = 0;
    // Items may be deleted and moved.
    virtual void set_editable(bool editable) = 0;
    virtual void set_itemSize(double size) = 0;
    virtual void setup(int count) = 0;
    virtual void updateItems(int count) = 0;
    // Scrolls the item holding that object to the start of the view; nothing when none
    // does (or the grid does not scroll).
    virtual void scrollToItem(const std::shared_ptr<aeris::Object>&) {}
};

}  // namespace ui
