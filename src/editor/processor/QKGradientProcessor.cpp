/*
 * Keeps an editable gradient (a type, two points, a yScale and a list of stops ordered by
 * position), the user's presets and the fills drawn from them. An edit by the user opens an undo
 * group, fills it with messages that carry old and new values and hands it to the undo manager;
 * undoMessage then carries out each message in either direction and refreshes the panel. Presets
 * hold their points as fractions of iStartRect, which must therefore be set, with a width and
 * height above 0, before converting to or from them. They are read from the preferences, or from a
 * resource if those yield none, and stored after each change of the list. With iIsAlpha set the
 * same code serves masks, under separate keys and without stop colours.
 */
#include "editor/processor/QKGradientProcessor.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/Conversions.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/GraphicsStyles.h"
#include "aeris/io/Warnings.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/controls/NEBControl.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/resource/NEBXMLResource.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKGradientEditorInterface.h"
#include "ui/QKItemViewInterface.h"
#include "utils/QKUtils.h"

namespace editor::processor {

using aeris::Point;
using aeris::Value;

namespace {

constexpr const char* kChangeStop = "$$$/GradientProcessor/Change Color Stop=Change Color Stop";
constexpr const char* kInsertStop = "$$$/GradientProcessor/Insert Color Stop=Insert Color Stop";
constexpr const char* kRemoveStop = "$$$/GradientProcessor/Remove Color Stop=Remove Color Stop";
constexpr const char* kSetGradient = "$$$/GradientProcessor/Set Gradient=Set Gradient";
constexpr const char* kReverse = "$$$/GradientProcessor/Reverse=Reverse";
constexpr const char* kInsertGradient = "$$$/GradientProcessor/Insert Gradient=Insert Gradient";
constexpr const char* kRemoveGradient = "$$$/GradientProcessor/Remove Gradient=Remove Gradient";
constexpr double kNoNumber = -20000;  // the writer's default of the five gradient numbers
// Lies outside the 0 to 1 of an opacity or position, so no valid stop value equals the writer's
// default.
constexpr double kNoStopNumber = -1;
// Needs more than 24 bits, so no 0xRRGGBB colour, white included, can equal it.
constexpr std::uint32_t kNoColor = 0x2FFFFFFF;


// A missing attribute gives NaN and not 0, since 0 is a valid coordinate; this is how unsound
// recognises an incomplete gradient.
double number(const aeris::XML& element, const char* name) {
    auto text = element.attributeIfPresent(name);
    return text ? aeris::parseFloat(*text) : std::nan("");
}

// Why a read gradient is no gradient to draw; empty when it is one.
std::string unsound(const QKGradientObject& g) {
    for (double v : {g.startPoint.x, g.startPoint.y, g.endPoint.x, g.endPoint.y, g.yScale})
        if (!std::isfinite(v)) return "a point or the yScale is no number";
    if (g.stops.size() < 2) return "fewer than two stops";
    double last = 0;
    for (const auto& stop : g.stops) {
        // Has to come before the range tests: every comparison with NaN is false, so a NaN would
        // pass all of them.
        if (!std::isfinite(stop.get()->alpha) || !std::isfinite(stop->position)) return "a stop is no number";
        if (stop->alpha < 0 || stop->alpha > 1) return "an opacity outside 0 to 1";
        if (stop->position < 0 || stop->position > 1) return "a position outside 0 to 1";
        // Equal positions are allowed, as two stops at one place make a hard edge: 0, 0.5, 0.5, 1
        // passes, 0, 0.6, 0.4 does not. The fills and createStopForPosition rely on this order.
        if (stop->position < last) return "positions out of order";
        last = stop->position;
    }
    return {};
}

std::uint32_t channelMix(std::uint32_t a, std::uint32_t b, int shift, double f) {
    const double lo = (a >> shift) & 0xFF, hi = (b >> shift) & 0xFF;
    return static_cast<std::uint32_t>((1 - f) * lo + f * hi);
}

}  // namespace

// Undo messages and the drag data carry values, not points, so a point travels as a map with x and
// y; pointOf is the way back, and both must use the same keys.
Value QKGradientProcessor::pointValue(const Point& p) { return Value::map({{"x", p.x}, {"y", p.y}}); }
Point QKGradientProcessor::pointOf(const Value& v) { return {v.get("x").asNumber(), v.get("y").asNumber()}; }

QKGradientProcessor::QKGradientProcessor() {
    // createUndoGroup uses the manager without a null test, so one has to exist from the start.
    resetUndoManager();
    iWantsTouch = true;
}

void QKGradientProcessor::readXML() {
    QKPanelImageProcessor::readXML();
    // Without the attribute the flag keeps its value; any text other than "true" clears it.
    if (auto v = iXML.attributeIfPresent("isAlpha")) iIsAlpha = *v == "true";
}

// Starts an empty history by putting a new manager in place of the old one. Groups must be created
// and added on the same manager, so this should not run between createUndoGroup and addUndoGroup.
void QKGradientProcessor::resetUndoManager() { iUndoManager = neb::NEBObject::create<neb::NEBUndoManager>(); }

// ---- stops ----

QKColorStopPtr QKGradientProcessor::createStop(std::uint32_t color, double alpha, double position) {
    return std::make_shared<QKColorStop>(color, alpha, position);
}

// The sort is stable, so stops at the same position keep their order and a hard edge does not swap
// its two colours when some other stop is edited.
void QKGradientProcessor::sortStops() {
    std::stable_sort(iStopArray.begin(), iStopArray.end(),
                     [](const QKColorStopPtr& a, const QKColorStopPtr& b) { return a->position < b->position; });
}

// A stop added at an occupied position comes to lie behind those already there. This changes the
// list without an undo step; insertStopUser is the undoable way.
void QKGradientProcessor::insertStop(const QKColorStopPtr& stop) {
    iStopArray.push_back(stop);
    sortStops();
}

// Looks for the record itself, not for equal values, so of two identical stops the right one goes.
// A stop that is not in the list is ignored.
void QKGradientProcessor::removeStop(const QKColorStopPtr& stop) {
    const auto at = std::find(iStopArray.begin(), iStopArray.end(), stop);
    if (at != iStopArray.end()) iStopArray.erase(at);
}

// Makes the stop that would leave the gradient's look nearly unchanged at p, without adding it to
// the list. Between black at 0 and white at 1, p = 0.25 gives 0x3F3F3F, as 63.75 is cut to 63. An
// empty list gives opaque black.
QKColorStopPtr QKGradientProcessor::createStopForPosition(double p) const {
    auto stop = createStop(0, 1.0, p);
    if (iStopArray.empty()) return stop;
    // Takes the first stop strictly beyond p. The stop before it is then at p or below, so the
    // divisor further down is above 0 even where several stops share a position.
    const auto upper = std::find_if(iStopArray.begin(), iStopArray.end(),
                                    [p](const QKColorStopPtr& s) { return s->position > p; });
    const QKColorStopPtr& copied = upper == iStopArray.end() ? iStopArray.back() : *upper;
    // Outside the stops there is nothing to mix, so the nearest one is copied. A p exactly on the
    // last stop also ends here, because no stop lies beyond it.
    if (upper == iStopArray.end() || upper == iStopArray.begin()) {
        stop->color = copied->color;
        stop->alpha = copied->alpha;
        return stop;
    }
    const QKColorStop& lo = **(upper - 1);
    const QKColorStop& hi = **upper;
    const double f = (p - lo.position) / (hi.position - lo.position);
    // The channels are mixed one by one; mixing the packed number as a whole would carry fractions
    // of one channel into the next.
    stop->color = channelMix(lo.color, hi.color, 16, f) << 16 | channelMix(lo.color, hi.color, 8, f) << 8 |
                  channelMix(lo.color, hi.color, 0, f);
    stop->alpha = (1 - f) * lo.alpha + f * hi.alpha;
    return stop;
}

// The pattern of all the user edits: open a titled group, let the matching Undo method add its
// message, hand the group to the manager. The Undo methods can be combined in one group, as
// setFromGradient does.
void QKGradientProcessor::changeStop(const QKColorStopPtr& stop, std::uint32_t color, double alpha, double position) {
    auto group = createUndoGroup(kChangeStop);
    changeStopUndo(stop, color, alpha, position, group);
    addUndoGroup(group);
}

void QKGradientProcessor::insertStopUser(const QKColorStopPtr& stop) {
    auto group = createUndoGroup(kInsertStop);
    insertStopUndo(stop, group);
    addUndoGroup(group);
}

void QKGradientProcessor::removeStopUser(const QKColorStopPtr& stop) {
    auto group = createUndoGroup(kRemoveStop);
    removeStopUndo(stop, group);
    addUndoGroup(group);
}

// ---- gradients ----

QKGradientObjectPtr QKGradientProcessor::createGradientObject() const {
    auto g = std::make_shared<QKGradientObject>();
    const auto& r = iStartRect;
    // Points become fractions of the working rectangle: with x = 100 and width 200, a start x of
    // 150 is stored as 0.25.
    g->type = iType;
    g->startPoint = Point((iStartPoint.x - r.x) / r.width, (iStartPoint.y - r.y) / r.height);
    g->endPoint = Point((iEndPoint.x - r.x) / r.width, (iEndPoint.y - r.y) / r.height);
    // yScale is a ratio of lengths, so it changes with the rectangle's aspect: 0.5 on 200 by 100
    // is stored as 1, and setToGradientObject turns 1 back into 1 * 100 / 200 = 0.5.
    g->yScale = iYScale * r.width / r.height;
    // Each stop is copied. Edits write into the live records, so a shared stop would change the
    // preset along with the gradient.
    for (const auto& s : iStopArray) g->stops.push_back(createStop(s->color, s->alpha, s->position));
    return g;
}

// Replaces the gradient at once, with no undo step and no word to the panel; setFromGradient is
// the undoable counterpart. The arithmetic reverses createGradientObject and the two must be
// changed together.
void QKGradientProcessor::setToGradientObject(const QKGradientObjectPtr& g) {
    if (!g) return;
    const auto& r = iStartRect;
    iStartPoint = Point(r.x + g->startPoint.x * r.width, r.y + g->startPoint.y * r.height);
    iEndPoint = Point(r.x + g->endPoint.x * r.width, r.y + g->endPoint.y * r.height);
    iYScale = g->yScale * r.height / r.width;
    iType = g->type;
    iStopArray.clear();
    // Copies again, so that editing the gradient later leaves the preset as it was.
    for (const auto& s : g->stops) iStopArray.push_back(createStop(s->color, s->alpha, s->position));
}

void QKGradientProcessor::setFromGradient(const QKGradientObjectPtr& g) {
    if (!g) return;
    const auto& r = iStartRect;
    const Point start(r.x + g->startPoint.x * r.width, r.y + g->startPoint.y * r.height);
    const Point end(r.x + g->endPoint.x * r.width, r.y + g->endPoint.y * r.height);
    // Type, positions and the exchange of all stops share one group, so a single undo brings the
    // former gradient back whole.
    auto group = createUndoGroup(kSetGradient);
    setTypeUndo(g->type, group);
    setPositionsUndo(start, end, g->yScale * r.height / r.width, group);
    // Runs over a copy, because carrying out a removeStop message erases from iStopArray and would
    // invalidate the loop's iterators.
    for (const auto& stop : std::vector<QKColorStopPtr>(iStopArray)) removeStopUndo(stop, group);
    for (const auto& s : g->stops) insertStopUndo(createStop(s->color, s->alpha, s->position), group);
    addUndoGroup(group);
}

void QKGradientProcessor::reverse() {
    auto group = createUndoGroup(kReverse);
    // Mirrors the positions and leaves colours and opacities: 0, 0.3, 1 become 1, 0.7, 0. The loop
    // needs a copy, since each carried-out change sorts iStopArray again and could make it skip a
    // stop or meet one twice.
    for (const auto& stop : std::vector<QKColorStopPtr>(iStopArray))
        changeStopUndo(stop, stop->color, stop->alpha, 1 - stop->position, group);
    addUndoGroup(group);
}

void QKGradientProcessor::addGradient() {
    // The new preset is a snapshot of the current gradient with stops of its own. It goes to the
    // front of the list, and the list view, if the panel has one, is scrolled to it.
    auto g = createGradientObject();
    insertGradientUser(g, 0);
    if (auto list = std::dynamic_pointer_cast<::ui::QKItemViewInterface>(panelObject("listView")))
        list->scrollToItem(g);
}

void QKGradientProcessor::insertGradientUser(const QKGradientObjectPtr& g, int idx) {
    auto group = createUndoGroup(kInsertGradient);
    insertGradientUndo(g, idx, group);
    addUndoGroup(group);
}

void QKGradientProcessor::removeGradientUser(const QKGradientObjectPtr& g) {
    auto group = createUndoGroup(kRemoveGradient);
    removeGradientUndo(g, group);
    addUndoGroup(group);
}

void QKGradientProcessor::insertGradientUndo(const QKGradientObjectPtr& g, int idx,
                                             const std::shared_ptr<neb::NEBUndoGroup>& group) {
    // Changes nothing itself: the message names the preset and its place, and undoMessage does the
    // inserting, or on undo the erasing at that index.
    auto message = group->createMessage("insertGradient", sharedAs<neb::NEBObject>());
    Value data = message->get_data();
    data.set("gradient", Value(std::static_pointer_cast<aeris::Object>(g)));
    data.set("idx", idx);
    group->preSubmit();
}

void QKGradientProcessor::removeGradientUndo(const QKGradientObjectPtr& g, const std::shared_ptr<neb::NEBUndoGroup>& group) {
    // Found by identity. The index goes into the message so that undo puts the preset back where
    // it was; a preset that is not in the list adds no message.
    const auto at = std::find(iGradientList.begin(), iGradientList.end(), g);
    if (at == iGradientList.end()) return;
    auto message = group->createMessage("removeGradient", sharedAs<neb::NEBObject>());
    Value data = message->get_data();
    data.set("gradient", Value(std::static_pointer_cast<aeris::Object>(g)));
    data.set("idx", static_cast<int>(at - iGradientList.begin()));
    group->preSubmit();
}

// ---- preset documents ----

void QKGradientProcessor::readGradients(const aeris::XML& xml, bool checked) {
    // A missing document leaves the current gradient and the list untouched.
    if (xml.isNull()) return;
    for (const auto& element : xml.children()) {
        if (!element || !element.isElement()) continue;
        auto g = std::make_shared<QKGradientObject>();
        // Anything but "linear" is read as radial, a missing attribute included.
        g->type = element.attribute("type") == "linear" ? TYPE_LINEAR : TYPE_RADIAL;
        g->startPoint = Point(number(element, "startX"), number(element, "startY"));
        g->endPoint = Point(number(element, "endX"), number(element, "endY"));
        g->yScale = number(element, "yScale");
        for (const auto& stopElement : element.children()) {
            if (!stopElement || !stopElement.isElement()) continue;
            auto stop = createStop();
            // A mask's colours are neither read nor written, so a colour attribute in a mask
            // document has no effect.
            if (!iIsAlpha)
                stop->color = static_cast<std::uint32_t>(aeris::parseInt(stopElement.attribute("color"), 16)) & 0xFFFFFF;
            stop->alpha = number(stopElement, "alpha");
            stop->position = number(stopElement, "position");
            g->stops.push_back(stop);
        }
        // Used for gradients from the preferences. One that fails is logged and skipped, and the
        // rest are still read.
        if (checked) {
            if (const std::string why = unsound(*g); !why.empty()) {
                aeris::logWarning("a stored gradient was dropped: " + why);
                continue;
            }
        }
        // While there is no current gradient, the first one accepted becomes it and does not enter
        // the list. writeGradients puts the current one first for this reason, so the order of the
        // elements carries meaning.
        if (!iCurrentGradient)
            iCurrentGradient = g;
        else
            iGradientList.push_back(g);
    }
}

aeris::XML QKGradientProcessor::writeGradients() const {
    aeris::XML root = aeris::XML::element("gradients");
    // A copy, so that putting the current gradient in front does not add it to the preset list
    // itself.
    std::vector<QKGradientObjectPtr> list = iGradientList;
    if (iCurrentGradient) list.insert(list.begin(), iCurrentGradient);
    for (const auto& g : list) {
        aeris::XML element = aeris::XML::element("gradient");
        element.setAttribute("type", g->type == TYPE_LINEAR ? "linear" : "radial");
        utils::QKUtils::writeNumberAttr("startX", g->startPoint.x, kNoNumber, element);
        utils::QKUtils::writeNumberAttr("startY", g->startPoint.y, kNoNumber, element);
        utils::QKUtils::writeNumberAttr("endX", g->endPoint.x, kNoNumber, element);
        utils::QKUtils::writeNumberAttr("endY", g->endPoint.y, kNoNumber, element);
        utils::QKUtils::writeNumberAttr("yScale", g->yScale, kNoNumber, element);
        for (const auto& stop : g->stops) {
            aeris::XML stopElement = aeris::XML::element("stop");
            if (!iIsAlpha) utils::QKUtils::writeColorAttr("color", stop->color, kNoColor, stopElement);
            utils::QKUtils::writeNumberAttr("alpha", stop->alpha, kNoStopNumber, stopElement);
            utils::QKUtils::writeNumberAttr("position", stop->position, kNoStopNumber, stopElement);
            element.appendChild(stopElement);
        }
        root.appendChild(element);
    }
    return root;
}

// Reads the user's presets and falls back to the resource's when they yield nothing. New presets
// are appended, so what was in the list before stays.
void QKGradientProcessor::loadGradients() {
    const Value stored = neb::NEBPrefs::prefs().get(iIsAlpha ? MASK_PREF_KEY : PREF_KEY);
    const bool hadCurrent = iCurrentGradient != nullptr;
    const std::size_t before = iGradientList.size();
    if (stored.isXML()) readGradients(stored.asXML(), true);
    // Compares with the state before, as either result counts: a single stored gradient becomes
    // the current one and leaves the list's size unchanged. Nothing is gained when the entry is
    // missing, is no XML or had all its gradients dropped.
    const bool readSome = iGradientList.size() != before || (!hadCurrent && iCurrentGradient);
    if (!readSome) readGradients(neb::NEBXMLResource::getXML(iIsAlpha ? MASK_RESOURCE_ID : RESOURCE_ID));
}

void QKGradientProcessor::storeGradients() {
    Value prefs = neb::NEBPrefs::prefs();
    // Without a preferences map there is nowhere to store, and the presets last as long as this
    // object.
    if (!prefs.isMap()) return;
    prefs.set(iIsAlpha ? MASK_PREF_KEY : PREF_KEY, Value(writeGradients()));
    neb::NEBPrefs::savePrefs();
}

// ---- undo ----

std::shared_ptr<neb::NEBUndoGroup> QKGradientProcessor::createUndoGroup(const std::string& titleKey) {
    // The processor is given as the target of UNDO_NOTIFY and, in the Undo methods, of each
    // message, which is why undoMessage receives them.
    return iUndoManager->createGroup(neb::NEBLocale::getStringForKey(titleKey), UNDO_NOTIFY, sharedAs<neb::NEBObject>());
}

void QKGradientProcessor::addUndoGroup(const std::shared_ptr<neb::NEBUndoGroup>& group) { iUndoManager->addGroup(group); }

// Records the field as the old value beside the new one, so it has to be called while iType still
// holds the old type. undoMessage reads the value by name without asking for the direction.
void QKGradientProcessor::setTypeUndo(int type, const std::shared_ptr<neb::NEBUndoGroup>& group) {
    auto message = group->createMessage("setType", sharedAs<neb::NEBObject>());
    message->setValue("type", iType, type);
    group->preSubmit();
}

void QKGradientProcessor::setPositionsUndo(const Point& start, const Point& end, double yScale,
                                           const std::shared_ptr<neb::NEBUndoGroup>& group) {
    // Both points and yScale travel in one message, so they change together and no half-moved
    // gradient is ever set.
    auto message = group->createMessage("setPositions", sharedAs<neb::NEBObject>());
    message->setValue("start", pointValue(iStartPoint), pointValue(start));
    message->setValue("end", pointValue(iEndPoint), pointValue(end));
    message->setValue("yScale", iYScale, yScale);
    group->preSubmit();
}

void QKGradientProcessor::changeStopUndo(const QKColorStopPtr& stop, std::uint32_t color, double alpha, double position,
                                         const std::shared_ptr<neb::NEBUndoGroup>& group) {
    auto message = group->createMessage("changeStop", sharedAs<neb::NEBObject>());
    Value data = message->get_data();
    // The stop is the same in both directions, so it is plain data, while the three numbers have
    // an old and a new value. The record is edited in place, which keeps the editor's selection
    // and earlier undo steps pointing at the right stop.
    data.set("stop", Value(std::static_pointer_cast<aeris::Object>(stop)));
    message->setValue("color", static_cast<double>(stop->color), static_cast<double>(color));
    message->setValue("alpha", stop->alpha, alpha);
    message->setValue("position", stop->position, position);
    group->preSubmit();
}

// Carries no index, unlike the preset messages: insertStop finds the place from the stop's
// position.
void QKGradientProcessor::insertStopUndo(const QKColorStopPtr& stop, const std::shared_ptr<neb::NEBUndoGroup>& group) {
    auto message = group->createMessage("insertStop", sharedAs<neb::NEBObject>());
    Value data = message->get_data();
    data.set("stop", Value(std::static_pointer_cast<aeris::Object>(stop)));
    group->preSubmit();
}

// The message holds the stop, so the record outlives its removal and undo brings back the very
// same one, which other messages may refer to.
void QKGradientProcessor::removeStopUndo(const QKColorStopPtr& stop, const std::shared_ptr<neb::NEBUndoGroup>& group) {
    auto message = group->createMessage("removeStop", sharedAs<neb::NEBObject>());
    Value data = message->get_data();
    data.set("stop", Value(std::static_pointer_cast<aeris::Object>(stop)));
    group->preSubmit();
}

// Carries out a message forwards or backwards and returns whether its selector belongs to this
// class. A known message whose stop or preset is missing counts as handled but changes nothing.
bool QKGradientProcessor::undoMessage(const std::shared_ptr<neb::NEBUndoMessage>& message) {
    const std::string& selector = message->get_selector();
    const bool undo = message->get_isUndo();
    const Value data = message->get_data();
    auto stop = data.get("stop").asObject<QKColorStop>();
    if (selector == "setType") {
        iType = message->getValue("type").asInt();
    } else if (selector == "setPositions") {
        iStartPoint = pointOf(message->getValue("start"));
        iEndPoint = pointOf(message->getValue("end"));
        iYScale = message->getValue("yScale").asNumber();
    } else if (selector == "changeStop") {
        if (!stop) return true;
        stop->color = aeris::toUint32(message->getValue("color").asNumber());
        stop->alpha = message->getValue("alpha").asNumber();
        stop->position = message->getValue("position").asNumber();
        // The new position may have passed another stop, so the list is put in order before the
        // editor reads it.
        sortStops();
        // Without a panel the data alone change. fixSelection is not called here, unlike in
        // tellEditor, because the set of stops stays the same.
        if (auto editor = panelObject("editorView")) {
            if (auto e = std::dynamic_pointer_cast<::ui::QKGradientEditorInterface>(editor)) e->updateStops();
            if (auto v = std::dynamic_pointer_cast<neb::NEBView>(editor)) v->refreshGraphics();
            if (auto e = std::dynamic_pointer_cast<::ui::QKGradientEditorInterface>(editor)) e->updateColorField();
        }
    } else if (selector == "insertStop" || selector == "removeStop") {
        if (!stop) return true;
        // Insertion and removal are each other's reverse, so doing one equals undoing the other.
        // Undoing removeStop compares false with true, which differ, and inserts; undoing
        // insertStop compares true with true and removes.
        if ((selector == "insertStop") != undo)
            insertStop(stop);
        else
            removeStop(stop);
        tellEditor(true);
    } else if (selector == "insertGradient" || selector == "removeGradient") {
        auto g = data.get("gradient").asObject<QKGradientObject>();
        const int idx = data.get("idx").asInt();
        if (!g) return true;
        if ((selector == "insertGradient") != undo) {
            // The index is brought into the list's range: -1 becomes 0, and 9 in a list of three
            // becomes 3, which appends.
            const auto at = std::min(static_cast<std::size_t>(std::max(idx, 0)), iGradientList.size());
            iGradientList.insert(iGradientList.begin() + static_cast<std::ptrdiff_t>(at), g);
        } else if (idx >= 0 && idx < static_cast<int>(iGradientList.size())) {
            // Erases by index, not by identity, so it relies on steps being undone in reverse
            // order, when the list is again as it was right after the step.
            iGradientList.erase(iGradientList.begin() + idx);
        }
        // Undo and redo pass here as well, so the view and the stored presets follow the list in
        // both directions.
        tellList();
        storeGradients();
    } else {
        // Tells the caller that the selector is not one of these.
        return false;
    }
    return true;
}

// For a changed set of stops: the selection is put right first, since it may hold a stop that is
// gone, then the stops are updated and the view is redrawn. The argument is not used.
void QKGradientProcessor::tellEditor(bool) const {
    auto editor = panelObject("editorView");
    if (!editor) return;
    if (auto e = std::dynamic_pointer_cast<::ui::QKGradientEditorInterface>(editor)) {
        e->fixSelection();
        e->updateStops();
    }
    if (auto v = std::dynamic_pointer_cast<neb::NEBView>(editor)) v->refreshGraphics();
}

void QKGradientProcessor::tellList() const {
    if (auto list = std::dynamic_pointer_cast<::ui::QKItemViewInterface>(panelObject("listView")))
        list->updateItems(static_cast<int>(iGradientList.size()));
}

void QKGradientProcessor::updateUndoButtons() {
    struct Button {
        const char* name;
        bool enabled;
    };
    // A panel without an undo button is left alone as a whole, its redo button included.
    if (!panelObject("undoButton")) return;
    for (const Button& b : {Button{"undoButton", iUndoManager->canUndo()}, Button{"redoButton", iUndoManager->canRedo()}}) {
        auto button = std::dynamic_pointer_cast<neb::NEBControl>(panelObject(b.name));
        // A button already in the right state is skipped, which saves a redraw after each step.
        if (!button || button->get_enabled() == b.enabled) continue;
        button->set_enabled(b.enabled);
        button->refreshGraphics();
    }
}

// Gives null when there is no module, no dispatcher or no such name. Callers can cast the result
// without a test first, as casting a null pointer gives null again.
neb::NEBObjectPtr QKGradientProcessor::panelObject(const char* name) const {
    auto module = get_module();
    auto refs = module ? module->get_refDispatcher() : nullptr;
    return refs ? refs->getReference(Value(std::string(name))) : nullptr;
}

// ---- fills ----

QKGradientProcessor::FillArrays QKGradientProcessor::createArrays(const std::vector<QKColorStopPtr>* stops) const {
    FillArrays out;
    // A null pointer stands for the gradient's own stops; beginFill passes a list, so presets can
    // be drawn as well.
    for (const auto& stop : stops ? *stops : iStopArray) {
        // Ratios run from 0 to 255 and are rounded: a position of 0.5 gives 127.5 + 0.5, so 128.
        // The three arrays must stay equally long and in the order of the stops.
        out.ratios.push_back(std::floor(stop->position * 255 + 0.5));
        out.colors.push_back(iIsAlpha ? ALPHA_COLOR : stop->color);
        out.alphas.push_back(stop->alpha);
    }
    return out;
}

aeris::Matrix QKGradientProcessor::createMatrix(int type, const Point& start, const Point& end, double yScale) {
    const double dx = end.x - start.x, dy = end.y - start.y;
    const double len = std::hypot(dx, dy);
    const double angle = neb::NEBCoreUtils::angleFromPoint(dx, dy);
    aeris::Matrix m;
    if (type == TYPE_LINEAR) {
        // The box is a square with the line's length as its side, centred on the line's middle, so
        // that turned by the angle it reaches exactly from start to end. From (0, 0) to (30, 40)
        // the length is 50 and the centre (15, 20), which puts the corner at (-10, -5).
        m.createGradientBox(len, len, angle, start.x + dx / 2 - len / 2, start.y + dy / 2 - len / 2);
        return m;
    }
    const double s = 2 * len * 0.0006103515625;
    // Scaling, rotation and translation follow the same order and sign as in drawGradientCircle,
    // so the outline on the canvas matches the fill. A change here has to be made there too.
    m.scale(s, -yScale * s);
    m.rotate(angle);
    m.translate(start.x, start.y);
    return m;
}

void QKGradientProcessor::beginFill(aeris::Graphics& graphics, int type, const std::vector<QKColorStopPtr>& stops,
                                    const aeris::Matrix& matrix) const {
    const FillArrays a = createArrays(&stops);
    // PAD continues the first and last stop's colour beyond the ends of the gradient; the final 0
    // keeps a radial gradient's focus at its centre.
    graphics.beginGradientFill(type == TYPE_LINEAR ? aeris::GradientType::LINEAR : aeris::GradientType::RADIAL, a.colors,
                               a.alphas, a.ratios, matrix, aeris::SpreadMethod::PAD, aeris::InterpolationMethod::RGB, 0);
}

void QKGradientProcessor::beginGradientRectFill(aeris::Graphics& graphics, const aeris::Rectangle& rect) const {
    // Runs from left to right across the rectangle whatever the gradient's type and points are, so
    // it shows the stops alone.
    aeris::Matrix m;
    m.createGradientBox(rect.width, rect.height, 0, rect.x, rect.y);
    beginFill(graphics, TYPE_LINEAR, iStopArray, m);
}

void QKGradientProcessor::beginGradientIconFill(aeris::Graphics& graphics, const aeris::Rectangle& rect) const {
    const auto& r = iStartRect;
    auto map = [&](const Point& p) {
        return Point(rect.x + rect.width * (p.x - r.x) / r.width, rect.y + rect.height * (p.y - r.y) / r.height);
    };
    // The points are mapped from the working rectangle to the icon, and yScale is normalised as in
    // createGradientObject. With 0.5 on 200 by 100 it becomes 1, so an ellipse as wide and high in
    // proportion as the canvas appears as a circle on a square icon.
    beginFill(graphics, iType, iStopArray, createMatrix(iType, map(iStartPoint), map(iEndPoint), iYScale * r.width / r.height));
}

void QKGradientProcessor::beginGradientObjIconFill(aeris::Graphics& graphics, const aeris::Rectangle& rect,
                                                   const QKGradientObject& g) const {
    // Without arguments this switches the stroke off, so an outline set earlier on the same
    // graphics does not frame the icon.
    graphics.lineStyle();
    const Point start(rect.x + g.startPoint.x * rect.width, rect.y + g.startPoint.y * rect.height);
    const Point end(rect.x + g.endPoint.x * rect.width, rect.y + g.endPoint.y * rect.height);
    // A preset's yScale is already normalised and its points are fractions, so iStartRect is not
    // needed and the icon looks the same on any canvas.
    beginFill(graphics, g.type, g.stops, createMatrix(g.type, start, end, g.yScale));
}

}  // namespace editor::processor
