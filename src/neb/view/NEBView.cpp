/*
 * Implements the base view: a node in the view tree with its own sprites, a minimum size, a resize
 * behaviour and optional scroll bars. A view read from XML builds its subviews and layout manager
 * in readXML and draws in postCreate; one built without XML draws in construct. Size changes enter
 * through sizeTo, where resizeView passes the change to the subviews before the superview is told
 * and the view redraws. Minimum sizes are cached behind a dirty flag that setMinSizeDirty spreads
 * upwards and resizeView or checkMinimalSizes clears. The static mouse and touch lists are shared,
 * so deleteView takes the view out of them.
 */
#include "neb/view/NEBView.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/ClassState.h"
#include "aeris/core/Conversions.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Sprite.h"
#include "neb/application/NEBApplication.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NullReference.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/NEBTheme.h"
#include "neb/view/NEBLayoutColumn.h"
#include "neb/view/NEBLayoutManager.h"
#include "neb/view/NEBLayoutRow.h"
#include "neb/view/NEBScrollBarInterface.h"
#include "neb/view/NEBWindow.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

namespace {

template <class T>
Value objectValue(const std::shared_ptr<T>& object) {
    return object ? Value(object) : Value(nullptr);
}

bool textIsTrue(const aeris::XML& xml, const char* name) { return xml.attribute(name) == "true"; }

// Removes the first element that is the same value (the same object for references).
bool removeFromArray(Value& array, const Value& item) {
    // The loop runs over a copy and returns straight after the removal, so the index still fits
    // the array.
    auto items = array.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == item) {
            array.removeAt(i);
            return true;
        }
    }
    return false;
}

}  // namespace

// The layout map gets its keys up front, so a getter finds a value before readXML or a setter has
// run. The defaults pin the view left and top: without a layout manager, a resize of the superview
// neither moves nor stretches it.
NEBView::NEBView() : iTouches(nullptr), iThemeData(nullptr) {
    iLayout = Value::map();
    iLayout.set("layoutManager", Value(nullptr));
    iLayout.set("sizeBehaveX", SIZE_BEHAVIOUR_LEFT);
    iLayout.set("sizeBehaveY", SIZE_BEHAVIOUR_TOP);
    iLayout.set("sizeLeftColumn", Value(nullptr));
    iLayout.set("sizeRightColumn", Value(nullptr));
    iLayout.set("sizeTopRow", Value(nullptr));
    iLayout.set("sizeBottomRow", Value(nullptr));
    iLayout.set("deltaX1", 0);
    iLayout.set("deltaX2", 0);
    iLayout.set("deltaY1", 0);
    iLayout.set("deltaY2", 0);
    iDisplayObject = makeSprite();
    iDrawContainer = makeSprite();
    iViewContainer = makeSprite();
    iDisplayObject->setX(0);
    iDisplayObject->setY(0);
    // The draw container goes in first and so lies below the view container: the view's own
    // drawing stays behind its subviews.
    iDisplayObject->addChild(iDrawContainer);
    iDisplayObject->addChild(iViewContainer);
    iDisplayObject->setFocusRect(false);
    // The framework hit-tests by geometry, not through the display list.
    for (const auto& sprite : {iDisplayObject, iDrawContainer, iViewContainer}) sprite->setMouseEnabled(false);
}

NEBView::~NEBView() = default;

// A null result from the installed function falls back to a plain sprite, so callers use the
// result without a check.
std::shared_ptr<aeris::Sprite> NEBView::makeSprite() const {
    if (cSpriteCreateFunction) {
        if (auto sprite = cSpriteCreateFunction()) return sprite;
    }
    return std::make_shared<aeris::Sprite>();
}

void NEBView::construct(const aeris::XML& xml) {
    NEBMessageHandler::construct(xml);
    // Without XML there is nothing to wait for, so the view draws at once. With XML the same three
    // steps run in postCreate, when size, mask and subviews have been read.
    if (xml.isNull()) {
        updateMask();
        initGraphics();
        refreshGraphics(REFRESH_ALL);
    }
}

const aeris::ClassState::Entry kNEBViewState(&NEBView::resetClassState);

// Clears the state that all views share, including the references held by the over lists. A static
// added to the class needs a line here, or its value survives the reset.
void NEBView::resetClassState() {
    cIgnoreAutoLayout = false;
    cSpriteCreateFunction = nullptr;
    cMouseOverArray.clear();
    cTouchOverArray.clear();
    cMouseTrackView = nullptr;
    cLastPress = {};
    cLastRelease = {};
    cMouseTrackStick = false;
    cMouseTrackStart = aeris::Point();
    cMouseTrackCurrent = aeris::Point();
    cMouseTrackTimer = nullptr;
    cTouchTrackList = Value(nullptr);
    cAllTouchList = Value(nullptr);
}

// ---- accessors ----

