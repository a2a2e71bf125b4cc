#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "aeris/display/Rectangle.h"
#include "neb/view/NEBView.h"

namespace aeris {
class MovieClip;
}

namespace ui {
class QKBasePanelModule;
}

namespace app {

// Where the welcome page's parts go on a stage of W x H whose buttons measure bw x bh
// before scaling: the background 1280 x 800 up to 800 high, else 2560 x 1600, centred
// across; the buttons scaled by W / 1024, centred down and side by side 20 apart.
struct QKWelcomeLayout {
    double backWidth, backHeight, backX;
    double buttonScale;
    double button1X, button2X, buttonY;
    static QKWelcomeLayout compute(double W, double H, double buttonWidth, double buttonHeight);
};

// The welcome panel's view (element "qkwelcomepanelview", the object "welcomeView" of the
// layout "welcomePanelModule", whose "module" attribute names its panel module): the
// artwork "qkWelcomeClip" over the whole stage with "Begin a Tutorial" and "Begin a
// Project". The first press on a button sends the gallery "QKGalleryGoToTutorials" or
// "newMediaFromWelcome"; every later press does nothing. "closeWelcome" slides the panel
// out to the right on the gallery's canvas and shows the gallery's coach marks; the
// panels close when the slide ends. Presses before setup do nothing. Main thread only.
class QKWelcomePanelView : public neb::NEBView {
public:
    static void defineClass();

    void readXML() override;
    void postCreate() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    void initGraphics() override {}
    void deleteGraphics() override {}
    void startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                              const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                          const std::shared_ptr<neb::NEBEventMessage>&) override {
        iPressedItem = -1;
    }
    void mouseEnter() override {}
    void mouseMove(const aeris::Point&) override {}
    void mouseExit() override {}
    // The two buttons for the screen walk ("Begin a Tutorial", "Begin a Project"): drawn in
    // the artwork, they are no views of their own. Neither takes a press once one has.
    std::vector<DrawnItem> drawnItems() const override;
    int drawnItemAt(const aeris::Point& point) const override;
    // The button the press being tracked took (-1: none).
    int pressedItem() const override { return iPressedItem; }

    virtual void setup();
    // Takes the buttons' rectangles in the view's coordinates (again once the slide-in
    // ends, when the panel stands where it stays).
    void setupTouchRects();
    void gotoTutorials();
    void gotoNewProject();
    void closeWelcome();
    bool onWelcomePanelTransition(const std::shared_ptr<neb::NEBStateMessage>& message);

    bool get_isSetup() const { return iIsSetup; }
    bool get_buttonTapped() const { return iButtonTapped; }
    const std::shared_ptr<aeris::MovieClip>& get_welcomeClip() const { return iWelcomeClip; }
    const std::optional<aeris::Rectangle>& get_tutorialButtonRect() const { return iTutorialButtonRect; }
    const std::optional<aeris::Rectangle>& get_projectButtonRect() const { return iProjectButtonRect; }
    std::shared_ptr<ui::QKBasePanelModule> get_module() const { return iModule.lock(); }
    std::string className() const override { return "QKWelcomePanelView"; }

private:
    void sendToGallery(const char* selector);

    std::string iModuleID;
    std::weak_ptr<ui::QKBasePanelModule> iModule;
    std::shared_ptr<aeris::MovieClip> iWelcomeClip;
    std::optional<aeris::Rectangle> iTutorialButtonRect;
    std::optional<aeris::Rectangle> iProjectButtonRect;
    bool iButtonTapped = false;
    int iPressedItem = -1;
    bool iIsSetup = false;
    bool iClosing = false;
};

}  // namespace app
