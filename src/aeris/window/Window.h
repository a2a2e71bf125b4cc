#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "aeris/display/Stage.h"
#include "aeris/window/PenInput.h"
#include "aeris/window/WindowOptions.h"

union SDL_Event;

namespace aeris {

class ContextMenuPopup;
class InputInjector;

// Shows a stage in a window of the desktop (SDL2), or runs it headless, and feeds the
// stage the window system's input.
//
// The stage is rendered by the main loop after each frame's ENTER_FRAME events (the
// stage's frame renderer); a window then shows the new picture at once. When the stage's
// GPU layer can reach the window, the layer shows the stage (its picture stays on the GPU
// side) and the surface holds only the display list; otherwise SDL's renderer shows the
// surface. The stage has
// the window's size in pixels, which is scaleFactor() times its size in points on a
// high-density display, and follows every resize.
//
// Input: the pointer (left, middle and right buttons, motion, wheel), keys with the runtime's key codes
// (KeyMap), typed text as TextEvent.TEXT_INPUT at the keyboard focus, touches with
// their finger ids and pressure (the stage also turns the primary touch into mouse
// events, as a device does; the window system's own mouse copies of touches are
// dropped), pens (on X11 their pressure, eraser end and barrel buttons come from
// XInput2, PenInput; a press of the pointer while a pen is the pointer in use becomes a
// touch with the pen's intent and pressure; a hovering pen sends proximity events beside
// the mouse motion, until it touches, another pointer moves or it leaves), the window
// going to the background (hidden or minimised) as NativeApplication deactivate and its
// return (shown, restored or focused) as activate, a mere loss of focus not (a user who
// turns to another program beside the window keeps what runs in it), and a close
// request as the native window's CLOSING event (NativeWindow::forStage), which asks
// NativeApplication::requestExit unless a listener cancels it. A right press on an object with a ContextMenu opens it
// drawn on the stage (ContextMenuPopup), headless too. While the window is open the system clipboard
// holds the general clipboard's text.
//
// Headless (WindowOptions::headless or LUMORA_HEADLESS=1) runs the same stage and loop
// with no window: input then comes only from an InputInjector, which takes the path
// real window events take.
//
// Main thread only. One window at a time owns the system clipboard and the cursor.
class Window : public std::enable_shared_from_this<Window> {
public:
    // Raises Error with the plain reason when a window is wanted but cannot be opened.
    static std::shared_ptr<Window> open(std::shared_ptr<Stage> stage, WindowOptions options = {});
    // Whether the options or the environment ask for headless running.
    static bool headlessRequested(const WindowOptions& options = {});
    // Why this process cannot show a window (no display to connect to), or empty.
    static std::string displayProblem();

    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool isHeadless() const { return headless_; }
    bool isOpen() const { return open_; }
    const std::shared_ptr<Stage>& stage() const { return stage_; }
    // Stage pixels per window point.
    double scaleFactor() const { return scale_; }
    // Window size in points.
    int pointWidth() const { return pointWidth_; }
    int pointHeight() const { return pointHeight_; }

    // Draws what changed and shows it now (returns once the window has it).
    void renderNow();
    // Handles the window system's pending events (the loop does this by itself).
    void pumpEvents();
    // The stage as shown, as a PNG file (renders first). Raises IOError on failure.
    void writePNG(const std::filesystem::path& path);
    // Gives the stage's frame renderer back, lets go of the clipboard and closes the
    // window. The stage stays usable.
    void close();

    // The context menu shown now, or null.
    std::shared_ptr<ContextMenuPopup> contextMenuPopup() const;

    // Feeds this window synthetic input (tests, headless runs).
    InputInjector injector();

    // One window system event; the way every input enters.
    void handleEvent(const SDL_Event& event);

    // Extra details of a contact that the window system does not report (pen intent,
    // contact size, tool buttons); set by an injector before the contact's events.
    struct ContactExtras {
        std::string intent = "unknown";
        double sizeX = 1;
        double sizeY = 1;
        uint32_t toolButtons = 0;
    };
    void setContactExtras(int64_t touchDevice, int64_t finger, const ContactExtras& extras);