double NEBView::get_x() const { return iDisplayObject->x(); }
// Position, alpha and visibility live in the display object alone, so there is no second copy to
// keep in step.
void NEBView::set_x(double x) { iDisplayObject->setX(x); }
double NEBView::get_y() const { return iDisplayObject->y(); }
void NEBView::set_y(double y) { iDisplayObject->setY(y); }
double NEBView::get_alpha() const { return iDisplayObject->alpha(); }
void NEBView::set_alpha(double alpha) { iDisplayObject->setAlpha(alpha); }
bool NEBView::get_visible() const { return iDisplayObject->visible(); }
void NEBView::set_visible(bool visible) { iDisplayObject->setVisible(visible); }

std::shared_ptr<NEBLayoutManager> NEBView::get_layoutManager() const {
    return iLayout.get("layoutManager").asObject<NEBLayoutManager>();
}
void NEBView::set_layoutManager(const std::shared_ptr<NEBLayoutManager>& manager) {
    iLayout.set("layoutManager", objectValue(manager));
}
std::string NEBView::get_sizeBehaveX() const { return iLayout.get("sizeBehaveX").asString(); }
std::string NEBView::get_sizeBehaveY() const { return iLayout.get("sizeBehaveY").asString(); }
std::shared_ptr<NEBLayoutColumn> NEBView::get_sizeLeftColumn() const {
    return iLayout.get("sizeLeftColumn").asObject<NEBLayoutColumn>();
}
void NEBView::set_sizeLeftColumn(const std::shared_ptr<NEBLayoutColumn>& column) {
    iLayout.set("sizeLeftColumn", objectValue(column));
}
std::shared_ptr<NEBLayoutColumn> NEBView::get_sizeRightColumn() const {
    return iLayout.get("sizeRightColumn").asObject<NEBLayoutColumn>();
}
void NEBView::set_sizeRightColumn(const std::shared_ptr<NEBLayoutColumn>& column) {
    iLayout.set("sizeRightColumn", objectValue(column));
}
std::shared_ptr<NEBLayoutRow> NEBView::get_sizeTopRow() const {
    return iLayout.get("sizeTopRow").asObject<NEBLayoutRow>();
}
void NEBView::set_sizeTopRow(const std::shared_ptr<NEBLayoutRow>& row) { iLayout.set("sizeTopRow", objectValue(row)); }
std::shared_ptr<NEBLayoutRow> NEBView::get_sizeBottomRow() const {
    return iLayout.get("sizeBottomRow").asObject<NEBLayoutRow>();
}
void NEBView::set_sizeBottomRow(const std::shared_ptr<NEBLayoutRow>& row) {
    iLayout.set("sizeBottomRow", objectValue(row));
}
double NEBView::get_deltaColumnX1() const { return iLayout.get("deltaX1").asNumber(); }
void NEBView::set_deltaColumnX1(double delta) { iLayout.set("deltaX1", delta); }
double NEBView::get_deltaColumnX2() const { return iLayout.get("deltaX2").asNumber(); }
void NEBView::set_deltaColumnX2(double delta) { iLayout.set("deltaX2", delta); }
double NEBView::get_deltaRowY1() const { return iLayout.get("deltaY1").asNumber(); }
void NEBView::set_deltaRowY1(double delta) { iLayout.set("deltaY1", delta); }
double NEBView::get_deltaRowY2() const { return iLayout.get("deltaY2").asNumber(); }
void NEBView::set_deltaRowY2(double delta) { iLayout.set("deltaY2", delta); }

// ---- creation ----

std::string NEBView::anchorAttribute(const ViewPtr& view, const char* name) {
    const aeris::XML& xml = view->get_xml();
    return xml.isNull() ? std::string() : xml.attribute(name);
}

