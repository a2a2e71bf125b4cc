#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "aeris/core/ListenerId.h"
#include "aeris/display/DisplayObject.h"
#include "aeris/display/Matrix3D.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "neb/core/NEBObject.h"
#include "neb/view/NEBView.h"

namespace aeris {
class Context3D;
class IndexBuffer3D;
class Program3D;
class Bitmap;
class Event;
class Stage;
class Texture;
class VertexBuffer3D;
}  // namespace aeris

namespace ui {

class QKBasePanelModule;

// The render target of a running wipe: every refresh message of the context holder
// draws one wipe frame.
class QKBaseContainerViewTransitionDelegate : public neb::NEBObject {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override;
    std::string className() const override { return "QKBaseContainerViewTransitionDelegate"; }
};

// What a transition animates to: a point (move, full-screen move: position; size: width
// and height), a number (alpha) or a flag (wipes: true wipes the content in).
using QKTransitionValue = std::variant<std::monostate, aeris::Point, double, bool>;

// One running transition. It travels to the caller's target as `data.info` of the end
// message, so its fields keep the names callers read.
class QKTransitionRecord : public aeris::Object {
public:
    std::string id;
    neb::NEBViewPtr view;
    neb::NEBObjectPtr target;
    int type = 0;
    aeris::Value refObject;
    double startTime = 0;  // set by the first step that sees the record
    bool started = false;
    double endTime = 0;
    bool stop = false;
    int duration = 200;
    aeris::Point oldPos, newPos;  // move, full-screen move
    int directionScale = 0;       // full-screen move
    int directionOffset = 0;
    aeris::Point oldSize, newSize;  // size (x width, y height)
    double oldAlpha = 1, newAlpha = 1;
    int hasFilters = 0;             // filters the view had before a fade
    aeris::Point startPos, endPos;  // wipes: offset of the content containers
    // Called once, by the step that draws the view at its end value: what only guards the
    // motion can go then, a frame before the end messages.
    std::function<void()> reachedEnd;
    // A navigation slide (QKSlideHolds), which the screen walk's hold stops.
    bool holdable = false;
    bool held = false;
    double drawnShare = 0;  // of its course, at the last step
    std::string className() const override { return "QKTransitionRecord"; }
};
using QKTransitionRecordPtr = std::shared_ptr<QKTransitionRecord>;

// The full-screen wipe of the container views: two pictures of the whole screen as
// textures, slid sideways against each other by slidePos.x (in stage widths) while the
// workspace is hidden so that the GpuStage shows. One wipe at a time, static state.
//
// Set-up only records the pictures and registers the render target with QKContext3D;
// the first frame makes the GPU objects (textures at power-of-two sizes, half
// resolution on stages wider than 1024) and hides the workspace. Stopping shows the
// workspace and frees everything, the caller's source texture included.
//
// Sound where the loose ends were: a set-up stops a running wipe first; stopping with
// no wipe or before the first frame only undoes what exists; an unknown mode draws the
// cleared frame only; after a context loss the next frame rebuilds the GPU objects on
// the new context (a caller's texture that went with the old one draws transparent).
// The slide position accessors need a wipe (null-reference error otherwise).
//
// The container view hosts the panels: openPanel creates a panel module from its
// resource, places its view in one of 24 position modes (QKBasePanelModule), runs the
// opening transition and pushes it on the panel stack (oldest first). Panels close
// topmost first; a touch on the main view closes every panel above the topmost
// dontClose one. Each open panel holds one orientation lock (unless its view id carries
// "qknoorientationlock").
//
// The transition engine: static, one list of records stepped on the stage's
// enter-frame (QKRuntime::stage) while any runs. While running it holds one
// orientation lock and at least 60 frames a second. Each transition tells the animated
// view's subtree its start and end (SELECTOR_TRANSITION_STARTS/ENDED) and the caller's
// target its end (selector = the transition id, data.info = the record). A record
// added during a step is stepped first in the next frame; the end messages come one
// frame after the step that reached the end value. Size, fade and wipe of a view over
// 300000 device pixels happen at once when instantIfLarge.
// Sound where the loose ends were: a duration of 0 or less reaches its end value at its
// first step (no NaN); a move, size or fade with a value of the wrong kind is refused
// (TypeError 2005) before anything changes; a wipe takes any non-flag as false.
class QKBaseContainerView : public neb::NEBView {
public:
    static constexpr int TRANSITION_MOVE = 0;
    static constexpr int TRANSITION_SIZE = 1;
    static constexpr int TRANSITION_ALPHA = 2;
    static constexpr int TRANSITION_WIPE_RIGHT = 3;
    static constexpr int TRANSITION_WIPE_LEFT = 4;
    static constexpr int TRANSITION_WIPE_TOP = 5;
    static constexpr int TRANSITION_WIPE_BOTTOM = 6;
    static constexpr int TRANSITION_FULLSCREENMOVE = 7;
    static constexpr const char* PANEL_CHILDREN_CLOSE = "panelChildrenClose";
    static constexpr const char* SELECTOR_TRANSITION_STARTS = "QKBaseContainerViewSelectorTransitionStarts";
    static constexpr const char* SELECTOR_TRANSITION_ENDED = "QKBaseContainerViewSelectorTransitionEnded";
    static constexpr const char* SELECTOR_TOUCH_STARTS = "QKBaseContainerViewSelectorTouchStarts";
    static constexpr const char* SELECTOR_PANEL_OPENED = "QKBaseContainerViewSelectorPanelOpened";
    static constexpr const char* SELECTOR_PANEL_CLOSED = "QKBaseContainerViewSelectorPanelClosed";
    static constexpr const char* NO_ORIENTATION_LOCK_MARK = "qknoorientationlock";
    static constexpr double LARGE_VIEW_PIXELS = 300000;
    static constexpr int SOURCETYPE_DISPLAYOBJECT = 0;
    static constexpr int SOURCETYPE_TEXTURE = 1;
    static constexpr const char* NO_CONTEXT_TEXT = "oh no, context is null!";
    static constexpr double WIDE_SCREEN = 1024;

