#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class Sprite;
class Timer;
}  // namespace aeris

namespace neb {

class NEBLayoutColumn;
class NEBLayoutManager;
class NEBLayoutRow;
class NEBWindow;
class NEBWorkspace;

// The base of every on-screen element: a node of the view tree (one superview, subviews
// back to front) that owns a small stack of sprites in the display list:
//
//   root sprite (displayObject)
//     drawContainer   the view's own drawing
//     viewContainer   the subviews' root sprites, in subview order
//     mask, frontLayer while present, in the order they were made
//
// Views are built from UI XML through the class registry: the element's attributes and
// child views are read during construction (readXML), mask and graphics are set up in
// postCreate once the whole tree exists. A view made in code sets up mask and graphics
// at once.
//
// Geometry: width and height are the view's own size (hit tests use them, not the
// drawing); x and y are the root sprite's position in the superview. Sizing follows each
// subview's size behaviour, or the view's layout manager when it has one; the minimum
// size is computed lazily after setMinSizeDirty.
//
// Input: the framework hit-tests by geometry (pointInView), so the sprites take no mouse
// input of their own. Mouse, key and touch routing live in the operations declared under
// "Input"; subclasses override the hooks.
//
// Class-wide state (mouse-over list, tracking view, touch lists) is shared by every view
// of the program. Main thread only.
class NEBView : public NEBMessageHandler {
public:
    using ViewPtr = std::shared_ptr<NEBView>;
    using ViewList = std::vector<ViewPtr>;
    using SpriteFactory = std::function<std::shared_ptr<aeris::Sprite>()>;

    static constexpr const char* SIZE_BEHAVIOUR_LEFT = "left";
    static constexpr const char* SIZE_BEHAVIOUR_RIGHT = "right";
    static constexpr const char* SIZE_BEHAVIOUR_TOP = "top";
    static constexpr const char* SIZE_BEHAVIOUR_BOTTOM = "bottom";
    static constexpr const char* SIZE_BEHAVIOUR_SCALE = "scale";
    static constexpr const char* SIZE_BEHAVIOUR_CENTER = "center";
    static constexpr const char* REFRESH_ALL = "";
    static constexpr const char* REFRESH_RESIZE = "resize";
    static constexpr const char* REFRESH_DATACHANGE = "dataChange";
    static constexpr std::int32_t FRAME_TOP = 1;
    static constexpr std::int32_t FRAME_LEFT = 2;
    static constexpr std::int32_t FRAME_BOTTOM = 4;
    static constexpr std::int32_t FRAME_RIGHT = 8;
    static constexpr const char* SELECTOR_HSCROLL = "NEBHScroll";
    static constexpr const char* SELECTOR_VSCROLL = "NEBVScroll";
    static constexpr std::int32_t TOUCH_BEGIN = 0;
    static constexpr std::int32_t TOUCH_MOVE = 1;
    static constexpr std::int32_t TOUCH_END = 2;
    static constexpr std::int32_t TOUCH_CANCEL = 3;

    NEBView();
    ~NEBView() override;