void NEBView::readXML() {
    NEBMessageHandler::readXML();
    const aeris::XML& xml = iXML;
    auto number = [&](const char* name) { return aeris::toNumber(xml.attribute(name)); };
    auto integer = [&](const char* name) { return aeris::toInt32(aeris::toNumber(xml.attribute(name))); };
    if (xml.hasAttribute("width")) iWidth = number("width");
    if (xml.hasAttribute("height")) iHeight = number("height");
    if (xml.hasAttribute("sizeX")) iLayout.set("sizeBehaveX", xml.attribute("sizeX"));
    if (xml.hasAttribute("sizeY")) iLayout.set("sizeBehaveY", xml.attribute("sizeY"));
    // Both values are set because calculateMinSize overwrites iMinWidth, starting from the
    // default. With iMinWidth alone the attribute would be lost at the first recalculation.
    if (xml.hasAttribute("minWidth")) iMinWidth = iDefMinWidth = number("minWidth");
    if (xml.hasAttribute("minHeight")) iMinHeight = iDefMinHeight = number("minHeight");
    if (xml.hasAttribute("mouseEnabled")) iMouseEnabled = textIsTrue(xml, "mouseEnabled");
    if (xml.hasAttribute("acceptsMouse")) iAcceptsMouse = textIsTrue(xml, "acceptsMouse");
    if (xml.hasAttribute("layer")) iLayer = integer("layer");
    if (xml.hasAttribute("visible")) set_visible(textIsTrue(xml, "visible"));
    if (xml.hasAttribute("mask")) iHasMask = textIsTrue(xml, "mask");
    if (xml.hasAttribute("scrollCenter")) iScrollCenter = textIsTrue(xml, "scrollCenter");
    if (xml.hasAttribute("x")) set_x(number("x"));
    if (xml.hasAttribute("y")) set_y(number("y"));
    if (xml.hasAttribute("scaleX")) iDisplayObject->setScaleX(number("scaleX"));
    if (xml.hasAttribute("scaleY")) iDisplayObject->setScaleY(number("scaleY"));
    if (xml.hasAttribute("rotation")) iDisplayObject->setRotation(number("rotation"));
    if (xml.hasAttribute("drawFrame")) iDrawFrame = integer("drawFrame");
    if (xml.hasAttribute("toolTip")) iToolTipText = NEBLocale::getStringForKey(xml.attribute("toolTip"));

    const NEBClass* viewClass = NEBClass::find("neb::NEBView");
    const NEBClass* radioGroupClass = NEBClass::find("neb::NEBRadioGroup");
    const NEBClass* layoutClass = NEBClass::find("neb::NEBLayoutManager");
    for (const aeris::XML& child : xml.elements()) {
        const std::string name = child.localName();
        if (NEBClasses::xmlNameIsClass(name, viewClass)) {
            if (auto view = std::dynamic_pointer_cast<NEBView>(NEBCoreUtils::createObjectFromXML(child))) {
                addSubview(view);
            }
        }
        // Radio groups find their buttons themselves; the view keeps no reference.
        if (radioGroupClass && NEBClasses::xmlNameIsClass(name, radioGroupClass))
            NEBCoreUtils::createObjectFromXML(child);
        if (NEBClasses::xmlNameIsClass(name, layoutClass)) {
            set_layoutManager(std::dynamic_pointer_cast<NEBLayoutManager>(NEBCoreUtils::createObjectFromXML(child)));
        }
    }

    // The manager is set up after the loop because its element may come before or after those of
    // the subviews, and anchors can be set only for subviews that exist.
    if (auto manager = get_layoutManager()) {
        auto self = sharedAs<NEBView>();
        manager->setup(self, false);
        // The margin only raises the minimum: a minWidth of 10 with a margin of 24 gives 24, one
        // of 40 stays 40.
        if (iMinWidth < manager->get_columnMargin()) iMinWidth = manager->get_columnMargin();
        if (iMinHeight < manager->get_rowMargin()) iMinHeight = manager->get_rowMargin();
        // A copy, so the loop stays valid if a call below changes the subview list.
        const ViewList subviews = iSubviews;
        for (const auto& subview : subviews) {
            manager->setAnchorsForView(
                subview, anchorAttribute(subview, "sizeLeftAnchor"), anchorAttribute(subview, "sizeRightAnchor"),
                anchorAttribute(subview, "sizeTopAnchor"), anchorAttribute(subview, "sizeBottomAnchor"));
        }
    }
}

void NEBView::postCreate() {
    NEBMessageHandler::postCreate();
    auto self = sharedAs<NEBView>();
    auto scrollBarFor = [&](const char* attribute) -> ViewPtr {
        if (!iXML.hasAttribute(attribute)) return nullptr;
        // The bar is looked up here and not in readXML, because its element may be created after
        // this view. An unknown ID, or one that names something other than a scroll bar view,
        // gives null.
        auto bar = std::dynamic_pointer_cast<NEBView>(NEBCoreUtils::getObjectForID(iXML.attribute(attribute)));
        return bar && dynamic_cast<NEBScrollBarInterface*>(bar.get()) ? bar : nullptr;
    };
    if (iXML.hasAttribute("hScrollBar")) iHScrollBar = scrollBarFor("hScrollBar");
    if (iXML.hasAttribute("vScrollBar")) iVScrollBar = scrollBarFor("vScrollBar");
    if (auto bar = dynamic_cast<NEBScrollBarInterface*>(iHScrollBar.get())) {
        bar->set_selector(SELECTOR_HSCROLL);
        bar->set_target(self);
    }
    if (auto bar = dynamic_cast<NEBScrollBarInterface*>(iVScrollBar.get())) {
        bar->set_selector(SELECTOR_VSCROLL);
        bar->set_target(self);
    }
    // The list holds a strong reference, so the view stays alive until deleteView takes it out.
    if (iWantsOverEvents && !NEBApplication::get_isEditor()) cMouseOverArray.push_back(self);
    updateMask();
    initGraphics();
    refreshGraphics(REFRESH_ALL);
}

