#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "aeris/core/Event.h"
#include "aeris/display/Point.h"
#include "neb/core/NEBMobileCursorInterface.h"
#include "neb/core/NEBObject.h"

namespace aeris {
class DisplayObjectContainer;
class MouseEvent;
class MovieClip;
class Sprite;
}  // namespace aeris

namespace neb {

// The on-screen pointer for touch screens: an arrow whose tip (the hot spot) sits above
// a finger ring. A touch on the ring drags the cursor, a touch on the click button
// beside it presses the mouse at the hot spot, any other touch acts at the finger. A
// double tap on the ring arms edit mode: the next drag on the ring moves the ring
// against the arrow, on the click button it turns the cursor around the hot spot.
// Touches come in as mouse events; the cursor sends clones at the hot spot through the
// stage, which the framework's handler gives back (iIsCursorEvent) to pass on.
//
// One instance (the last created); main thread only.
class NEBMobileCursor : public NEBObject, public NEBMobileCursorInterface {
public:
    using EventFunction = std::function<bool(const aeris::EventPtr&)>;
    using RunningFunction = std::function<bool()>;

    static constexpr double cTouchCursorScale = 1.3;
    static constexpr double cTouchCursorRadius = 39;
    static constexpr double cTouchCursorClickRadius = 39;
    static constexpr const char* ARTWORK_ID = "NEBTouchCursor";

    NEBMobileCursor();

    // A new cursor made the instance, its sprite built on the container: the null-
    // reference error without a container or without the artwork.
    static std::shared_ptr<NEBMobileCursor> createCursor(
        const std::shared_ptr<aeris::DisplayObjectContainer>& container, double width, double height);
    static std::shared_ptr<NEBMobileCursor> get_mobileInstance() { return cMobileInstance; }

    // What the framework lends the cursor: whether the application runs, and its ordinary
    // event processing for what the cursor passes on.
    static void set_framework(RunningFunction running, EventFunction passOn);

    // The hot spot in the container's coordinates.
    aeris::Point get_touchCursorPos() const override;
    std::shared_ptr<aeris::Sprite> get_cursorSprite() const { return iCursorSprite; }
    bool get_isHidden() const { return iHideTouchCursor; }
    double get_cursorAngle() const { return iCursorAngle; }
    aeris::Point get_cursorPos() const { return iCursorPos; }
    // The ring's state frame (1 idle ... 7 after a direct touch).
    int get_coreFrame() const;
    static aeris::Point get_touchCursorOffset() { return cTouchCursorOffset; }
    static aeris::Point get_touchCursorClickOffset() { return cTouchCursorClickOffset; }

    virtual void initCursorSprite(const std::shared_ptr<aeris::DisplayObjectContainer>& container, double width,
                                  double height);
    // Shows the arrow only while no custom cursor is current.
    void updateCursorSprite() override;
    virtual void showTouchCursor(bool show);
    // Turns the cursor by the angle (radians) around its hot spot.
    virtual void rotateCursor(double angle);
    virtual void postCloneEvent(const char* type, const aeris::MouseEvent& event);
    virtual void processCursorDownEvent(const aeris::MouseEvent& event);
    virtual void processCursorMoveEvent(const aeris::MouseEvent& event);
    virtual void processCursorUpEvent(const aeris::MouseEvent& event);
    // Takes mouse down, move and up; passes everything else, and its own clones, on.
    // Always false.
    virtual bool processCursorEvent(const aeris::EventPtr& event);
    // Centres the cursor in the new size.
    virtual void sizeChanged(double width, double height);

    // Forgets the instance, the hooks and the turned offsets (tests, a new run).
    static void resetForTesting();

private:
    void moveSprite();
    void showCoreFrame(int frame);
    std::shared_ptr<aeris::DisplayObject> arrow() const;
    aeris::Point hotSpot() const;

    static inline std::shared_ptr<NEBMobileCursor> cMobileInstance;
    static inline aeris::Point cTouchCursorOffset{cTouchCursorScale * -12, cTouchCursorScale * -100};
    static inline aeris::Point cTouchCursorClickOffset{cTouchCursorScale * 30 + cTouchCursorClickRadius,
                                                       cTouchCursorScale * -59 + cTouchCursorClickRadius};
    static inline RunningFunction cRunning;
    static inline EventFunction cPassOn;

    std::shared_ptr<aeris::DisplayObjectContainer> iRootContainer;
    std::shared_ptr<aeris::Sprite> iCursorSprite;
    std::shared_ptr<aeris::MovieClip> iArtwork;
    aeris::Point iCursorPos;
    aeris::Point iCursorDelta;
    bool iIsDirectEvent = false;
    bool iIsCursorEvent = false;
    bool iIsMouseTracking = false;
    bool iIsClickMouseTracking = false;
    double iCursorAngle = 0;
    bool iIsEditRequest = false;
    bool iIsMoveMode = false;
    bool iIsRotateMode = false;
    double iRotateAngle = 0;
    std::int32_t iLastClickTime = 0;
    bool iHideTouchCursor = false;
    // Start of a ring move: finger, offset and cursor position.
    aeris::Point iMoveStartMouse;
    aeris::Point iMoveStartOffset;
    aeris::Point iMoveStartPos;
};

}  // namespace neb
