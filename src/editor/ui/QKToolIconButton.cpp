/*
 * Shows the current tool's icon, keeps the tools grouped by category, and runs the press that
 * opens the tool panel. startMouseTracking opens the panel, prepares its category view and passes
 * the press on; the move and release handlers forward the same gesture in the view's coordinates.
 * The view answers through selectionChanged and closeToolPanel, and the panel's own close message
 * ends in closePanel, which drops both references. The flag "runPanel" in iData ties the three
 * handlers together: it is set at the press, and without it moves and releases do nothing.
 */
#include "editor/ui/QKToolIconButton.h"

#include <algorithm>
#include <cmath>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Sprite.h"
#include "editor/ui/QKToolIconView.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKContainerView.h"
#include "ui/QKPanelArt.h"
#include "ui/QKPanelMessageRoute.h"
#include "ui/QKPanelModule.h"
#include "ui/QKPanelView.h"

namespace editor::ui {

namespace {

// Anything other than a boolean true counts as false.
bool flag(const aeris::Value& data, const char* key) {
    const aeris::Value& v = data.get(key);
    return v.isBool() && v.asBool();
}

}  // namespace

QKToolIconButton::QKToolIconButton() : iIconSprite(std::make_shared<aeris::Sprite>()) {}

void QKToolIconButton::postCreate() {
    neb::NEBControl::postCreate();
    const std::string id = iXML.isNull() ? std::string() : iXML.attribute("containerView");
    // An id that leads to no container leaves the weak reference empty, and get_containerView then
    // falls back to a lookup by name.
    iContainerView = std::dynamic_pointer_cast<::ui::QKBaseContainerView>(neb::NEBCoreUtils::getObjectForID(id));
}

std::shared_ptr<::ui::QKBaseContainerView> QKToolIconButton::get_containerView() const {
    if (auto container = iContainerView.lock()) return container;
    return ::ui::namedContainerView(*this);
}

std::shared_ptr<::ui::QKPanelModelInterface> QKToolIconButton::panelModel() const {
    auto container = std::dynamic_pointer_cast<::ui::QKContainerView>(get_containerView());
    return container ? container->get_model() : nullptr;
}

// Finds or creates the record, so a name occurs once in the list. New categories go to the end,
// and that order matters: the category view draws the first one lowest and uses the list index as
// its selection.
QKToolCategoryPtr QKToolIconButton::addCategory(const std::string& name) {
    for (const auto& category : iCategoryList)
        if (category->name == name) return category;
    auto category = std::make_shared<QKToolCategory>();
    category->name = name;
    iCategoryList.push_back(category);
    return category;
}

void QKToolIconButton::addItem(const editor::tool::QKToolPtr& tool, const std::string& id, const std::string& iconID,
                               const std::string& name, const std::string& category) {
    auto item = std::make_shared<QKToolItem>();
    auto record = addCategory(category);
    item->obj = tool;
    item->id = id;
    item->iconID = iconID;
    item->name = name;
    item->category = category;
    // The back reference is weak (it is read with lock()), so a category and its items do not keep
    // each other alive.
    item->categoryObj = record;
    item->icon = ::ui::loadPanelClip(iconID);
    if (item->icon) item->icon->setCacheAsBitmap(true);
    record->items.push_back(item);
    iItemList.push_back(item);
}

// Makes the tool current in its category too, so the category's cell shows it from then on. With
// items A, B, C and tool C, currentItemIdx becomes 2. A tool that matches no item leaves the
// selection as it was.
void QKToolIconButton::setSelectedObject(const editor::tool::QKToolPtr& tool) {
    // Every match counts: a tool registered twice updates both of its categories.
    for (const auto& item : iItemList) {
        if (item->obj != tool) continue;
        iSelectedItem = item;
        if (auto category = item->categoryObj.lock()) {
            const auto at = std::find(category->items.begin(), category->items.end(), item);
            category->currentItemIdx = static_cast<int>(at - category->items.begin());
        }
    }
}

void QKToolIconButton::setup() {
    iIconSprite->setX(0);
    iIconSprite->setY(0);
    iDrawContainer->addChild(iIconSprite);
    refreshGraphics(REFRESH_ALL);
}

// The selection and the icon are brought up to date before the message goes out, so a target that
// asks for selectedObject() gets the new tool.
void QKToolIconButton::selectionChanged() {
    if (!iToolIconView) return;
    const auto chosen = iToolIconView->get_selectedItem();
    setSelectedObject(chosen ? chosen->obj : nullptr);
    refreshGraphics(REFRESH_ALL);
    sendMessage();
}

void QKToolIconButton::closeToolPanel() {
    if (iPanelModule) ::ui::QKPanelModule::closeChildren(panelModel(), nullptr);
}

void QKToolIconButton::setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    // startMouseTracking works out the exact place itself, so position adjustment is switched off.
    if (module) module->set_adjustPosition(false);
}