    struct TransitionInfo {
        aeris::DisplayObjectPtr dst;
        aeris::DisplayObjectPtr src;
        int srcType = SOURCETYPE_DISPLAYOBJECT;
        int dstType = SOURCETYPE_DISPLAYOBJECT;
        std::shared_ptr<aeris::Texture> tex1;
        std::shared_ptr<aeris::Texture> tex2;
        std::string mode;
        std::shared_ptr<aeris::Stage> stage;
        std::shared_ptr<aeris::Context3D> context3D;
        double width = 0;
        double height = 0;
        aeris::Point slidePos;
        std::shared_ptr<QKBaseContainerViewTransitionDelegate> transitionDelegate;
        std::shared_ptr<aeris::VertexBuffer3D> buffer;
        std::shared_ptr<aeris::IndexBuffer3D> idxBuffer;
        std::shared_ptr<aeris::Program3D> shaderProgram;
        int bitmapWidth = 0;
        int bitmapHeight = 0;
        double factor = 1;
        int framesDrawn = 0;
        bool workspaceHidden = false;
    };

    static void setupFSTransitionView(const aeris::DisplayObjectPtr& source, const aeris::DisplayObjectPtr& destination,
                                      const std::string& mode = "wipeleftboth");
    static void setupFSTransitionViewWithTexture(const std::shared_ptr<aeris::Texture>& source,
                                                 const aeris::DisplayObjectPtr& destination,
                                                 const std::string& mode = "wipeleftboth");
    static aeris::Point& get_slidePos();
    static void set_slidePos(const aeris::Point& position);
    static void updateTransition();
    static void initializeTransitionView();
    static aeris::Matrix3D makeOrthoProjection(double width, double height);
    static void stopFSTransition();

    // ---- transition engine ----
    static bool get_transitionRunning() { return cTransitionRunning; }
    static const std::vector<QKTransitionRecordPtr>& transitionList() { return cTransitionList; }
    // A null view raises ArgumentError 2007. The record is the running one (or, for a
    // large view changed at once, the one whose end messages have gone).
    static QKTransitionRecordPtr transitionView(const std::string& id, const neb::NEBViewPtr& view,
                                                const neb::NEBObjectPtr& target, int type,
                                                const QKTransitionValue& value, const aeris::Value& refObject = nullptr,
                                                int duration = 200, bool instantIfLarge = true);
    // Finishes every transition where it stands (no end value), end messages included.
    static void killAllTransitions();
    // Every running transition brought to its end at once, its end messages sent.
    static void finishAllTransitions();
    // Whether a transition changes this view itself (its size while it runs).
    static bool transitionRunsOn(const neb::NEBView& view);
    // The screen walk's hold: every navigation slide stops at `share` of its course (below
    // 0, none) until let go, then goes on by its clock; one already past it runs on.
    // Whether one is stopped there now.
    static void holdSlides(double share);
    static bool slideHeld();
    // Work the hold keeps back (a grid's new cell growing in once the others made room): at
    // once without a hold, else when it is let go.
    static void afterHold(std::function<void()> work);
    static void animationLoop();
    static void startAnimationLoop();
    static void stopAnimationLoop();
    static void enterFrameEvent(const std::shared_ptr<aeris::Event>& event);

    // ---- panel container ----
    QKBaseContainerView();
    ~QKBaseContainerView() override;

    virtual neb::NEBViewPtr get_mainView() const { return iMainView.lock(); }
    virtual void set_mainView(const neb::NEBViewPtr& view) { iMainView = view; }
    virtual const std::vector<std::shared_ptr<QKBasePanelModule>>& get_panelStack() const { return iPanelStack; }
    virtual double get_bottomStackPos() const { return iBottomStackPos; }
    virtual void set_bottomStackPos(double position) { iBottomStackPos = position; }

