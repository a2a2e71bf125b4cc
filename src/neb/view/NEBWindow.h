#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "aeris/core/Value.h"
#include "aeris/display/Rectangle.h"
#include "neb/core/NEBWindowInterface.h"
#include "neb/view/NEBView.h"

namespace neb {

class NEBImage;
class NEBWorkspace;

// A view the workspace manages as a window: a document window, a tool window, a dialog,
// a menu or the workspace itself. Its one subview is the content view: every child its
// element declares is moved into a "<view/>" element that becomes the content view, which
// sits in the content rectangle the window theme leaves free for the frame. All drawing
// goes to the window theme.
//
// The window carries what the workspace needs to arrange it (type, layer, style,
// permissions, maximum size, dock state, tab record, active and hilite state) and keeps
// one focus view. Opening, closing and activation are done by the workspace; the window
// asks for them (windowOpen, windowClose, windowShouldClose, the "open" and "close"
// commands and the window menu's command).
class NEBWindow : public NEBView, public NEBWindowInterface {
public:
    static constexpr const char* TYPE_WORKSPACE = "workspace";
    static constexpr const char* TYPE_DOCUMENT = "document";
    static constexpr const char* TYPE_TOOL = "tool";
    static constexpr const char* TYPE_DIALOG = "dialog";
    static constexpr const char* TYPE_MENU = "menu";
    static constexpr std::int32_t LAYER_WORKSPACE = 0;
    static constexpr std::int32_t LAYER_DOCUMENT = 1;
    static constexpr std::int32_t LAYER_TOOLDOCKED = 2;
    static constexpr std::int32_t LAYER_TOOL = 3;
    static constexpr std::int32_t LAYER_DIALOG = 4;
    static constexpr std::int32_t LAYER_MENU = 5;
    static constexpr const char* STYLE_NORMAL = "normal";
    static constexpr const char* STYLE_PLAIN = "plain";
    static constexpr const char* STYLE_CUSTOM = "custom";
    static constexpr const char* STYLE_SIMPLE = "simple";
    static constexpr const char* DOCK_NONE = "dockNone";
    static constexpr const char* DOCK_TOP = "dockTop";
    static constexpr const char* DOCK_BOTTOM = "dockBottom";
    static constexpr const char* DOCK_LEFT = "dockLeft";
    static constexpr const char* DOCK_RIGHT = "dockRight";

    NEBWindow();
    ~NEBWindow() override;

    // ---- accessors (plain fields) ----
    std::string get_type() const override { return iType; }
    virtual void set_type(const std::string& type) { iType = type; }
    virtual const std::string& get_style() const { return iStyle; }
    // Call styleChanged afterwards to rebuild the frame.
    virtual void set_style(const std::string& style) { iStyle = style; }
    virtual const std::string& get_title() const { return iTitle; }
    virtual void set_title(const std::string& title) { iTitle = title; }
    virtual std::shared_ptr<NEBImage> get_windowImage() const { return iWindowImage; }
    void set_windowImage(const std::shared_ptr<NEBImage>& image) override { iWindowImage = image; }
    virtual NEBViewPtr get_contentView() const { return iContentView; }
    virtual NEBViewPtr get_focusView() const { return iFocusView; }
    virtual bool get_isWorkspace() const { return iIsWorkspace; }
    bool get_initialVisible() const override { return iInitialVisible; }
    virtual void set_initialVisible(bool visible) { iInitialVisible = visible; }
    virtual bool get_canMove() const { return iCanMove; }
    virtual void set_canMove(bool can) { iCanMove = can; }
    virtual bool get_canSize() const { return iCanSize; }
    virtual void set_canSize(bool can) { iCanSize = can; }
    virtual bool get_canClose() const { return iCanClose; }
    virtual void set_canClose(bool can) { iCanClose = can; }
    virtual double get_maxWidth() const { return iMaxWidth; }
    virtual void set_maxWidth(double width) { iMaxWidth = width; }
    virtual double get_maxHeight() const { return iMaxHeight; }
    virtual void set_maxHeight(double height) { iMaxHeight = height; }
    virtual bool get_active() const { return iActive; }
    virtual void set_active(bool active) { iActive = active; }
    virtual bool get_hilited() const { return iHilited; }
    virtual void set_hilited(bool hilited) { iHilited = hilited; }
    virtual bool get_closeHilited() const { return iCloseHilited; }
    virtual void set_closeHilited(bool hilited) { iCloseHilited = hilited; }
    virtual bool get_closeSelected() const { return iCloseSelected; }
    virtual void set_closeSelected(bool selected) { iCloseSelected = selected; }
    virtual const std::string& get_dockState() const { return iDockState; }
    virtual void set_dockState(const std::string& state) { iDockState = state; }
    virtual bool get_canDockHoriz() const { return iCanDockHoriz; }
    virtual void set_canDockHoriz(bool can) { iCanDockHoriz = can; }
    virtual bool get_canDockVert() const { return iCanDockVert; }
    virtual void set_canDockVert(bool can) { iCanDockVert = can; }
    virtual bool get_inWindowMenu() const { return iAddToWindowMenu; }
    virtual void set_inWindowMenu(bool in) { iAddToWindowMenu = in; }
    // The document the window shows (a NEBDocumentInterface), held weakly: the document
    // owns its windows.
    virtual NEBObjectPtr get_document() const { return iDocument.lock(); }
    void set_document(const NEBObjectPtr& document) override { iDocument = document; }
    // The workspace's tab record for the window, null when it has none.
    virtual Value get_tabInfo() const { return iTabInfo; }
    virtual void set_tabInfo(const Value& info) { iTabInfo = info; }

