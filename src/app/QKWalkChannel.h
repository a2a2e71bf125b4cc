#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace aeris {
class MainLoop;
class Stage;
class Window;
class DisplayObject;
}  // namespace aeris

namespace app {

// A debug channel of the running program for the screen walk: off unless LUMORA_WALK names
// a Unix socket path. A client sends one-line requests and reads one JSON line back:
//
//   tree        {"stage":{w,h},"scale":s,"modal":view,"panel":view,"objects":[...]}: every object a user can see and
//               press (visible with its ancestors, on the stage, mouse-enabled, every
//               ancestor passing the mouse to its children, listening for a press, a click or
//               a touch, and enabled where it is a control), wherever it lies, and every shown
//               text field with text. Bounds in stage pixels, clipped by the scroll rectangles
//               and masks above them ("x","y","w","h"; "full*" unclipped; "win*" in window
//               pixels); a clip that holds the whole stage is the window's edge and clips
//               nothing. "clippedOut" marks a view or tile those clips leave nothing of
//               ("clippedBy" names the clipping object), "parked" one in a view the program
//               parks outside the window until it slides back (its data's "parked").
//               Text fields add their text, textWidth/textHeight, their box in their own
//               units, their alignment, their colour and their concatenated alpha, and
//               the view under their middle. "outsideModal" and "outsidePanel" mark what
//               lies outside the modal view (or dialog) or outside the panel open on top of a
//               container (a press there closes the panel). "coachMarks" lists the coach
//               mark's bubble up (its box, "win*" too) and "underCoachMark" marks what it
//               hides (a quarter of it, or its middle unless it is a big view; never what
//               its arrow points at); "pickers" lists the pickers an extension sheet
//               shows over the stage ("kind", "win*") and "underPicker" marks what their
//               popovers cover. A service's sheet up (mail, print, open-in) is listed
//               as views "<kind>Sheet", "<kind>SheetCancel" (and "<kind>SheetAction")
//               with its list's rows as its items by their titles; it is then the
//               "modal", and all else lies outside it; "hit" answers the sheet and the
//               row at the point.
//               Tiles a view draws and hit-tests itself (a grid's) are objects of kind
//               "item" with the view as parent and their index; "pressed" marks the one the
//               press being tracked holds (a slide along the tools menu's row of a
//               category's tools holds the tool under the finger).
//   tree views  the same without the text fields: the views and tiles alone, as a wait for
//               one asks ten times a second (the texts' hit tests were most of a tree).
//   hit X Y     {"hit":object,"chain":[ids up to the workspace],"item":index}: the view a
//               press at stage point (X, Y) would start tracking, found as a real press
//               finds it, and the tile of it the press would take (-1: none).
//   last        {"down":object,"click":object,"item":index,"releases":n}: the views the
//               latest press started tracking and the latest release ended (null before
//               any), the tile the pressed view holds now, and how many releases the views
//               have handled (a tap is handled once the count has grown).
//   idle        {"idle":bool}: the interface does not move (ui/QKInterfaceMotion.h) and the
//               application is not busy (a busy one drops presses): a press now is taken.
//               A true answer comes once the screen holds the last frame, a change made
//               since the last frame tick drawn into it first.
//   slide hold F  {"held":bool}: every slide between the screens (and every page's slide of
//               a navigation view) stops at F of its course (0 to 1), and a grid's new
//               cell waits in the room the others made, until "slide release"; "held" says
//               whether one is stopped there now ("slide" alone asks only that). A slide
//               already past F runs on; a released slide goes on by its clock.
//
// An object is {"id","name","class","parent"} (ids are stable while the object lives).
// The socket is 0600; one client at a time. The listener runs on a thread of its own; each
// request is answered on the main loop, where the display list lives. A request the loop
// has not answered within kLoopAnswerLimit (held in a call to an X server that stopped
// answering) gets {"error":"the screen did not answer within N s"}, and the channel
// serves on.
class QKWalkChannel {
public:
    // Longer than the loop's longest work between two frames (a big document's open under
    // the sanitizers), well short of a client's patience.
    static constexpr std::chrono::seconds kLoopAnswerLimit{20};

    // Starts the channel at the path LUMORA_WALK names, if any; a second call does nothing.
    static void startFromEnvironment(const std::shared_ptr<aeris::Stage>& stage,
                                     const std::shared_ptr<aeris::Window>& window);
    static void stop();

    // The answer to one request line, on the main thread (for the listener and for tests).
    // With the window, "idle" draws what changed since the last frame before it answers.
    static std::string answer(const std::shared_ptr<aeris::Stage>& stage, double scale, const std::string& request,
                              const std::shared_ptr<aeris::Window>& window = nullptr);

    QKWalkChannel(std::string path, std::shared_ptr<aeris::Stage> stage, std::weak_ptr<aeris::Window> window);
    ~QKWalkChannel();
    QKWalkChannel(const QKWalkChannel&) = delete;
    QKWalkChannel& operator=(const QKWalkChannel&) = delete;

private:
    bool listen();
    void serve();
    void serveClient(int fd);
    std::string answerOnLoop(const std::string& request);

    std::string path_;
    std::shared_ptr<aeris::Stage> stage_;
    std::weak_ptr<aeris::Window> window_;
    std::shared_ptr<aeris::MainLoop> loop_;
    int listenFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace app
