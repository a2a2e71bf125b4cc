#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "aeris/core/XML.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/view/NEBWindow.h"

namespace aeris {
class DisplayObjectContainer;
class Sprite;
}  // namespace aeris

namespace neb {

class NEBDialog;
class NEBTimerMessage;

// The one top window: fills the stage, and every other window is a subview of its
// content view. It knows the active document, tool and dialog windows, keeps the stack
// of open dialogs, docks tool windows along its edges, can show document windows as
// tabs, owns the tool tip, receives every key, text, mouse and touch message of the
// framework and is the head of the responder chain (dispatchChainMessage).
//
// Display layers, bottom to top: the workspace's own drawing (the background, by the
// window theme); its content view, whose drawing container holds the tab layer beneath
// the windows; the top layer (also the cursor layer); the tool tip's sprite.
//
// The operations are spread over several sources: the windows and activation
// (NEBWorkspace.cpp), dialogs, the responder chain and keys (NEBWorkspaceChain.cpp),
// docking (NEBWorkspaceDocking.cpp), tabs (NEBWorkspaceTabs.cpp), tool tips
// (NEBWorkspaceToolTips.cpp), window dragging and sizing (NEBWorkspaceTracking.cpp) and
// window preferences (NEBWorkspacePrefs.cpp).
class NEBWorkspace : public NEBWindow, public NEBWorkspaceInterface {
public:
    using WindowList = std::vector<NEBWindowPtr>;
    using DialogList = std::vector<std::shared_ptr<NEBDialog>>;

    static constexpr const char* COMBINE_AS_TABS_SELECTOR = "NEBCombineAsTabs";
    static constexpr std::int32_t TRACK_NONE = 0;
    static constexpr std::int32_t TRACK_MOVE = 1;
    static constexpr std::int32_t TRACK_SIZE = 2;
    static constexpr std::int32_t TRACK_DOCKSIZE = 3;
    static constexpr std::int32_t TRACK_CLOSE = 4;
    static constexpr std::int32_t TRACK_TAB = 5;
    static constexpr std::int32_t TRACK_TABCLOSE = 6;
    static constexpr std::int32_t TRACK_TABMENU = 7;

    NEBWorkspace();
    ~NEBWorkspace() override;

    // When true the window theme draws no workspace background.
    static bool get_isTransparent() { return cIsTransparent; }
    static void set_isTransparent(bool transparent) { cIsTransparent = transparent; }

    // ---- accessors ----
    // NaN until the first docking pass.
    double get_topDockMargin() const override { return iTopDockMargin; }
    virtual void set_topDockMargin(double margin) { iTopDockMargin = margin; }
    virtual double get_bottomDockMargin() const { return iBottomDockMargin; }
    virtual void set_bottomDockMargin(double margin) { iBottomDockMargin = margin; }
    double get_leftDockMargin() const override { return iLeftDockMargin; }
    virtual void set_leftDockMargin(double margin) { iLeftDockMargin = margin; }
    virtual double get_rightDockMargin() const { return iRightDockMargin; }
    virtual void set_rightDockMargin(double margin) { iRightDockMargin = margin; }
    // The setters store the field only.
    virtual NEBWindowPtr get_activeDocWindow() const { return iActiveDocWindow; }
    virtual void set_activeDocWindow(const NEBWindowPtr& window) { iActiveDocWindow = window; }
    virtual NEBWindowPtr get_activeToolWindow() const { return iActiveToolWindow; }
    virtual void set_activeToolWindow(const NEBWindowPtr& window) { iActiveToolWindow = window; }
    virtual NEBWindowPtr get_activeDialogWindow() const { return iActiveDialogWindow; }
    virtual void set_activeDialogWindow(const NEBWindowPtr& window) { iActiveDialogWindow = window; }
    // Open modal dialogs, oldest first.
    virtual const DialogList& get_dialogStack() const { return iDialogStack; }
    // Document windows in tab order.
    virtual const WindowList& get_tabWindowList() const { return iTabWindowList; }
    // True while a dialog is open.
    bool get_isModal() const override { return !iDialogStack.empty(); }
    std::shared_ptr<aeris::Sprite> get_topLayer() const override { return iTopLayer; }
    // The tool-tip record; null before start.
    virtual Value get_toolTip() const { return iToolTip; }
    virtual std::shared_ptr<aeris::Sprite> get_tabLayer() const { return iTabLayer; }
    // The workspace's drawing container.
    virtual std::shared_ptr<aeris::Sprite> get_tabContentLayer() const { return get_drawContainer(); }
    virtual bool get_tabbedWindows() const { return iTabbedWindows; }
    // Stores the flag only; toggleTabWindows switches the mode.
    virtual void set_tabbedWindows(bool tabbed) { iTabbedWindows = tabbed; }
    virtual bool get_isActive() const { return iIsActive; }

