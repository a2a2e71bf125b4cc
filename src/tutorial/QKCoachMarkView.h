#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/XML.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "neb/view/NEBView.h"

namespace aeris {
class MovieClip;
}

namespace tutorial {

// The size of one coach-mark bubble and where its text and picture sit in it, from the
// text's measures (tw = ceil(textWidth + 4), th = ceil(line height x lines)) and the
// picture's size (0 x 0 without one).
struct QKCoachMarkBox {
    double width = 0;   // K = max(tw + 30, pw + 30)
    double height = 0;  // L = th + 30, plus ph + 10 with a picture
    aeris::Point text;
    aeris::Point picture;
    std::optional<double> textWidth;  // the field widened to tw + 1 past 300
};

// Where a bubble of that box goes for a placement record: the arrow's frame (1 left of
// the box, 2 right, 3 above, 4 below) and top-left, and the box's top-left (floored);
// the box kept 10 px inside the content view's sides for the side codes.
struct QKCoachMarkPlacement {
    int arrowFrame = 1;
    std::optional<bool> arrowVisible;
    aeris::Point arrow;
    aeris::Point box;
};

// One-shot hints over the live interface. A coach-mark id names a set of bubbles (the XML
// resource of that id); showCoachMarks shows it once (the ids shown are kept under
// "coachMarks" of "mainPrefs", saved when a set shows) unless forced. The view fades in
// over the main window's content view, may darken it, and either takes every touch
// (modal: closes when a touch ends on it) or lets them through (closes at the next press
// anywhere, which goes on beneath). Main thread only.
class QKCoachMarkView : public neb::NEBView {
public:
    static void defineClass();

    // Joins the stored record (made empty when absent); run once the start-up dialogs
    // are passed.
    static void setupCoachMarks();
    // Forgets every id shown: the next showing of each shows again. The record is
    // written with the next save of "mainPrefs". The settings' "resetScreenTips" runs it.
    static void resetCoachMarks();
    // Nothing while a coach mark is up or the open document runs a tutorial, nor for an
    // id shown before unless forced. A set, its module or its artwork that is missing is
    // logged and nothing is shown or recorded.
    static void showCoachMarks(const std::string& id, bool modal = false, bool darkBackground = false,
                               bool force = false);
    // Closes the coach mark up unless it is modal and the close is not forced; a
    // pass-through set with bubbles left shows its next one instead, unless forced.
    static void closeCoachMarks(bool force = false);
    // Takes the coach mark up away at once, a modal one too: the screen it points at is
    // leaving (the editor slides in or out).
    static void hideCoachMarks();
    static bool isModal();
    static std::shared_ptr<QKCoachMarkView> currentView() { return cCurrentView.lock(); }
    // The bubble up (its arrow too) in stage coordinates; none while none is shown.
    std::optional<aeris::Rectangle> shownBubbleBounds() const;
    // The point the shown bubble's arrow points at (stage coordinates); none without an
    // arrow or a bubble.
    std::optional<aeris::Point> shownTarget() const;
    static aeris::Value record() { return cCoachMarkHash; }
    static void resetForTesting();

    static QKCoachMarkBox measureBox(double tw, double th, double pw, double ph);
    // P, T and V of the placement record; the content view's x and width bound the box.
    static QKCoachMarkPlacement placeBubble(int code, const aeris::Point& P, const aeris::Point& V,
                                            const QKCoachMarkBox& box, double contentX, double contentWidth);

    // Moves the boxes of one set (in order, earlier ones kept) so that no two overlap
    // (their frames 5 px apart) and each stays 10 px inside width x height: to the nearest free place
    // that leaves its target uncovered, along the side its arrow is on first, so the arrow
    // still meets its box. A box with no such place keeps its own, held on screen.
    static void keepApart(std::vector<QKCoachMarkPlacement>& places, const std::vector<QKCoachMarkBox>& boxes,
                          double width, double height);

    QKCoachMarkView();
    // Lays out the bubbles of the set and shows the first (the end of a touch on a modal
    // view shows the next, and closes after the last); false when the set or the bubble
    // artwork is missing.
    bool setup(const std::string& id);
    // Fades the view out (200 ms); at the end it removes and deletes itself once.
    void closeCoachMarksView();
    bool get_isModal() const { return iIsModal; }
    bool get_darkBackground() const { return iDarkBackground; }
    bool get_isClosing() const { return iClosing; }

    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void initGraphics() override {}
    void deleteGraphics() override {}
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                              const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void mouseEnter() override {}
    void mouseMove(const aeris::Point&) override {}
    void mouseExit() override {}
    std::string className() const override { return "QKCoachMarkView"; }

private:
    // The workspace's presses go back to the screen (a modal tip held them).
    void releaseModal();
    // Whether the panel a PANEL_OPENED broadcast tells of is an alert.
    static bool alertOpened(const std::shared_ptr<neb::NEBControlMessage>& message);
    struct Bubble {
        std::shared_ptr<aeris::MovieClip> clip;
        std::shared_ptr<aeris::MovieClip> arrow;
        QKCoachMarkBox box;
        QKCoachMarkPlacement place;
        aeris::Point target;  // what the arrow points at
        aeris::XML element;   // its set's entry, to lay it out again
    };
    std::optional<Bubble> makeBubble(const aeris::XML& bubble);
    // The controls a bubble must leave uncovered (this view's coordinates): the content's
    // controls but the one it points at and those as large as a screen's part (a grid).
    std::vector<aeris::Rectangle> controlsToKeepClear(const aeris::Point& target) const;
    // Moves a bubble above or below its target (its arrow with it) past the controls it
    // would cover, while it stays on the view; else it keeps its place.
    void keepClearOfControls(Bubble& bubble) const;
    // Apart from the screen's edges and off the controls it does not point at.
    void layOut(Bubble& bubble) const;
    // Each frame: a dialog or a picker up takes the tip away; at rest, where the controls
    // beside the bubble changed since it was laid out (a bar shown after it), it is laid
    // out again, and one it still lies over takes it away.
    void watchScreen();
    // Puts the bubble up in place of the one shown.
    void showBubble(const Bubble& bubble);
    // The set's next bubble in place of the one shown; false when none is left.
    bool showNextBubble();

    bool iIsModal = false;
    bool iDarkBackground = false;
    bool iClosing = false;
    bool iDeleted = false;
    // The bubble up, and the set's bubbles still to come, in order.
    std::shared_ptr<aeris::MovieClip> iShown;
    std::shared_ptr<aeris::MovieClip> iShownArrow;
    std::optional<aeris::Point> iShownTarget;  // this view's coordinates
    std::vector<Bubble> iPending;
    aeris::XML iShownElement;
    std::vector<aeris::Rectangle> iPlacedAmong;  // the controls beside it when laid out
    bool iWatching = false;

    static inline aeris::Value cCoachMarkHash = aeris::Value::map();
    static inline std::weak_ptr<QKCoachMarkView> cCurrentView;
};

}  // namespace tutorial
