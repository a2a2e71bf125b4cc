#pragma once

#include <memory>
#include <string>

#include "aeris/display/Point.h"
#include "ui/QKAView.h"

namespace aeris {
class DisplayObject;
class MovieClip;
}  // namespace aeris

namespace neb {
class NEBButton;
}

namespace ui {

class QKBaseContainerView;
class QKBasePanelModule;

// The GPU button that opens a panel module through the container view, anchored at the
// point of the button its position mode chooses; a tap while its panel is open closes the
// panels above its parent panel. Looks from the artwork "panelButton": normal, pressed and
// open, square or round ("settings" parts, 50 x 50 centred), with an optional icon. With
// an id containing "qkbar" or a title it shows a wrapped framework button's look instead; that button
// only mirrors the press (at this button's size): a tap does the panel's one thing.
// Without a panel module id a tap sends "basePanelButtonClick" to the target; an
// allowance selector asks the target first (a test message).
class QKABasePanelButton : public QKAControl {
public:
    static constexpr const char* SELECTOR_CLICK = "basePanelButtonClick";
    static constexpr double ROUND_SIDE = 50;
    static constexpr double DISABLED_ALPHA = 0.3;

    const std::string& get_iconID() const { return iIconID; }
    void set_iconID(const std::string& id) { iIconID = id; }
    const std::string& get_panelModuleID() const { return iPanelModuleID; }
    void set_panelModuleID(const std::string& id) { iPanelModuleID = id; }
    std::shared_ptr<QKBaseContainerView> get_containerView() const { return iContainerView.lock(); }
    void set_containerView(const std::shared_ptr<QKBaseContainerView>& v) { iContainerView = v; }
    std::shared_ptr<QKBasePanelModule> get_parent() const { return iParent.lock(); }
    void set_parent(const std::shared_ptr<QKBasePanelModule>& p) { iParent = p; }
    double get_offset() const { return iOffset; }
    void set_offset(double o) { iOffset = o; }
    bool get_invertIcon() const { return iInvertIcon; }
    void set_invertIcon(bool v) { iInvertIcon = v; }
    bool get_clickInvertIcon() const { return iClickInvertIcon; }
    void set_clickInvertIcon(bool v) { iClickInvertIcon = v; }
    int get_positionMode() const { return iPositionMode; }
    void set_positionMode(int m) { iPositionMode = m; }
    bool get_hilited() const { return iHilited; }
    void set_hilited(bool h) { iHilited = h; }
    bool get_isPanelActive() const { return iPanel != nullptr; }
    bool get_selected() const { return false; }
    const std::shared_ptr<aeris::DisplayObject>& get_icon() const { return iIcon; }
    const std::shared_ptr<neb::NEBButton>& buttonObject() const { return iButtonObject; }
    std::shared_ptr<aeris::MovieClip> clip() const;

    void readXML() override;
    void postCreate() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void sizeTo(double width, double height) override;
    void initGraphics() override;
    void deleteGraphics() override;
    // Deletes the wrapped button too: it is in no view tree, and it holds its target.
    void deleteView() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;

    void setIcon(const std::string& iconID, const std::string& mode = "", bool clickInvert = true, double scale = 1.0);
    void setIconSprite(const std::shared_ptr<aeris::DisplayObject>& sprite, bool clickInvert = true);
    // The anchor of the panel in the button's own coordinates, by position mode.
    aeris::Point anchor() const;
    void startPanel();
    std::shared_ptr<QKBasePanelModule> openPanel(const aeris::Point& point);
    void closeChildrens();

    std::string className() const override { return "QKABasePanelButton"; }

protected:
    void construct(const aeris::XML& xml) override;

private:
    bool inside(const aeris::Point& p) const { return p.x >= 0 && p.x < iWidth && p.y >= 0 && p.y < iHeight; }
    void mirrorPress(bool down);

    int iPositionMode = 1;
    bool iIsRound = false;
    bool iInvertIcon = false;
    bool iClickInvertIcon = true;
    bool iHilited = false;
    std::string iIconID;
    std::string iPanelModuleID;
    std::shared_ptr<aeris::DisplayObject> iIcon;
    std::string iAllowanceSelector;
    std::shared_ptr<QKBasePanelModule> iPanel;
    std::weak_ptr<QKBasePanelModule> iParent;
    std::weak_ptr<QKBaseContainerView> iContainerView;
    std::shared_ptr<neb::NEBButton> iButtonObject;
    double iOffset = 0;
};

}  // namespace ui