// Releases the graphics and the entries in the shared lists, then does the same for the views
// below. The tree itself stays as it is: removeFromSuperview is what takes a view out of its
// superview.
void NEBView::deleteView() {
    deleteGraphics();
    auto self = sharedAs<NEBView>();
    if (iWantsOverEvents) {
        auto it = std::find(cMouseOverArray.begin(), cMouseOverArray.end(), self);
        if (it != cMouseOverArray.end()) cMouseOverArray.erase(it);
    }
    if (auto it = std::find(cTouchOverArray.begin(), cTouchOverArray.end(), self); it != cTouchOverArray.end()) {
        cTouchOverArray.erase(it);
    }
    // The view's touches are taken out of the shared touch list only when the view was itself in
    // the track list.
    if (cTouchTrackList.isArray() && removeFromArray(cTouchTrackList, Value(self))) {
        if (iTouches.isArray()) {
            for (const Value& touch : iTouches.items()) removeFromArray(cAllTouchList, touch);
        }
    }
    const ViewList subviews = iSubviews;
    for (const auto& subview : subviews) subview->deleteView();
}

// ---- tree ----

std::shared_ptr<NEBWindow> NEBView::getWindow() {
    // The walk begins at this view, so a window answers itself. A view outside any window gives
    // null.
    for (NEBView* view = this; view; view = view->iSuperview.lock().get()) {
        if (view->iIsWindow) return view->sharedAs<NEBWindow>();
    }
    return nullptr;
}

std::shared_ptr<NEBWorkspace> NEBView::getWorkspace() {
    for (NEBView* view = this; view; view = view->iSuperview.lock().get()) {
        if (auto workspace = dynamic_cast<NEBWorkspace*>(view)) return workspace->sharedAs<NEBWorkspace>();
    }
    return nullptr;
}

bool NEBView::isInWorkspace() { return getWorkspace() != nullptr; }

void NEBView::refreshMask() {
    if (!iMask) return;
    auto& g = iMask->graphics();
    g.clear();
    g.beginFill(0xFFFFFF, 1);
    g.drawRect(0, 0, iWidth, iHeight);
    g.endFill();
}

// Brings the mask sprite in line with iHasMask: created on first need, redrawn to the current size
// on later calls, removed when the flag is off. The mask does not follow the size by itself, so
// sizeTo runs this after each change.
void NEBView::updateMask() {
    if (iHasMask) {
        if (!iMask) {
            iMask = makeSprite();
            iDisplayObject->addChild(iMask);
            iDisplayObject->setMask(iMask);
        }
        refreshMask();
    } else if (iMask) {
        iDisplayObject->setMask(nullptr);
        iDisplayObject->removeChild(iMask);
        iMask = nullptr;
    }
}

// Inserts the view above siblings of its own or a lower layer and below those of a higher one.
// With layers 0, 0, 2 a new view of layer 1 lands at index 2, giving 0, 0, 1, 2; if all siblings
// are higher it goes to index 0.
void NEBView::addSubview(const ViewPtr& view) {
    if (!view) throwNullReference("addSubview of null");
    // A view lives in one tree only.
    if (view->get_superview()) view->removeFromSuperview();
    view->iSuperview = sharedAs<NEBView>();
    std::size_t position = 0;
    for (std::size_t i = iSubviews.size(); i > 0; --i) {
        if (iSubviews[i - 1]->iLayer <= view->iLayer) {
            position = i;
            break;
        }
    }
    iSubviews.insert(iSubviews.begin() + static_cast<std::ptrdiff_t>(position), view);
    // The child index in the view container equals the index in iSubviews. bringToFront relies on
    // the same match, so both orders must change together.
    iViewContainer->addChildAt(view->iDisplayObject, static_cast<int>(position));
    if (auto manager = get_layoutManager()) manager->connectView(view);
    setMinSizeDirty();
}

void NEBView::removeFromSuperview() {
    auto superview = iSuperview.lock();
    if (!superview) return;
    // Keeps the view alive when the erase below drops the superview's reference, which may be the
    // last one.
    auto self = sharedAs<NEBView>();
    // Focus inside the removed branch is given up first, while the path to the window still
    // exists; once iSuperview is reset, getWindow could not find it.
    if (!iIsWindow) {
        if (auto window = getWindow()) {
            if (auto focus = window->get_focusView(); focus && contains(focus)) window->setFocusView(nullptr);
        }
    }
    if (auto manager = superview->get_layoutManager()) manager->disconnectView(self);
    auto& siblings = superview->iSubviews;
    if (auto it = std::find(siblings.begin(), siblings.end(), self); it != siblings.end()) siblings.erase(it);
    if (iDisplayObject->parent() == superview->iViewContainer) superview->iViewContainer->removeChild(iDisplayObject);
    superview->iMinSizeDirty = true;
    iSuperview.reset();
}

