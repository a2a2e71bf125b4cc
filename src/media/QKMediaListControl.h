#pragma once

#include <memory>
#include <string>

#include "aeris/core/Value.h"
#include "neb/controls/NEBControl.h"
#include "neb/view/NEBText.h"

namespace aeris {
class Sprite;
class TextField;
}

namespace media {

// A vertical list of rows (artwork "mediaListItemClip": an icon and a title) with one
// selected row drawn highlighted; disabled rows are dimmed and never selected. A touch on
// an enabled row selects it; its release sends the row's "actionSelector" (or, when
// empty, the control's selector) to the target. A touch that selects nothing (a disabled
// row, below the rows) sends nothing at its release. A touch chooses the row drawn under
// it: each row's band is its pitch, the row and the space above and below it (a top
// margin of VERT_MARGIN in the hit test gave the top of each row to the one above).
//
// With the attribute fitRows="true" rows taller in all than the list are made lower to
// fit it, down to MIN_FIT_PITCH a row; lower still they keep that and scroll.
class QKMediaListControl : public neb::NEBControl {
public:
    static constexpr double ITEM_HEIGHT = 70;
    // Where a new row is first placed (each redraw places it at its pitch).
    static constexpr double VERT_MARGIN = 8;
    static constexpr double DRAG_SLOP = 5;
    // A fitted row's pitch at the least: a finger's press still lands on one row.
    static constexpr double MIN_FIT_PITCH = 48;

    // The row pitch: ITEM_HEIGHT and the space above and below, or less when fitted.
    double get_rowHeight() const;
    const aeris::Value& get_itemList() const { return iItemList; }
    int get_selectedIdx() const { return iSelectedIdx; }
    void set_selectedIdx(int index) { iSelectedIdx = index; }
    aeris::Value get_selectedRefObject() const;

    // Appends a row {"id", "title", "imageID", "imageObj" null, "actionSelector", "target",
    // "refObject", "disabled"}; nothing is redrawn.
    virtual void addItem(const std::string& id, const std::string& title, const std::string& imageID,
                         const std::string& actionSelector, const neb::NEBObjectPtr& target,
                         const aeris::Value& refObject, bool disabled);
    virtual void removeAllItems() { iItemList = aeris::Value::array(); }
    virtual void selectItem(const aeris::Value& item);
    aeris::Value getItemForRefObject(const aeris::Value& refObject) const;
    virtual void setupView();
    virtual void ensureClip(aeris::Value item, int index);

    void readXML() override;
    void postCreate() override;
    void startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    // A touch moved up or down more than DRAG_SLOP scrolls the rows (within them) and
    // chooses nothing.
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    // "sendAction" sends the selected row's action as a release would.
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    std::string className() const override { return "QKMediaListControl"; }

private:
    static constexpr double TITLE_MARGIN = 6;
    // A text field draws 2 px inside each side of its box.
    static constexpr double TEXT_GUTTER = 4;

    void sendAction();
    void fitTitle(aeris::TextField& title, const std::string& text, double rowX) const;

    std::shared_ptr<aeris::Sprite> iScrollContainer;
    int iLeftOffset = 15;
    int iSelectedIdx = -1;
    double iRowSpace = 2;
    bool iFitRows = false;
    aeris::Value iItemList = aeris::Value::array();
    // Whether the touch under way selected a row; whether it scrolls; the offset and the
    // selection it started with.
    bool iTouchSelected = false;
    bool iTouchScrolls = false;
    double iTouchStartOffset = 0;
    int iTouchStartSelection = -1;
};

// An image view that hands every tracking message (start, move, end) to its target, with
// itself as the event message's sender; it tracks nothing itself.
class QKDelegateImageView : public neb::NEBImageView {
public:
    std::shared_ptr<neb::NEBObject> get_target() const { return iTarget.lock(); }
    void set_target(const std::shared_ptr<neb::NEBObject>& target) { iTarget = target; }

    void postCreate() override;
    void startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool inView, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    std::string className() const override { return "QKDelegateImageView"; }

private:
    void forward(const std::shared_ptr<neb::NEBEventMessage>& msg);
    std::weak_ptr<neb::NEBObject> iTarget;
};

// A row of tabs of one width (artwork "mediaTabBarControlBackground" behind clips of
// "mediaTabBarControlClip"), each with a title and an owner's reference object. A release
// on another tab makes it current and tells the target; every release redraws the row.
class QKMediaTabBarControl : public neb::NEBControl {
public:
    double get_itemWidth() const { return iItemWidth; }
    aeris::Value currentItem() const { return iCurrentItem; }
    const aeris::Value& get_itemList() const { return iItemList; }
    virtual void addItem(const std::string& title, const aeris::Value& refObject = aeris::Value::null());
    virtual void selectItem(const aeris::Value& item) { iCurrentItem = item; }
    aeris::Value getItemForRefObject(const aeris::Value& refObject) const;
    virtual void removeAllItems();
    virtual void refreshClips();
    virtual void ensureClip(aeris::Value item);

    void startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                              const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    std::string className() const override { return "QKMediaTabBarControl"; }

private:
    aeris::Value iItemList = aeris::Value::array();
    aeris::Value iCurrentItem = aeris::Value::null();
    double iItemWidth = 150;
};

// The drag handle of a curtain (artwork "mediaCurtainClip", centred): every move of a
// drag that began on it hands the target "delta", the whole-unit displacement from the
// press point. Press and release send nothing.
class QKMediaCurtainControl : public neb::NEBControl {
public:
    void startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool inView, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                          const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    std::string className() const override { return "QKMediaCurtainControl"; }
};

}  // namespace media