    // ---- accessors ----
    // The live touch records the view owns, in begin order; null before its first touch.
    virtual Value get_touches() const { return iTouches; }
    virtual double get_x() const;
    virtual void set_x(double x);
    virtual double get_y() const;
    virtual void set_y(double y);
    virtual double get_width() const { return iWidth; }
    virtual void set_width(double width) { iWidth = width; }
    virtual double get_height() const { return iHeight; }
    virtual void set_height(double height) { iHeight = height; }
    virtual std::int32_t get_layer() const { return iLayer; }
    virtual void set_layer(std::int32_t layer) { iLayer = layer; }
    virtual std::shared_ptr<aeris::Sprite> get_displayObject() const { return iDisplayObject; }
    virtual std::shared_ptr<aeris::Sprite> get_drawContainer() const { return iDrawContainer; }
    virtual std::shared_ptr<aeris::Sprite> get_viewContainer() const { return iViewContainer; }
    virtual std::shared_ptr<aeris::Sprite> get_frontLayer() const { return iFrontLayer; }
    virtual ViewPtr get_superview() const { return iSuperview.lock(); }
    virtual double get_alpha() const;
    virtual void set_alpha(double alpha);
    virtual bool get_visible() const;
    virtual void set_visible(bool visible);
    virtual const ViewList& get_subviews() const { return iSubviews; }
    virtual bool get_isContainer() const { return true; }
    // The layout record: a map with the keys layoutManager, sizeBehaveX, sizeBehaveY,
    // sizeLeftColumn, sizeRightColumn, sizeTopRow, sizeBottomRow, deltaX1, deltaX2,
    // deltaY1, deltaY2, plus the anchor names the layout manager keeps there.
    virtual Value get_layout() const { return iLayout; }
    virtual std::shared_ptr<NEBLayoutManager> get_layoutManager() const;
    virtual void set_layoutManager(const std::shared_ptr<NEBLayoutManager>& manager);
    virtual std::string get_sizeBehaveX() const;
    // Tells the superview's layout manager and marks the superview's minimum size dirty.
    virtual void set_sizeBehaveX(const std::string& behaviour);
    virtual std::string get_sizeBehaveY() const;
    virtual void set_sizeBehaveY(const std::string& behaviour);
    virtual std::shared_ptr<NEBLayoutColumn> get_sizeLeftColumn() const;
    virtual void set_sizeLeftColumn(const std::shared_ptr<NEBLayoutColumn>& column);
    virtual std::shared_ptr<NEBLayoutColumn> get_sizeRightColumn() const;
    virtual void set_sizeRightColumn(const std::shared_ptr<NEBLayoutColumn>& column);
    virtual std::shared_ptr<NEBLayoutRow> get_sizeTopRow() const;
    virtual void set_sizeTopRow(const std::shared_ptr<NEBLayoutRow>& row);
    virtual std::shared_ptr<NEBLayoutRow> get_sizeBottomRow() const;
    virtual void set_sizeBottomRow(const std::shared_ptr<NEBLayoutRow>& row);
    virtual double get_deltaColumnX1() const;
    virtual void set_deltaColumnX1(double delta);
    virtual double get_deltaColumnX2() const;
    virtual void set_deltaColumnX2(double delta);
    virtual double get_deltaRowY1() const;
    virtual void set_deltaRowY1(double delta);
    virtual double get_deltaRowY2() const;
    virtual void set_deltaRowY2(double delta);
    virtual double get_minWidth() const { return iMinWidth; }
    virtual void set_minWidth(double width) { iMinWidth = width; }
    virtual double get_minHeight() const { return iMinHeight; }
    virtual void set_minHeight(double height) { iMinHeight = height; }
    virtual double get_defMinWidth() const { return iDefMinWidth; }
    virtual void set_defMinWidth(double width) { iDefMinWidth = width; }
    virtual double get_defMinHeight() const { return iDefMinHeight; }
    virtual void set_defMinHeight(double height) { iDefMinHeight = height; }
    virtual bool get_minSizeDirty() const { return iMinSizeDirty; }
    virtual void set_minSizeDirty(bool dirty) { iMinSizeDirty = dirty; }
    virtual bool get_hasMask() const { return iHasMask; }
    // Also marks the minimum size dirty (the content may stop counting).
    virtual void set_hasMask(bool hasMask);
    virtual bool get_mouseEnabled() const { return iMouseEnabled; }
    virtual void set_mouseEnabled(bool enabled) { iMouseEnabled = enabled; }
    virtual bool get_acceptsMouse() const { return iAcceptsMouse; }
    virtual void set_acceptsMouse(bool accepts) { iAcceptsMouse = accepts; }
    // Only the flag: the registration for over calls happens in postCreate.
    virtual bool get_wantsOverEvents() const { return iWantsOverEvents; }
    virtual void set_wantsOverEvents(bool wants) { iWantsOverEvents = wants; }
    virtual bool get_mouseOverView() const { return iMouseOver; }
    virtual void set_mouseOverView(bool over) { iMouseOver = over; }
    virtual bool get_isWindow() const { return iIsWindow; }
    virtual bool get_canHaveFocus() const { return iCanHaveFocus; }
    virtual void set_canHaveFocus(bool can) { iCanHaveFocus = can; }
    virtual bool get_hasFocus() const { return iHasFocus; }
    virtual void set_hasFocus(bool has) { iHasFocus = has; }
    virtual bool get_isLocked() const { return iIsLocked; }
    virtual void set_isLocked(bool locked) { iIsLocked = locked; }
    virtual std::int32_t get_drawFrame() const { return iDrawFrame; }
    virtual void set_drawFrame(std::int32_t sides) { iDrawFrame = sides; }
    virtual Value get_themeData() const { return iThemeData; }
    virtual void set_themeData(const Value& data) { iThemeData = data; }
    virtual aeris::Point get_scrollOffset() const { return iScrollOffset; }
    virtual void set_scrollOffset(const aeris::Point& offset) { iScrollOffset = offset; }
    // The scroll bars; views talk to them through NEBScrollBarInterface.
    virtual ViewPtr get_hScrollBar() const { return iHScrollBar; }
    virtual void set_hScrollBar(const ViewPtr& bar) { iHScrollBar = bar; }
    virtual ViewPtr get_vScrollBar() const { return iVScrollBar; }
    virtual void set_vScrollBar(const ViewPtr& bar) { iVScrollBar = bar; }
    virtual bool get_scrollCenter() const { return iScrollCenter; }
    virtual void set_scrollCenter(bool center) { iScrollCenter = center; }
    virtual const std::string& get_toolTipText() const { return iToolTipText; }
    virtual void set_toolTipText(const std::string& text) { iToolTipText = text; }