// A view contains itself; a null view is contained in none.
bool NEBView::contains(const ViewPtr& view) {
    for (NEBView* v = view.get(); v; v = v->iSuperview.lock().get()) {
        if (v == this) return true;
    }
    return false;
}

// Moves the view to the top of its own layer, still below siblings of a higher layer.
void NEBView::bringToFront() {
    auto superview = iSuperview.lock();
    if (!superview) throwNullReference("bringToFront without a superview");
    auto& siblings = superview->iSubviews;
    auto self = sharedAs<NEBView>();
    auto current = static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), self) - siblings.begin());
    if (current >= siblings.size()) return;
    std::size_t target = siblings.size();
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i]->iLayer > iLayer) {
            target = i;
            break;
        }
    }
    // The target was found with the view still in the list, and erasing it shifts everything
    // behind it by one. With layers 0, 0, 1 and the first view raised, the search gives 2, this
    // step 1, and the view ends between the other 0 and the 1.
    if (target > current) --target;
    if (target == current) return;
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(current));
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(target), self);
    superview->iViewContainer->setChildIndex(iDisplayObject, static_cast<int>(target));
}

// ---- graphics ----

void NEBView::initGraphics() {}

void NEBView::deleteGraphics() {}

// Looks after the frame only, whatever the kind. The front layer exists while iDrawFrame is not 0
// and is added after the view container, so the frame lies above the subviews.
void NEBView::refreshGraphics(const std::string&) {
    if (iDrawFrame == 0) {
        if (iFrontLayer) {
            iDisplayObject->removeChild(iFrontLayer);
            iFrontLayer = nullptr;
        }
        return;
    }
    if (!iFrontLayer) {
        iFrontLayer = makeSprite();
        iDisplayObject->addChild(iFrontLayer);
    }
    iFrontLayer->graphics().clear();
    if (auto theme = NEBTheme::get_instance()) theme->drawViewFrame(sharedAs<NEBObject>());
}

// ---- look-ups ----

bool NEBView::pointInView(const aeris::Point& point) {
    // Left and top edges belong to the view, right and bottom do not: at width 100, x = 0 is
    // inside and x = 100 outside. Two views side by side therefore never both claim a point.
    return point.x >= 0 && point.x < iWidth && point.y >= 0 && point.y < iHeight;
}

NEBObjectPtr NEBView::findViewByID(const std::string& id) {
    // Depth first, this view before its subviews; with duplicate IDs the first match in that order
    // wins.
    if (iID == id) return sharedAs<NEBObject>();
    const ViewList subviews = iSubviews;
    for (const auto& subview : subviews) {
        if (auto found = subview->findViewByID(id)) return found;
    }
    return nullptr;
}

// Answers the frontmost, deepest view under the point, or this view if no subview takes it. A
// hidden view, the excluded one or a miss ends the search for its whole branch, so a part of a
// subview that sticks out of its superview is not hit.
NEBViewPtr NEBView::findViewForGlobalPoint(const aeris::Point& point, const ViewPtr& exclude) {
    if (!get_visible() || exclude.get() == this) return nullptr;
    if (!pointInView(iDisplayObject->globalToLocal(point))) return nullptr;
    // Read in place: a look-up changes no view, and a copy of each list on the way down was
    // much of a hit test (every press, every walk of the screen).
    for (auto it = iSubviews.rbegin(); it != iSubviews.rend(); ++it) {
        if (auto found = (*it)->findViewForGlobalPoint(point, exclude)) return found;
    }
    return sharedAs<NEBView>();
}

// ---- sizing ----

void NEBView::set_hasMask(bool hasMask) {
    // The mask sprite itself changes at the next updateMask. The minimum is marked because
    // calculateMinSize treats masked views differently.
    iHasMask = hasMask;
    setMinSizeDirty();
}

// The behaviour decides how this view counts in the superview's minimum, so the superview is
// marked and its layout manager told. Without a superview the value is only stored.
void NEBView::set_sizeBehaveX(const std::string& behaviour) {
    iLayout.set("sizeBehaveX", behaviour);
    auto superview = iSuperview.lock();
    if (!superview) return;
    if (auto manager = superview->get_layoutManager()) manager->subviewHasChanged(sharedAs<NEBView>(), "sizeBehaveX");
    superview->setMinSizeDirty();
}

void NEBView::set_sizeBehaveY(const std::string& behaviour) {
    iLayout.set("sizeBehaveY", behaviour);
    auto superview = iSuperview.lock();
    if (!superview) return;
    if (auto manager = superview->get_layoutManager()) manager->subviewHasChanged(sharedAs<NEBView>(), "sizeBehaveY");
    superview->setMinSizeDirty();
}

// Marks the ancestors too, because their minimums can depend on this one. Subviews keep their
// flags.
void NEBView::setMinSizeDirty() {
    iMinSizeDirty = true;
    for (auto view = iSuperview.lock(); view; view = view->iSuperview.lock()) view->set_minSizeDirty(true);
}