    // ---- operations ----
    // Lists the window in the window menu, when that menu exists and not in editor mode.
    virtual void addToWindowMenu();
    // After the workspace added the window: anchors, minimum sizes, and the window grows
    // (fields only) to hold its content view.
    virtual void windowWasAdded();
    // The content rectangle in window coordinates: the whole window for a tabbed document
    // window (unless themeOnly), else the theme's rectangle, or the whole window when no
    // theme answers.
    virtual aeris::Rectangle getContentViewRect(bool themeOnly = false);
    virtual void showWindow(bool show);
    void setWindowTitle(const std::string& title) override;
    virtual std::string getWindowMenuTitle();
    // Records activation; the hilite follows for every type but "tool"; tells the focus
    // view and the subtree.
    virtual void activate(bool active);
    virtual void setFocusView(const NEBViewPtr& view);
    virtual void updateContentRect();
    virtual void styleChanged();
    // Through the application's workspace (null-reference error without one).
    virtual void windowOpen();
    void windowClose() override;
    virtual void windowShouldClose();

    // ---- overrides ----
    bool get_visible() const override { return NEBView::get_visible(); }
    NEBObjectPtr findViewByID(const std::string& id) override { return NEBView::findViewByID(id); }
    void deleteView() override;
    void moveWindowBy(double dx, double dy) override;
    void readXML() override;
    void postCreate() override;
    bool msgOpen(const std::shared_ptr<NEBControlMessage>& message) override;
    bool msgClose(const std::shared_ptr<NEBControlMessage>& message) override;
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override;
    void resizeView(double width, double height) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;

protected:
    void construct(const aeris::XML& xml) override;
    // The application's workspace; the null-reference error when there is none.
    static std::shared_ptr<NEBWorkspace> requireWorkspace();
    // The application's workspace, or null.
    static std::shared_ptr<NEBWorkspace> applicationWorkspace();
    // The content view, or the null-reference error.
    NEBViewPtr requireContentView(const char* operation) const;

    std::string iType = TYPE_DOCUMENT;
    std::string iStyle = STYLE_NORMAL;
    std::string iTitle;
    std::shared_ptr<NEBImage> iWindowImage;
    NEBViewPtr iContentView;
    NEBViewPtr iFocusView;
    bool iIsWorkspace = false;
    bool iCanMove = true;
    bool iCanSize = true;
    bool iCanClose = true;
    double iMaxWidth = 10000;
    double iMaxHeight = 10000;
    bool iInitialVisible = true;
    bool iActive = false;
    bool iHilited = true;
    bool iCloseHilited = false;
    bool iCloseSelected = false;
    std::string iDockState = DOCK_NONE;
    bool iCanDockHoriz = true;
    bool iCanDockVert = true;
    bool iAddToWindowMenu = false;
    std::weak_ptr<NEBObject> iDocument;
    Value iTabInfo;
};

using NEBWindowPtr = std::shared_ptr<NEBWindow>;

}  // namespace neb
