#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "aeris/display/CairoPtr.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/display/StageConstants.h"

namespace aeris {

class ContextMenu;
class InteractiveObject;
class Sprite;

// The native window a stage is shown in, for layers that draw on the screen themselves
// (set by the window layer; empty headless).
struct NativeScreen {
    std::string x11Display;  // the X server's display name
    uint32_t x11Window = 0;
    bool operator==(const NativeScreen& o) const { return x11Display == o.x11Display && x11Window == o.x11Window; }
    bool operator!=(const NativeScreen& o) const { return !(*this == o); }
};

// A picture drawn between the stage colour and the display list (the GPU layers).
class StageUnderlay {
public:
    virtual ~StageUnderlay() = default;
    // Paints over what is in `cr` (stage pixels, already clipped to the redrawn areas).
    virtual void paintUnder(cairo_t* cr) const = 0;

    // A layer that can put the whole stage on its native screen itself, its picture never
    // painted into the surface: the stage colour, the picture, then `layer` (the display
    // list drawn over transparent, Stage::underlaysApart) over them. `changed` holds the
    // areas of `layer` changed since the last call; after a false, all of it counts as
    // changed. False when it cannot now; the window then paints the stage itself.
    virtual bool canShowOnScreen(const NativeScreen&) const { return false; }
    virtual bool showOnScreen(const NativeScreen&, cairo_surface_t* /*layer*/,
                              const std::vector<Rectangle>& /*changed*/) {
        return false;
    }
    // Returns once what showOnScreen sent is on screen (it may still be on its way).
    virtual void finishOnScreen() {}
    // The native screen is going away: let go of what was made for it, now.
    virtual void leaveScreen() {}
};

// Keys held while an input event happened.
struct InputModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool command = false;
};

enum class MouseButton { LEFT, MIDDLE, RIGHT };

// Takes all of a stage's pointer, touch and key input while a popup of the window layer
// (the drawn context menu) is open: the display list sees none of it meanwhile. The
// primary touch arrives as the left button; other touches are dropped.
class StageInputGrab {
public:
    enum class PointerAction { DOWN, MOVE, UP, WHEEL };
    virtual ~StageInputGrab() = default;
    virtual void pointer(PointerAction action, MouseButton button, double x, double y) = 0;
    // keyCode in the runtime's codes.
    virtual void key(uint32_t keyCode, bool down) = 0;
};

// Shows `menu` at stage point x, y; owner is the object the menu belongs to, target the
// object under the pointer.
using ContextMenuPresenter =
    std::function<void(const std::shared_ptr<ContextMenu>& menu, const std::shared_ptr<InteractiveObject>& owner,
                       const std::shared_ptr<InteractiveObject>& target, double x, double y)>;

// Details of a touch or pen contact beyond its position.
struct TouchDetails {
    double pressure = 1;
    double sizeX = 1;
    double sizeY = 1;
    std::string intent = "unknown";  // "pen", "eraser" or "unknown"
    uint32_t toolButtons = 0;
    InputModifiers modifiers;
    // Points the platform sampled since the last event: x, y, pressure triples (stage).
    std::vector<float> samples;
};

// The root of the display list and the place input enters it.
//
// Rendering: renderFrame() draws into a premultiplied ARGB32 surface of the stage's size,
// filled with the stage colour under the content. Only the areas where something
// changed since the last frame are drawn again (lastRedraw() tells which).
//
// Input: the window layer calls mouseDown/mouseMove/mouseUp/mouseWheel, the touch calls
// and keyDown/keyUp with stage coordinates. Pointer events go to the topmost interactive
// object under the point (the stage when there is none) and flow through capture, target
// and bubble phases; keys go to the focus. The primary touch point also moves the
// pointer as mouse events unless touchesAsMouse is turned off.
class Stage : public DisplayObjectContainer {
public:
    static std::shared_ptr<Stage> create(int width, int height);
    ~Stage() override;

    std::string className() const override { return "Stage"; }

    int stageWidth() const { return width_; }
    int stageHeight() const { return height_; }
    // The window changed size: the next frame redraws everything; RESIZE is sent.
    void setSize(int width, int height);
    uint32_t color() const { return color_; }
    void setColor(uint32_t rgb);
    double frameRate() const;
    void setFrameRate(double fps);
    const std::string& align() const { return align_; }
    void setAlign(const std::string& a) { align_ = a; }
    const std::string& scaleMode() const { return scaleMode_; }
    void setScaleMode(const std::string& m) { scaleMode_ = m; }
    const std::string& quality() const { return quality_; }
    void setQuality(const std::string& q) { quality_ = q; }

