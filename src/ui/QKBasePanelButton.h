#pragma once

#include <memory>
#include <string>

#include "aeris/display/Point.h"
#include "neb/view/NEBView.h"

namespace aeris {
class Sprite;
}

namespace ui {

class QKBaseContainerView;
class QKBasePanelModule;

// The icon button whose tap opens its panel module beside it (anchored by the position
// mode) and whose second tap closes it again; it is that panel's delegate and learns of
// its close from "QKPanelModuleClose". Artwork "panelButton": backgrounds "back",
// "backHilite", "backSelect" (and the "settings..." three for the round look) and the
// icon holder "layer". A tap that opens nothing (no panel id, no container, nothing
// created) goes to the target as "basePanelButtonClick"; a failed allowance test opens
// and sends nothing.
class QKBasePanelButton : public neb::NEBView {
public:
    static constexpr const char* ARTWORK_ID = "panelButton";
    static constexpr const char* SELECTOR_CLICK = "basePanelButtonClick";

    virtual const std::string& get_iconID() const { return iIconID; }
    virtual void set_iconID(const std::string& id) { iIconID = id; }
    virtual const std::string& get_panelModuleID() const { return iPanelModuleID; }
    virtual void set_panelModuleID(const std::string& id) { iPanelModuleID = id; }
    virtual neb::NEBObjectPtr get_target() const { return iTarget.lock(); }
    virtual void set_target(const neb::NEBObjectPtr& target) { iTarget = target; }
    virtual bool get_enabled() const { return iEnabled; }
    virtual void set_enabled(bool enabled) { iEnabled = enabled; }
    virtual std::shared_ptr<QKBaseContainerView> get_containerView() const { return iContainerView.lock(); }
    virtual void set_containerView(const std::shared_ptr<QKBaseContainerView>& c) { iContainerView = c; }
    virtual std::shared_ptr<QKBasePanelModule> get_parent() const { return iParent.lock(); }
    virtual void set_parent(const std::shared_ptr<QKBasePanelModule>& parent) { iParent = parent; }
    virtual double get_offset() const { return iOffset; }
    virtual void set_offset(double offset) { iOffset = offset; }
    virtual bool get_invertIcon() const { return iInvertIcon; }
    virtual void set_invertIcon(bool invert) { iInvertIcon = invert; }
    virtual bool get_clickInvertIcon() const { return iClickInvertIcon; }
    virtual void set_clickInvertIcon(bool invert) { iClickInvertIcon = invert; }
    virtual int get_positionMode() const { return iPositionMode; }
    virtual void set_positionMode(int mode) { iPositionMode = mode; }
    virtual std::shared_ptr<aeris::Sprite> get_icon() const { return iIcon; }
    virtual const aeris::Point& get_panelPosition() const { return iPanelPosition; }
    // The open panel, null while none.
    std::shared_ptr<QKBasePanelModule> panel() const { return iPanel; }

    // mode "downscale" fits the icon into 90 % of the button; any other uses `scale`.
    virtual void setIcon(const std::string& iconID, const std::string& mode = "", bool clickInvert = true,
                         double scale = 1.0);
    virtual void setIconSprite(const std::shared_ptr<aeris::Sprite>& icon, bool clickInvert = true);
    virtual std::shared_ptr<QKBasePanelModule> openPanel(const aeris::Point& anchor);
    virtual void closeChildrens();
    // The anchor of the panel in the button's coordinates for its position mode.
    aeris::Point anchor() const;

    void readXML() override;
    void postCreate() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    std::string className() const override { return "QKBasePanelButton"; }

protected:
    bool inside(const aeris::Point& point) const;
    std::shared_ptr<aeris::Sprite> layer() const;

    std::string iIconID;
    std::string iPanelModuleID;
    int iPositionMode = 0;
    std::weak_ptr<neb::NEBObject> iTarget;
    bool iIsRound = false;
    bool iInvertIcon = false;
    bool iClickInvertIcon = true;
    std::shared_ptr<aeris::Sprite> iIcon;
    std::string iAllowanceSelector;
    std::shared_ptr<QKBasePanelModule> iPanel;
    std::weak_ptr<QKBasePanelModule> iParent;
    std::weak_ptr<QKBaseContainerView> iContainerView;
    bool iEnabled = true;
    bool iHilited = false;
    double iOffset = 0;
    aeris::Point iPanelPosition;
};

}  // namespace ui