// Clearing iPanelModule is what lets the next press open the panel again, because
// startMouseTracking opens one only while it is null.
void QKToolIconButton::closePanel(const std::shared_ptr<::ui::QKBasePanelModule>&) {
    iPanelModule = nullptr;
    iToolIconView = nullptr;
}

bool QKToolIconButton::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (::ui::routePanelMessage(
            message, [&](const auto& module) { setupPanel(module); }, [&](const auto& module) { closePanel(module); }))
        return true;
    return neb::NEBView::controlMessage(message);
}

aeris::Point QKToolIconButton::panelSize() const {
    auto container = get_containerView();
    // One row per category, one more for the row over the button, plus the slide distance. With a
    // height of 70 and 6 categories that is 70 * 7 + 10 = 500; a container 400 high limits it to
    // 400.
    const double rows = iHeight * (static_cast<double>(iCategoryList.size()) + 1) + SLIDE_DISTANCE;
    return {iWidth, container ? std::min(rows, container->get_height()) : rows};
}

aeris::Point QKToolIconButton::toCategoryView(const aeris::Point& point) const {
    // The two views sit in different branches of the display tree, so the point goes through stage
    // coordinates.
    const aeris::Point stage = iDisplayObject->localToGlobal(point);
    return iToolIconView ? iToolIconView->get_displayObject()->globalToLocal(stage) : stage;
}

void QKToolIconButton::startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // Decided once per gesture: a press that finds a panel already open stays ignored through its
    // moves and its release.
    const bool runPanel = iPanelModule == nullptr;
    iData.set("runPanel", runPanel);
    if (!runPanel) return;
    iData.set("deltaPoint", aeris::Value::map({{"x", 0}, {"y", 0}}));
    const aeris::Point size = panelSize();
    // Lines up the panel's bottom edge with the button's. For a height of 70 and a panel of 500
    // the local top is -430, and -430 + 500 = 70.
    aeris::Point position = iDisplayObject->localToGlobal(aeris::Point(0, iHeight - size.y));
    auto self = sharedAs<QKToolIconButton>();
    iPanelModule = ::ui::QKPanelModule::openPanel(panelModel(), nullptr, PANEL_MODULE_ID, self,
                                                  ::ui::QKBasePanelModule::POSITION_MODE_ABSOLUT, &position, iID, 0);
    if (!iPanelModule) {
        // With no panel the rest of the gesture has nothing to drive, so the move and release
        // handlers are switched off.
        iData.set("runPanel", false);
        return;
    }
    // Holds the panel open while the finger is down; endMouseTracking takes this back.
    iPanelModule->set_dontClose(true);
    // Must come before the category view's setup, which divides the view's height into rows.
    if (auto view = iPanelModule->get_view()) view->sizeTo(size.x, size.y);
    auto refs = iPanelModule->get_refDispatcher();
    iToolIconView = refs ? std::dynamic_pointer_cast<QKToolIconView>(refs->getReference(aeris::Value("toolIconView")))
                         : nullptr;
    if (iToolIconView) {
        // The button has to be set before setup(), which counts the categories through it.
        iToolIconView->set_toolButton(self);
        iToolIconView->set_selectedItem(iSelectedItem);
        iToolIconView->setup();
        iToolIconView->set_trackFromButton(true);
    }
    if (auto view = iPanelModule->get_view()) view->refreshGraphics(REFRESH_ALL);
    if (iToolIconView) iToolIconView->startMouseTracking(toCategoryView(point), msg);
}

