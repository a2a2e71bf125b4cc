/*
 * Builds a window around one content view, keeps that view fitted to the rectangle the theme
 * leaves free, and passes the drawing on to the theme. readXML wraps the declared children,
 * construct picks up the resulting view, postCreate places it, and windowWasAdded makes the window
 * large enough for it. Requests to open or close go to the workspace, which calls back into
 * showWindow and activate. Steps that need the content view or the workspace throw the
 * null-reference error when it is missing.
 */
#include "neb/view/NEBWindow.h"

#include "aeris/core/Conversions.h"
#include "aeris/display/Sprite.h"
#include "neb/application/NEBApplication.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBDocumentInterface.h"
#include "neb/core/NEBFrameworkInterface.h"
#include "neb/core/NEBMenuItemInterface.h"
#include "neb/core/NullReference.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/NEBWindowTheme.h"
#include "neb/view/NEBLayoutManager.h"
#include "neb/view/NEBWindowMenuInterface.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

NEBWindow::NEBWindow() { iLayer = LAYER_DOCUMENT; }

NEBWindow::~NEBWindow() = default;

void NEBWindow::construct(const aeris::XML& xml) {
    NEBView::construct(xml);
    iIsWindow = true;
    // The initial visibility and the subviews are read only after the base construct.
    if (!iInitialVisible) set_visible(false);
    // The wrapped element yields a single subview. With none the field stays null, and the first
    // requireContentView call reports it.
    iContentView = iSubviews.empty() ? nullptr : iSubviews.front();
    iDisplayObject->setCacheAsBitmap(NEBFrameworkInterface::get_updateAfterEvent());
}

std::shared_ptr<NEBWorkspace> NEBWindow::applicationWorkspace() {
    auto application = NEBApplicationInterface::get_instance();
    return application ? std::dynamic_pointer_cast<NEBWorkspace>(application->get_workspace()) : nullptr;
}

std::shared_ptr<NEBWorkspace> NEBWindow::requireWorkspace() {
    auto application = NEBApplicationInterface::get_instance();
    if (!application) throwNullReference("NEBApplication.instance");
    auto workspace = std::dynamic_pointer_cast<NEBWorkspace>(application->get_workspace());
    if (!workspace) throwNullReference("NEBApplication.workspace");
    return workspace;
}

NEBViewPtr NEBWindow::requireContentView(const char* operation) const {
    if (!iContentView) throwNullReference(std::string("content view of the window (") + operation + ")");
    return iContentView;
}

void NEBWindow::readXML() {
    // Everything the element declares goes into the content view.
    aeris::XML content = aeris::XML::element("view");
    // The children are collected before setChildren replaces them, and the base reads the element
    // only afterwards. A window with two child elements therefore ends up with one view element
    // holding both.
    content.appendChild(iXML.children());
    iXML.setChildren(content);
    NEBView::readXML();

    const aeris::XML& xml = iXML;
    // An absent attribute keeps the field's current value; a present one gives false for anything
    // but exactly "true".
    auto flag = [&](const char* name, bool& field) {
        if (xml.hasAttribute(name)) field = xml.attribute(name) == "true";
    };
    auto number = [&](const char* name, double& field) {
        if (xml.hasAttribute(name)) field = aeris::toNumber(xml.attribute(name));
    };
    if (xml.hasAttribute("type")) {
        iType = xml.attribute("type");
        // The tool defaults come before the layer and addToWindowMenu attributes, so an element
        // can still override them. The workspace's dock background is a tool with layer 2 and
        // addToWindowMenu "false": it ends in layer 2 and unlisted, not in layer 3 and listed.
        if (iType == TYPE_TOOL) {
            iAddToWindowMenu = true;
            iLayer = LAYER_TOOL;
        }
    }
    if (xml.hasAttribute("style")) iStyle = xml.attribute("style");
    if (xml.hasAttribute("layer")) iLayer = aeris::toInt32(aeris::toNumber(xml.attribute("layer")));
    flag("canMove", iCanMove);
    flag("canSize", iCanSize);
    flag("canClose", iCanClose);
    if (xml.hasAttribute("dockState")) iDockState = xml.attribute("dockState");
    flag("canDockHoriz", iCanDockHoriz);
    flag("canDockVert", iCanDockVert);
    flag("addToWindowMenu", iAddToWindowMenu);
    // Both the current and the default minimum start at 100 and take the same value from the
    // attribute, so a minWidth of 10 sets both to 10.
    iDefMinWidth = iMinWidth = 100;
    iDefMinHeight = iMinHeight = 100;
    if (xml.hasAttribute("minWidth")) iDefMinWidth = iMinWidth = aeris::toNumber(xml.attribute("minWidth"));
    if (xml.hasAttribute("minHeight")) iDefMinHeight = iMinHeight = aeris::toNumber(xml.attribute("minHeight"));
    number("maxWidth", iMaxWidth);
    number("maxHeight", iMaxHeight);
    if (xml.hasAttribute("title")) iTitle = NEBLocale::getStringForKey(xml.attribute("title"));
    // initVisible wins; visible counts only when initVisible is absent.
    if (xml.hasAttribute("initVisible")) {
        iInitialVisible = xml.attribute("initVisible") == "true";
    } else if (xml.hasAttribute("visible")) {
        iInitialVisible = xml.attribute("visible") == "true";
    }
}

