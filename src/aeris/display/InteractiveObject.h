#pragma once

#include <memory>

#include "aeris/display/DisplayObject.h"
#include "aeris/display/Rectangle.h"

namespace aeris {

// A display object that can be the target of pointer, touch, key and focus events.
class InteractiveObject : public DisplayObject {
public:
    std::string className() const override { return "InteractiveObject"; }

    // When false the object's own drawing does not take pointer events; they go to what
    // lies beneath (its children still may, see DisplayObjectContainer::mouseChildren).
    bool mouseEnabled() const { return mouseEnabled_; }
    void setMouseEnabled(bool v) { mouseEnabled_ = v; }
    bool doubleClickEnabled() const { return doubleClickEnabled_; }
    void setDoubleClickEnabled(bool v) { doubleClickEnabled_ = v; }
    bool tabEnabled() const { return tabEnabled_; }
    void setTabEnabled(bool v) { tabEnabled_ = v; }
    int tabIndex() const { return tabIndex_; }
    void setTabIndex(int v) { tabIndex_ = v; }
    bool focusRect() const { return focusRect_; }
    void setFocusRect(bool v) { focusRect_ = v; }
    bool needsSoftKeyboard() const { return needsSoftKeyboard_; }
    void setNeedsSoftKeyboard(bool v) { needsSoftKeyboard_ = v; }
    // Where on the stage the object wants to stay visible above a soft keyboard.
    const Rectangle& softKeyboardInputAreaOfInterest() const { return softKeyboardArea_; }
    void setSoftKeyboardInputAreaOfInterest(const Rectangle& r) { softKeyboardArea_ = r; }
    // Gives the object the stage's keyboard focus and asks for a soft keyboard. This
    // platform has none (typing comes from the window's text input), so it answers false
    // and no soft-keyboard event follows.
    bool requestSoftKeyboard();
    // The platform context menu shown for this object (owned by the menu layer).
    std::shared_ptr<Object> contextMenu() const { return contextMenu_; }
    void setContextMenu(const std::shared_ptr<Object>& menu) { contextMenu_ = menu; }

    // Whether a press on the object moves the keyboard focus to it (text input fields and
    // tab-enabled objects do).
    virtual bool isFocusable() const { return tabEnabled_; }

protected:
    InteractiveObject() = default;

private:
    bool mouseEnabled_ = true;
    bool doubleClickEnabled_ = false;
    bool tabEnabled_ = false;
    int tabIndex_ = -1;
    bool focusRect_ = false;
    bool needsSoftKeyboard_ = false;
    Rectangle softKeyboardArea_;
    std::shared_ptr<Object> contextMenu_;
};

}  // namespace aeris
