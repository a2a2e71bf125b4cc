#pragma once

#include <memory>
#include <string>

#include "aeris/display/Point.h"
#include "editor/ui/QKWheelLayout.h"
#include "neb/view/NEBView.h"

namespace aeris {
class DisplayObject;
class MovieClip;
class Sprite;
}  // namespace aeris

namespace ui {
class QKBaseContainerView;
}

namespace editor::ui {

class QKWheelIconButton;

// The wheel of a wheel chooser ("qkwheeliconview", reference `wheelIconView` of the
// layout "wheelButtonPanelModule"): the button's items on a circle about the view's
// centre (QKWheelLayout), the one the finger points to marked (clip child "select", the
// icon inverted at 0.9 alpha) and named by the label "info" at its resting place, its
// icon at 1.5 x in the middle. Outside the 40-pixel dead zone the finger's angle marks
// the nearest item; inside it nothing changes. The release picks unless the data flag
// "dontClose" is set (the button's press that may still be a tap), and clears the flag.
class QKWheelIconView : public neb::NEBView {
public:
    static constexpr double ITEM_SIZE = QKWheelLayout::ITEM_SIZE;
    static constexpr double ITEM_MAX_FACTOR = QKWheelLayout::ITEM_MAX_FACTOR;
    static constexpr double ITEM_RADIUS = QKWheelLayout::ITEM_RADIUS;
    static constexpr double TOUCH_BORDER = QKWheelLayout::TOUCH_BORDER;
    static constexpr double ITEM_MARGIN = QKWheelLayout::ITEM_MARGIN;
    static constexpr double SCALE_RANGE = QKWheelLayout::SCALE_RANGE;
    static constexpr const char* CLIP = "roundButtonWheel";
    static constexpr double MARKED_ALPHA = 0.9;
    // The data flag of a press on the button that may still turn out to be a tap.
    static constexpr const char* DONT_CLOSE = "dontClose";

    QKWheelIconView();

    int get_selectedItem() const { return iSelectedItem; }
    void set_selectedItem(int index) { iSelectedItem = index; }
    std::shared_ptr<QKWheelIconButton> get_wheelButton() const { return iWheelButton.lock(); }
    void set_wheelButton(const std::shared_ptr<QKWheelIconButton>& button) { iWheelButton = button; }
    double get_touchAngle() const { return iTouchAngle; }
    double get_touchRadius() const { return iTouchRadius; }
    const std::shared_ptr<aeris::Sprite>& get_itemSprite() const { return iItemSprite; }
    const std::shared_ptr<aeris::Sprite>& get_iconSprite() const { return iIconSprite; }
    // A named child of the wheel clip ("select", "info", "wheel", ...); null without it.
    std::shared_ptr<aeris::DisplayObject> clipChild(const std::string& name) const;

    void postCreate() override;
    virtual void setup();
    virtual void updateItems();

    void startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;

    std::string className() const override { return "QKWheelIconView"; }

private:
    int itemCount() const;
    // Follows a finger at `point`; `keepAngle` keeps the angle inside the dead zone.
    void track(const aeris::Point& point, bool keepAngle);

    std::weak_ptr<QKWheelIconButton> iWheelButton;
    std::weak_ptr<::ui::QKBaseContainerView> iContainerView;
    std::shared_ptr<aeris::Sprite> iIconSprite;
    std::shared_ptr<aeris::Sprite> iItemSprite;
    int iSelectedItem = 0;
    double iTouchAngle = 0.5;
    double iTouchRadius = 0;
};

}  // namespace editor::ui