    // ---- class-wide state ----
    static bool get_ignoreAutoLayout() { return cIgnoreAutoLayout; }
    static void set_ignoreAutoLayout(bool ignore) { cIgnoreAutoLayout = ignore; }
    // When set, every new view takes its root sprite and both containers from it.
    static const SpriteFactory& get_spriteCreateFunction() { return cSpriteCreateFunction; }
    static void set_spriteCreateFunction(SpriteFactory factory) { cSpriteCreateFunction = std::move(factory); }
    static const ViewList& get_mouseOverArray() { return cMouseOverArray; }
    static const ViewList& get_touchOverArray() { return cTouchOverArray; }
    static ViewPtr get_trackView() { return cMouseTrackView; }
    static bool get_keepTracking() { return cMouseTrackStick; }
    static void set_keepTracking(bool keep) { cMouseTrackStick = keep; }
    // The views that hold touches and every live touch record; null before the first
    // touch of the run.
    static Value get_touchTrackList() { return cTouchTrackList; }
    static Value get_allTouchList() { return cAllTouchList; }
    // Forgets the class-wide lists, the tracking state and the sprite factory (tests).
    static void resetClassState();

    // ---- tree ----
    // Ends the registrations of the view and its subtree and drops their graphics; the
    // view stays in its superview and keeps its sprites.
    virtual void deleteView();
    virtual void setWantsTouchOverEvents(bool wants);
    // This view or the nearest ancestor that is a window / the workspace; null if none.
    virtual std::shared_ptr<NEBWindow> getWindow();
    virtual std::shared_ptr<NEBWorkspace> getWorkspace();
    virtual bool isInWorkspace();
    virtual void refreshMask();
    virtual void updateMask();
    // Inserts in front of the subviews of the same or a lower layer, behind higher ones.
    virtual void addSubview(const ViewPtr& view);
    virtual void removeFromSuperview();
    // True for this view and every view below it.
    virtual bool contains(const ViewPtr& view);
    // Moves the view in front of all siblings of its own and lower layers; needs a
    // superview.
    virtual void bringToFront();

    // ---- sizing and scrolling ----
    virtual void setMinSizeDirty();
    virtual double calcMinWidth();
    virtual double calcMinHeight();
    // NEBLayoutManager::LAYOUT_HORIZONTAL, or any other text for the vertical direction.
    virtual double calculateMinSize(const std::string& direction);
    virtual void checkMinimalSizes();
    virtual void resizeView(double width, double height);
    virtual void moveTo(double x, double y);
    virtual void sizeTo(double width, double height);
    virtual void sizeViewTo(double width, double height);
    virtual void moveViewTo(double x, double y);
    virtual void subviewChangedSize(const ViewPtr& view);

