/*
 * Converts touch records into point-tracking calls that subclasses override, and moves tool
 * options and shared colours in and out of the main preferences. A touch phase goes through
 * takeTouch first, then through the view's coordinate conversion, then to the matching point hook.
 * Options are read in setup and written back through settingsChanged, with settingsFromXML and
 * settingsToXML as the subclass's half of the work. Overlay calls go to iSelectionDisplayHandler
 * and do nothing while it is null. That handler is passed from tool to tool, so
 * setupSelectionDisplayHandler either adopts the one it is given or makes another with the
 * installed factory.
 */
#include "editor/tool/QKTool.h"

#include <cmath>

#include "aeris/display/BitmapData.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/tool/QKToolManager.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/view/NEBTouchRecord.h"

namespace editor::tool {

using aeris::Point;
using aeris::Rectangle;
using aeris::Value;
using neb::NEBPrefs;

namespace {

// The factory lives in a function-local static, built on first use, so it exists whenever an
// installer calls, even during static initialisation.
QKTool::HandlerFactory& checkerFactory() {
    static QKTool::HandlerFactory factory;
    return factory;
}

Point pointOf(const Value& record, const char* key) {
    const Value& p = record.get(key);
    return Point(p.get("x").asNumber(), p.get("y").asNumber());
}

}  // namespace

QKTool::QKTool() = default;

// An attribute that is absent leaves its field as it was. Only "name" is translated on the way in;
// the others are kept as written.
void QKTool::readXML() {
    neb::NEBMessageHandler::readXML();
    const aeris::XML& xml = get_xml();
    if (auto v = xml.attributeIfPresent("toolIdent")) iToolIdent = *v;
    if (auto v = xml.attributeIfPresent("trackingname")) iTrackingName = *v;
    if (auto v = xml.attributeIfPresent("iconID")) iIconID = *v;
    if (auto v = xml.attributeIfPresent("name")) iName = neb::NEBLocale::getStringForKey(*v);
    if (auto v = xml.attributeIfPresent("category")) iCategory = *v;
}

// A weak pointer is stored because the manager holds its tools by shared pointer, and a strong
// link back would keep both alive. If the id finds no manager, QKToolManager::setupTools fills the
// gap later.
void QKTool::postCreate() {
    // The base's postCreate is deliberately not run: the manager is all a tool resolves.
    iToolManager = std::dynamic_pointer_cast<QKToolManager>(
        neb::NEBCoreUtils::getObjectForID(get_xml().attribute("toolmanager")));
}

// ---- shared colours ----

std::uint32_t QKTool::get_globalColor() {
    // Colours are stored as signed 32-bit numbers and cast back here, so the bits survive the
    // trip: 0xFFFFFFFF is written as -1 and read as 0xFFFFFFFF. An unset preference gives the
    // default without writing it.
    Value v = NEBPrefs::prefs(NEBPrefs::MAIN_PREFS).get("globalColor");
    if (v.isUndefined()) return DEFAULT_GLOBAL_COLOR;
    return static_cast<std::uint32_t>(v.asInt());
}

void QKTool::set_globalColor(std::uint32_t color) {
    Value prefs = NEBPrefs::prefs(NEBPrefs::MAIN_PREFS);
    prefs.set("globalColor", static_cast<std::int32_t>(color));
    NEBPrefs::savePrefs(NEBPrefs::MAIN_PREFS);
}

std::uint32_t QKTool::get_globalTextColor() {
    Value v = NEBPrefs::prefs(NEBPrefs::MAIN_PREFS).get("globalTextColor");
    if (v.isUndefined()) return 0;
    return static_cast<std::uint32_t>(v.asInt());
}

void QKTool::set_globalTextColor(std::uint32_t color) {
    Value prefs = NEBPrefs::prefs(NEBPrefs::MAIN_PREFS);
    prefs.set("globalTextColor", static_cast<std::int32_t>(color));
    NEBPrefs::savePrefs(NEBPrefs::MAIN_PREFS);
}

void QKTool::setCheckerHandlerFactory(HandlerFactory factory) { checkerFactory() = std::move(factory); }

std::shared_ptr<app::QKModel> QKTool::get_model() const {
    auto manager = iToolManager.lock();
    return manager ? manager->get_model() : nullptr;
}

// ---- hooks ----

void QKTool::setup() { readSettings(); }

// The manager fills the settings bar before it activates the tool, so setupSettings can count on
// the bar's items being there. Deactivation does nothing at this level.
void QKTool::activate(bool active) {
    if (active) setupSettings();
}

std::string QKTool::getCursorForPoint(app::QKEditorView&, const Point&) {
    return app::QKEditorView::CURSOR_NAME_CROSS;
}

bool QKTool::takeTouch(app::QKEditorView& view, const Value& touch) {
    // The pen flags are copied before the count is tested, so they follow the view even for a
    // record that is then dropped.
    iPenEraser = view.get_penEraser();
    iPenButtonDown = view.get_penButtonDown();
    return touch.get("count").asInt() == 0;
}

void QKTool::startTouchTracking(app::QKEditorView& view, Value touch, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!takeTouch(view, touch)) return;
    Point start = view.viewToBitmapPoint(pointOf(touch, "startPoint"));
    startPointTracking(view, start, msg);
}

void QKTool::currentTouchTracking(app::QKEditorView& view, Value touch,
                                  const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // The points stay in view coordinates until here; converting them at each phase means a pan or
    // zoom during the stroke also shifts where the start point lands in the bitmap.
    if (!takeTouch(view, touch)) return;
    Point start = view.viewToBitmapPoint(pointOf(touch, "startPoint"));
    Point current = view.viewToBitmapPoint(pointOf(touch, "currentPoint"));
    Point previous = view.viewToBitmapPoint(pointOf(touch, "previousPoint"));
    currentPointTracking(view, start, current, previous, msg);
}

