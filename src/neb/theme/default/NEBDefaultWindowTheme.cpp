/*
 * Draws window frames, window tabs, the pane behind the tabs and tool tips from artwork clips, and
 * answers where a frame or tab can be clicked. Each item follows the same path: an init or create
 * method loads a clip and records it in the item's themeData, refresh methods look it up there and
 * lay it out, and a delete method removes it and clears or leaves the record. Fades run on timer
 * messages, recorded as "timerMsg" so that they can be stopped. Tab work needs a current
 * workspace, and its tab setting also changes how document windows are framed and hit-tested.
 */
#include "neb/theme/default/NEBDefaultWindowTheme.h"

#include <algorithm>
#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Conversions.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBTimerMessage.h"
#include "neb/core/NullReference.h"
#include "neb/resource/NEBImage.h"
#include "neb/theme/NEBTheme.h"
#include "neb/theme/default/NEBThemeClips.h"
#include "neb/view/NEBViewVisibleTransition.h"
#include "neb/view/NEBWorkspace.h"

// The clip ids declared here are the ones loaded by name in initGraphics, createWindowTab,
// initWindowTabBackground and initToolTip, so an id has to change in both places.
AERIS_ARTWORK_USES("workspace");
AERIS_ARTWORK_USES("documentWindow", "hilite.title", "hilite.background", "hilite.backgroundDock",
                   "disabled.backgroundDock", "hilite.closeButton.hilite", "hilite.closeButton.over",
                   "hilite.closeButton.selected", "hilite.sizeBox", "disabled.title", "disabled.background",
                   "disabled.closeButton.hilite", "disabled.closeButton.over", "disabled.closeButton.selected",
                   "disabled.sizeBox");
AERIS_ARTWORK_USES("toolWindow", "hilite.title", "hilite.background", "hilite.backgroundDock",
                   "hilite.closeButton.hilite", "hilite.closeButton.over", "hilite.closeButton.selected",
                   "hilite.sizeBox", "disabled.title", "disabled.background", "disabled.backgroundDock",
                   "disabled.closeButton.hilite", "disabled.closeButton.over", "disabled.closeButton.selected",
                   "disabled.sizeBox");
AERIS_ARTWORK_USES("menuWindow", "background");
AERIS_ARTWORK_USES("plainWindow", "disabled", "back");
AERIS_ARTWORK_USES("windowTab", "hilite.title", "hilite.shadow", "hilite.back", "hilite.closeBox.hilite",
                   "hilite.closeBox.over", "hilite.closeBox.selected", "disabled.title", "disabled.shadow",
                   "disabled.back");
AERIS_ARTWORK_USES("windowTabPane", "menuButton", "paneBackground", "tabBackground");
AERIS_ARTWORK_USES("toolTip", "title", "back");