    // Orientation (StageOrientationEvent.h). A desktop window has one orientation and
    // its device reports none ("unknown"), so nothing turns by itself and autoOrients
    // only records the wish. setOrientation turns the stage as asked: a quarter turn
    // swaps its width and height (RESIZE), then ORIENTATION_CHANGE is sent; the same
    // orientation again does nothing; an unknown name is ArgumentError 2008.
    // setAspectRatio("portrait" / "landscape") turns the stage when its shape is the
    // other one; "any" leaves it.
    const std::string& orientation() const { return orientation_; }
    std::string deviceOrientation() const;
    static bool supportsOrientationChange() { return true; }
    bool autoOrients() const { return autoOrients_; }
    void setAutoOrients(bool on) { autoOrients_ = on; }
    void setOrientation(const std::string& newOrientation);
    void setAspectRatio(const std::string& aspectRatio);

    std::shared_ptr<InteractiveObject> focus() const { return focus_.lock(); }
    // Sends FOCUS_OUT to the old focus and FOCUS_IN to the new one.
    void setFocus(const std::shared_ptr<InteractiveObject>& object);
    // Whether focused objects get a focus rectangle by default; kept, nothing draws one.
    bool stageFocusRect() const { return stageFocusRect_; }
    void setStageFocusRect(bool on) { stageFocusRect_ = on; }

    // The pointer's last position on the stage.
    double pointerX() const { return pointerX_; }
    double pointerY() const { return pointerY_; }

    // ---- rendering ----
    // Draws what changed; false when nothing needed drawing. Sends RENDER first when
    // invalidate() was called.
    bool renderFrame();
    cairo_surface_t* surface();
    // The areas drawn by the last renderFrame, in stage pixels.
    const std::vector<Rectangle>& lastRedraw() const { return lastRedraw_; }
    // Ask for RENDER before the next frame.
    void invalidate() { renderRequested_ = true; }
    // Redraw the whole stage at the next frame.
    void redrawAll() { fullRedraw_ = true; }
    // Makes the main loop render the stage after each frame's ENTER_FRAME events and then
    // call `present` when something was drawn (or screenChanged() asked).
    void installFrameRenderer(std::function<void()> present = {});
    // Something shown with the stage changed though the surface did not (an underlay that
    // shows itself on screen): the next renderFrame answers true.
    void screenChanged() { screenChanged_ = true; }

    // While set, the surface holds the display list alone over transparent, and the window
    // puts the stage colour and the underlays under it on screen (StageUnderlay::
    // showOnScreen). Changing it redraws everything. A frame where a blend mode reads the
    // stage's pixels turns it off, and it stays off until a whole frame has none.
    bool underlaysApart() const { return underlaysApart_; }
    void setUnderlaysApart(bool apart);
    // Areas drawn since the last call while the underlays were apart, merged.
    std::vector<Rectangle> takeScreenDamage();
    const NativeScreen& nativeScreen() const { return nativeScreen_; }
    void setNativeScreen(const NativeScreen& screen) { nativeScreen_ = screen; }

    // Pictures painted over the stage colour and under the children, in the order
    // added; the stage keeps them. An underlay that changes calls redrawAll().
    void addUnderlay(const std::shared_ptr<StageUnderlay>& layer);
    std::vector<std::shared_ptr<StageUnderlay>> underlays() const;

    // ---- input ----
    void mouseDown(double x, double y, const InputModifiers& mods = {});
    void mouseMove(double x, double y, const InputModifiers& mods = {});
    void mouseUp(double x, double y, const InputModifiers& mods = {});
    void mouseWheel(double x, double y, int delta, const InputModifiers& mods = {});
    // Any button: LEFT is mouseDown/mouseUp; MIDDLE and RIGHT send their own
    // *_MOUSE_DOWN / *_MOUSE_UP and, when released on the object they were pressed on,
    // *_CLICK. A right press on an object that has a ContextMenu (itself or its nearest
    // ancestor with one) then sends the menu MENU_SELECT and hands it to the presenter;
    // the release then belongs to the open menu.
    void buttonDown(MouseButton button, double x, double y, const InputModifiers& mods = {});
    void buttonUp(MouseButton button, double x, double y, const InputModifiers& mods = {});
    void setContextMenuPresenter(ContextMenuPresenter presenter) { menuPresenter_ = std::move(presenter); }
    // The context menu of the object at a stage point, as a right press there would open
    // it, for gestures that stand in for the right button (a long touch). Moves the
    // pointer there; nothing while a grab holds the input.
    void openContextMenuAt(double x, double y);
    // While set, every input goes to the grab (StageInputGrab). The stage holds it
    // weakly; the grab ends when it dies or is released.
    void setInputGrab(const std::shared_ptr<StageInputGrab>& grab);
    void releaseInputGrab(const StageInputGrab* grab);
    std::shared_ptr<StageInputGrab> inputGrab() const { return grab_.lock(); }
    void touchBegin(int id, double x, double y, const TouchDetails& details = {});
    void touchMove(int id, double x, double y, const TouchDetails& details = {});
    void touchEnd(int id, double x, double y, const TouchDetails& details = {});
    // The fingers and the pointer's press that began on an object `began` accepts lifted
    // where they are now, as when the run ends in the middle of a stroke: what the gesture
    // did is finished as its release finishes it. (Not every press: a button's would click.)
    void liftPresses(const std::function<bool(const std::shared_ptr<InteractiveObject>&)>& began);
    // A pen near the surface, not touching it: TouchEvent PROXIMITY_BEGIN, PROXIMITY_MOVE
    // and PROXIMITY_END to the object under it (nothing while a grab holds the input).
    void proximityBegin(int id, double x, double y, const TouchDetails& details = {});
    void proximityMove(int id, double x, double y, const TouchDetails& details = {});
    void proximityEnd(int id, double x, double y, const TouchDetails& details = {});
    // False when a listener prevented the key's default action.
    bool keyDown(uint32_t keyCode, uint32_t charCode = 0, const InputModifiers& mods = {}, uint32_t keyLocation = 0);
    bool keyUp(uint32_t keyCode, uint32_t charCode = 0, const InputModifiers& mods = {}, uint32_t keyLocation = 0);
    bool touchesAsMouse() const { return touchesAsMouse_; }
    void setTouchesAsMouse(bool v) { touchesAsMouse_ = v; }
    // The object pointer events at a stage point go to (the stage when none).
    std::shared_ptr<InteractiveObject> targetAt(double x, double y);