    virtual aeris::Rectangle getContentRect();
    // Hides the visible subviews behind one picture of them; restoreBackground undoes it.
    virtual void flattenBackground();
    virtual void restoreBackground();
    virtual void openPanelModule(const std::shared_ptr<QKBasePanelModule>& module, const neb::NEBObjectPtr& target);
    // Opens the panel of the module resource over the container; `position` is the
    // opener's stage point (may be null in the BOTTOM, BOTTOM_DOWN and full-screen move
    // modes; CENTER and FULLSCREEN write the point they use into it). Null, with
    // nothing opened, no lock taken and the stack unchanged but for the closed children,
    // when the resource builds no panel module with a view or when openPanelModule
    // leaves the module without a container.
    virtual std::shared_ptr<QKBasePanelModule> openPanel(const std::shared_ptr<QKBasePanelModule>& parent,
                                                         const std::string& moduleID, const neb::NEBObjectPtr& target,
                                                         int positionMode, aeris::Point* position,
                                                         bool dontClose = false, const std::string& refID = "",
                                                         double offset = 0, int duration = 200);
    // Closing a panel that is no longer on the stack does nothing.
    virtual void closePanel(const std::shared_ptr<QKBasePanelModule>& panel);
    virtual void finalClosePanel(const std::shared_ptr<QKBasePanelModule>& panel);
    // Closes every panel above `panel` (all for null or a panel not on the stack),
    // topmost first; true when any closed.
    virtual bool closeChildren(const std::shared_ptr<QKBasePanelModule>& panel);
    virtual bool forceCloseChildren(const std::shared_ptr<QKBasePanelModule>& panel);
    virtual void forceClosePanel(const std::shared_ptr<QKBasePanelModule>& panel);
    // A panel went onto the stack or off it (after its broadcast).
    virtual void panelStackChanged() {}

    void readXML() override;
    void postCreate() override;
    // The panels opened to fill it are sized with it.
    void resizeView(double width, double height) override;
    // What the container holds counts towards its least size, but for its panels and the
    // views that keep their place (the layers panel): those are laid inside it again when it
    // changes size (a turn), and at their old place they would hold it, and the window's
    // whole screen, at the old width.
    double calculateMinSize(const std::string& direction) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool captureTouch(const aeris::Point& point) override;
    bool captureMouse(const aeris::Point& point) override;
    bool wouldCaptureMouse(const aeris::Point& point) override;
    void startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                              const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                          const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void initGraphics() override {}
    void deleteGraphics() override {}
    std::string className() const override { return "QKBaseContainerView"; }

    // ---- full-screen GPU wipe ----
    // The running wipe's record, null without one.
    static const TransitionInfo* transitionInfo() { return cTransitionInfo.get(); }
    static void resetForTesting();

private:
    static void setup(std::unique_ptr<TransitionInfo> info, const aeris::DisplayObjectPtr& destination,
                      const std::string& mode);
    static void releaseGpuObjects(TransitionInfo& info);
    // The back buffer at the stage's size and the GPU layer at the stage's corner, each frame.
    static void holdBackBuffer(TransitionInfo& info);
    static bool prepareTransition(QKTransitionRecord& record, const QKTransitionValue& value);
    static void applyAtOnce(QKTransitionRecord& record, const QKTransitionValue& value);
    static void stepRecord(QKTransitionRecord& record, double now);
    static void finaliseRecord(const QKTransitionRecordPtr& record);
    static void sendEndMessages(const QKTransitionRecordPtr& record);
    void placePanel(const std::shared_ptr<QKBasePanelModule>& module, int positionMode, const aeris::Point& position,
                    double offset, int duration);
    void startPanelTransition(const std::string& id, const neb::NEBViewPtr& view, int type,
                              const QKTransitionValue& value, const std::shared_ptr<QKBasePanelModule>& module,
                              int duration);
    void broadcast(const std::string& selector);
    void releasePanelLock(const std::shared_ptr<QKBasePanelModule>& panel);
    // A press on the main view closes every panel above the topmost dontClose one; true
    // when any closed (the press is then taken by the container).
    bool closeForPressAt(const aeris::Point& point);

    bool iDoPlainTransition = false;
    std::weak_ptr<neb::NEBView> iMainView;
    std::vector<neb::NEBViewPtr> iBackgroundArray;
    std::shared_ptr<aeris::Bitmap> iBackBitmap;
    std::vector<std::shared_ptr<QKBasePanelModule>> iPanelStack;
    double iBottomStackPos = 0;
    // The orientation lock of each open panel that took one.
    std::vector<std::pair<std::weak_ptr<QKBasePanelModule>, std::uint64_t>> iPanelLocks;

    static inline bool cTransitionRunning = false;
    static inline double cSlideHold = -1;
    static inline std::vector<std::function<void()>> cHeldBack;
    static inline std::vector<QKTransitionRecordPtr> cTransitionList;
    static inline std::uint64_t cLoopLock = 0;
    static inline std::weak_ptr<aeris::Stage> cLoopStage;
    static inline aeris::ListenerId cEnterFrameListener{};
    static std::shared_ptr<aeris::Texture> snapshot(TransitionInfo& info, const aeris::DisplayObjectPtr& picture);

    static inline std::unique_ptr<TransitionInfo> cTransitionInfo;
};

}  // namespace ui
