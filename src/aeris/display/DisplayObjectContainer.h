#pragma once

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "aeris/display/InteractiveObject.h"

namespace aeris {

// A display object with an ordered list of children, drawn first to last.
// Errors as the runtime raises them: a null child TypeError 2007, an index out of range
// RangeError 2006, a child of another container ArgumentError 2025, adding an object to
// itself or to its own descendant ArgumentError 2024 / 2150.
class DisplayObjectContainer : public InteractiveObject {
public:
    std::string className() const override { return "DisplayObjectContainer"; }

    int numChildren() const { return static_cast<int>(children_.size()); }
    const std::vector<DisplayObjectPtr>& children() const { return children_; }

    // Adding a child that already has a parent takes it from there; adding one that is
    // already here moves it (to the top, or to the index).
    DisplayObjectPtr addChild(const DisplayObjectPtr& child);
    DisplayObjectPtr addChildAt(const DisplayObjectPtr& child, int index);
    DisplayObjectPtr removeChild(const DisplayObjectPtr& child);
    DisplayObjectPtr removeChildAt(int index);
    // Children from begin to end inclusive.
    void removeChildren(int beginIndex = 0, int endIndex = INT_MAX);
    DisplayObjectPtr getChildAt(int index) const;
    // The first child of that name, or null.
    DisplayObjectPtr getChildByName(const std::string& name) const;
    int getChildIndex(const DisplayObjectPtr& child) const;
    void setChildIndex(const DisplayObjectPtr& child, int index);
    void swapChildren(const DisplayObjectPtr& a, const DisplayObjectPtr& b);
    void swapChildrenAt(int a, int b);
    // The object itself or any descendant.
    bool contains(const DisplayObjectPtr& child) const;
    // Objects under a stage point, bottom to top (their drawing, not bounds).
    std::vector<DisplayObjectPtr> getObjectsUnderPoint(const Point& stagePoint) const;

    // When false the container takes pointer events for everything inside it.
    bool mouseChildren() const { return mouseChildren_; }
    void setMouseChildren(bool v) { mouseChildren_ = v; }
    bool tabChildren() const { return tabChildren_; }
    void setTabChildren(bool v) { tabChildren_ = v; }

    bool hitSubtree(const Point& local, const Point& global, bool shape, bool forInput) const override;

    ~DisplayObjectContainer() override;

protected:
    DisplayObjectContainer() = default;

    void setStageInternal(const std::shared_ptr<Stage>& s) override;

private:
    void checkChild(const DisplayObjectPtr& child) const;
    void collectUnder(const Point& global, std::vector<DisplayObjectPtr>& out) const;

    std::vector<DisplayObjectPtr> children_;
    bool mouseChildren_ = true;
    bool tabChildren_ = true;
};

using DisplayObjectContainerPtr = std::shared_ptr<DisplayObjectContainer>;

}  // namespace aeris