    // ---- used by the tree ----
    void childLeftStage(const DisplayObjectPtr& child, const DisplayObjectContainer& from);
    void beginDrag(const std::shared_ptr<Sprite>& sprite, bool lockCenter, const std::optional<Rectangle>& bounds);
    void endDrag(const Sprite* sprite);

protected:
    Stage(int width, int height);

private:
    void touchAsMouse(const std::function<void()>& send);
    void updateHover(const std::shared_ptr<InteractiveObject>& target, const InputModifiers& mods, bool buttonDown);
    void dispatchMouse(const std::shared_ptr<InteractiveObject>& target, const char* type, const InputModifiers& mods,
                       bool buttonDown, int delta = 0, const std::shared_ptr<InteractiveObject>& related = nullptr,
                       bool bubbles = true);
    void dispatchTouch(const std::shared_ptr<InteractiveObject>& target, const char* type, int id, double x, double y,
                       const TouchDetails& d, bool primary);
    void moveDrag();
    void openContextMenu(const std::shared_ptr<InteractiveObject>& target);
    void moveFocusFor(const std::shared_ptr<InteractiveObject>& target);
    std::shared_ptr<InteractiveObject> self();
    Rectangle updateDamage(DisplayObject& o, const Matrix& parentM, bool forced, std::vector<Rectangle>& damage,
                           const FilterMargins& spread, uint64_t since);
    bool putBackAsItLeft(const DisplayObject& o) const;

    int width_;
    int height_;
    uint32_t color_ = 0xFFFFFF;
    std::string align_ = StageAlign::TOP_LEFT;
    std::string scaleMode_ = StageScaleMode::NO_SCALE;
    std::string quality_ = StageQuality::HIGH;
    std::string orientation_ = "default";
    bool autoOrients_ = false;
    std::weak_ptr<InteractiveObject> focus_;
    bool stageFocusRect_ = true;
    double pointerX_ = 0;
    double pointerY_ = 0;
    bool buttonDown_ = false;
    std::weak_ptr<InteractiveObject> hover_;
    std::weak_ptr<InteractiveObject> pressTarget_;
    std::weak_ptr<InteractiveObject> rightPressTarget_;
    std::weak_ptr<InteractiveObject> middlePressTarget_;
    std::weak_ptr<StageInputGrab> grab_;
    ContextMenuPresenter menuPresenter_;
    std::weak_ptr<InteractiveObject> lastClickTarget_;
    double lastClickTime_ = -1e9;
    bool touchesAsMouse_ = true;
    // Set while a touch sends its mouse events, which then carry fromTouch.
    bool mouseFromTouch_ = false;
    int primaryTouch_ = -1;
    std::map<int, std::weak_ptr<InteractiveObject>> touchBeginTargets_;
    // Where each finger down is (liftAll).
    std::map<int, std::pair<double, double>> touchesDown_;

    std::weak_ptr<Sprite> dragTarget_;
    bool dragLockCenter_ = false;
    Point dragOffset_;
    std::optional<Rectangle> dragBounds_;

    std::vector<std::shared_ptr<StageUnderlay>> underlays_;
    CairoSurfacePtr surface_;
    bool fullRedraw_ = true;
    bool repaintAll_ = false;  // the whole frame painted again, cached pictures kept
    bool renderRequested_ = false;
    uint64_t renderedStamp_ = 0;
    std::vector<Rectangle> pendingDamage_;
    std::vector<DisplayObject*> returned_;  // this frame's, their returnedDamage set
    std::vector<Rectangle> lastRedraw_;
    bool screenChanged_ = false;
    bool underlaysApart_ = false;
    bool apartBlocked_ = false;
    std::vector<Rectangle> screenDamage_;
    NativeScreen nativeScreen_;
};

using StagePtr = std::shared_ptr<Stage>;

}  // namespace aeris
