#pragma once

#include "neb/view/NEBView.h"

namespace app {

// The welcome panel's view (element "qkwelcomepanelview", the object "welcomeView" of the
// layout "welcomePanelModule"): setup spreads its subviews over its width, each keeping
// its height, one under the other from the top. Main thread only.
class QKWelcomePanelView : public neb::NEBView {
public:
    static void defineClass();

    virtual void setup();
    bool get_isSetup() const { return iIsSetup; }
    std::string className() const override { return "QKWelcomePanelView"; }

private:
    bool iIsSetup = false;
};

}  // namespace app