double NEBView::calcMinWidth() { return get_defMinWidth(); }

double NEBView::calcMinHeight() { return get_defMinHeight(); }

// Works out the minimum along one axis, stores it in iMinWidth or iMinHeight and returns it.
// Without a layout manager it recurses into the subviews, which refreshes their stored minimums as
// well.
double NEBView::calculateMinSize(const std::string& direction) {
    const bool horizontal = direction == NEBLayoutManager::LAYOUT_HORIZONTAL;
    auto superview = iSuperview.lock();
    // A masked view below an ordinary superview may cut its content off, so only the default
    // minimum counts and its subviews are not visited.
    const bool contentCounts = !cIgnoreAutoLayout && !(get_hasMask() && superview && !superview->get_isWindow());
    double result;
    if (!contentCounts) {
        result = horizontal ? get_defMinWidth() : get_defMinHeight();
        (horizontal ? iMinWidth : iMinHeight) = result;
        return result;
    }
    if (auto manager = get_layoutManager()) {
        result = manager->calculateMinimalSizes(direction);
    } else {
        result = horizontal ? calcMinWidth() : calcMinHeight();
        const double ownSize = horizontal ? iWidth : iHeight;
        const ViewList subviews = iSubviews;
        for (const auto& subview : subviews) {
            const double m = subview->calculateMinSize(direction);
            const std::string behaviour = horizontal ? subview->get_sizeBehaveX() : subview->get_sizeBehaveY();
            const double pos = horizontal ? subview->get_x() : subview->get_y();
            const double size = horizontal ? subview->get_width() : subview->get_height();
            double candidate = m;
            if (behaviour == (horizontal ? SIZE_BEHAVIOUR_LEFT : SIZE_BEHAVIOUR_TOP)) {
                // Pinned to the near edge, a subview keeps place and size: at 10 with size 50 and
                // minimum 30 it needs 10 + 50 = 60.
                candidate = pos + std::max(m, size);
            } else if (behaviour == (horizontal ? SIZE_BEHAVIOUR_RIGHT : SIZE_BEHAVIOUR_BOTTOM)) {
                // Pinned to the far edge, it keeps its distance from there: in an own size of 200,
                // a subview at 120 with size 50 and minimum 60 needs 60 + (200 - 120 - 50) = 90.
                candidate = std::max(m, size) + (ownSize - pos - size);
            } else if (behaviour == SIZE_BEHAVIOUR_SCALE) {
                // A scaled subview can shrink to its minimum while both margins stay: own size
                // 200, position 10, size 150 and minimum 30 need 10 + 30 + 40 = 80.
                candidate = pos + m + (ownSize - pos - size);
            } else if (behaviour == SIZE_BEHAVIOUR_CENTER) {
                candidate = std::max(m, size);
            }
            // The largest single need decides, not the sum, since each candidate already includes
            // the subview's margins.
            if (candidate > result) result = candidate;
        }
    }
    result = std::floor(result);
    (horizontal ? iMinWidth : iMinHeight) = result;
    return result;
}

// Enlarges the view to its stored minimum where it is smaller, then does the same down the tree.
// It works with the values calculateMinSize left behind, so that has to run first.
void NEBView::checkMinimalSizes() {
    // Cleared first: resizeView, reached through sizeTo below, would otherwise recalculate the
    // minimums this pass is applying.
    iMinSizeDirty = false;
    if (auto manager = get_layoutManager()) manager->checkMinimalSizes();
    const double width = std::max(iWidth, iMinWidth);
    const double height = std::max(iHeight, iMinHeight);
    if (width != iWidth || height != iHeight) {
        double x = get_x();
        double y = get_y();
        if (width > iWidth) {
            const double growth = width - iWidth;
            const std::string behaviour = get_sizeBehaveX();
            if (behaviour == SIZE_BEHAVIOUR_RIGHT) {
                // A view pinned right grows to the left: at x 100, growing from 40 to 60, it moves
                // to 80 and keeps its right edge at 140.
                x -= growth;
            } else if (behaviour == SIZE_BEHAVIOUR_CENTER) {
                x -= std::floor(growth / 2);
            }
        }
        if (height > iHeight) {
            const double growth = height - iHeight;
            const std::string behaviour = get_sizeBehaveY();
            if (behaviour == SIZE_BEHAVIOUR_BOTTOM) {
                y -= growth;
            } else if (behaviour == SIZE_BEHAVIOUR_CENTER) {
                y -= std::floor(growth / 2);
            }
        }
        sizeTo(width, height);
        if (x != get_x() || y != get_y()) moveTo(x, y);
    }
    const ViewList subviews = iSubviews;
    for (const auto& subview : subviews) subview->checkMinimalSizes();
}