void QKTool::endTouchTracking(app::QKEditorView& view, Value touch, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!takeTouch(view, touch)) return;
    Point start = view.viewToBitmapPoint(pointOf(touch, "startPoint"));
    Point current = view.viewToBitmapPoint(pointOf(touch, "currentPoint"));
    Point previous = view.viewToBitmapPoint(pointOf(touch, "previousPoint"));
    endPointTracking(view, start, current, previous, msg);
}

void QKTool::currentPointTracking(app::QKEditorView&, const Point&, const Point& current, const Point&,
                                  const std::shared_ptr<neb::NEBEventMessage>&) {
    auto model = get_model();
    if (!model || !model->layerManager()) return;
    auto layer = model->layerManager()->currentLayer();
    if (!layer || !layer->bitmapData()) return;
    layer->bitmapData()->fillRect(Rectangle(current.x, current.y, 16, 16), 0xFFFF0000);
}

// ---- selection overlay ----

void QKTool::showSelection() {
    if (iSelectionDisplayHandler) iSelectionDisplayHandler->show();
}

void QKTool::updateSelection() {
    if (iSelectionDisplayHandler) iSelectionDisplayHandler->update();
}

void QKTool::hideSelection() {
    if (iSelectionDisplayHandler) iSelectionDisplayHandler->hide();
}

bool QKTool::selectionVisible() { return iSelectionDisplayHandler && iSelectionDisplayHandler->selectionVisible(); }

// The order matters: the handler's sizeChanged drops or empties its bitmaps, and only the update
// after it draws the outline again.
void QKTool::sizeChanged() {
    if (!iSelectionDisplayHandler) return;
    iSelectionDisplayHandler->sizeChanged();
    iSelectionDisplayHandler->update();
}

void QKTool::checkSelectionError() {
    if (iSelectionDisplayHandler) iSelectionDisplayHandler->checkError();
}

// Takes over the previous tool's overlay when it is of the checker type. A handler of another type
// is released and replaced. A reused one only learns its new tool, and keeps its model, bitmaps
// and listeners; without a factory the tool ends up with no overlay.
void QKTool::setupSelectionDisplayHandler(const QKSelectionDisplayHandlerPtr& passed) {
    QKSelectionDisplayHandlerPtr handler = passed;
    if (handler && handler->get_type() != QKSelectionDisplayHandler::TYPE_CHECKER) {
        handler->release();
        handler = nullptr;
    }
    auto self = std::static_pointer_cast<QKTool>(shared_from_this());
    if (!handler) {
        if (checkerFactory()) handler = checkerFactory()();
        if (handler) {
            // The model has to be set before setup, because the handler reaches the editor view,
            // and so its bitmap size, through the model.
            handler->set_model(get_model());
            handler->set_tool(self);
            handler->setup();
            handler->update();
        }
    } else {
        handler->set_tool(self);
    }
    iSelectionDisplayHandler = handler;
}

void QKTool::releaseSelectionDisplayHandler() {
    if (iSelectionDisplayHandler) iSelectionDisplayHandler->release();
    iSelectionDisplayHandler = nullptr;
}

// ---- coordinates ----

Point QKTool::getBitmapPoint(const Point& p) const { return Point(std::floor(p.x), std::floor(p.y)); }

Rectangle QKTool::getBitmapRect(const Rectangle& r) const {
    return Rectangle(std::floor(r.x), std::floor(r.y), std::ceil(r.width), std::ceil(r.height));
}

bool QKTool::bitmapPointOnBitmap(const Point& p) const {
    auto model = get_model();
    if (!model) return false;
    // The far edges are excluded: on a bitmap 100 wide, x = 99.9 is accepted and x = 100 is not.
    return p.x >= 0 && p.x < model->width() && p.y >= 0 && p.y < model->height();
}

// ---- settings ----

Value QKTool::get_toolPrefsObj() const {
    Value prefs = NEBPrefs::prefs(NEBPrefs::MAIN_PREFS);
    Value obj = prefs.get(TOOLS_SETTINGS_KEY);
    if (obj.isNullOrUndefined()) {
        obj = Value::map();
        prefs.set(TOOLS_SETTINGS_KEY, obj);
    }
    return obj;
}

void QKTool::readSettings() {
    // Without an ident there is no key of the tool's own, so such a tool neither reads nor stores
    // options.
    if (iToolIdent.empty()) return;
    Value stored = get_toolPrefsObj().get("tool-" + iToolIdent);
    if (stored.isNullOrUndefined()) return;
    // Both forms are accepted, an XML value as storeSettings leaves it and text that still has to
    // be parsed. An empty result is ignored, which leaves the tool's defaults in place.
    aeris::XML xml = stored.isXML() ? stored.asXML() : aeris::XML::parse(stored.asString());
    if (xml == aeris::XML()) return;
    settingsFromXML(xml);
}

// Changes the preferences in memory only; settingsChanged is the call that also saves them. The
// element is built afresh, so an option that settingsToXML leaves out is not carried over.
void QKTool::storeSettings() {
    if (iToolIdent.empty()) return;
    aeris::XML xml = aeris::XML::element("tool");
    xml.setAttribute("ident", iToolIdent);
    settingsToXML(xml);
    Value obj = get_toolPrefsObj();
    obj.set("tool-" + iToolIdent, Value(xml));
}

void QKTool::settingsChanged() {
    storeSettings();
    NEBPrefs::savePrefs(NEBPrefs::MAIN_PREFS);
}

}  // namespace editor::tool