    // ---- windows ----
    // Adds the workspace's display object to the container.
    void setRootContainer(const std::shared_ptr<aeris::DisplayObjectContainer>& container) override;
    // Docks (or sets up the worksets), activates the front document window, sets up the
    // tool tip and switches mouse input on.
    void start() override;
    // The window operations reject a null window with the null-reference error before
    // changing anything. The forms taking an object serve containers (the kernel's
    // workspace interface) and ignore what is no window.
    virtual void addWindow(const NEBWindowPtr& window);
    void addWindow(const NEBObjectPtr& window) override;
    virtual void removeWindow(const NEBWindowPtr& window);
    void removeWindow(const NEBObjectPtr& window) override;
    virtual void openWindow(const NEBWindowPtr& window);
    void openWindow(const NEBObjectPtr& window) override;
    virtual void closeWindow(const NEBWindowPtr& window);
    void closeWindow(const NEBObjectPtr& window) override;
    virtual void bringWindowToFront(const NEBWindowPtr& window);
    void bringWindowObjectToFront(const NEBObjectPtr& window) override;
    // Pushes the dialog, places, shows and activates it.
    virtual void openDialog(const std::shared_ptr<NEBDialog>& dialog);
    // Hides the given dialog, takes it off the stack wherever it stands and reactivates
    // what lies below the top.
    virtual void closeDialog(const std::shared_ptr<NEBDialog>& dialog);
    // The window under a stage point, never the workspace.
    virtual NEBWindowPtr findWindowForGlobalPoint(const aeris::Point& point, const NEBViewPtr& skip = nullptr);
    // The front-most visible, unlocked window of the type at or below the view.
    virtual NEBWindowPtr findFrontWindow(const NEBViewPtr& view, const std::string& type);

    // ---- tool tips ----
    virtual void setupToolTip();
    virtual Value findToolTipInfo();
    virtual void resetToolTip();
    virtual bool checkToolTip(const std::shared_ptr<NEBTimerMessage>& message);

    // ---- dragging and sizing windows for other views (stage points) ----
    virtual void startWindowDragging(const NEBWindowPtr& window, const aeris::Point& point,
                                     const std::shared_ptr<NEBEventMessage>& msg);
    virtual bool currentWindowDragging(const aeris::Point& start, const aeris::Point& current, const aeris::Point& last,
                                       bool moved, const std::shared_ptr<NEBEventMessage>& msg);
    virtual bool endWindowDragging(const aeris::Point& start, const aeris::Point& current, const aeris::Point& last,
                                   const std::shared_ptr<NEBEventMessage>& msg);
    virtual void startWindowSizing(const NEBWindowPtr& window, const aeris::Point& point,
                                   const std::shared_ptr<NEBEventMessage>& msg);
    virtual void currentWindowSizing(const aeris::Point& start, const aeris::Point& current, const aeris::Point& last,
                                     bool moved, const std::shared_ptr<NEBEventMessage>& msg);
    virtual void endWindowSizing(const aeris::Point& start, const aeris::Point& current, const aeris::Point& last,
                                 const std::shared_ptr<NEBEventMessage>& msg);

