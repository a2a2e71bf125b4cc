#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/display/Point.h"
#include "neb/controls/NEBControl.h"

namespace aeris {
class MovieClip;
class Sprite;
}  // namespace aeris

namespace ui {
class QKBaseContainerView;
class QKBasePanelModule;
class QKPanelModule;
}  // namespace ui

namespace editor::ui {

class QKWheelIconView;

// One item of a wheel chooser. When `obj` is a tool, the tool's current icon is shown.
struct QKWheelItem {
    neb::NEBObjectPtr obj;
    std::string id;
    std::string iconID;
    std::string name;
    std::string category;
    // Made by addItem (again by the wheel when a tool's icon changed), cached as a bitmap.
    std::shared_ptr<aeris::MovieClip> icon;
};

using QKWheelItemPtr = std::shared_ptr<QKWheelItem>;

// The icon an item shows: its tool's current one, else its own.
std::string wheelIconID(const QKWheelItem& item);
// Puts the clip of that image resource, 1.5 x, in the sprite alone, centred on its origin.
void showWheelIcon(aeris::Sprite& sprite, const std::string& iconID);

// A round button standing for one item of a short list ("qkwheeliconbutton"): its
// current item's icon at 1.5 x on the clip "roundButtonWheelMain". A press opens the
// wheel panel "wheelButtonPanelModule" as a 400 x 400 square centred on the button and
// hands the press on to its wheel; a press that leaves the 40-pixel circle picks at the
// release, one that stays inside leaves the wheel open for a touch of its own that picks.
// A pick closes the container's panels, redraws the button and sends its selector to its
// target, which reads the new item through selectedItem and itemList.
//
// The wheel opens only over a "containerView" that is a panel container of a document;
// a layout naming anything else opens nothing and says so in the log. Tracking calls
// with no wheel open do nothing.
class QKWheelIconButton : public neb::NEBControl {
public:
    static constexpr const char* CLIP = "roundButtonWheelMain";
    static constexpr const char* PANEL_MODULE_ID = "wheelButtonPanelModule";
    static constexpr double PANEL_SIZE = 400;
    static constexpr double ICON_SCALE = 1.5;

    QKWheelIconButton();

    int get_selectedItem() const { return iSelectedItem; }
    void set_selectedItem(int index) { iSelectedItem = index; }
    const std::vector<QKWheelItemPtr>& get_itemList() const { return iItemList; }
    std::shared_ptr<::ui::QKBaseContainerView> get_containerView() const;
    const std::shared_ptr<::ui::QKPanelModule>& get_panelModule() const { return iPanelModule; }
    const std::shared_ptr<QKWheelIconView>& get_wheelView() const { return iWheelView; }
    const std::shared_ptr<aeris::Sprite>& get_iconSprite() const { return iIconSprite; }

    void postCreate() override;

    virtual void addItem(const neb::NEBObjectPtr& obj, const std::string& id, const std::string& iconID,
                         const std::string& name, const std::string& category);
    virtual void setup();
    // The wheel has completed a pick.
    virtual void selectionChanged();
    virtual void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module);

    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;

    std::string className() const override { return "QKWheelIconButton"; }

private:
    // A point of this button in the wheel view's coordinates.
    aeris::Point toWheel(const aeris::Point& point) const;

    std::weak_ptr<::ui::QKBaseContainerView> iContainerView;
    std::shared_ptr<::ui::QKPanelModule> iPanelModule;
    std::shared_ptr<QKWheelIconView> iWheelView;
    std::vector<QKWheelItemPtr> iItemList;
    int iSelectedItem = 0;
    std::shared_ptr<aeris::Sprite> iIconSprite;
};

}  // namespace editor::ui
