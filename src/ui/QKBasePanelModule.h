#pragma once

#include <memory>
#include <optional>
#include <string>

#include "aeris/display/Point.h"
#include "neb/application/NEBModule.h"

namespace neb {
class NEBReferenceDispatcher;
}

namespace ui {

class QKBaseContainerView;
class QKPanelView;

// The module of one panel, built from a module resource whose element names its root
// view ("view", a QKPanelView) and optionally a reference dispatcher ("refdispatcher").
// The container fills the opening fields and drives the life cycle; each step tells the
// target first and the delegate second (sender: the module):
//   openPanelModule      "QKPanelModuleSetup", then setup()
//   didSetupPanelModule  "QKPanelModuleDidSetup", then didSetup()
//   willClosePanelModule "QKPanelModuleWillClose", then willClose()
//   closePanelModule     "QKPanelModuleClose", then close()
// Control messages of the panel's controls go on to the target with the module under
// "qkModule" in their data.
class QKBasePanelModule : public neb::NEBModule {
public:
    static constexpr const char* SELECTOR_SETUP = "QKPanelModuleSetup";
    static constexpr const char* SELECTOR_DID_SETUP = "QKPanelModuleDidSetup";
    static constexpr const char* SELECTOR_WILL_CLOSE = "QKPanelModuleWillClose";
    static constexpr const char* SELECTOR_CLOSE = "QKPanelModuleClose";
    static constexpr const char* SELECTOR_REQUEST_CLOSE = "QKPanelModuleRequestClose";
    static constexpr const char* SELECTOR_SPAN_RESIZED = "QKPanelModuleSpanResized";

    static constexpr int POSITION_MODE_ABSOLUT = 0;
    static constexpr int POSITION_MODE_LEFT = 1;
    static constexpr int POSITION_MODE_BOTTOM = 2;
    static constexpr int POSITION_MODE_FLOAT_TOP = 3;
    static constexpr int POSITION_MODE_FLOAT_BOTTOM = 4;
    static constexpr int POSITION_MODE_FLOAT_LEFT = 5;
    static constexpr int POSITION_MODE_FLOAT_RIGHT = 6;
    static constexpr int POSITION_MODE_CENTER = 7;
    static constexpr int POSITION_MODE_FLOAT_UPLEFT = 8;
    static constexpr int POSITION_MODE_FLOAT_UPRIGHT = 9;
    static constexpr int POSITION_MODE_FLOAT_DOWNLEFT = 10;
    static constexpr int POSITION_MODE_FLOAT_DOWNRIGHT = 11;
    static constexpr int POSITION_MODE_FULLSCREEN = 12;
    static constexpr int POSITION_MODE_PLAIN = 13;
    static constexpr int POSITION_MODE_BOTTOM_DOWN = 14;
    static constexpr int POSITION_MODE_RIGHT = 15;
    static constexpr int POSITION_MODE_TOP = 16;
    static constexpr int POSITION_MODE_FULLSCREEN_MOVE_LEFT = 17;
    static constexpr int POSITION_MODE_FULLSCREEN_MOVE_RIGHT = 18;
    static constexpr int POSITION_MODE_TOPLEFT = 19;
    static constexpr int POSITION_MODE_TOPRIGHT = 20;
    static constexpr int POSITION_MODE_ABSOLUT_MOVE_BOTTOM = 21;
    static constexpr int POSITION_MODE_FLOAT_BOTTOM_CENTER = 22;
    static constexpr int POSITION_MODE_FLOAT_TOP_CENTER = 23;

    QKBasePanelModule();
    ~QKBasePanelModule() override;

