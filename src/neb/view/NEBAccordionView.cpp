/*
 * Lays out collapsible panels and carries the layout out. Collapsing only sets flags; updatePanels
 * turns them into a list of target frames, and execute drops the records already in place and
 * either hands the rest to a copied transition or applies them at once. The direct way calls
 * panelsUpdated itself, the animated one gets there through stateMessage when the transition
 * reports its end. Title taps, resizing and the open and close calls all go through updatePanels.
 */
#include "neb/view/NEBAccordionView.h"

#include <algorithm>

#include "aeris/core/Conversions.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/NEBAccordionPanelTheme.h"
#include "neb/transition/NEBAnimationManager.h"
#include "neb/transition/NEBTransition.h"
#include "neb/view/NEBLayoutManager.h"

namespace neb {

namespace {

// A missing attribute keeps the current value. A present one is true unless it is exactly "false",
// so "no" and "0" also turn the flag on.
bool accordionFlag(const aeris::XML& xml, const char* name, bool current) {
    return xml.hasAttribute(name) ? xml.attribute(name) != "false" : current;
}

NEBObjectPtr accordionTarget(const aeris::XML& xml) {
    return xml.hasAttribute("target") ? NEBCoreUtils::getObjectForID(xml.attribute("target")) : nullptr;
}

}  // namespace

// ---- NEBAccordionPanel ----

std::shared_ptr<NEBAccordionView> NEBAccordionPanel::get_accordion() const {
    // Only the direct superview counts: a panel inside some other view gets null here and is
    // treated as vertical.
    return std::dynamic_pointer_cast<NEBAccordionView>(get_superview());
}

void NEBAccordionPanel::set_title(const std::string& title) {
    iTitle = title;
    iMinSizeDirty = true;
}

// Changes the flag alone; frames move when the accordion next runs updatePanels.
void NEBAccordionPanel::set_collapsed(bool collapsed) {
    iCollapsed = collapsed;
    iMinSizeDirty = true;
}

void NEBAccordionPanel::set_wantedSize(double size) {
    iWantedSize = size;
    iMinSizeDirty = true;
}

bool NEBAccordionPanel::get_arrangedVertically() const {
    auto accordion = get_accordion();
    return accordion ? accordion->get_arrangedVertically() : true;
}

double NEBAccordionPanel::getTitleHeight() {
    auto theme = NEBAccordionPanelTheme::get_instance();
    // Without a theme the strip has no height, so in a vertical accordion pointInTitle then
    // accepts no point.
    return theme ? theme->getTitleHeight(sharedAs<NEBAccordionPanel>()) : 0;
}

double NEBAccordionPanel::getTitleSize() { return get_arrangedVertically() ? getTitleHeight() : getTitleWidth(); }

// The current extent along the stacking axis, title included.
double NEBAccordionPanel::getPanelSize() { return get_arrangedVertically() ? iHeight : iWidth; }

aeris::Rectangle NEBAccordionPanel::getLocalRect() { return aeris::Rectangle(0, 0, iWidth, iHeight); }

aeris::Rectangle NEBAccordionPanel::getLocalTitleRect() {
    const bool vertical = get_arrangedVertically();
    return aeris::Rectangle(0, 0, vertical ? iWidth : TITLE_WIDTH, vertical ? getTitleHeight() : iHeight);
}

bool NEBAccordionPanel::pointInTitle(const aeris::Point& p) {
    // The right and bottom edges are outside, so an edge shared by two stacked panels belongs to
    // the second alone. In a strip 19 wide, x = 18.9 hits and x = 19 does not.
    const aeris::Rectangle strip = getLocalTitleRect();
    return p.x >= 0 && p.x < strip.width && p.y >= 0 && p.y < strip.height;
}

void NEBAccordionPanel::readXML() {
    NEBView::readXML();
    if (iXML.hasAttribute("enabled")) set_enabled(iXML.attribute("enabled") != "false");
    if (iXML.hasAttribute("collapsed")) set_collapsed(iXML.attribute("collapsed") != "false");
    if (iXML.hasAttribute("title")) set_title(NEBLocale::getStringForKey(iXML.attribute("title")));
    if (iXML.hasAttribute("wantedSize")) set_wantedSize(aeris::toNumber(iXML.attribute("wantedSize")));
}

void NEBAccordionPanel::postCreate() {
    NEBView::postCreate();
    iAcceptsMouse = false;
    // The test keeps a target set earlier through set_target; accordionTarget alone would replace
    // it with null when the attribute is missing.
    if (iXML.hasAttribute("target")) iTarget = accordionTarget(iXML);
}

double NEBAccordionPanel::calcMinWidth() {
    // Across a horizontal accordion a panel's title is a strip of its own width.
    if (!get_arrangedVertically()) return std::max(iDefMinWidth, TITLE_WIDTH);
    auto theme = NEBAccordionPanelTheme::get_instance();
    // The theme gets the current iMinWidth, so an earlier result feeds the next one. Without a
    // theme that value stands, raised to iDefMinWidth if it is smaller.
    const double themed = theme ? theme->calcMinWidth(sharedAs<NEBAccordionPanel>(), iMinWidth) : iMinWidth;
    return std::max(iDefMinWidth, themed);
}

// Asks the theme in both orientations, unlike calcMinWidth, since only the width has a fixed
// strip.
double NEBAccordionPanel::calcMinHeight() {
    auto theme = NEBAccordionPanelTheme::get_instance();
    const double themed = theme ? theme->calcMinHeight(sharedAs<NEBAccordionPanel>(), iMinHeight) : iMinHeight;
    return std::max(iDefMinHeight, themed);
}

double NEBAccordionPanel::calculateMinSize(const std::string& direction) {
    // The base answer is returned only for a direction that is neither axis. For the two axes
    // calcMinWidth and calcMinHeight run after this call and work from the minimum it leaves
    // behind.
    const double viewAnswer = NEBView::calculateMinSize(direction);
    if (direction == NEBLayoutManager::LAYOUT_HORIZONTAL) {
        iMinWidth = calcMinWidth();
        return iMinWidth;
    }
    if (direction == NEBLayoutManager::LAYOUT_VERTICAL) {
        iMinHeight = calcMinHeight();
        return iMinHeight;
    }
    return viewAnswer;
}

void NEBAccordionPanel::initGraphics() {
    // The theme does all the drawing: the base class is not called, and without a theme instance
    // this and the two methods below do nothing.
    if (auto theme = NEBAccordionPanelTheme::get_instance()) theme->initGraphics(sharedAs<NEBAccordionPanel>());
}

void NEBAccordionPanel::deleteGraphics() {
    if (auto theme = NEBAccordionPanelTheme::get_instance()) theme->deleteGraphics(sharedAs<NEBAccordionPanel>());
}

void NEBAccordionPanel::refreshGraphics(const std::string& kind) {
    if (auto theme = NEBAccordionPanelTheme::get_instance())
        theme->refreshGraphics(sharedAs<NEBAccordionPanel>(), kind);
}

// ---- NEBAccordionView ----

std::vector<std::shared_ptr<NEBAccordionPanel>> NEBAccordionView::panels() const {
    // Keeps subview order but skips views that are not panels, so a position in this list can
    // differ from the index panelAt takes. The result is a separate vector, so callers can change
    // panels while they loop.
    std::vector<std::shared_ptr<NEBAccordionPanel>> out;
    for (const auto& view : get_subviews()) {
        if (auto panel = std::dynamic_pointer_cast<NEBAccordionPanel>(view)) out.push_back(panel);
    }
    return out;
}

void NEBAccordionView::readXML() {
    NEBView::readXML();
    iRadioMode = accordionFlag(iXML, "radioMode", iRadioMode);
    iAutoContentHeight = accordionFlag(iXML, "useFullHeight", iAutoContentHeight);
    // Only the exact word "horizontal" switches the direction; any other value means vertical.
    if (iXML.hasAttribute("orientation")) iArrangedVertically = iXML.attribute("orientation") != "horizontal";
}

void NEBAccordionView::postCreate() {
    NEBView::postCreate();
    if (iXML.hasAttribute("target")) iTarget = accordionTarget(iXML);
    calcSizeBehave();
}

// Reaches every subview, not just panels. Along the stacking axis views stay at the top or left,
// across it they scale. updatePanels and execute call this again, so a changed orientation or a
// subview added since takes effect with the next pass.
void NEBAccordionView::calcSizeBehave() {
    for (const auto& view : get_subviews()) {
        view->set_hasMask(true);
        view->set_sizeBehaveX(iArrangedVertically ? SIZE_BEHAVIOUR_SCALE : SIZE_BEHAVIOUR_LEFT);
        view->set_sizeBehaveY(iArrangedVertically ? SIZE_BEHAVIOUR_TOP : SIZE_BEHAVIOUR_SCALE);
    }
}

// What the titles leave along the stacking axis. A vertical accordion 300 high with four titles of
// 20 has 220 left; the titles of open, collapsed and hidden panels all count.
double NEBAccordionView::calcContentSpace() {
    double space = iArrangedVertically ? iHeight : iWidth;
    for (const auto& panel : panels()) space -= panel->getTitleSize();
    return space;
}

unsigned NEBAccordionView::getUncollapsedPanelsCount() { return static_cast<unsigned>(getUncollapsedPanels().size()); }

// The first open panel in subview order, or null when all are collapsed. Outside radio mode others
// may be open too.
std::shared_ptr<NEBAccordionPanel> NEBAccordionView::getUncollapsedPanel() {
    for (const auto& panel : panels())
        if (panel->get_uncollapsed()) return panel;
    return nullptr;
}

std::vector<std::shared_ptr<NEBAccordionPanel>> NEBAccordionView::getUncollapsedPanels() {
    std::vector<std::shared_ptr<NEBAccordionPanel>> open;
    for (const auto& panel : panels())
        if (panel->get_uncollapsed()) open.push_back(panel);
    return open;
}

std::shared_ptr<NEBAccordionPanel> NEBAccordionView::panelAt(int index) {
    // The index counts all subviews, as get_panelCount and createCommandList do. A position held
    // by another kind of view gives null.
    const auto& subviews = get_subviews();
    if (index < 0 || static_cast<std::size_t>(index) >= subviews.size()) return nullptr;
    return std::dynamic_pointer_cast<NEBAccordionPanel>(subviews[static_cast<std::size_t>(index)]);
}

std::shared_ptr<NEBAccordionPanel> NEBAccordionView::panelForObj(const Value& panel) {
    if (auto direct = panel.asObject<NEBAccordionPanel>()) return direct;
    if (panel.isNumber()) {
        const double index = panel.asNumber();
        // Only whole numbers name a panel: 2.0 is index 2, while 2.5 gives null.
        if (index == static_cast<double>(static_cast<int>(index))) return panelAt(static_cast<int>(index));
    }
    return nullptr;
}

// The target frame starts as the current one, so a record nobody fills in changes nothing and
// execute drops it. The index -1 stays on a record made outside createCommandList, such as the
// accordion's own.
Value NEBAccordionView::createCommand(const NEBViewPtr& view) {
    return Value::map({{"view", Value(view)},
                       {"index", Value(-1)},
                       {"newX", Value(view->get_x())},
                       {"newY", Value(view->get_y())},
                       {"newWidth", Value(view->get_width())},
                       {"newHeight", Value(view->get_height())}});
}

// Takes in every subview. updatePanels fills in only the panels, so the records of other views
// keep their present frames.
Value NEBAccordionView::createCommandList() {
    Value list = Value::array();
    int index = 0;
    for (const auto& view : get_subviews()) {
        Value record = createCommand(view);
        record.set("index", Value(index++));
        list.push(record);
    }
    return list;
}

void NEBAccordionView::updatePanels(bool animate, Value commands) {
    const bool ownList = !commands.isArray();
    if (ownList) commands = createCommandList();
    const unsigned open = getUncollapsedPanelsCount();
    // The test avoids dividing by zero when everything is collapsed. Example, vertical and 300
    // high with four titles of 20 and the second panel open: the share is 220, the panels start at
    // 0, 20, 260 and 280, and the stack ends at 300.
    const double share = open > 0 ? calcContentSpace() / open : 0;
    double x = 0;
    double y = 0;
    for (Value record : commands.items()) {
        auto panel = record.get("view").asObject<NEBAccordionPanel>();
        if (!panel) continue;
        double w = iArrangedVertically ? iWidth : panel->getTitleWidth();
        double h = iArrangedVertically ? panel->getTitleHeight() : iHeight;
        if (panel->get_uncollapsed()) {
            // Either size is for the content alone and comes on top of the title: a wanted size of
            // 40 under a title of 20 makes the panel 60 high.
            const double s = iAutoContentHeight ? share : panel->get_wantedSize();
            if (iArrangedVertically) {
                h += s;
            } else {
                w += s;
            }
        }
        record.set("newX", Value(x));
        record.set("newY", Value(y));
        record.set("newWidth", Value(w));
        record.set("newHeight", Value(h));
        if (iArrangedVertically) {
            y += h;
        } else {
            x += w;
        }
    }
    // After the loop one of x and y holds the end of the stack; the other is still 0 and takes the
    // accordion's present extent. Three titles of 20 with one panel open at 40 end at y = 100, so
    // an accordion 300 high gets a record that shrinks it to 100.
    if (!iAutoContentHeight) {
        if (iArrangedVertically) {
            x = iWidth;
        } else {
            y = iHeight;
        }
        if (x != iWidth || y != iHeight) {
            Value own = createCommand(sharedAs<NEBView>());
            own.set("newWidth", Value(x));
            own.set("newHeight", Value(y));
            // The accordion's own record comes last, after all panels. It exists only without
            // automatic content size, where resizeView starts no pass, so resizing from it does
            // not lead to another layout.
            commands.push(own);
        }
    }
    calcSizeBehave();
    // A caller that passed a list gets it back filled in and must call execute itself.
    if (ownList) execute(animate, commands);
}

void NEBAccordionView::execute(bool animate, const Value& commands) {
    Value changed = Value::array();
    for (const Value& record : commands.items()) {
        auto view = record.get("view").asObject<NEBView>();
        if (!view) continue;
        if (view->get_x() != record.get("newX").asNumber() || view->get_y() != record.get("newY").asNumber() ||
            view->get_width() != record.get("newWidth").asNumber() ||
            view->get_height() != record.get("newHeight").asNumber())
            changed.push(record);
    }
    // A layout that already stands ends here: no running transition is stopped, and neither
    // panelUpdated nor the target's message follows.
    if (changed.empty()) return;
    // Holds the accordion for the rest of the call, since the messages sent below may release its
    // other holders.
    const auto self = sharedAs<NEBAccordionView>();
    auto manager = NEBAnimationManager::get_instance();
    // The copy made below joins the group of the same id, so a new pass replaces a running one
    // instead of both moving the same views.
    manager->stopTransitions(iID);
    bool animated = false;
    if (animate) {
        if (auto templ = manager->getTransitionObject(TRANSITION_NAME)) {
            // This object exists to carry the record list: stateMessage reads "commands" back from
            // it at the end. The "target" entry is the accordion, which is how the transition's
            // messages find their way here.
            auto trigger = NEBObject::create<NEBObject>();
            trigger->set_data(Value::map({{"commands", changed}, {"target", Value(sharedAs<NEBObject>())}}));
            // The registered transition serves as a template. Working on a copy keeps this pass's
            // mode, group and trigger off it.
            auto transition = templ->copyTransition();
            transition->set_mode(NEBTransition::MODE_FADEIN);
            transition->set_group(iID);
            transition->set_trigger(trigger);
            transition->set_doMessageTarget(true);
            manager->addTransition(transition);
            animated = true;
        }
    }
    // Also reached when animation was asked for but no transition is registered under the name, so
    // the layout takes effect either way.
    if (!animated) {
        for (const Value& record : changed.items()) {
            auto view = record.get("view").asObject<NEBView>();
            const double nx = record.get("newX").asNumber();
            const double ny = record.get("newY").asNumber();
            const double nw = record.get("newWidth").asNumber();
            const double nh = record.get("newHeight").asNumber();
            // Size and position are tested apart, so a panel that only slides along the stack is
            // moved without being resized.
            if (nw != view->get_width() || nh != view->get_height()) view->sizeTo(nw, nh);
            if (nx != view->get_x() || ny != view->get_y()) view->moveTo(nx, ny);
            view->set_minSizeDirty(true);
        }
        panelsUpdated(changed);
    }
    calcSizeBehave();
}

bool NEBAccordionView::stateMessage(const std::shared_ptr<NEBStateMessage>& message) {
    // Other selectors are reported as unhandled without asking the base class. Every transition
    // message counts as handled, though only the end state does anything.
    if (message->get_selector() != NEBTransition::TRANSITION_MESSAGE) return false;
    if (message->get_state() == NEBTransition::TRANSITION_END_MESSAGE) {
        // Stays null when the sender is no transition or has no trigger; panelsUpdated then skips
        // the panels but still tells the target.
        Value list(nullptr);
        if (auto transition = std::dynamic_pointer_cast<NEBTransition>(message->get_sender())) {
            if (auto trigger = transition->get_trigger()) list = trigger->get_data().get("commands");
        }
        panelsUpdated(list);
    }
    return true;
}

void NEBAccordionView::panelsUpdated(const Value& commands) {
    if (commands.isArray()) {
        for (const Value& record : commands.items()) {
            // From execute the list holds changed records only, so a panel that kept its frame is
            // not called. The accordion's own record fails the cast and is passed over.
            if (auto panel = record.get("view").asObject<NEBAccordionPanel>()) panel->panelUpdated();
        }
    }
    sendMessage(MESSAGE_PANELS_UPDATED, false);
}

void NEBAccordionView::setupMessage(const std::shared_ptr<NEBControlMessage>& message) {
    Value data = message->get_data();
    // Entries of an existing map stay, apart from "value"; data of any other kind is replaced by a
    // new map.
    if (!data.isMap()) {
        data = Value::map();
        message->set_data(data);
    }
    data.set("value", Value(0));
}

bool NEBAccordionView::sendMessage(const std::string& selector, bool test) {
    if (!iTarget) return false;
    auto message =
        std::make_shared<NEBControlMessage>(selector, sharedAs<NEBObject>(), test, NEBControlMessage::STATE_NONE);
    setupMessage(message);
    return iTarget->takeMessage(message);
}

void NEBAccordionView::uncollapsePanel(const Value& which, bool animate) {
    auto panel = panelForObj(which);
    if (!panel) return;
    // All flags change before the single pass below, so closing and opening happen in one
    // movement. With panel 0 open, opening panel 2 collapses 0 first, and updatePanels then counts
    // one open panel and gives it all the content space.
    if (iRadioMode) {
        for (const auto& other : panels())
            if (other != panel && other->get_uncollapsed()) other->set_collapsed(true);
    }
    if (panel->get_collapsed()) panel->set_collapsed(false);
    // Runs even if the panel was already open, which picks up other changes such as a new wanted
    // size; collapsePanel returns early in the matching case.
    updatePanels(animate);
}

void NEBAccordionView::collapsePanel(const Value& which, bool animate) {
    auto panel = panelForObj(which);
    if (!panel || panel->get_collapsed()) return;
    panel->set_collapsed(true);
    updatePanels(animate);
}

std::shared_ptr<NEBAccordionPanel> NEBAccordionView::getPanelForPoint(const aeris::Point& point, bool titleOnly) {
    // The point comes in the accordion's coordinates and goes through global ones, so that each
    // panel can test it in its own. Hidden and disabled panels are passed over, and the first hit
    // in subview order wins.
    const aeris::Point global = iDisplayObject->localToGlobal(point);
    for (const auto& panel : panels()) {
        if (!panel->get_visible() || !panel->get_enabled()) continue;
        const aeris::Point local = panel->get_displayObject()->globalToLocal(global);
        const bool inside =
            titleOnly ? panel->pointInTitle(local)
                      : local.x >= 0 && local.x < panel->get_width() && local.y >= 0 && local.y < panel->get_height();
        if (inside) return panel;
    }
    return nullptr;
}

// Along the stacking axis the panels' minimums add up, never below the accordion's own default;
// across it the base class answers. Three panels side by side need at least 3 * 19 = 57 in width.
double NEBAccordionView::calculateMinSize(const std::string& direction) {
    if (direction == NEBLayoutManager::LAYOUT_HORIZONTAL) {
        if (iArrangedVertically) return NEBView::calculateMinSize(direction);
        double sum = 0;
        for (const auto& panel : panels()) sum += panel->calcMinWidth();
        iMinWidth = std::max(sum, iDefMinWidth);
        return iMinWidth;
    }
    if (direction == NEBLayoutManager::LAYOUT_VERTICAL) {
        if (!iArrangedVertically) return NEBView::calculateMinSize(direction);
        double sum = 0;
        for (const auto& panel : panels()) sum += panel->calcMinHeight();
        iMinHeight = std::max(sum, iDefMinHeight);
        return iMinHeight;
    }
    return 0;
}

void NEBAccordionView::resizeView(double width, double height) {
    // Must come before the pass, which reads iWidth and iHeight to share out the space.
    NEBView::resizeView(width, height);
    if (iAutoContentHeight) updatePanels(DONT_ANIMATE);
}

void NEBAccordionView::startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>&) {
    // Null when the press missed every title, which makes endMouseTracking do nothing.
    iCurrTrackedPanel = getPanelForPoint(start, true);
}

void NEBAccordionView::endMouseTracking(const aeris::Point&, const aeris::Point& end, const aeris::Point&,
                                        const std::shared_ptr<NEBEventMessage>&) {
    auto tracked = iCurrTrackedPanel;
    // Cleared ahead of the early return, so no press outlives its release. A tap counts only when
    // it ends on the title it began on.
    iCurrTrackedPanel = nullptr;
    if (!tracked || getPanelForPoint(end, true) != tracked || !tracked->get_enabled()) return;
    if (tracked->get_collapsed()) {
        uncollapsePanel(Value(tracked), ANIMATE);
    } else if (!iRadioMode) {
        collapsePanel(Value(tracked), ANIMATE);
    }
}

}  // namespace neb