    // ---- graphics ----
    virtual void initGraphics();
    virtual void deleteGraphics();
    // Draws the frame sides of drawFrame through the theme; the kind is ignored here.
    virtual void refreshGraphics(const std::string& kind = REFRESH_ALL);

    // ---- look-ups ----
    // Left and top edges inside, right and bottom edges outside.
    virtual bool pointInView(const aeris::Point& point);
    // Depth first, this view before its subviews. Answers a view (typed as an object so
    // that windows can answer the container interface with the same operation).
    virtual NEBObjectPtr findViewByID(const std::string& id);
    // The frontmost visible view under a stage point; `exclude` hides its whole subtree.
    virtual ViewPtr findViewForGlobalPoint(const aeris::Point& point, const ViewPtr& exclude = nullptr);

    // ---- input: touches ----
    virtual void handleTouch(std::int32_t type, Value touch, const std::shared_ptr<NEBEventMessage>& msg);
    virtual bool captureTouch(const aeris::Point& point);
    virtual bool dispatchTouchBeginMessage(const std::shared_ptr<NEBEventMessage>& msg);
    virtual bool dispatchTouchUpdateMessage(const std::shared_ptr<NEBEventMessage>& msg);
    virtual bool dispatchTouchEndMessage(const std::shared_ptr<NEBEventMessage>& msg);
    virtual void startTouchTracking(Value touch, const std::shared_ptr<NEBEventMessage>& msg);
    virtual void currentTouchTracking(Value touch, const std::shared_ptr<NEBEventMessage>& msg);
    virtual void endTouchTracking(Value touch, const std::shared_ptr<NEBEventMessage>& msg);
    virtual bool dispatchTouchOverBeginMessage(const std::shared_ptr<NEBEventMessage>& msg);
    virtual bool dispatchTouchOverMoveMessage(const std::shared_ptr<NEBEventMessage>& msg);
    virtual bool dispatchTouchOverEndMessage(const std::shared_ptr<NEBEventMessage>& msg);
    virtual void touchEnter();
    virtual void touchMove(const aeris::Point& point, const std::shared_ptr<NEBEventMessage>& msg);
    virtual void touchExit();
    // The owner and record of the message's touch point: a map {view, touch}.
    static Value findViewForTouch(const std::shared_ptr<NEBEventMessage>& msg);

    // ---- input: mouse and keys ----
    // Makes this view the tracking view for a press at a stage point.
    virtual void setupMouseView(const aeris::Point& globalPoint);
    virtual bool captureMouse(const aeris::Point& point);
    // Whether captureMouse would take a press at `point` (local) for this view itself, with
    // none of what captureMouse does on a real press (closing panels, raising windows).
    virtual bool wouldCaptureMouse(const aeris::Point& point);
    // The view a press at a stage point would start tracking, found as a real press finds
    // it (dispatchMouseDownMessage) but without pressing; null when no view takes it.
    virtual ViewPtr findPressTargetForGlobalPoint(const aeris::Point& global);
    // The view the latest press started tracking, or the latest release ended, as it was
    // then (the view may have gone since: a release often closes its panel).
    struct InputRecord {
        std::weak_ptr<NEBView> alive;
        const void* view = nullptr;
        const void* superview = nullptr;
        std::string id, className;
    };
    static const InputRecord& get_lastPress() { return cLastPress; }
    // The parts a view draws and hit-tests itself (a grid's tiles), for the screen walk:
    // their titles, their boxes in the view's coordinates as drawn, and whether they take a
    // press. None for most views.
    struct DrawnItem {
        std::string title;
        aeris::Rectangle box;
        bool enabled = true;
    };
    virtual std::vector<DrawnItem> drawnItems() const { return {}; }
    // Which of drawnItems a press at a point of the view would take (-1: none), and which
    // one the press being tracked has taken.
    virtual int drawnItemAt(const aeris::Point&) const { return -1; }
    virtual int pressedItem() const { return -1; }
    static const InputRecord& get_lastRelease() { return cLastRelease; }
    virtual bool dispatchMouseDownMessage(const std::shared_ptr<NEBEventMessage>& msg);
    virtual bool dispatchMouseMoveMessage(const std::shared_ptr<NEBEventMessage>& msg);
    virtual bool dispatchMouseUpMessage(const std::shared_ptr<NEBEventMessage>& msg);
    virtual bool dispatchMouseOutMessage(const std::shared_ptr<NEBEventMessage>& msg);
    virtual bool dispatchMouseWheelMessage(const std::shared_ptr<NEBEventMessage>& msg);
    virtual void startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>& msg);
    // `moved` is false for a repeat of the tracking timer.
    virtual void currentMouseTracking(const aeris::Point& start, const aeris::Point& current,
                                      const aeris::Point& previous, bool moved,
                                      const std::shared_ptr<NEBEventMessage>& msg);
    virtual void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                                  const std::shared_ptr<NEBEventMessage>& msg);
    virtual void mouseEnter();
    virtual void mouseMove(const aeris::Point& point);
    virtual void mouseExit();
    virtual void mouseWheel(const aeris::Point& point, double horizontal, double vertical);
    virtual bool focusEnabled();
    virtual void changeFocus(bool focus);
    virtual void windowActivationChanged(bool active);
    // A cursor id of NEBCursor; "" for the system pointer.
    virtual std::string getCursorForPoint(const aeris::Point& point);
    virtual std::string getToolTipForPoint(const aeris::Point& point);

    // ---- scrolling ----
    virtual void updateScrollBars();
    virtual void updateScroll();
    // Fills the keys "width" and "height" of the map.
    virtual void getContentSize(Value& size);
    virtual void scrollContent();

    // ---- overrides ----
    void readXML() override;
    void postCreate() override;
    bool keyEvent(const std::shared_ptr<NEBEventMessage>& message) override;
    bool mouseEvent(const std::shared_ptr<NEBEventMessage>& message) override;
    bool touchEvent(const std::shared_ptr<NEBEventMessage>& message) override;
    // Takes the messages of the view's scroll bars.
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override;

