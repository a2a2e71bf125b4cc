#pragma once

#include <memory>

#include "neb/view/NEBView.h"

namespace aeris {
class MovieClip;
}

namespace tutorial {

class QKTutorial;

// The tutorial's step bar (element "qktutorialview", its "tutorial" attribute naming the
// module): "Step n", the step's text, a progress bar of (i + 1) / n of the width and four
// buttons at the right end drawn from "qkTutorialClip". A touch's x alone picks the
// button (x from bx, the buttons' left: previous bx - 5..45, tip 45..95, next 95..140,
// close 150..200, ends included, the later button winning a shared edge); a button acts
// when the touch ends inside it. Main thread only.
class QKTutorialView : public neb::NEBView {
public:
    static constexpr int TRACK_MODE_NONE = 0;
    static constexpr int TRACK_MODE_BUTTON_PREV = 1;
    static constexpr int TRACK_MODE_BUTTON_CURRENT = 2;
    static constexpr int TRACK_MODE_BUTTON_NEXT = 3;
    static constexpr int TRACK_MODE_BUTTON_CLOSE = 4;

    static void defineClass();
    // The button a touch at x starts on (bx the buttons' x), of those active on step
    // `index` of `count`; TRACK_MODE_NONE for none.
    static int buttonAt(double x, double bx, int index, int count, bool canClose);
    static bool inButton(int mode, double x, double bx);
    // Next works before the last step, and on it only while the tutorial may be closed.
    static bool nextActive(int index, int count, bool canClose);
    static double progressWidth(int index, int count, double width) { return (index + 1) * width / count; }

    void readXML() override;
    void postCreate() override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;

    std::shared_ptr<QKTutorial> get_tutorial() const { return iTutorial.lock(); }
    void set_tutorial(const std::shared_ptr<QKTutorial>& tutorial) { iTutorial = tutorial; }
    bool get_canClose() const { return iCanClose; }
    void set_canClose(bool canClose) { iCanClose = canClose; }
    int get_trackMode() const { return iTrackMode; }
    const std::shared_ptr<aeris::MovieClip>& clip() const { return iClip; }
    // The buttons' left edge in the view.
    double buttonsX() const;
    std::string className() const override { return "QKTutorialView"; }

private:
    void highlight(int mode, bool inside);

    std::string iTutorialID;
    std::weak_ptr<QKTutorial> iTutorial;
    int iTrackMode = TRACK_MODE_NONE;
    bool iTrackInside = false;
    bool iCanClose = true;
    std::shared_ptr<aeris::MovieClip> iClip;
    double iProgressWidth = 0;
};

}  // namespace tutorial