void QKToolIconButton::currentMouseTracking(const aeris::Point& start, const aeris::Point& current,
                                            const aeris::Point& previous, bool moved,
                                            const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!flag(iData, "runPanel")) return;
    if (iToolIconView)
        iToolIconView->currentMouseTracking(toCategoryView(start), toCategoryView(current), toCategoryView(previous),
                                            moved, msg);
    aeris::Value delta = iData.get("deltaPoint");
    // Each axis takes the larger of the old and the new distance, so a finger that returns to its
    // start does not reduce the value.
    delta.set("x", std::max(std::abs(current.x - start.x), delta.get("x").asNumber()));
    delta.set("y", std::max(std::abs(current.y - start.y), delta.get("y").asNumber()));
}

void QKToolIconButton::endMouseTracking(const aeris::Point& start, const aeris::Point& end,
                                        const aeris::Point& previous,
                                        const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!flag(iData, "runPanel")) return;
    auto self = sharedAs<QKToolIconButton>();  // the choice may close the panel around us
    // The local pointer is needed because a choice can close the panel, and closePanel then clears
    // iToolIconView in the middle of this call.
    if (auto view = iToolIconView) {
        view->endMouseTracking(toCategoryView(start), toCategoryView(end), toCategoryView(previous), msg);
        // Reset only after the view has handled the release, since that handler reads the flag to
        // leave the closing of an undecided slide to this button.
        view->set_trackFromButton(false);
    }
    if (iPanelModule) iPanelModule->set_dontClose(false);
    const aeris::Value delta = iData.get("deltaPoint");
    // Combines the two axes: 6 and 8 give exactly 10 and leave the panel open, 8 and 7 give about
    // 10.6 and close it. A choice may have closed it already, hence the second test.
    if (std::hypot(delta.get("x").asNumber(), delta.get("y").asNumber()) > SLIDE_DISTANCE && iPanelModule)
        closeToolPanel();
}

void QKToolIconButton::initGraphics() {
    iThemeData = aeris::Value::map();
    auto clip = ::ui::loadPanelClip(BACK_CLIP);
    if (!clip) return;
    iThemeData.set("clip", aeris::Value(clip));
    iDrawContainer->addChild(clip);
}

void QKToolIconButton::deleteGraphics() {
    // The clip is removed only if it still hangs in this container.
    if (auto clip = ::ui::themeClip(iThemeData); clip && clip->parent() == iDrawContainer)
        iDrawContainer->removeChild(clip);
    iThemeData = nullptr;
}

void QKToolIconButton::refreshGraphics(const std::string&) {
    neb::NEBView::refreshGraphics(REFRESH_ALL);
    if (auto clip = ::ui::themeClip(iThemeData)) {
        clip->setWidth(iWidth);
        clip->setHeight(iHeight);
    }
    // Before the tool list is filled the icon is left alone; later a missing selection clears it.
    if (iCategoryList.empty()) return;
    iIconSprite->removeChildren();
    if (!iSelectedItem) return;
    auto icon = ::ui::loadPanelClip(toolIconID(*iSelectedItem));
    if (!icon) return;
    iIconSprite->addChild(icon);
    // Rounded down to whole pixels: a 45 wide icon in a width of 70 goes to 12, not 12.5.
    icon->setX(std::floor((iWidth - icon->width()) / 2));
    icon->setY(std::floor((iHeight - icon->height()) / 2));
}

}  // namespace editor::ui