// Without a layout manager the size is held to the minimum and the difference goes to the subviews
// by their size behaviour; with one, the manager decides both. Nothing is drawn and no superview
// told for this view itself; sizeTo does that.
void NEBView::resizeView(double width, double height) {
    if (iMinSizeDirty) {
        calculateMinSize(NEBLayoutManager::LAYOUT_HORIZONTAL);
        calculateMinSize(NEBLayoutManager::LAYOUT_VERTICAL);
        iMinSizeDirty = false;
    }
    if (auto manager = get_layoutManager()) {
        iWidth = manager->calculateLayoutConstraints(width, NEBLayoutManager::LAYOUT_HORIZONTAL);
        iHeight = manager->calculateLayoutConstraints(height, NEBLayoutManager::LAYOUT_VERTICAL);
        manager->updateConstraintPositions(NEBLayoutManager::LAYOUT_HORIZONTAL, false);
        manager->updateConstraintPositions(NEBLayoutManager::LAYOUT_VERTICAL, false);
        manager->applyConstraintsToViews();
        return;
    }
    const double newWidth = std::max(width, iMinWidth);
    const double newHeight = std::max(height, iMinHeight);
    // The difference is taken from the clamped size: asking for 50 at width 100 and minimum 80
    // gives -20, not -50.
    const aeris::Point change(newWidth - iWidth, newHeight - iHeight);
    const ViewList subviews = iSubviews;
    for (const auto& subview : subviews) {
        // A scaled or rotated subview takes the change along its own axes.
        aeris::Matrix inverse = subview->get_displayObject()->matrix();
        inverse.invert();
        // A delta has no position, so the matrix's translation is left out. For a subview scaled
        // by 2, a change of 40 becomes 20 in its own units.
        const aeris::Point local = inverse.deltaTransformPoint(change);
        aeris::Point move;
        aeris::Point grow;
        const std::string behaveX = subview->get_sizeBehaveX();
        const std::string behaveY = subview->get_sizeBehaveY();
        if (behaveX == SIZE_BEHAVIOUR_RIGHT) {
            move.x = local.x;
        } else if (behaveX == SIZE_BEHAVIOUR_SCALE) {
            grow.x = local.x;
        } else if (behaveX == SIZE_BEHAVIOUR_CENTER) {
            move.x = local.x / 2;
        }
        if (behaveY == SIZE_BEHAVIOUR_BOTTOM) {
            move.y = local.y;
        } else if (behaveY == SIZE_BEHAVIOUR_SCALE) {
            grow.y = local.y;
        } else if (behaveY == SIZE_BEHAVIOUR_CENTER) {
            move.y = local.y / 2;
        }
        if (grow.x != 0 || grow.y != 0) {
            subview->sizeTo(std::floor(subview->get_width() + grow.x + 0.5),
                            std::floor(subview->get_height() + grow.y + 0.5));
        }
        if (move.x != 0 || move.y != 0) {
            double x = subview->get_x() + move.x;
            double y = subview->get_y() + move.y;
            // A centred position keeps its fraction so that halves add up: two steps of 1 move it
            // from 10 to 10.5 and then 11. Rounding each step would give 11 and then 12.
            if (behaveX != SIZE_BEHAVIOUR_CENTER) x = std::floor(x + 0.5);
            if (behaveY != SIZE_BEHAVIOUR_CENTER) y = std::floor(y + 0.5);
            subview->moveTo(x, y);
        }
    }
    iWidth = newWidth;
    iHeight = newHeight;
}

void NEBView::moveTo(double x, double y) {
    set_x(x);
    set_y(y);
    if (auto superview = iSuperview.lock()) superview->setMinSizeDirty();
}

// The arguments are the wanted size; resizeView may settle on another, so the steps after it read
// iWidth and iHeight. Mask and scroll offset come last because both depend on the final size.
void NEBView::sizeTo(double width, double height) {
    sizeViewTo(width, height);
    resizeView(width, height);
    if (auto superview = iSuperview.lock()) superview->subviewChangedSize(sharedAs<NEBView>());
    refreshGraphics(REFRESH_RESIZE);
    updateMask();
    if (iHScrollBar || iVScrollBar) updateScroll();
}

void NEBView::sizeViewTo(double, double) {}

void NEBView::moveViewTo(double, double) {}

// Passes on the view that changed, not the one forwarding the news. The topmost view has no
// superview and ends the recursion.
void NEBView::subviewChangedSize(const ViewPtr& view) {
    auto superview = iSuperview.lock();
    if (!superview) return;
    superview->subviewChangedSize(view);
    superview->setMinSizeDirty();
}

// ---- scrolling ----

void NEBView::getContentSize(Value& size) {
    // The base view reports no content. A subclass that scrolls fills in its real size here and
    // moves its content in scrollContent.
    size.set("width", 0);
    size.set("height", 0);
}

void NEBView::scrollContent() {}