void NEBWindow::postCreate() {
    auto content = requireContentView("postCreate");
    // Passing themeOnly skips the tabbed case, so the content starts in the framed rectangle even
    // when the workspace shows tabs.
    const aeris::Rectangle r = getContentViewRect(true);
    content->set_x(r.x);
    content->set_y(r.y);
    content->set_width(r.width);
    content->set_height(r.height);
    content->set_sizeBehaveX(SIZE_BEHAVIOUR_SCALE);
    content->set_sizeBehaveY(SIZE_BEHAVIOUR_SCALE);
    content->set_hasMask(true);
    content->set_acceptsMouse(false);
    // A document window starts without the hilite and gets it on activation; the other types start
    // with it.
    iHilited = iType != TYPE_DOCUMENT;
    iWindowImage = NEBImageResource::loadImage(iXML.attribute("windowImage"));
    NEBView::postCreate();
    if (iAddToWindowMenu) addToWindowMenu();
}

void NEBWindow::deleteView() { NEBView::deleteView(); }

void NEBWindow::addToWindowMenu() {
    auto menu = NEBWindowMenuInterface::get_instance();
    // The menu is optional: without one the window is simply not listed.
    if (!menu || NEBApplication::get_isEditor()) return;
    menu->addWindow(sharedAs<NEBWindow>(), getWindowMenuTitle());
}

void NEBWindow::windowWasAdded() {
    auto content = requireContentView("windowWasAdded");
    // Anchors and minimum sizes are settled first, since the growth below reads the content's
    // resulting size.
    if (auto manager = content->get_layoutManager()) manager->checkViewAnchors();
    content->calculateMinSize(NEBLayoutManager::LAYOUT_HORIZONTAL);
    content->calculateMinSize(NEBLayoutManager::LAYOUT_VERTICAL);
    content->checkMinimalSizes();
    // Only grows, never shrinks: content at x 4 with width 200 raises a width of 180 to 204, while
    // a width of 300 stays.
    if (iWidth < content->get_x() + content->get_width()) iWidth = content->get_x() + content->get_width();
    if (iHeight < content->get_y() + content->get_height()) iHeight = content->get_y() + content->get_height();
}

aeris::Rectangle NEBWindow::getContentViewRect(bool themeOnly) {
    // Uses the lookup that may return null, so the rectangle can be asked for before an
    // application or workspace exists.
    if (!themeOnly && iType == TYPE_DOCUMENT) {
        auto workspace = applicationWorkspace();
        if (workspace && workspace->get_tabbedWindows()) return aeris::Rectangle(0, 0, iWidth, iHeight);
    }
    if (auto theme = NEBWindowTheme::get_instance()) {
        // The theme may return no rectangle; the whole window is then used, as when there is no
        // theme.
        if (auto rect = theme->getContentRect(sharedAs<NEBWindow>())) return *rect;
    }
    // Without a theme that answers, the content takes the whole window.
    return aeris::Rectangle(0, 0, iWidth, iHeight);
}

void NEBWindow::updateContentRect() {
    auto content = requireContentView("updateContentRect");
    const aeris::Rectangle r = getContentViewRect(false);
    content->moveTo(r.x, r.y);
    content->sizeTo(r.width, r.height);
}

void NEBWindow::resizeView(double width, double height) {
    // The new size must be stored first, because getContentViewRect works from the window's
    // current size.
    iWidth = width;
    iHeight = height;
    auto content = requireContentView("resizeView");
    const aeris::Rectangle r = getContentViewRect(false);
    content->moveTo(r.x, r.y);
    content->sizeTo(r.width, r.height);
    // If the content ends up larger than its rectangle, the window follows it: a requested width
    // of 100 with content at x 5 and width 120 gives 125.
    if (iWidth < content->get_x() + content->get_width()) iWidth = content->get_x() + content->get_width();
    if (iHeight < content->get_y() + content->get_height()) iHeight = content->get_y() + content->get_height();
}

// ---- drawing ----

void NEBWindow::initGraphics() {
    if (auto theme = NEBWindowTheme::get_instance()) theme->initGraphics(sharedAs<NEBWindow>());
}

void NEBWindow::deleteGraphics() {
    if (auto theme = NEBWindowTheme::get_instance()) theme->deleteGraphics(sharedAs<NEBWindow>());
}

void NEBWindow::refreshGraphics(const std::string& kind) {
    if (auto theme = NEBWindowTheme::get_instance()) theme->refreshGraphics(sharedAs<NEBWindow>(), kind);
}