    // ---- activation and the chain ----
    // Sets the cursor for what lies under the pointer.
    virtual void updateCursor();
    // Makes a document or tool window the active one of its kind; null only updates the
    // cursor.
    virtual void activateWindow(const NEBWindowPtr& window);
    // The responder chain: within the active dialog only while one is open; otherwise
    // the tool window's and the document window's focus chains, the document, the
    // workspace's own focus chain, the workspace and the application.
    bool dispatchChainMessage(const NEBMessagePtr& message) override;
    // The focusable views of a window (the active dialog, tool or document window
    // without one) in keyboard order: by rows, then left to right, each container's
    // views before the container.
    virtual NEBView::ViewList createTabList(const NEBViewPtr& view);

    // ---- drag and link gestures ----
    std::vector<NEBObjectPtr> probeTargetsForPoint(const aeris::Point& global) override;
    void drawDragFrame(const std::shared_ptr<aeris::Sprite>& sprite, const aeris::Rectangle& rect) override;
    void showDragHilite(const NEBObjectPtr& view, const std::optional<aeris::Rectangle>& rect) override;
    void hideDragHilite(const NEBObjectPtr& view) override;
    void pushCursor(const std::string& id) override;
    void popCursor() override;
    std::shared_ptr<aeris::DisplayObjectContainer> loadImageClip(const std::string& resourceId) override;

    // ---- window preferences ----
    // The window list, then the palette layout ("containers") when its hooks are set.
    aeris::XML writeWindowPrefXML() override;
    // Reading hands the second element to the palette layout's reader (also when there
    // is none), whose new containers are placed like the listed windows. A stored dock
    // state that names no edge leaves its window floating.
    void readWindowPrefXML(const aeris::XML& xml) override;
    virtual void windowPrefsChange();
    // Moves a floating window so its title bar can be reached (a grip of it across).
    void keepTitleBarOnScreen(const NEBWindowPtr& window);
    // The palette containers' writer and reader of the window preferences (installed by
    // the composite views; without them an empty "containers" element is written).
    using PaletteLayoutWriter = aeris::XML (*)();
    using PaletteLayoutReader = void (*)(const aeris::XML& containers, WindowList& created);
    static void set_paletteLayoutHooks(PaletteLayoutWriter writer, PaletteLayoutReader reader) {
        cPaletteLayoutWriter = writer;
        cPaletteLayoutReader = reader;
    }
    // Makes the context-menu singleton: start's last step (installed by the menus, which
    // sit above the views; without it no context menu is made).
    using ContextMenuMaker = void (*)();
    static void set_contextMenuMaker(ContextMenuMaker maker) { cContextMenuMaker = maker; }

    // ---- docking ----
    // The dock list of an edge, null for any other state.
    virtual WindowList* getDockListForState(const std::string& state);
    virtual std::int32_t getWindowDockIdx(const NEBWindowPtr& window);
    virtual void dockWindow(const NEBWindowPtr& window, const std::string& state, std::int32_t idx = -1);
    virtual void undockWindow(const NEBWindowPtr& window);
    virtual void updateDockBackground();
    virtual void addDockLine(const std::string& type, std::int32_t idx, double x1, double y1, double x2, double y2,
                             bool canSize);
    void calculateDocking() override;
    virtual Value getDockLine(const aeris::Point& point, bool vertical = true, bool horizontal = true);

    // ---- tabs ----
    virtual void createWindowTabInfo(const NEBWindowPtr& window);
    virtual void deleteWindowTabInfo(const NEBWindowPtr& window);
    virtual std::int32_t getTabIdxForPoint(const aeris::Point& point);
    virtual std::int32_t getTabIdxForWindow(const NEBWindowPtr& window);
    // Redraws the window's title, or its tab in tabbed mode.
    virtual void windowTitleChanged(const NEBWindowPtr& window);
    virtual void calculateTabs();
    virtual void toggleTabWindows(bool animate = true);