    // What the pen input says now (PenInput::poll on X11; tests hand samples in). The pen's
    // lift and what comes after it wait for the pointer's release that goes with it: a poll
    // reads ahead of the pointer events, and the lift's pressure 0 reached the motions before
    // it. A lift with no release of its own (the pen left the window pressed) is taken at
    // the end of the next round of events.
    void handlePenSample(const PenSample& sample);
    // The size of a touch as the X server reports it (PenInput on X11; tests hand samples
    // in): the contact of the same device and finger has it from then on.
    void handleTouchSize(const TouchSizeSample& sample);

    Window(std::shared_ptr<Stage> stage, WindowOptions options, bool headless);

private:
    struct Native;

    void openNative();
    // Every few ms while input comes; after a quiet second the window system's sockets and
    // the frame ticks start a round instead.
    void schedulePoll();
    void quietPump(bool woken);
    void present();
    // Lets the stage's GPU layer put the stage on screen itself (the display list drawn
    // over its picture, no read-back); false when it cannot, and the surface then holds
    // the whole stage again.
    bool presentThroughUnderlay();
    void writeSurface(const std::filesystem::path& path);
    void resized(int pointW, int pointH);
    void updateScreenCapabilities();
    InputModifiers modifiers() const;
    double toStageX(double points) const { return points * scale_; }
    double toStageY(double points) const { return points * scale_; }
    // An event the window system sent for a window other than this one.
    bool forAnotherWindow(const SDL_Event& event) const;
    // Whether native content over the stage (a web page) covers the stage point.
    bool overlayCovers(double x, double y) const;
    void handleTouch(const SDL_Event& event);
    TouchDetails details(double pressure, const ContactExtras& extras) const;
    TouchDetails penDetails() const;
    // A pointer event of the pen; false when the pointer is no pen's.
    bool handlePenPointer(uint32_t sdlType, double x, double y);
    bool handlePenEvent(uint32_t sdlType, double x, double y);
    int takeTouchId();
    void endPenHover();
    void applyPenSample(const PenSample& sample);
    // The held lift taken; answers the samples held after it, for the caller to hand in again.
    std::vector<PenSample> takePenLift();
    // The held lift taken and the samples after it handed in again (a later lift is held).
    void releasePenLift();
    void handleText(const char* utf8);
    void installMenuPresenter();
    // The window system asks to close the window.
    void closeRequested();

    std::shared_ptr<Stage> stage_;
    WindowOptions options_;
    bool headless_;
    bool open_ = false;
    double scale_ = 1;
    int pointWidth_ = 0;
    int pointHeight_ = 0;
    uint16_t mods_ = 0;
    std::unique_ptr<Native> native_;
    uint64_t pollTask_ = 0;
    struct InputWake;
    std::unique_ptr<InputWake> inputWake_;
    std::shared_ptr<EventDispatcher> frameBeat_;
    double lastInputAt_ = 0;
    bool quiet_ = false, quietPumpQueued_ = false;
    std::shared_ptr<ContextMenuPopup> menuPopup_;
    bool hidden_ = false;  // hidden or minimised since it was last shown
    bool displayLossSeen_ = false;
    // A round of pumped events answers its size changes and exposures with one picture at
    // its end: at the start each was a whole present of the stage, three in a row.
    bool pumping_ = false, renderDue_ = false, presentDue_ = false;
    // The window lost what it showed: a layer that shows the stage puts all of it again.
    bool exposed_ = false;

    struct Contact {
        int id;
        ContactExtras extras;
        bool asMouse;  // input mode NONE: this contact drives the mouse
    };
    std::map<std::pair<int64_t, int64_t>, Contact> contacts_;
    std::map<std::pair<int64_t, int64_t>, ContactExtras> pendingExtras_;
    // The window system's touch sizes in its pixels, by device and finger.
    std::map<std::pair<int64_t, int64_t>, std::pair<double, double>> touchSizes_;
    int nextTouchId_ = 1;
    PenSample pen_;
    int penContact_ = 0;  // the touch id of the pen on the surface, 0 when none
    int penHover_ = 0;    // the touch id of the pen hovering, 0 when none
    std::vector<PenSample> penHeld_;  // from a lift on, oldest first
    // Lifts held so far, and their count when a round of events last ended with one held.
    uint64_t penLifts_ = 0;
    uint64_t penLiftsAtRoundEnd_ = 0;
};

using WindowPtr = std::shared_ptr<Window>;

}  // namespace aeris