protected:
    // Sets up mask and graphics for a view made in code.
    void construct(const aeris::XML& xml) override;

    // The anchor attributes of a subview's element ("" when absent).
    static std::string anchorAttribute(const ViewPtr& view, const char* name);
    std::shared_ptr<aeris::Sprite> makeSprite() const;

    Value iTouches;
    double iWidth = 100;
    double iHeight = 100;
    std::int32_t iLayer = 0;
    std::shared_ptr<aeris::Sprite> iDisplayObject;
    std::shared_ptr<aeris::Sprite> iDrawContainer;
    std::shared_ptr<aeris::Sprite> iViewContainer;
    std::shared_ptr<aeris::Sprite> iMask;
    std::shared_ptr<aeris::Sprite> iFrontLayer;
    Value iLayout;
    double iDefMinWidth = 4;
    double iDefMinHeight = 4;
    double iMinWidth = 4;
    double iMinHeight = 4;
    bool iMinSizeDirty = false;
    std::weak_ptr<NEBView> iSuperview;
    ViewList iSubviews;
    bool iHasMask = false;
    bool iIsWindow = false;
    bool iCanHaveFocus = false;
    bool iHasFocus = false;
    bool iIsLocked = false;
    bool iWantsOverEvents = false;
    bool iMouseOver = false;
    bool iTouchOver = false;
    std::int32_t iDrawFrame = 0;
    Value iThemeData;
    aeris::Point iScrollOffset;
    ViewPtr iHScrollBar;
    ViewPtr iVScrollBar;
    bool iScrollCenter = false;
    std::string iToolTipText;
    bool iMouseEnabled = true;
    bool iAcceptsMouse = true;

    static inline bool cIgnoreAutoLayout = false;
    static inline SpriteFactory cSpriteCreateFunction;
    static inline ViewList cMouseOverArray;
    static inline ViewList cTouchOverArray;
    static inline ViewPtr cMouseTrackView;
    static InputRecord cLastPress, cLastRelease;
    InputRecord inputRecord();
    static inline bool cMouseTrackStick = false;
    static inline aeris::Point cMouseTrackStart;
    static inline aeris::Point cMouseTrackCurrent;
    static inline std::shared_ptr<aeris::Timer> cMouseTrackTimer;
    static inline Value cTouchTrackList;
    static inline Value cAllTouchList;
};

using NEBViewPtr = std::shared_ptr<NEBView>;

}  // namespace neb
