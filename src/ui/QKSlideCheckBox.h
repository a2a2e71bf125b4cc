#pragma once

#include <memory>
#include <string>

#include "neb/controls/NEBControl.h"

namespace ui {

// An on/off switch ("qkslidecheckbox", clip "slideCheckBox": "offSign", "onSign",
// "backHilite" and the "thumb" with its "tEnabled"/"tDisabled" looks). A tap flips it; a
// drag (more than 2 pixels) puts it on the side of the finger. At the release it sends its
// message once when the value differs from the value at the touch's start.
class QKSlideCheckBox : public neb::NEBControl {
public:
    static constexpr const char* CLIP = "slideCheckBox";
    static constexpr double DRAG_DISTANCE = 2;

    bool get_selected() const { return iSelected; }
    void set_selected(bool selected) { iSelected = selected; }
    bool get_isRound() const { return iIsRound; }

    void readXML() override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;

    std::string className() const override { return "QKSlideCheckBox"; }

private:
    bool iSelected = false;
    bool iTrackValue = false;
    bool iMouseHasMoved = false;
    bool iIsRound = false;
};

}  // namespace ui