    virtual std::shared_ptr<QKPanelView> get_view() const { return iView; }
    virtual void set_view(const std::shared_ptr<QKPanelView>& view) { iView = view; }
    virtual std::shared_ptr<neb::NEBReferenceDispatcher> get_refDispatcher() const { return iRefDispatcher; }
    virtual void set_refDispatcher(const std::shared_ptr<neb::NEBReferenceDispatcher>& d) { iRefDispatcher = d; }
    virtual std::shared_ptr<QKBaseContainerView> get_containerView() const { return iContainerView.lock(); }
    virtual void set_containerView(const std::shared_ptr<QKBaseContainerView>& c) { iContainerView = c; }
    virtual const std::string& get_refID() const { return iRefID; }
    virtual void set_refID(const std::string& id) { iRefID = id; }
    virtual neb::NEBObjectPtr get_target() const { return iTarget.lock(); }
    virtual void set_target(const neb::NEBObjectPtr& target) { iTarget = target; }
    virtual neb::NEBObjectPtr get_delegate() const { return iDelegate.lock(); }
    virtual void set_delegate(const neb::NEBObjectPtr& delegate) { iDelegate = delegate; }
    virtual int get_positionMode() const { return iPositionMode; }
    virtual void set_positionMode(int mode) { iPositionMode = mode; }
    // The opener's stage point; none before the panel opens.
    virtual const std::optional<aeris::Point>& get_position() const { return iPosition; }
    virtual void set_position(const std::optional<aeris::Point>& position) { iPosition = position; }
    virtual bool get_dontClose() const { return iDontClose; }
    virtual void set_dontClose(bool dontClose) { iDontClose = dontClose; }
    virtual bool get_adjustPosition() const { return iAdjustPosition; }
    virtual void set_adjustPosition(bool adjust) { iAdjustPosition = adjust; }

    // Hooks for subclasses; empty here.
    virtual void setup() {}
    virtual void didSetup() {}
    virtual void willClose() {}
    virtual void close() {}
    // A panel that fills its container was given the container's new size (the window
    // was resized while it is open).
    virtual void containerResized() {}
    // A panel laid across its container, which has turned to another width: the target
    // and the delegate are told "QKPanelModuleSpanResized" to lay it out for that width.
    virtual void spanResizedPanelModule();
    // False without a target.
    virtual bool sendMessage(const std::string& selector, bool test = false,
                             const std::string& state = "controlStateNone");
    virtual void openPanelModule(const std::shared_ptr<QKBaseContainerView>& container,
                                 const neb::NEBObjectPtr& target);
    virtual void didSetupPanelModule();
    virtual void willClosePanelModule();
    virtual void closePanelModule();
    // The polite close (the back key). A plain panel closes and answers true; a
    // dontClose panel asks itself, then its target, then its delegate and answers
    // whether one handled "QKPanelModuleRequestClose". A plain panel without a container
    // answers false.
    virtual bool requestClose();

    void postCreate() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    std::string className() const override { return "QKBasePanelModule"; }

    static std::shared_ptr<QKBasePanelModule> openPanel(const std::shared_ptr<QKBaseContainerView>& container,
                                                        const std::shared_ptr<QKBasePanelModule>& parent,
                                                        const std::string& moduleID, const neb::NEBObjectPtr& target,
                                                        int positionMode, aeris::Point* position,
                                                        bool dontClose = false, const std::string& refID = "",
                                                        double offset = 0);
    static void closeChildren(const std::shared_ptr<QKBaseContainerView>& container,
                              const std::shared_ptr<QKBasePanelModule>& panel);
    static void forceCloseChildren(const std::shared_ptr<QKBaseContainerView>& container,
                                   const std::shared_ptr<QKBasePanelModule>& panel);

protected:
    void tell(const char* selector);

    std::shared_ptr<QKPanelView> iView;
    std::shared_ptr<neb::NEBReferenceDispatcher> iRefDispatcher;
    std::weak_ptr<QKBaseContainerView> iContainerView;
    std::string iRefID;
    std::weak_ptr<neb::NEBObject> iTarget;
    std::weak_ptr<neb::NEBObject> iDelegate;
    int iPositionMode = POSITION_MODE_ABSOLUT;
    std::optional<aeris::Point> iPosition;
    bool iDontClose = false;
    bool iAdjustPosition = true;
};

using QKBasePanelModulePtr = std::shared_ptr<QKBasePanelModule>;

}  // namespace ui