namespace neb {

namespace {

using DisplayObjectPtr = std::shared_ptr<aeris::DisplayObject>;

// Style outranks type: a plain or simple window has no title bar, close box or size corner,
// whatever its type.
bool isFrameless(const NEBWindow& window) {
    const std::string& style = window.get_style();
    return style == NEBWindow::STYLE_PLAIN || style == NEBWindow::STYLE_SIMPLE;
}

std::uint32_t themeHiliteColor() {
    auto theme = NEBTheme::get_instance();
    // The mask keeps the low 24 bits, so 0xFF112233 becomes 0x112233; opacity is given separately
    // where the colour is drawn.
    return theme ? static_cast<std::uint32_t>(theme->get_hiliteColor()) & 0xFFFFFF : 0x7780CC;
}

// Null without an application, without a workspace, or when the workspace is of another class. It
// serves the callers that can do without one, such as drawing a frame or tearing down a tab.
std::shared_ptr<NEBWorkspace> currentWorkspace() {
    auto application = NEBApplicationInterface::get_instance();
    return application ? std::dynamic_pointer_cast<NEBWorkspace>(application->get_workspace()) : nullptr;
}

// The workspace the tab and tip operations work in; the null-reference error without one.
std::shared_ptr<NEBWorkspace> requiredWorkspace() {
    auto workspace = std::dynamic_pointer_cast<NEBWorkspace>(NEBApplicationInterface::requireWorkspace());
    // Also reached when there is a workspace but the cast to NEBWorkspace fails.
    if (!workspace) throwNullReference("NEBApplication.workspace");
    return workspace;
}

bool workspaceShowsTabs() {
    auto workspace = currentWorkspace();
    return workspace && workspace->get_tabbedWindows();
}

std::shared_ptr<aeris::MovieClip> clipOf(const Value& data, const char* key) {
    // The delete methods set themeData to null, which is no map, so a lookup after deletion gives
    // null instead of reading a missing record.
    return data.isMap() ? data.get(key).asObject<aeris::MovieClip>() : nullptr;
}

DisplayObjectPtr partOf(const DisplayObjectPtr& from, const char* path) { return themeclips::child(from, path); }

std::shared_ptr<aeris::TextField> fieldOf(const DisplayObjectPtr& from, const char* path) {
    return std::dynamic_pointer_cast<aeris::TextField>(themeclips::child(from, path));
}

void setVisible(const DisplayObjectPtr& object, bool visible) {
    // Parts that are absent from the artwork are passed over, so callers need no test of their
    // own.
    if (object) object->setVisible(visible);
}

// Artwork squeezed to nothing could not be stretched back (its scale would be lost), so
// sizes of 0 and below, as before the first layout, leave it as it is.
void setWidth(const DisplayObjectPtr& object, double width) {
    if (object && width > 0) object->setWidth(width);
}

void setSize(const DisplayObjectPtr& object, double width, double height) {
    setWidth(object, width);
    // Each side is guarded separately: a width of 100 with a height of 0 still changes the width.
    if (object && height > 0) object->setHeight(height);
}

// The faces of a close box: normal, pointer over, pressed.
void showCloseFaces(const DisplayObjectPtr& box, bool hilited, bool selected) {
    // Pressed wins over pointer over, so exactly one of the three faces is shown for any pair of
    // flags.
    setVisible(partOf(box, "hilite"), !hilited && !selected);
    setVisible(partOf(box, "over"), hilited && !selected);
    setVisible(partOf(box, "selected"), selected);
}

// The window's image in the state clip at its original size, at most 16 on each side.
std::shared_ptr<NEBImage> placeTitleImage(const NEBWindow& window, const DisplayObjectPtr& state) {
    auto image = window.get_windowImage();
    auto container = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(state);
    // Null tells the caller to lay out the title alone; nothing has been moved or resized by then.
    if (!image || !image->get_displayObject() || !container) return nullptr;
    container->addChild(image->get_displayObject());
    // The original size is set again before the caps, so a size left by an earlier placement does
    // not carry over. A side of 32 is cut to 16 and a side of 12 stays 12.
    image->set_width(image->get_origWidth());
    image->set_height(image->get_origHeight());
    if (image->get_width() > 16) image->set_width(16);
    if (image->get_height() > 16) image->set_height(16);
    return image;
}

void giveTitleFont(const DisplayObjectPtr& clip, const char* path, double size, double alpha) {
    auto theme = NEBTheme::get_instance();
    auto field = fieldOf(clip, path);
    // Without a theme the field keeps the font of its artwork, so the size of 10 that callers fall
    // back on is never applied.
    if (theme && field) theme->setStandardFont(*field, size, alpha);
}

// Share of the duration that has passed, at most 1: start 1000, current 1100 and duration 400 give
// 0.25. A duration of 0 or less gives 0, not 1, so a caller that must finish at once has to test
// the duration itself.
double progressOf(const NEBTimerMessage& message) {
    if (message.get_duration() <= 0) return 0;
    return std::min(1.0,
                    static_cast<double>(message.get_currentTime() - message.get_startTime()) / message.get_duration());
}

// Expects a map. Clearing the entry matters as much as deleting the message, because fadeToolTip
// compares a tick's message with this entry and ignores ticks that do not match.
void stopTimer(Value& data) {
    if (auto running = data.get("timerMsg").asObject<NEBTimerMessage>()) running->deleteMessage();
    data.set("timerMsg", Value(nullptr));
}

}  // namespace

void NEBDefaultWindowTheme::readXML() {
    NEBWindowTheme::readXML();
    // Pairs each attribute name with the member it fills; a new numeric setting needs only a row
    // here and its field.
    const std::pair<const char*, double*> fields[] = {
        {"dockHorizMargin", &iDockHorizMargin},
        {"dockVertMargin", &iDockVertMargin},
        {"dockHorizFinalMargin", &iDockHorizFinalMargin},
        {"dockVertFinalMargin", &iDockVertFinalMargin},
        {"tabLeftOffset", &iTabLeftOffset},
        {"tabRightOffset", &iTabRightOffset},
        {"tabHorizOffset", &iTabHorizOffset},
        {"tabTopOffset", &iTabTopOffset},
        {"tabHeight", &iTabHeight},
        {"tabContentVertOffset", &iTabContentVertOffset},
        {"tabWidthAddSpace", &iTabWidthAddSpace},
        {"tabWidthImageSpace", &iTabWidthImageSpace},
        {"tabWidthCloseSpace", &iTabWidthCloseSpace},
    };
    for (const auto& [name, field] : fields) {
        // An absent attribute leaves the field at the value it already had.
        if (iXML.hasAttribute(name)) *field = aeris::toNumber(iXML.attribute(name));
    }
}

// ---- geometry ----

std::optional<aeris::Rectangle> NEBDefaultWindowTheme::getContentRect(const WindowPtr& window) {
    const double w = window->get_width();
    const double h = window->get_height();
    if (isFrameless(*window)) return aeris::Rectangle(0, 0, w, h);
    const std::string type = window->get_type();
    if (type == NEBWindow::TYPE_WORKSPACE || type == NEBWindow::TYPE_MENU) return aeris::Rectangle(0, 0, w, h);
    if (type == NEBWindow::TYPE_DOCUMENT || type == NEBWindow::TYPE_DIALOG) return aeris::Rectangle(0, 24, w, h - 24);
    if (type == NEBWindow::TYPE_TOOL) return aeris::Rectangle(2, 16, w - 4, h - 18);
    return aeris::Rectangle();
}

namespace {

// The frame regions of a window: the title bar's height (the close box is its square at
// the left, the move region the whole bar) and the side of the size corner; none (0) for
// frameless kinds and for documents while the workspace shows tabs (their tab has the
// close box).
struct FrameRegions {
    double bar = 0;
    double corner = 0;
};

// The tab test has to come before the general document case. It names documents only, so dialogs
// keep their bar and corner while tabs are shown.
FrameRegions frameRegionsOf(const NEBWindow& window) {
    if (isFrameless(window)) return {};
    const std::string type = window.get_type();
    if (type == NEBWindow::TYPE_DOCUMENT && workspaceShowsTabs()) return {};
    if (type == NEBWindow::TYPE_DOCUMENT || type == NEBWindow::TYPE_DIALOG) return {24, 18};
    if (type == NEBWindow::TYPE_TOOL) return {16, 12};
    return {};
}

}  // namespace

// The borders are excluded: with a bar of 24, x = 23 is inside while 0 and 24 are not. The square
// lies within the move region too, so a caller that tells closing from moving must ask this first.
bool NEBDefaultWindowTheme::pointInCloseRegion(const WindowPtr& window, const aeris::Point& point) {
    const double bar = frameRegionsOf(*window).bar;
    return bar > 0 && point.x > 0 && point.x < bar && point.y > 0 && point.y < bar;
}

// Only the lower edge of the bar is tested, so the point is expected to be one inside the window.
bool NEBDefaultWindowTheme::pointInMoveRegion(const WindowPtr& window, const aeris::Point& point) {
    const double bar = frameRegionsOf(*window).bar;
    return bar > 0 && point.y < bar;
}

// For a document of 300 by 200 the corner of 18 covers points with x above 282 and y above 182.
bool NEBDefaultWindowTheme::pointInSizeRegion(const WindowPtr& window, const aeris::Point& point) {
    const double corner = frameRegionsOf(*window).corner;
    return corner > 0 && point.x > window->get_width() - corner && point.y > window->get_height() - corner;
}

// ---- frames ----

void NEBDefaultWindowTheme::initGraphics(const WindowPtr& window) {
    auto container = window->get_drawContainer();
    // The container stays hidden until refreshGraphics has sizes and texts to lay out, so artwork
    // at its drawn size does not show first.
    container->setVisible(false);
    const std::string& style = window->get_style();
    // Plain windows get no clip and no record here, which is why the later methods test for the
    // clip before using it.
    if (style == NEBWindow::STYLE_PLAIN) return;
    const std::string type = window->get_type();
    std::shared_ptr<aeris::MovieClip> clip;
    // Passed to the loads and used in the error below, so that a failure can name the window it
    // concerns.
    std::string owner = "window \"";
    owner += window->get_id();
    owner += "\"";
    // Tested before the types, so a simple window takes the same clip whether it is a tool window
    // or a document.
    if (style == NEBWindow::STYLE_SIMPLE) {
        clip = themeclips::load("plainWindow", {"disabled", "back"}, owner);
    } else if (type == NEBWindow::TYPE_WORKSPACE) {
        clip = themeclips::load("workspace", {}, owner);
    } else if (type == NEBWindow::TYPE_MENU) {
        clip = themeclips::load("menuWindow", {"background"}, owner);
    } else if (type == NEBWindow::TYPE_DOCUMENT || type == NEBWindow::TYPE_DIALOG) {
        clip = themeclips::load("documentWindow",
                                {"hilite.title", "hilite.background", "hilite.closeButton", "hilite.sizeBox",
                                 "disabled.title", "disabled.background", "disabled.closeButton", "disabled.sizeBox"},
                                owner);
    } else if (type == NEBWindow::TYPE_TOOL) {
        clip = themeclips::load("toolWindow",
                                {"hilite.title", "hilite.background", "hilite.backgroundDock", "hilite.closeButton",
                                 "hilite.sizeBox", "disabled.title", "disabled.background", "disabled.backgroundDock",
                                 "disabled.closeButton", "disabled.sizeBox"},
                                owner);
    } else {
        std::string what = "artwork clip for window type \"";
        what += type;
        what += "\" of ";
        what += owner;
        throwNullReference(what);
    }
    // Index 0 puts the artwork behind whatever the container already holds.
    container->addChildAt(clip, 0);
    // Recorded only after the load has succeeded; an unknown type throws above and leaves the
    // window's themeData untouched.
    Value data = Value::map();
    data.set("mainClip", Value(clip));
    data.set("timerMsg", Value(nullptr));
    window->set_themeData(data);
    // What passes this test is a document, dialog or tool window, since other types have thrown by
    // now. These are the ones whose clips were loaded with a title in both states.
    if (style != NEBWindow::STYLE_SIMPLE && type != NEBWindow::TYPE_WORKSPACE && type != NEBWindow::TYPE_MENU) {
        auto theme = NEBTheme::get_instance();
        const double size =
            theme ? (type == NEBWindow::TYPE_TOOL ? theme->get_smallFontSize() : theme->get_normalFontSize()) : 10;
        giveTitleFont(clip, "hilite.title", size, 0.7);
        giveTitleFont(clip, "disabled.title", size, 0.3);
    }
}

void NEBDefaultWindowTheme::deleteGraphics(const WindowPtr& window) {
    Value data = window->get_themeData();
    if (data.isMap()) {
        // The timer is stopped while its record can still be reached; once themeData is null,
        // nothing here could find it.
        stopTimer(data);
        auto clip = clipOf(data, "mainClip");
        auto container = window->get_drawContainer();
        // The clip is removed only from the container it is really in, so one that has been moved
        // elsewhere or already taken out is left alone.
        if (clip && clip->parent() == container) container->removeChild(clip);
    }
    window->set_themeData(Value(nullptr));
}

// Lays the whole frame out anew from the window's present size, title and flags; the change name
// is ignored. It can be called for a window without a clip, in which case only the container's
// visibility and the opacity at the end are set.
void NEBDefaultWindowTheme::refreshGraphics(const WindowPtr& window, const std::string&) {
    window->get_drawContainer()->setVisible(true);
    const double w = window->get_width();
    const double h = window->get_height();
    const std::string type = window->get_type();
    const bool hilited = window->get_hilited();
    auto clip = clipOf(window->get_themeData(), "mainClip");
    if (window->get_style() == NEBWindow::STYLE_SIMPLE && clip) {
        setVisible(partOf(clip, "disabled"), false);
        auto back = partOf(clip, "back");
        setVisible(back, true);
        setSize(back, w, h);
    } else if (!isFrameless(*window) && clip) {
        if (type == NEBWindow::TYPE_WORKSPACE) {
            // A transparent workspace hides its ground but is still resized, so the size is right
            // when it is shown again.
            clip->setVisible(!NEBWorkspace::get_isTransparent());
            setSize(clip, w, h);
        } else {
            // The artwork takes no mouse events itself; clicks on the frame are told apart by the
            // pointIn methods from coordinates alone.
            clip->setMouseEnabled(false);
            if (type == NEBWindow::TYPE_MENU) {
                setSize(partOf(clip, "background"), w, h);
            } else {
                setVisible(partOf(clip, "hilite"), hilited);
                setVisible(partOf(clip, "disabled"), !hilited);
                // The clip holds two complete frames, one per state. Only the one now shown is
                // laid out below, so a change of the hilited flag needs another refresh.
                auto state = partOf(clip, hilited ? "hilite" : "disabled");
                auto title = fieldOf(state, "title");
                const bool tabbed = workspaceShowsTabs();
                title->setText(window->get_title());
                std::shared_ptr<NEBImage> image;
                // While tabs are shown the image belongs to the tab, where refreshWindowTab places
                // it. A window has a single image object, so it cannot sit in both.
                if (type == NEBWindow::TYPE_DOCUMENT && !tabbed) image = placeTitleImage(*window, state);
                if (image) {
                    // Image, a gap of 4 and the title centred as one group.
                    const double tw = std::floor(title->textWidth() + 5);
                    // With w = 300 and a text width of 95.4, tw is 100 and the group is 120 wide,
                    // so the image starts at 90 and the title at 110. The image always counts as
                    // 16 wide, even when it is narrower.
                    const double x0 = std::floor((w - (tw + 16 + 4)) / 2);
                    image->set_x(x0);
                    // Centres the image in a band of 16 that starts at 3: a height of 16 gives y =
                    // 3, a height of 10 gives y = 6.
                    image->set_y(std::floor((16 - image->get_height()) / 2) + 3);
                    image->set_alpha(hilited ? 1 : 0.3);
                    title->setWidth(tw);
                    title->setX(x0 + 20);
                } else {
                    title->setWidth(w);
                }
                setSize(partOf(state, "background"), w, h);
                title->setFilters(title->filters());
                auto close = partOf(state, "closeButton");
                setVisible(close, window->get_canClose());
                showCloseFaces(close, window->get_closeHilited(), window->get_closeSelected());
                const bool undocked = window->get_dockState() == NEBWindow::DOCK_NONE;
                if (auto sizeBox = partOf(state, "sizeBox")) {
                    // A docked window shows no size box, even when it can be resized otherwise.
                    sizeBox->setVisible(window->get_canSize() && undocked);
                    // Placed 2 in from the right and bottom edges; in a window 300 wide a box of
                    // 12 goes to x = 286.
                    sizeBox->setX(w - sizeBox->width() - 2);
                    sizeBox->setY(h - sizeBox->height() - 2);
                }
                // The docked ground (no frame) or the floating one: left at its drawn size
                // over a dialog's, the docked one hid the frame's top left part.
                if (auto dockBack = partOf(state, "backgroundDock")) {
                    // initGraphics demands this part for tool windows but not for documents and
                    // dialogs, hence the test for it.
                    setSize(dockBack, w, h);
                    setVisible(dockBack, !undocked);
                    setVisible(partOf(state, "background"), undocked);
                }
                if (type == NEBWindow::TYPE_DOCUMENT) {
                    // Hides the whole clip, both states included, when the window's tab stands in
                    // for its frame.
                    clip->setVisible(showsDocumentFrame(*window, tabbed));
                }
            }
        }
    }
    // Outside the clip tests on purpose of scope: documents and dialogs without a frame are dimmed
    // as well when they lose the hilite.
    if (type == NEBWindow::TYPE_DOCUMENT || type == NEBWindow::TYPE_DIALOG) {
        window->get_viewContainer()->setAlpha(hilited ? 1 : 0.5);
        window->get_displayObject()->setAlpha(hilited ? 1 : 0.95);
    }
}

bool NEBDefaultWindowTheme::showsDocumentFrame(const NEBWindow& window, bool tabbed) const {
    // A window marked "isInEditor" in its data keeps its frame even while the workspace shows
    // tabs.
    return !tabbed || window.get_data().get("isInEditor").asBool();
}

void NEBDefaultWindowTheme::showWindow(const WindowPtr& window, bool show) {
    // Tool windows, dialogs and menus through their named transition when one is registered.
    if (!NEBViewVisibleTransition::showWindow(window, show)) window->set_visible(show);
}

// Runs the fade-out of a menu window, one step per tick; messages with another selector go to the
// base class.
bool NEBDefaultWindowTheme::timerMessage(const std::shared_ptr<NEBTimerMessage>& message) {
    if (!message || message->get_selector() != MENU_WINDOW_CLOSE) return NEBWindowTheme::timerMessage(message);
    auto window = message->get_data().get("window").asObject<NEBWindow>();
    if (!window) return false;
    // The duration is tested separately because progressOf answers 0 for a duration of 0, which
    // would never reach the end.
    if (message->get_duration() <= 0 || progressOf(*message) >= 1) {
        // A fade of no duration hides at once.
        window->set_alpha(1);
        // The opacity is back at 1 by now, so the window is opaque when it is next made visible.
        window->set_visible(false);
        Value data = window->get_themeData();
        if (data.isMap()) data.set("timerMsg", Value(nullptr));
    } else {
        // A quarter of the way through, the window is at 0.75.
        window->set_alpha(1 - progressOf(*message));
    }
    return false;
}

void NEBDefaultWindowTheme::startWindowDrag(const WindowPtr& window) {
    if (window->get_type() != NEBWindow::TYPE_TOOL) return;
    auto sprite = window->get_displayObject();
    FilterList filters = sprite->filters();
    // Saved before the blur is added, so endWindowDrag can put back the list the window had. The
    // window is held weakly, so a drag that never ends does not keep it alive.
    iDragFilters.emplace_back(window, filters);
    filters.push_back(std::make_shared<aeris::BlurFilter>(0, 0, 1));
    sprite->setFilters(filters);
    window->set_alpha(0.5);
}

void NEBDefaultWindowTheme::endWindowDrag(const WindowPtr& window) {
    if (window->get_type() == NEBWindow::TYPE_TOOL) window->set_alpha(1);
    // Puts the saved filters back and drops the entry; entries whose window no longer exists are
    // cleared on the same pass.
    for (auto it = iDragFilters.begin(); it != iDragFilters.end();) {
        auto dragged = it->first.lock();
        if (dragged == window) window->get_displayObject()->setFilters(it->second);
        // erase returns the next entry, so the iterator moves on by that or by 1, never by both.
        it = !dragged || dragged == window ? iDragFilters.erase(it) : it + 1;
    }
}

void NEBDefaultWindowTheme::drawDragHilite(const std::shared_ptr<aeris::Sprite>& sprite, const aeris::Rectangle& rect) {
    auto& g = sprite->graphics();
    g.clear();
    g.lineStyle(3, themeHiliteColor(), 0.8, false, "normal", "", "", 3);
    // The outline goes around the target, not over it: a rectangle at (10, 10) of 100 by 50 is
    // drawn at (7, 7) with 106 by 56.
    g.drawRect(rect.x - 3, rect.y - 3, rect.width + 6, rect.height + 6);
}

void NEBDefaultWindowTheme::drawDragFrame(const std::shared_ptr<aeris::Sprite>& sprite, const aeris::Rectangle& rect) {
    auto& g = sprite->graphics();
    g.clear();
    g.lineStyle(1, 0, 0.2, false, "normal", "", "", 3);
    g.drawRect(rect.x, rect.y, rect.width, rect.height);
}

// ---- docking ----

double NEBDefaultWindowTheme::getDockHorizMargin(const WindowPtr& window) {
    const std::string& state = window->get_dockState();
    if (window->get_type() == NEBWindow::TYPE_MENU &&
        (state == NEBWindow::DOCK_TOP || state == NEBWindow::DOCK_BOTTOM)) {
        return 0;
    }
    return iDockHorizMargin;
}

double NEBDefaultWindowTheme::getDockVertMargin(const WindowPtr& window) {
    const std::string& state = window->get_dockState();
    if (window->get_type() == NEBWindow::TYPE_MENU &&
        (state == NEBWindow::DOCK_TOP || state == NEBWindow::DOCK_BOTTOM)) {
        return 0;
    }
    return iDockVertMargin;
}

// Turns a line into a bar 6 thick that reaches 3 past each end: (10, 20) to (10, 120) becomes a
// box at (7, 17) of 6 by 106. The second point must not lie left of or above the first, or the
// size shrinks or turns negative. Unlike the drag drawings it does not clear the sprite first, so
// that is up to the caller.
void NEBDefaultWindowTheme::drawDockLine(const std::shared_ptr<aeris::Sprite>& sprite, double x1, double y1, double x2,
                                         double y2) {
    auto& g = sprite->graphics();
    g.lineStyle();
    g.beginFill(themeHiliteColor(), 0.8);
    g.drawRoundRect(x1 - 3, y1 - 3, x2 - x1 + 6, y2 - y1 + 6, 5);
    g.endFill();
}

// ---- tabs ----

namespace {

// Reads the rectangle stored in the tab's record. Nothing here computes it, so it must be up to
// date before the hit tests and refreshWindowTab use it.
aeris::Rectangle tabRectOf(const Value& tab) {
    const Value& r = tab.get("tabRect");
    return aeris::Rectangle(r.get("x").asNumber(), r.get("y").asNumber(), r.get("width").asNumber(),
                            r.get("height").asNumber());
}

// Throws instead of returning null, so the tab methods can use the result unchecked;
// createWindowTab has to have run before them.
std::shared_ptr<aeris::MovieClip> tabClipOf(const Value& tab) {
    auto clip = clipOf(tab.get("themeData"), "clip");
    if (!clip) throwNullReference("tab.themeData.clip");
    return clip;
}

}  // namespace

// Width the tab needs for its title, image and close box. If the text is 80.6 wide and the three
// spaces are set to 20, 20 and 15, an active, closable window with an image gets floor(135.6) =
// 135.
double NEBDefaultWindowTheme::getTabWidth(const Value& tab) {
    auto window = tab.get("window").asObject<NEBWindow>();
    if (!window) throwNullReference("tab.window");
    auto clip = tabClipOf(tab);
    auto title = fieldOf(clip, "hilite.title");
    // Measured on the title the tab will show, not the one of the last refresh.
    title->setText(window->get_title());
    double t = title->textWidth();
    double r = iTabWidthAddSpace;
    if (window->get_windowImage()) r += iTabWidthImageSpace;
    // Only the hilited face has a close box, so an inactive tab needs no room for it. The width
    // therefore changes with activation and has to be asked for again.
    if (window->get_active() && window->get_canClose()) t += iTabWidthCloseSpace;
    return std::floor(t + r);
}

bool NEBDefaultWindowTheme::pointInTabCloseRegion(const Value& tab, const aeris::Point& point) {
    const aeris::Rectangle r = tabRectOf(tab);
    // The last 15 of the tab over its full height, matching where refreshWindowTab puts the close
    // box. A tab at x = 100 with width 120 answers for x between 205 and 220.
    return r.x + r.width - 15 < point.x && point.x < r.x + r.width && r.y < point.y && point.y < r.y + r.height;
}

// The last 16 of the tab row, over the height of the tabs only. With x = 0 and width 400 that is x
// between 384 and 400.
bool NEBDefaultWindowTheme::pointInTabMenuRegion(double x, double y, double width, double, const aeris::Point& point) {
    return x + width - 16 < point.x && point.x < x + width && y + iTabTopOffset < point.y &&
           point.y < y + iTabTopOffset + iTabHeight;
}

std::optional<aeris::Point> NEBDefaultWindowTheme::getGlobalTabMenuPos(double x, double y, double width, double,
                                                                       const NEBObjectPtr&) {
    // The position is the right end of the tab row in the workspace's own coordinates, converted
    // because the caller wants it relative to the whole display.
    return requiredWorkspace()->get_displayObject()->localToGlobal(aeris::Point(x + width, y + iTabTopOffset));
}

void NEBDefaultWindowTheme::createWindowTab(const Value& tab) {
    auto workspace = requiredWorkspace();
    auto clip = themeclips::load("windowTab",
                                 {"hilite.title", "hilite.shadow", "hilite.back", "hilite.closeBox", "disabled.title",
                                  "disabled.shadow", "disabled.back"},
                                 "a window tab");
    auto theme = NEBTheme::get_instance();
    const double size = theme ? theme->get_normalFontSize() : 10;
    giveTitleFont(clip, "hilite.title", size, 0.9);
    giveTitleFont(clip, "disabled.title", size, 0.8);
    fieldOf(clip, "hilite.title")->setWidth(400);
    fieldOf(clip, "disabled.title")->setWidth(400);
    // Hidden until refreshWindowTab has placed the clip and read the tab's "visible" entry.
    clip->setVisible(false);
    workspace->get_tabLayer()->addChild(clip);
    // The parameter is const, so the entry is set through a copy. tabClipOf reads it from the
    // caller's tab later, which relies on both referring to the same map.
    Value record = tab;
    record.set("themeData", Value::map({{"clip", Value(clip)}}));
}

// Can be called for a tab without a clip, and without a workspace, so that teardown does not
// depend on the order in which things go away. The record is cleared in either case.
void NEBDefaultWindowTheme::deleteWindowTab(const Value& tab) {
    if (!tab.isMap()) return;
    auto clip = clipOf(tab.get("themeData"), "clip");
    auto workspace = currentWorkspace();
    if (clip && workspace && clip->parent() == workspace->get_tabLayer()) workspace->get_tabLayer()->removeChild(clip);
    Value record = tab;
    record.set("themeData", Value(nullptr));
}

void NEBDefaultWindowTheme::refreshWindowTab(const Value& tab) {
    auto workspace = requiredWorkspace();
    auto window = tab.get("window").asObject<NEBWindow>();
    if (!window) throwNullReference("tab.window");
    auto clip = tabClipOf(tab);
    const aeris::Rectangle r = tabRectOf(tab);
    const bool active = window->get_active();
    auto hilite = partOf(clip, "hilite");
    auto disabled = partOf(clip, "disabled");
    auto state = active ? hilite : disabled;
    auto hiliteTitle = fieldOf(clip, "hilite.title");
    auto disabledTitle = fieldOf(clip, "disabled.title");
    // Both titles are kept current, not just the one shown, so the two faces never hold different
    // texts.
    hiliteTitle->setText(window->get_title());
    disabledTitle->setText(window->get_title());
    // Two conditions act together: the window's visibility decides whether a face shows, and the
    // tab's own "visible" entry decides for the clip as a whole.
    hilite->setVisible(window->get_visible() && active);
    disabled->setVisible(window->get_visible() && !active);
    clip->setX(r.x);
    clip->setY(r.y);
    clip->setVisible(tab.get("visible").asBool());
    auto closeBox = partOf(clip, "hilite.closeBox");
    closeBox->setVisible(window->get_canClose());
    closeBox->setX(r.width - 15);
    showCloseFaces(closeBox, tab.get("closeHilited").asBool(), tab.get("closeSelected").asBool());
    // The grounds of both faces follow the tab's width, whichever of them is showing.
    for (const char* path : {"hilite.shadow", "hilite.back", "disabled.shadow", "disabled.back"}) {
        setWidth(partOf(clip, path), r.width);
    }
    std::shared_ptr<NEBImage> image;
    if (window->get_type() == NEBWindow::TYPE_DOCUMENT && workspace->get_tabbedWindows()) {
        image = placeTitleImage(*window, state);
    }
    if (image) {
        auto title = fieldOf(state, "title");
        // Measured after the new text has been set above; with the old text the title could be cut
        // off.
        const double tw = std::floor(title->textWidth() + 5);
        image->set_x(10);
        image->set_y(std::floor((16 - image->get_height()) / 2) + 2);
        image->set_alpha(active ? 1 : 0.6);
        title->setWidth(tw);
        // 30 is the image's x of 10, its greatest width of 16 and a gap of 4.
        title->setX(30);
    } else {
        // The hilited title stops short of the close box: in a tab 120 wide it gets 105. The
        // disabled face has no box and uses the full width.
        hiliteTitle->setWidth(window->get_canClose() ? r.width - 15 : r.width);
        disabledTitle->setWidth(r.width);
    }
    if (active) {
        auto layer = workspace->get_tabLayer();
        // Raises the active tab over its neighbours. With three tabs it goes to index 2, the last
        // place the tabs take up, so children of the layer above that index stay on top.
        const int top = static_cast<int>(workspace->get_tabWindowList().size()) - 1;
        // The index is checked against the real number of children, since the window list and the
        // layer may differ in length for a while.
        if (clip->parent() == layer && top >= 0 && top < layer->numChildren()) layer->setChildIndex(clip, top);
    }
}

void NEBDefaultWindowTheme::initWindowTabBackground() {
    auto workspace = requiredWorkspace();
    Value data = workspace->get_themeData();
    // The pane's clip is stored in the workspace's own record, so that record must exist already;
    // initGraphics creates it for a window.
    if (!data.isMap()) throwNullReference("workspace.themeData");
    auto clip = themeclips::load("windowTabPane", {"menuButton", "paneBackground", "tabBackground"}, "the tab pane");
    data.set("tabClip", Value(clip));
    workspace->get_tabContentLayer()->addChild(clip);
}

void NEBDefaultWindowTheme::deleteWindowTabBackground() {
    auto workspace = requiredWorkspace();
    auto clip = clipOf(workspace->get_themeData(), "tabClip");
    auto layer = workspace->get_tabContentLayer();
    // A clip that was never created or is no longer in the layer is passed over, so a repeated
    // call does no harm.
    if (clip && clip->parent() == layer) layer->removeChild(clip);
}

// Splits the given area into the tab row and the pane below it. With a top offset of 2 and a tab
// height of 20, a height of 300 puts the pane 22 down and makes it 278 high.
void NEBDefaultWindowTheme::refreshWindowTabBackground(double x, double y, double width, double height, bool showMenu) {
    auto workspace = requiredWorkspace();
    auto pane = clipOf(workspace->get_themeData(), "tabClip");
    if (!pane) throwNullReference("workspace.themeData.tabClip");
    // Without tabs both grounds are hidden, while the menu button follows showMenu alone.
    const bool any = !workspace->get_tabWindowList().empty();
    auto menuButton = partOf(pane, "menuButton");
    menuButton->setVisible(showMenu);
    menuButton->setX(x + width - 14);
    menuButton->setY(y + iTabTopOffset + 4);
    auto paneBack = partOf(pane, "paneBackground");
    paneBack->setVisible(any);
    paneBack->setX(x);
    paneBack->setY(y + iTabTopOffset + iTabHeight);
    // In an area lower than the tab row the height comes out at 0 or less, and setSize then leaves
    // the old height in place.
    setSize(paneBack, width, height - iTabHeight - iTabTopOffset);
    auto tabBack = partOf(pane, "tabBackground");
    tabBack->setVisible(any);
    tabBack->setX(x);
    tabBack->setY(y);
    setWidth(tabBack, width);
}

// ---- tool tips ----

namespace {

// Throws for a tip that was never initialised or has been deleted, so show, hide and refresh need
// initToolTip first.
std::shared_ptr<aeris::MovieClip> tipClipOf(const Value& tip) {
    auto clip = clipOf(tip.get("themeData"), "clip");
    if (!clip) throwNullReference("toolTip.themeData.clip");
    return clip;
}

}  // namespace

void NEBDefaultWindowTheme::initToolTip(const Value& tip) {
    auto sprite = tip.get("displayObject").asObject<aeris::Sprite>();
    if (!sprite) throwNullReference("toolTip.displayObject");
    auto clip = themeclips::load("toolTip", {"title", "back"}, "the tool tip");
    clip->setVisible(false);
    auto theme = NEBTheme::get_instance();
    giveTitleFont(clip, "title", theme ? theme->get_normalFontSize() : 10, 0.8);
    sprite->addChild(clip);
    Value record = tip;
    record.set("themeData", Value::map({{"clip", Value(clip)}, {"timerMsg", Value(nullptr)}}));
    // The handler is kept beyond this call, so it gets a weak pointer: a strong one would let the
    // theme's own handler keep the theme alive.
    std::weak_ptr<NEBDefaultWindowTheme> weakSelf = sharedAs<NEBDefaultWindowTheme>();
    mapMessageToFunction(NEBTimerMessage::TYPE_TIMER, TOOL_TIP_FADE, [weakSelf](const NEBMessagePtr& message) {
        auto self = weakSelf.lock();
        // Once the theme is gone the handler answers false and touches nothing.
        return self && self->fadeToolTip(std::dynamic_pointer_cast<NEBTimerMessage>(message));
    });
}

void NEBDefaultWindowTheme::deleteToolTip(const Value& tip) {
    if (!tip.isMap()) return;
    Value data = tip.get("themeData");
    if (data.isMap()) {
        // A fade still running would tick on a tip without its clip.
        stopTimer(data);
        auto clip = clipOf(data, "clip");
        auto sprite = tip.get("displayObject").asObject<aeris::Sprite>();
        if (clip && sprite && clip->parent() == sprite) sprite->removeChild(clip);
    }
    Value record = tip;
    record.set("themeData", Value(nullptr));
}

void NEBDefaultWindowTheme::showToolTip(const Value& tip) {
    auto clip = tipClipOf(tip);
    clip->setVisible(true);
    Value data = tip.get("themeData");
    // A running fade is cancelled and the tip made opaque at once. Without one the opacity is
    // already 1, because fadeToolTip restores it at its end.
    if (data.get("timerMsg").asObject<NEBTimerMessage>()) {
        clip->setAlpha(1);
        stopTimer(data);
    }
}

void NEBDefaultWindowTheme::hideToolTip(const Value& tip) {
    // Called only for its check: a tip without a clip fails here, before a timer is created.
    tipClipOf(tip);
    Value data = tip.get("themeData");
    // One fade at a time: a second hide starts over instead of racing the first.
    stopTimer(data);
    auto fade = std::make_shared<NEBTimerMessage>(TOOL_TIP_FADE, sharedAs<NEBObject>(), 400, 10, 1, true, true);
    // Recorded before the start, since fadeToolTip ignores a tick whose message is not the
    // recorded one.
    data.set("timerMsg", Value(fade));
    Value carried = Value::map();
    // The message carries the tip while the tip's record holds the message, so the two refer to
    // each other until the entry is cleared at the end of the fade or by stopTimer.
    carried.set("toolTip", tip);
    fade->set_data(carried);
    fade->start();
}

bool NEBDefaultWindowTheme::fadeToolTip(const std::shared_ptr<NEBTimerMessage>& message) {
    if (!message) return true;
    const Value tip = message->get_data().get("toolTip");
    Value data = tip.get("themeData");
    auto clip = clipOf(data, "clip");
    // A tick for a tip deleted or faded anew since does nothing.
    if (!clip || data.get("timerMsg").asObject<NEBTimerMessage>() != message) return true;
    const double p = progressOf(*message);
    if (message->get_duration() > 0 && p >= 1) {
        // Opaque again before hiding, because showToolTip does not touch the opacity when no fade
        // is recorded.
        clip->setAlpha(1);
        clip->setVisible(false);
        data.set("timerMsg", Value(nullptr));
    } else {
        clip->setAlpha(1 - p);
    }
    return true;
}

// Sizes the tip to its text, on one line up to 200 wide and wrapped beyond that. A text width of
// 83.2 gives a title of 88 and a ground of 100, the extra 12 being 6 on each side.
void NEBDefaultWindowTheme::refreshToolTip(const Value& tip) {
    auto clip = tipClipOf(tip);
    auto title = fieldOf(clip, "title");
    auto back = partOf(clip, "back");
    const std::string text = tip.get("text").asString();
    // Wrapping is switched off first, because an earlier long text may have left it on and the
    // single-line width could not be measured then.
    title->setWordWrap(false);
    title->setMultiline(false);
    title->setText(text);
    title->setX(6);
    title->setWidth(800);
    double w = std::floor(title->textWidth() + 5);
    double h = std::floor(title->textHeight() + 5);
    if (w > 200) {
        title->setMultiline(true);
        title->setWordWrap(true);
        back->setWidth(212);
        title->setWidth(200);
        // Set again now that the field wraps, so the height below is that of the wrapped lines;
        // the one measured before was for a single line.
        title->setText(text);
        h = std::floor(title->textHeight() + 5);
        // The shift at the workspace's edge below has to reckon with the wrapped width.
        w = 200;
    } else {
        back->setWidth(w + 12);
        title->setWidth(w);
    }
    back->setHeight(h);
    title->setHeight(h);
    auto sprite = tip.get("displayObject").asObject<aeris::Sprite>();
    if (auto workspace = currentWorkspace(); workspace && sprite) {
        // Keeps the tip 4 inside the right edge: with a workspace of 800, a tip at 750 and w = 88,
        // 850 is too far, so x becomes 800 - 100 - 4 = 696. The other edges are not checked.
        if (workspace->get_width() < sprite->x() + w + 12) sprite->setX(workspace->get_width() - (w + 12) - 4);
    }
    title->setFilters(title->filters());
}

}  // namespace neb