void NEBView::updateScroll() {
    Value size = Value::map();
    getContentSize(size);
    const double contentWidth = size.get("width").asNumber();
    const double contentHeight = size.get("height").asNumber();
    bool changed = false;
    iScrollOffset.x = std::max(iScrollOffset.x, 0.0);
    iScrollOffset.y = std::max(iScrollOffset.y, 0.0);
    // Keeps the end of the content at the view's edge: content 300, view 200 and offset 150 would
    // leave 50 empty, so the offset falls to 100. Content smaller than the view gives 0.
    if (contentWidth - iScrollOffset.x < iWidth) {
        iScrollOffset.x = std::max(contentWidth - iWidth, 0.0);
        changed = true;
    }
    if (iHeight > contentHeight - iScrollOffset.y) {
        iScrollOffset.y = std::max(contentHeight - iHeight, 0.0);
        changed = true;
    }
    if (iScrollCenter) {
        // Small content is centred by a negative offset: 60 in a view of 100 gives -20. This has
        // to follow the clamps above, which would turn it back to 0.
        if (contentWidth < iWidth) iScrollOffset.x = (iWidth - contentWidth) / -2;
        if (contentHeight < iHeight) iScrollOffset.y = (iHeight - contentHeight) / -2;
        changed = true;
    }
    if (changed) scrollContent();
    updateScrollBars();
}

void NEBView::updateScrollBars() {
    if (!iHScrollBar && !iVScrollBar) return;
    // autoShow calls sizeTo, which comes back here through updateScroll. The flag ends that inner
    // call at once.
    if (iData.get("insideUpdateScrollBars").asBool()) return;
    iData.set("insideUpdateScrollBars", true);
    Value size = Value::map();
    getContentSize(size);
    const double contentWidth = size.get("width").asNumber();
    const double contentHeight = size.get("height").asNumber();
    // An "autoVisible" bar shows exactly when the content needs it; showing or hiding it
    // gives the view 18 units less or more, and the other bar follows.
    auto autoShow = [&](const ViewPtr& bar, NEBScrollBarInterface& scroll, std::int32_t frameSide, bool horizontal) {
        if (bar->get_id().find("autoVisible") == std::string::npos) return;
        // Uses the values just written to the bar; content of exactly the view's size needs no
        // bar.
        const bool needed = scroll.get_contentSize() > scroll.get_viewSize();
        if (bar->get_visible() == needed) return;
        const bool wasHidden = !bar->get_visible();
        bar->set_visible(needed);
        if (iDrawFrame != 0) iDrawFrame = needed ? (iDrawFrame & ~frameSide) : (iDrawFrame | frameSide);
        // When the horizontal bar appears, a view of height 200 goes to 182 and the vertical bar
        // loses the same 18.
        const double delta = wasHidden ? -18 : 18;
        const ViewPtr other = horizontal ? iVScrollBar : iHScrollBar;
        if (horizontal) {
            sizeTo(iWidth, iHeight + delta);
            if (other) other->sizeTo(other->get_width(), other->get_height() + delta);
        } else {
            sizeTo(iWidth + delta, iHeight);
            if (other) other->sizeTo(other->get_width() + delta, other->get_height());
        }
    };
    if (auto* bar = dynamic_cast<NEBScrollBarInterface*>(iHScrollBar.get())) {
        bar->set_contentSize(contentWidth);
        bar->set_viewSize(iWidth);
        bar->set_scrollValue(iScrollOffset.x);
        // Holds the bar through the resizing, even if the member is set to something else
        // meanwhile.
        auto keep = iHScrollBar;
        autoShow(keep, *bar, FRAME_BOTTOM, true);
        keep->refreshGraphics(REFRESH_ALL);
    }
    if (auto* bar = dynamic_cast<NEBScrollBarInterface*>(iVScrollBar.get())) {
        bar->set_contentSize(contentHeight);
        // Read after the horizontal bar was handled, so a height changed there is already counted.
        bar->set_viewSize(iHeight);
        bar->set_scrollValue(iScrollOffset.y);
        auto keep = iVScrollBar;
        autoShow(keep, *bar, FRAME_RIGHT, false);
        keep->refreshGraphics(REFRESH_ALL);
    }
    iData.set("insideUpdateScrollBars", false);
}

// Takes the value of the bar named by the selector as the new offset. It calls scrollContent and
// not updateScroll, so nothing is written back to the bar the value came from.
bool NEBView::controlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == SELECTOR_HSCROLL) {
        if (auto* bar = dynamic_cast<NEBScrollBarInterface*>(iHScrollBar.get())) {
            iScrollOffset.x = bar->get_scrollValue();
            scrollContent();
        }
        // True for this selector even when no bar is attached; false is kept for selectors the
        // view does not handle.
        return true;
    }
    if (selector == SELECTOR_VSCROLL) {
        if (auto* bar = dynamic_cast<NEBScrollBarInterface*>(iVScrollBar.get())) {
            iScrollOffset.y = bar->get_scrollValue();
            scrollContent();
        }
        return true;
    }
    return false;
}

}  // namespace neb