void NEBWindow::styleChanged() {
    // The content is fitted to the new style's rectangle first, then the old frame is removed
    // before the new one is built and drawn.
    updateContentRect();
    deleteGraphics();
    initGraphics();
    refreshGraphics(REFRESH_ALL);
}

void NEBWindow::showWindow(bool show) {
    // The theme decides how the window appears or disappears, so the change of visibility may come
    // through a transition instead of at once.
    if (auto theme = NEBWindowTheme::get_instance()) {
        theme->showWindow(sharedAs<NEBWindow>(), show);
    } else {
        set_visible(show);
    }
}

// ---- state ----

void NEBWindow::activate(bool active) {
    iActive = active;
    if (iType != TYPE_TOOL) iHilited = active;
    // The focus view loses the focus on deactivation but stays recorded, so the next activation
    // gives the focus back to the same view.
    if (iFocusView) iFocusView->changeFocus(active);
    refreshGraphics(REFRESH_ALL);
    windowActivationChanged(active);
}

void NEBWindow::setFocusView(const NEBViewPtr& view) {
    // Setting the same view again sends no focus change. Otherwise the old view loses the focus
    // before the new one gains it, and null just clears it.
    if (view == iFocusView) return;
    if (iFocusView) iFocusView->changeFocus(false);
    iFocusView = view;
    if (iFocusView) iFocusView->changeFocus(true);
}

std::string NEBWindow::getWindowMenuTitle() { return iTitle; }

void NEBWindow::setWindowTitle(const std::string& title) {
    // Stored before the workspace is told, because windowTitleChanged redraws the tab or the frame
    // at once. set_title, by contrast, only stores the text.
    iTitle = title;
    auto self = sharedAs<NEBWindow>();
    requireWorkspace()->windowTitleChanged(self);
    if (auto menu = NEBWindowMenuInterface::get_instance()) menu->changeWindowTitle(self, title);
}

void NEBWindow::windowOpen() { requireWorkspace()->openWindow(sharedAs<NEBWindow>()); }

void NEBWindow::windowClose() { requireWorkspace()->closeWindow(sharedAs<NEBWindow>()); }

void NEBWindow::moveWindowBy(double dx, double dy) {
    set_x(get_x() + dx);
    set_y(get_y() + dy);
}

void NEBWindow::windowShouldClose() {
    // A window with a document leaves the decision to that document. The workspace closes the
    // window directly only when no document is set or the weak reference has expired.
    if (auto document = std::dynamic_pointer_cast<NEBDocumentInterface>(get_document())) {
        document->windowShouldClose(sharedAs<NEBWindow>());
        return;
    }
    requireWorkspace()->closeWindow(sharedAs<NEBWindow>());
}

// ---- commands ----

bool NEBWindow::msgOpen(const std::shared_ptr<NEBControlMessage>& message) {
    if (get_visible()) return false;
    // A test message only asks whether the command applies, so it is answered without opening
    // anything.
    if (message->get_isTestMessage()) return true;
    requireWorkspace()->openWindow(sharedAs<NEBWindow>());
    return true;
}

bool NEBWindow::msgClose(const std::shared_ptr<NEBControlMessage>& message) {
    if (!iCanClose || !get_visible()) return false;
    // Tool, workspace and menu windows do not answer the close command; a tool window is toggled
    // through the window menu's command below.
    if (iType == TYPE_TOOL || iType == TYPE_WORKSPACE || iType == TYPE_MENU) return false;
    if (!message->get_isTestMessage()) windowShouldClose();
    return true;
}

bool NEBWindow::controlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    if (message->get_selector() != NEBWindowMenuInterface::WINDOW_MENU_SELECTOR) {
        return NEBView::controlMessage(message);
    }
    auto item = std::dynamic_pointer_cast<NEBMenuItemInterface>(message->get_sender());
    const bool isTest = message->get_isTestMessage();
    auto self = sharedAs<NEBWindow>();
    if (iType == TYPE_TOOL) {
        // For a tool window the check mark shows visibility, and choosing the item toggles it.
        if (isTest) {
            if (!item) throwNullReference("menu item of the window menu");
            item->set_checked(get_visible());
        } else {
            if (get_visible()) {
                windowShouldClose();
            } else {
                requireWorkspace()->openWindow(self);
            }
            // Called after the toggle, whichever way it went.
            requireWorkspace()->windowPrefsChange();
        }
        return true;
    }
    if (iType == TYPE_DOCUMENT) {
        if (isTest) {
            if (!item) throwNullReference("menu item of the window menu");
            // For documents the check mark shows the active window, not visibility, and choosing
            // the item brings the window forward without ever hiding it.
            item->set_checked(requireWorkspace()->get_activeDocWindow() == self);
        } else {
            bringToFront();
            auto workspace = requireWorkspace();
            workspace->activateWindow(self);
            if (workspace->get_tabbedWindows()) workspace->calculateTabs();
        }
        return true;
    }
    // The remaining types count the message as handled but do nothing.
    return true;
}

}  // namespace neb
