#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "neb/core/NEBMessage.h"

namespace aeris {
class DisplayObject;
class Event;
class Sprite;
class Timer;
}  // namespace aeris

namespace neb {

class NEBClipboard;
class NEBEventMessage;
class NEBWorkspaceInterface;

// The framework's drag-and-drop transaction. The source puts the data on the message's
// clipboard (or in its data), adds drag images and drives it with startDragging,
// currentDragging and endDragging (global points). The message probes the views under
// the pointer ("NEBDragAccept", deepest view first, then up to its window and the
// window's document), tells the target it enters, continues over and exits, chooses
// the operation from the modifiers and the allowed set, moves the images on the
// workspace's top layer, keeps one drag cursor pushed, and at the release either
// delivers "NEBDragDrop" or glides the images back to the start in 200 ms.
//
// endDragging answers whether the target took the drop: a refused drop snaps back like
// a release over nothing, so a move source never deletes data nobody took.
//
// The selector is set to each step's selector before the step is sent. A target that
// wants other candidate operations calls setDragOperations (or narrows dragOperations)
// while it handles that step's accept, enter or continue. Without an application
// workspace every step raises the null-reference error.
class NEBDragMessage : public NEBMessage {
public:
    static constexpr const char* TYPE_DRAG = "NEBDragMessage";
    static constexpr std::uint32_t DRAG_OPERATION_NONE = 0;
    static constexpr std::uint32_t DRAG_OPERATION_MOVE = 1;
    static constexpr std::uint32_t DRAG_OPERATION_COPY = 2;
    static constexpr std::uint32_t DRAG_OPERATION_LINK = 4;
    static constexpr std::uint32_t DRAG_OPERATION_ALL = 65535;
    static constexpr const char* SELECTOR_DRAG_ACCEPT = "NEBDragAccept";
    static constexpr const char* SELECTOR_DRAG_ENTER = "NEBDragEnter";
    static constexpr const char* SELECTOR_DRAG_CONTINUE = "NEBDragContinue";
    static constexpr const char* SELECTOR_DRAG_EXIT = "NEBDragExit";
    static constexpr const char* SELECTOR_DRAG_DROP = "NEBDragDrop";
    // How long the images take to glide back, in ms.
    static constexpr int SNAP_BACK_TIME = 200;

    struct DragImage {
        aeris::Point pos;  // the image's corner while the pointer is at the start point
        std::shared_ptr<aeris::Sprite> clip;
    };

    explicit NEBDragMessage(const NEBObjectPtr& sender);
    ~NEBDragMessage() override;

    virtual std::shared_ptr<NEBClipboard> get_clipboard() const { return iClipboard; }
    virtual aeris::Point get_globalMousePoint() const { return iGlobalMousePoint; }
    virtual void set_globalMousePoint(const aeris::Point& point) { iGlobalMousePoint = point; }
    virtual std::uint32_t get_dragOperations() const { return iDragOperations; }
    virtual void set_dragOperations(std::uint32_t operations) { iDragOperations = operations; }
    virtual std::uint32_t get_finalOperation() const { return iFinalOperation; }
    // A snapshot of the image's width x height (in its own coordinates) follows the
    // pointer; its corner starts at `position` or at the image's own global position.
    // `hilite` frames it with the window theme's drag frame.
    virtual void addDragImage(const std::shared_ptr<aeris::DisplayObject>& image, double width, double height,
                              bool hilite = false, const std::optional<aeris::Point>& position = std::nullopt);
    // The first probed handler that answers true, or null; a handler that sets
    // stopPropagate ends the probe.
    virtual NEBObjectPtr findDragTargetForPoint(const aeris::Point& point);
    // The global mouse point in the coordinates of a view's display object.
    virtual aeris::Point getLocalMouse(const aeris::DisplayObject& viewDisplay) const;
    virtual void startDragImages(const aeris::Point& point);
    virtual void updateDragImages(const aeris::Point& point);
    virtual void endDragImages(const aeris::Point& point);
    virtual void snapBackDragImages(const aeris::Point& point);
    // One frame of the glide back; the last stops the timer and removes the images.
    virtual void snapBackTimer(const std::shared_ptr<aeris::Event>& event);
    // One step of target tracking: probe, then continue, or exit and enter.
    virtual void drag(const aeris::Point& point);
    virtual void resetOps();
    virtual void setDragOperations(std::uint32_t first, std::uint32_t second = 0, std::uint32_t third = 0);
    // 0 without modifier, 1 with Shift, 2 with Control (without Shift).
    virtual int getCurrentDragOperationIndex() const { return iOperationIndex; }
    // The first candidate, in the modifier's order, that the allowed set contains.
    virtual void calculateDragOpertation(const std::shared_ptr<NEBEventMessage>& eventMsg);
    // Pushes the cursor of the current target and operation.
    virtual void updateDragCursor();
    virtual void startDragging(const aeris::Point& point, const std::shared_ptr<NEBEventMessage>& eventMsg);
    virtual void currentDragging(const aeris::Point& point, const std::shared_ptr<NEBEventMessage>& eventMsg);
    // True when the target took the drop.
    virtual bool endDragging(const aeris::Point& point, const std::shared_ptr<NEBEventMessage>& eventMsg);

    // A drop highlight over the view (a NEBView inside a window), over `rect` of the view
    // or its whole area; stored in the view's data under "dragHiliteLayer".
    static void showDragHilite(const NEBObjectPtr& view, const std::optional<aeris::Rectangle>& rect = std::nullopt);
    static void hideDragHilite(const NEBObjectPtr& view);

    const std::vector<DragImage>& dragImages() const { return iDragImages; }
    const NEBObjectPtr dragTarget() const { return iDragTarget.lock(); }

    std::string className() const override { return "NEBDragMessage"; }

protected:
    // The application's workspace (null-reference error without one).
    static std::shared_ptr<NEBWorkspaceInterface> workspace();
    // Sends the message with the selector to the handler.
    bool sendTo(const NEBObjectPtr& handler, const char* selector);
    void setOperationIndex(const std::shared_ptr<NEBEventMessage>& eventMsg);
    void stopSnapBack();
    // Whether the target, the operation or the point differ from the last update's.
    bool stepChanged(const aeris::Point& point) const;
    // The target, operation and point of this update.
    void rememberStep(const aeris::Point& point);

    std::shared_ptr<NEBClipboard> iClipboard;
    std::vector<DragImage> iDragImages;
    std::optional<aeris::Point> iStartPoint;
    aeris::Point iSnapBackPoint;
    std::int32_t iSnapBackTime = 0;
    aeris::Point iGlobalMousePoint;
    std::uint32_t iDragOperations = DRAG_OPERATION_ALL;
    std::uint32_t iFinalOperation = DRAG_OPERATION_MOVE;
    std::uint32_t iFirstOp = 0;
    std::uint32_t iSecondOp = 0;
    std::uint32_t iThirdOp = 0;
    std::int32_t iOperationIndex = -1;
    std::weak_ptr<NEBObject> iDragTarget;
    std::weak_ptr<NEBObject> iLastDragTarget;
    std::uint32_t iLastOperation = 0;
    aeris::Point iLastMouse;
    std::shared_ptr<aeris::Timer> iSnapBackTimer;
};

}  // namespace neb