    // The application moved to the foreground (true) or the background.
    void setActive(bool active) override;

    // ---- overrides ----
    void readXML() override;
    void postCreate() override;
    bool keyEvent(const std::shared_ptr<NEBEventMessage>& message) override;
    bool textEvent(const std::shared_ptr<NEBEventMessage>& message) override;
    bool mouseEvent(const std::shared_ptr<NEBEventMessage>& message) override;
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override;
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override;
    // The stage's size: divided by the zoom factor, then the docking is laid out again.
    void sizeTo(double width, double height) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    bool captureMouse(const aeris::Point& point) override;
    bool wouldCaptureMouse(const aeris::Point& point) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<NEBEventMessage>& msg) override;
    void mouseEnter() override;
    void mouseMove(const aeris::Point& point) override;
    void mouseExit() override;
    std::string getCursorForPoint(const aeris::Point& point) override;

protected:
    void construct(const aeris::XML& xml) override;
    // Offers the message along a window's focus chain and then to the window; true when
    // it was taken (answered true, or declined with the stop flag set).
    bool focusWalk(const NEBWindowPtr& window, const NEBMessagePtr& message, bool& handled);
    // Redraws every document window among the content view's subviews.
    void refreshDocumentWindows();
    // Places a dialog as it opens (and as the docking re-centres it).
    void placeDialog(const std::shared_ptr<NEBDialog>& dialog);
    // Window dragging: the first move out of a dock, the dock line preview and the drop.
    void undockForDrag(const NEBWindowPtr& window, const aeris::Point& current);
    void previewDockLine(const NEBWindowPtr& window, const aeris::Point& current);
    void dockAtTrackedLine(const NEBWindowPtr& window);
    // Fades the pressed tab's content in over the old one.
    void startTabSwitchTransition(const NEBWindowPtr& tabbed, const NEBViewPtr& remembered);

    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

    NEBWindowPtr iActiveDocWindow;
    NEBWindowPtr iActiveToolWindow;
    NEBWindowPtr iActiveDialogWindow;
    DialogList iDialogStack;
    WindowList iLeftDock;
    WindowList iRightDock;
    WindowList iTopDock;
    WindowList iBottomDock;
    // Dock line records: maps with type, idx, x1, y1, x2, y2, canSize.
    Value iDockLines;
    double iTopDockMargin = kNaN;
    double iBottomDockMargin = kNaN;
    double iLeftDockMargin = kNaN;
    double iRightDockMargin = kNaN;
    NEBWindowPtr iDockBackground;
    bool iTabbedWindows = false;
    WindowList iTabWindowList;
    std::shared_ptr<aeris::Sprite> iTabLayer;
    NEBObjectPtr iTabWindowMenu;
    bool iTabWindowMenuEnabled = false;
    std::shared_ptr<aeris::Sprite> iTopLayer;
    Value iToolTip;
    NEBWindowPtr iTrackedWindow;
    Value iTrackedDockLine;
    Value iTrackedTab;
    std::int32_t iTrackedTabIdx = 0;
    std::int32_t iTrackMode = TRACK_NONE;
    bool iTrackFirstMove = false;
    NEBWindowPtr iLastCloseWindow;
    Value iLastCloseTab;
    bool iIsActive = true;
    bool iKeyDispatching = false;
    bool iWindowPrefsDirty = false;
    static inline PaletteLayoutWriter cPaletteLayoutWriter = nullptr;
    static inline PaletteLayoutReader cPaletteLayoutReader = nullptr;
    static inline ContextMenuMaker cContextMenuMaker = nullptr;
    std::shared_ptr<NEBTimerMessage> iToolTipTimerMsg;

private:
    static inline bool cIsTransparent = false;
};

using NEBWorkspacePtr = std::shared_ptr<NEBWorkspace>;

}  // namespace neb
