#include "editor/brush/QKBrushTool.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/core/WorkClock.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/TouchEvent.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerBigData.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "editor/brush/QKBrushRounding.h"
#include "editor/tool/QKToolManager.h"
#include "extension/QKExtensionWrapper.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKControlBarView.h"

namespace editor::brush {

using brushmath::rounded;
using brushmath::truncated;

using aeris::BitmapData;
using aeris::Point;
using aeris::Rectangle;
using aeris::Value;

namespace {


std::mt19937& randomEngine() {
    static std::mt19937 engine(5489u);
    return engine;
}

double runtimeMs() {
    auto loop = aeris::MainLoop::instance();
    return loop ? loop->now() : 0;
}

struct SolidPatch {
    std::shared_ptr<BitmapData> bitmap;
    std::uint32_t color = 0;
};

SolidPatch& solidPatch() {
    static SolidPatch patch;
    return patch;
}

std::shared_ptr<aeris::TouchEvent> touchOf(const std::shared_ptr<neb::NEBEventMessage>& msg) {
    return msg ? std::dynamic_pointer_cast<aeris::TouchEvent>(msg->get_event()) : nullptr;
}

// A small turning ring that shows a commit running over frames.
void drawBusyRing(aeris::Sprite& sprite, int step) {
    aeris::Graphics& g = sprite.graphics();
    g.clear();
    for (int i = 0; i < 8; ++i) {
        double a = (i + step) * M_PI / 4;
        g.beginFill(0xFFFFFF, 0.25 + 0.75 * i / 7.0);
        g.drawCircle(std::cos(a) * 14, std::sin(a) * 14, 3);
        g.endFill();
    }
}

}  // namespace

// ---- statics ----

std::shared_ptr<BitmapData> QKBrushTool::getSolidColorPatch(std::uint32_t color, int minSide) {
    SolidPatch& patch = solidPatch();
    int side = std::max(SOLID_PATCH_SIDE, minSide);
    if (!patch.bitmap || patch.bitmap->width() < side) {
        patch.bitmap = std::make_shared<BitmapData>(side, side, false, 0xFF000000u | color);
    } else if (color != patch.color) {
        patch.bitmap->fillRect(patch.bitmap->rect(), 0xFF000000u | color);
    }
    patch.color = color;
    return patch.bitmap;
}

void QKBrushTool::setRandomSeed(std::uint32_t seed) { randomEngine().seed(seed); }

double QKBrushTool::random() { return std::generate_canonical<double, 32>(randomEngine()); }

double QKBrushTool::frameBudgetMs() {
    auto loop = aeris::MainLoop::instance();
    const double rate = loop ? loop->frameRate() : 24;
    return FRAME_BUDGET_SHARE * 1000 / rate;
}

double QKBrushTool::frameTimeLeftMs() {
    auto loop = aeris::MainLoop::instance();
    if (!loop) return FRAME_WORK_SHARE * 1000 / 24;
    // Not the last render alone: a frame cut to one stamp renders a speck, and the frame after
    // it drew a full slice whose stamps spread over the stroke again (10 ms of 20 layers after
    // a 2 ms one: 19-24 ms in all).
    return FRAME_WORK_SHARE * 1000 / loop->frameRate() - (loop->now() - loop->frameBegan()) -
           loop->frameRenderEstimateMs();
}

std::uint32_t QKBrushTool::pressureFlagsFor(const std::string& deviceName, const std::optional<std::string>& oemPreset) {
    std::uint32_t flags = QKBrush::PRESSURE_FLOW;
    std::string lower = deviceName;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find("asus") != std::string::npos || lower.find("toshiba") != std::string::npos) flags = 0;
    // Without the entry the flags computed so far stand.
    if (oemPreset && *oemPreset == "true") flags |= QKBrush::PRESSURE_SIZE | QKBrush::PRESSURE_FLOW;
    return flags;
}

// ---- construction ----

QKBrushTool::QKBrushTool() {
    iBrush = neb::NEBObject::create<QKBrush>();
    std::string device;
    if (auto wrapper = extension::QKExtensionWrapper::get_instance()) device = wrapper->getDeviceName();
    std::optional<std::string> preset;
    if (auto entry = neb::NEBConfiguration::getConfig("OEMPresetUseStylusPressure")) preset = entry->get_value();
    iPressureFlags = pressureFlagsFor(device, preset);
    iBrushCursorSprite = std::make_shared<aeris::Sprite>();
    iBrushIconSprite = std::make_shared<aeris::Sprite>();
    iFrameSprite = std::make_shared<aeris::Sprite>();
}

QKBrushTool::~QKBrushTool() {
    if (iSprayTimer) iSprayTimer->stop();
}

void QKBrushTool::readXML() {
    editor::tool::QKTool::readXML();
    std::string mode = get_xml().attribute("mode");
    if (mode == "paint") {
        iBrush->set_mode(QKBrush::MODE_PAINT);
        iBrush->set_opacity(1);
        iBrush->set_softness(1);
    } else if (mode == "pen") {
        iBrush->set_mode(QKBrush::MODE_PEN);
        iBrush->set_softness(0);
        iBrush->set_size(15);
    } else if (mode == "spray") {
        iBrush->set_mode(QKBrush::MODE_SPRAY);
        iBrush->set_flow(0.15);
        iBrush->set_size(200);
        iBrush->set_softness(1);
    } else if (mode == "erase") {
        iBrush->set_mode(QKBrush::MODE_ERASE);
        iBrush->set_softness(0);
    }
}

void QKBrushTool::postCreate() {
    editor::tool::QKTool::postCreate();
    iSmoothBuffer.assign(6, Point(0, 0));
    iSmoothIdx = 0;
    iSmoothFactor = 0.25;
    iStrengthFactor = 0.5;
    iSmoothCount = truncated(rounded(iSmoothFactor * 8)) + 1;
}

std::shared_ptr<app::QKEditorView> QKBrushTool::editorView() const {
    if (auto view = iView.lock()) return view;
    auto manager = get_toolmanager();
    return manager ? manager->get_editorView() : nullptr;
}

bool QKBrushTool::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    auto panel = std::dynamic_pointer_cast<::ui::QKBasePanelModule>(message->get_sender());
    if (selector == ::ui::QKBasePanelModule::SELECTOR_SETUP) {
        setupPanel(panel);
        return true;
    }
    if (selector == ::ui::QKBasePanelModule::SELECTOR_CLOSE) {
        closePanel(panel);
        return true;
    }
    return false;
}

void QKBrushTool::setupSettingsBar(::ui::QKControlBarView& bar) {
    auto self = std::static_pointer_cast<QKBrushTool>(shared_from_this());
    bar.addControl(Value(nullptr), ::ui::QKControlBarView::TYPE_BRUSHSETTINGS, "settings",
                   neb::NEBLocale::getStringForKey("$$$/QKBrushTool/Brush=Brush"), nullptr,
                   Value::array({Value(self), Value(iBrushIconSprite)}), 0);
}

void QKBrushTool::setup() {
    editor::tool::QKTool::setup();
    updateBrushCursor();
    if (auto view = editorView()) view->registerCursor(cursorName(), iBrushCursorSprite);
}

void QKBrushTool::activate(bool on) {
    if (!on) finishPendingWork();
    editor::tool::QKTool::activate(on);
    if (on) {
        iFrameSprite->addEventListener(aeris::Event::ENTER_FRAME, std::static_pointer_cast<QKBrushTool>(shared_from_this()),
                                       &QKBrushTool::handleEnterFrame);
    } else {
        iFrameSprite->removeEventListener(aeris::Event::ENTER_FRAME,
                                          std::static_pointer_cast<QKBrushTool>(shared_from_this()),
                                          &QKBrushTool::handleEnterFrame);
        iBrush->clearBrushCache();
    }
}

std::string QKBrushTool::getCursorForPoint(app::QKEditorView&, const Point&) { return cursorName(); }

void QKBrushTool::panZoomChanged() { updateBrushCursor(); }

void QKBrushTool::brushChanged() {
    updateBrushIcon();
    updateBrushCursor();
}

void QKBrushTool::modelStartsModal() {
    finishPendingWork();
    editor::tool::QKTool::modelStartsModal();
}

void QKBrushTool::settingsFromXML(const aeris::XML& xml) {
    iBrush->settingsFromXML(xml);
    if (auto v = xml.attributeIfPresent("stylus")) iPressureFlags = static_cast<std::uint32_t>(std::strtoul(v->c_str(), nullptr, 10));
}

void QKBrushTool::settingsToXML(aeris::XML& xml) {
    iBrush->settingsToXML(xml);
    xml.setAttribute("stylus", std::to_string(iPressureFlags));
}

void QKBrushTool::setupSettings() {
    iBrush->buildBrush();
    updateBrushIcon();
}

void QKBrushTool::updateBrushCursor() {
    double zoom = 1;
    if (auto model = get_model(); model && model->editorView()) zoom = model->editorView()->zoomFactor;
    else if (auto view = editorView()) zoom = view->get_zoomFactor();
    double r = iBrush->get_size() / 2 * zoom;
    aeris::Graphics& g = iBrushCursorSprite->graphics();
    g.clear();
    g.lineStyle(3, 0xFFFFFF, 0.5, false, "normal", "", "", 3);
    g.drawCircle(0, 0, r);
    g.lineStyle(1, 0x000000, 0.9, false, "normal", "", "", 3);
    g.drawCircle(0, 0, r);
}

void QKBrushTool::updateBrushIcon() {
    aeris::Graphics& g = iBrushIconSprite->graphics();
    g.clear();
    g.beginFill(0xFFFFFF, iBrush->get_flow());
    g.drawCircle(15, 15, 10);
    g.endFill();
    double blur = iBrush->get_softness() * 10 + 1;
    iBrushIconSprite->setFilters({std::make_shared<aeris::BlurFilter>(blur, blur, 3)});
}

// ---- appearance ----

std::shared_ptr<app::QKLayer> QKBrushTool::get_currLayer() const {
    auto model = get_model();
    return model && model->layerManager() ? model->layerManager()->currentLayer() : nullptr;
}

int QKBrushTool::get_minSteps() const { return iBrush->minSteps(false); }

std::shared_ptr<BitmapData> QKBrushTool::get_brushBitmap() const { return iBrush->get_bitmapData(); }

std::string QKBrushTool::getDrawingBlendMode() {
    return iBrush->get_mode() == QKBrush::MODE_ERASE || iPenEraser ? "erase" : "layer";
}

double QKBrushTool::getDrawingOpacity() { return iBrush->get_opacity(); }

std::uint32_t QKBrushTool::getDrawingColor() {
    return static_cast<std::uint32_t>(truncated(std::floor(random() * 16777215)));
}

// ---- input ----

bool QKBrushTool::shallDoPressure(const std::shared_ptr<neb::NEBEventMessage>& msg) {
    auto touch = touchOf(msg);
    return iPressureFlags != 0 && touch && touch->sizeX == 0;
}

double QKBrushTool::getPressure(const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!iDoPressure) return 1;
    auto touch = touchOf(msg);
    double p = touch ? touch->pressure : 1;
    return 3 * p * p - 2 * p * p * p;
}

std::shared_ptr<BitmapData> QKBrushTool::workingBitmapData() const {
    return iWorkingBitmap ? iWorkingBitmap->bitmapData() : nullptr;
}

namespace {
constexpr const char* kNotDrawn = "$$$/QKModel/NotDrawn=Nothing can be drawn on the layer.";
}  // namespace

void QKBrushTool::startPointTracking(app::QKEditorView& view, const Point& point,
                                     const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // A commit still running over frames belongs to the previous stroke.
    finishPendingWork();
    // Told once at the touch: without a working bitmap its moves and release draw nothing.
    iWorkingBitmap = nullptr;
    if (auto model = get_model(); model && !model->checkLayerReadable()) return;
    iView = std::static_pointer_cast<app::QKEditorView>(view.shared_from_this());
    view.set_forceCursorVisible(true);
    view.updateCursor();
    iChangedRect.reset();
    iBrush->buildBrush();
    auto model = get_model();
    iWorkingBitmap = model && model->layerManager()
                         ? model->layerManager()->beginWorkingBitmap(getDrawingOpacity(), getDrawingBlendMode(), true)
                         : nullptr;
    iSmoothFactor = 0.25;
    iStrengthFactor = 0.8;
    Value prefs = neb::NEBPrefs::prefs(neb::NEBPrefs::MAIN_PREFS);
    if (prefs.get("stylusSmoothness").isNumber()) iSmoothFactor = prefs.get("stylusSmoothness").asNumber();
    if (prefs.get("stylusPressure").isNumber()) iStrengthFactor = prefs.get("stylusPressure").asNumber();
    iSmoothCount = std::max(1, truncated(rounded(iSmoothFactor * 8)) + 1);
    if (static_cast<int>(iSmoothBuffer.size()) < iSmoothCount) iSmoothBuffer.resize(static_cast<std::size_t>(iSmoothCount));
    for (int i = 0; i < iSmoothCount; ++i) iSmoothBuffer[static_cast<std::size_t>(i)] = point;
    iSmoothPoint = point;
    iSmoothIdx = 0;
    iDoPressure = shallDoPressure(msg);
    if (iDoPressure) {
        iOldSize = iBrush->get_size();
        iOldFlow = iBrush->get_flow();
        iData.set("oldSize", iOldSize);
        iData.set("oldFlow", iOldFlow);
        iLastPressureValue = -1;
        handlePressure(msg, 0);
    }
    iDoSpeed = false;
    if (auto bits = workingBitmapData()) drawBrush(bits, point);
    iLastDrawPoint = point;
    iLastCountPoint = point;
    iPixelCounter = 0;
    if (iBrush->get_doesSpray()) {
        iSprayTimer = std::make_shared<aeris::Timer>(SPRAY_MS);
        std::weak_ptr<QKBrushTool> weak = std::static_pointer_cast<QKBrushTool>(shared_from_this());
        iSprayTimer->addEventListener(aeris::TimerEvent::TIMER, [weak](const std::shared_ptr<aeris::Event>&) {
            if (auto self = weak.lock()) self->sprayTimer();
        });
        iSprayTimer->start();
    }
}

void QKBrushTool::currentPointTracking(app::QKEditorView& view, const Point&, const Point& current, const Point&,
                                       const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!iWorkingBitmap) return;
    if (iBrush->get_doesSpray()) {
        iSmoothPoint = current;
        return;
    }
    auto touch = touchOf(msg);
    if (!view.get_cursorThumbVisible() && touch && !touch->samples.empty()) {
        for (const auto& sample : touch->samples) {
            // The stage sprite's own coordinates are the document's pixels.
            currentSubPointsTracking(view, view.get_stageSprite()->globalToLocal(Point(sample.x, sample.y)), msg);
        }
        return;
    }
    currentSubPointsTracking(view, current, msg);
}

void QKBrushTool::currentSubPointsTracking(app::QKEditorView&, const Point& point,
                                           const std::shared_ptr<neb::NEBEventMessage>& msg) {
    double d = iLastCountPoint ? Point::distance(*iLastCountPoint, point) : 0;
    iPixelCounter += d;
    iLastCountPoint = point;
    if (iPixelCounter < get_minSteps()) return;
    Point s = smoothCurrentPoint(point);
    if (iDoPressure) handlePressure(msg, d);
    if (iDoSpeed) handleSpeed(msg, d);
    if (auto bits = workingBitmapData()) iLastDrawPoint = doDrawFromTo(bits, iLastDrawPoint.value_or(s), s);
    iPixelCounter = 0;
}

Point QKBrushTool::smoothCurrentPoint(const Point& p) {
    int n = std::max(1, iSmoothCount);
    if (static_cast<int>(iSmoothBuffer.size()) < n) iSmoothBuffer.resize(static_cast<std::size_t>(n), p);
    if (!iSmoothPoint) iSmoothPoint = p;
    Point& slot = iSmoothBuffer[static_cast<std::size_t>(iSmoothIdx % n)];
    iSmoothPoint->x += p.x / n - slot.x / n;
    iSmoothPoint->y += p.y / n - slot.y / n;
    slot = p;
    iSmoothIdx = (iSmoothIdx + 1) % n;
    return *iSmoothPoint;
}

void QKBrushTool::handlePressure(const std::shared_ptr<neb::NEBEventMessage>& msg, double d) {
    double size0 = iBrush->get_size();
    double flow0 = iBrush->get_flow();
    double p = getPressure(msg);
    if (iLastPressureValue == -1) iLastPressureValue = p;
    double u = std::min(d / 8 + 0.5, 0.95);
    double newSize = size0;
    if (usePressure(QKBrush::PRESSURE_SIZE)) {
        double old = iOldSize;
        double min = old - iStrengthFactor * old;
        double max = old + (old - min);
        p = p * (1 - u) + iLastPressureValue * u;
        newSize = rounded(std::max(1.0, (max - min) * p + min));
    }
    double newFlow = flow0;
    if (usePressure(QKBrush::PRESSURE_FLOW)) {
        double q = getPressure(msg);
        newFlow = iOldFlow * (q * iStrengthFactor + (1 - iStrengthFactor));
    }
    if (newSize != size0 || newFlow != flow0) {
        iBrush->storeSize(newSize);
        iBrush->set_flow(newFlow);
        iBrush->buildBrush();
    }
    iLastPressureValue = p;
}

void QKBrushTool::handleSpeed(const std::shared_ptr<neb::NEBEventMessage>&, double d) {
    double size0 = iBrush->get_size();
    double old = iOldSize;
    double now = runtimeMs();
    double dt = std::max(now - iLastSpeedTime, 1.0);
    double v = d / dt;
    double f = 1 / (v * v + 1);
    double target = old * f + old * 0.25 * (1 - f);
    double newSize = size0 * 0.9 + target * 0.1;
    if (newSize != size0) {
        iBrush->storeSize(newSize);
        iBrush->buildBrush();
    }
    iLastSpeedTime = now;
}

// ---- stamping ----

void QKBrushTool::compositeBrush(const std::shared_ptr<BitmapData>& bits, const Point& pos, const Rectangle& rect) {
    auto tip = get_brushBitmap();
    if (!tip || !bits) return;
    bits->copyPixels(tip, rect, pos, nullptr, std::nullopt, MERGE_ALPHA_YES);
}

void QKBrushTool::compositeEraseBrush(const std::shared_ptr<BitmapData>& bits, const Point& pos,
                                      const Rectangle& rect) {
    // The tip's alpha alone: what a tool's own stamp would lay (cloned, filtered or
    // processed pixels) must not decide what the eraser takes away.
    QKBrushTool::compositeBrush(bits, pos, rect);
}

void QKBrushTool::drawBrush(const std::shared_ptr<BitmapData>& bits, const Point& point) {
    Point pos = iBrush->getBitmapPos(point);
    if (iPenEraser)
        compositeEraseBrush(bits, pos, iBrush->get_bitmapRect());
    else
        compositeBrush(bits, pos, iBrush->get_bitmapRect());
    alterRect(pos);
}

void QKBrushTool::alterRect(const Point& pos) {
    const Rectangle& tip = iBrush->get_bitmapRect();
    Rectangle r(std::floor(pos.x), std::floor(pos.y), std::ceil(tip.width), std::ceil(tip.height));
    iChangedRect = iChangedRect ? iChangedRect->union_(r) : r;
    auto model = get_model();
    double w = model ? model->width() : 0;
    double h = model ? model->height() : 0;
    Rectangle clipped = iChangedRect->intersection(Rectangle(0, 0, w, h));
    // An empty intersection keeps its place and a zero size, so that the commit sees it.
    if (clipped.isEmpty()) clipped = Rectangle(0, 0, 0, 0);
    iChangedRect = clipped;
}

double QKBrushTool::pendingArea() const {
    std::optional<Rectangle> extent;
    if (iChangedRect && iChangedRect->width > 0 && iChangedRect->height > 0) extent = iChangedRect;
    for (const QueueItem& item : iDrawingQueue) {
        const Rectangle& tip = item.tipRect;
        const Rectangle r(std::floor(item.pos.x), std::floor(item.pos.y), std::ceil(tip.width), std::ceil(tip.height));
        extent = extent ? extent->union_(r) : r;
    }
    if (!extent) return 0;
    auto model = get_model();
    const Rectangle clipped =
        extent->intersection(Rectangle(0, 0, model ? model->width() : 0, model ? model->height() : 0));
    return clipped.isEmpty() ? 0 : clipped.width * clipped.height;
}

double QKBrushTool::calcDrawPixelCount(const Point& a, const Point& b) { return std::max(1.0, Point::distance(a, b)); }

Point QKBrushTool::doDrawFromTo(const std::shared_ptr<BitmapData>& bits, const Point& from, const Point& to) {
    double count = calcDrawPixelCount(from, to);
    int step = std::max(1, get_minSteps());
    Point offset = iBrush->getBitmapOffset();
    double e = std::max(count, static_cast<double>(step));
    int n = truncated(rounded(e));
    Point last = to;
    for (int i = step; i <= n; i += step) {
        double f = i / e;
        last = Point(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f);
        Point pos(std::floor(last.x + offset.x + 0.5), std::floor(last.y + offset.y + 0.5));
        iDrawingQueue.push_back({pos, bits, iBrush->get_bitmapData(), iBrush->get_bitmapRect()});
    }
    return last;
}

int QKBrushTool::getIndexInDrawingQueue() {
    return truncated(random() * static_cast<double>(iDrawingQueue.size()));
}

void QKBrushTool::workOnDrawingQueue(bool all) {
    const double t0 = aeris::WorkClock::now();
    double budget = frameBudgetMs();
    // Released in big mode, the frame that draws a slice also redraws the stamps' spread over
    // the whole stack (9-10 ms of 20 layers): the slice and it took 20 ms of a 16.7 ms frame.
    auto model = get_model();
    if (iNeedFinalizeWork > 0 && model && model->isBigMode()) budget = std::min(budget, frameBudgetMs() / 2);
    // The layer read ahead in the same frame (5 ms) and its render (7 ms) came on top of the
    // slice: released frames of a big-mode stroke took 19-22 ms of a 16.7 ms frame.
    if (!all) budget = std::min(budget, frameTimeLeftMs());
    // Drawn with the tip of the pressure now, the stamps a stalled machine left queued took
    // the last event's width along the whole stroke.
    const std::shared_ptr<BitmapData> tip = iBrush->get_bitmapData();
    const Rectangle tipRect = iBrush->get_bitmapRect();
    while (!iDrawingQueue.empty()) {
        auto index = static_cast<std::size_t>(std::clamp(getIndexInDrawingQueue(), 0,
                                                         static_cast<int>(iDrawingQueue.size()) - 1));
        QueueItem item = std::move(iDrawingQueue[index]);
        iBrush->useTip(item.tip ? item.tip : tip, item.tip ? item.tipRect : tipRect);
        if (iQueueInOrder) {
            iDrawingQueue.erase(iDrawingQueue.begin() + static_cast<std::ptrdiff_t>(index));
        } else {
            // Order does not matter once an item is picked at random: fill its hole from the end.
            iDrawingQueue[index] = std::move(iDrawingQueue.back());
            iDrawingQueue.pop_back();
        }
        if (iPenEraser)
            compositeEraseBrush(item.bits, item.pos, iBrush->get_bitmapRect());
        else
            compositeBrush(item.bits, item.pos, iBrush->get_bitmapRect());
        alterRect(item.pos);
        if (iCommitGroup) iDrawnSinceBands = true;
        if (!all && aeris::WorkClock::now() - t0 > budget) break;
    }
    iBrush->useTip(tip, tipRect);
}

void QKBrushTool::handleEnterFrame() {
    // Asked for again each frame: whatever else ends meanwhile may have put the idle rate back.
    if (iNeedFinalizeWork > 0) holdViewRate(true);
    if (iProgress)
        drawBusyRing(*iProgress, static_cast<int>(iProgress->rotation() / 45) + 1),
            iProgress->setRotation(iProgress->rotation() + 45);
    if (!iDrawingQueue.empty()) {
        workOnDrawingQueue(false);
        readLayerAhead(false);
    } else if (iNeedFinalizeWork == 1) {
        // A band a frame: the whole of a large stroke at once took more than a frame. The
        // stroke's end (its undo step, the layer shown without the working bitmap) takes a
        // frame of its own after the last band.
        // The first band waits for the layer's rows still to read: read whole in its frame
        // they took 69 ms of a 4096 x 4096 layer.
        if (!iCommitGroup) {
            const double t0 = aeris::WorkClock::now();
            if (!readLayerAhead(true)) return;
            // Once: the next frame's read finds the rows all in.
            if (!iCommitWaitedForRead && aeris::WorkClock::now() - t0 > COMMIT_AFTER_READ_MS) {
                iCommitWaitedForRead = true;
                return;
            }
            iCommitWaitedForRead = false;
        }
        const bool allIn = commitBandsDone();
        if (!commitBand(false) || (!allIn && iCommitGroup)) return;
        finalizeWork();
        endBusyIndicator();
    } else {
        // Also while the stroke is drawn (0), with no stamps queued this frame.
        if (iNeedFinalizeWork > 1) --iNeedFinalizeWork;
        readLayerAhead(false);
    }
}

bool QKBrushTool::readLayerAhead(bool needed) {
    // Only while a stroke is on the way to its commit, whose first band locks the layer.
    if (!iWorkingBitmap || iCommitGroup || !commitsInBands()) return true;
    auto model = get_model();
    if (!model || !model->isBigMode()) return true;
    auto layer = get_currLayer();
    auto data = layer ? layer->bigData() : nullptr;
    if (!data || data->lockCount() != 0 || data->width() == 0) return true;
    const auto rows = std::max<std::uint32_t>(1, std::uint32_t(READ_AHEAD_PIXELS / data->width()));
    const double budget = std::min(READ_AHEAD_MS, frameTimeLeftMs());
    // Another read only while one as long as the last still fits: a read begun just inside
    // the budget ran past it (5 ms of reading took 8-12 ms at load 15, on top of the render).
    // The last read counts from a frame before too: a frame's first read, begun with 0.5 ms
    // left, took 2 ms and the frame 18 ms.
    const double t0 = aeris::WorkClock::now();
    double& last = iReadAheadMs;
    double t = t0;
    bool done = false;
    auto read = [&] {
        done = data->readAhead(rows);
        const double now = aeris::WorkClock::now();
        last = now - t, t = now;
    };
    if (needed) read();
    while (!done && t - t0 + last < budget) read();
    return done;
}

void QKBrushTool::holdViewRate(bool hold) {
    if (!hold && !iViewRateHeld) return;
    iViewRateHeld = hold;
    if (auto view = editorView()) view->holdRateForWork(hold);
}

void QKBrushTool::endBusyIndicator() {
    if (iProgress) {
        if (auto parent = iProgress->parent()) parent->removeChild(iProgress);
        iProgress = nullptr;
    }
    if (iBusy) {
        iBusy = false;
        if (auto app = neb::NEBApplicationInterface::get_instance()) app->endBusy();
    }
}

void QKBrushTool::endPointTracking(app::QKEditorView& view, const Point&, const Point& current, const Point&,
                                   const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iWorkingBitmap) return;
    // The rest of the way from the trailing smoothed point to where the finger lifted.
    if (iSmoothPoint && (current.x != iSmoothPoint->x || current.y != iSmoothPoint->y)) {
        if (auto bits = workingBitmapData()) doDrawFromTo(bits, *iSmoothPoint, current);
    }
    // The stamps still queued count too: a fast stroke's release found 3,000 of them undrawn
    // and the drawn part empty, and committed 3609 x 3674 pixels whole in the release.
    double a = pendingArea();
    const bool large = a / 1000000 > DEFERRED_COMMIT_PIXELS / 1000000;
    // In big mode even a small stroke's commit whole took most of a second in the release
    // (the layer's full-resolution pixels and its undo copy): it goes over frames too, with
    // no busy ring for so short a wait.
    auto model = get_model();
    const bool bigBands = model && model->isBigMode() && commitsInBands() && a > 0;
    if (!large && bigBands) {
        iNeedFinalizeWork = 2;
        holdViewRate(true);
        return;
    }
    if (large) {
        Point centre(view.get_width() / 2, view.get_height() / 2);
        iProgress = std::make_shared<aeris::Sprite>();
        drawBusyRing(*iProgress, 0);
        iProgress->setX(centre.x);
        iProgress->setY(centre.y);
        if (view.get_tempTrackSprite()) view.get_tempTrackSprite()->addChild(iProgress);
        iBusy = true;
        if (auto app = neb::NEBApplicationInterface::get_instance()) app->startBusy();
        iNeedFinalizeWork = 2;
        holdViewRate(true);
        return;
    }
    workOnDrawingQueue(true);
    finalizeWork();
}

void QKBrushTool::finishPendingWork() {
    if (iNeedFinalizeWork <= 0 || !iWorkingBitmap) return;
    workOnDrawingQueue(true);
    commitBand(true);
    finalizeWork();
    endBusyIndicator();
}

void QKBrushTool::finalizeWork() {
    if (iDoPressure || iDoSpeed) {
        iBrush->storeSize(iOldSize);
        iBrush->set_flow(iOldFlow);
        iBrush->buildBrush();
    }
    if (iSprayTimer) {
        iSprayTimer->stop();
        iSprayTimer = nullptr;
    }
    auto model = get_model();
    std::optional<Rectangle> left = iChangedRect;
    if (!iChangedRect || iChangedRect->width <= 0 || iChangedRect->height <= 0) {
        iChangedRect = Rectangle(iChangedRect ? iChangedRect->x : 0, iChangedRect ? iChangedRect->y : 0, 5, 5);
        left = iChangedRect;
    } else if (iCommitGroup) {
        // Committed in bands: the undo step (which drops a redo's pixels) in a frame of its own.
        iCommitGroup->submit();
        iCommitGroup = nullptr;
        // Each band cleared its rows of the working bitmap: cleared again, the stroke's area
        // was drawn again over every layer in this frame.
        if (!iDrawnSinceBands) left.reset();
    } else if (model) {
        doWork(*model);
    }
    iDrawnSinceBands = false;
    if (model && model->layerManager()) model->layerManager()->endWorkingBitmap(left);
    iWorkingBitmap = nullptr;
    if (auto view = iView.lock()) {
        view->set_forceCursorVisible(false);
        view->updateCursor();
    }
    iNeedFinalizeWork = 0;
    holdViewRate(false);
}

std::shared_ptr<neb::NEBUndoGroup> QKBrushTool::doWork(app::QKModel& model) {
    std::string blend = getDrawingBlendMode();
    std::optional<aeris::ColorTransform> ct;
    if (iBrush->get_opacity() != 1) ct = aeris::ColorTransform(1, 1, 1, iBrush->get_opacity());
    auto bits = workingBitmapData();
    std::shared_ptr<aeris::Object> source = bits;
    if (iBrush->get_mode() == QKBrush::MODE_ERASE || iPenEraser) source = iWorkingBitmap;
    if (model.selection() && !model.selection()->empty() && bits) {
        bits->copyPixels(bits, bits->rect(), Point(0, 0), model.selection()->bitmapData(), Point(0, 0), false);
    }
    auto group = model.undoManager()->createGroup(neb::NEBLocale::getStringForKey("$$$/QKBrushTool/Brushing=Brushing"),
                                                  "", nullptr);
    try {
        model.copyLayerBitmap(get_currLayer(), source, ct, blend, *iChangedRect, group, false);
    } catch (const aeris::IOError&) {
        model.tellLayerUnreadable(kNotDrawn);
        return nullptr;
    }
    group->submit();
    return group;
}

void QKBrushTool::refuseBands(app::QKModel& model) {
    // The bands already in the layer go back out: the layer is as it was before the stroke.
    try {
        iCommitGroup->undoAction();
    } catch (const aeris::Error&) {}
    iCommitGroup->deleteAction(false);
    iCommitGroup = nullptr;
    if (auto bits = workingBitmapData()) bits->fillRect(bits->rect(), 0x00000000);
    iChangedRect.reset();
    model.tellLayerUnreadable(kNotDrawn);
}

bool QKBrushTool::commitBandsDone() const {
    return iCommitGroup && iChangedRect && iCommitRow >= iChangedRect->y + iChangedRect->height;
}

bool QKBrushTool::commitBand(bool all) {
    auto model = get_model();
    auto bits = workingBitmapData();
    const bool some = iChangedRect && iChangedRect->width > 0 && iChangedRect->height > 0;
    if (!commitsInBands() || !model || !bits || !some) return true;
    const Rectangle& r = *iChangedRect;
    // The last band went in a frame before.
    if (commitBandsDone()) return true;
    if (!iCommitGroup) {
        // What doWork does first, once for the whole stroke.
        if (model->selection() && !model->selection()->empty())
            bits->copyPixels(bits, bits->rect(), Point(0, 0), model->selection()->bitmapData(), Point(0, 0), false);
        iCommitGroup = model->undoManager()->createGroup(
            neb::NEBLocale::getStringForKey("$$$/QKBrushTool/Brushing=Brushing"), "", nullptr);
        iCommitRow = r.y;
        iCommitRowMs = 0;
        iCommitLastRows = 0;
    }
    std::optional<aeris::ColorTransform> ct;
    if (iBrush->get_opacity() != 1) ct = aeris::ColorTransform(1, 1, 1, iBrush->get_opacity());
    std::shared_ptr<aeris::Object> source = bits;
    if (iBrush->get_mode() == QKBrush::MODE_ERASE || iPenEraser) source = iWorkingBitmap;
    double rows = std::max(1.0, std::floor(COMMIT_BAND_PIXELS / r.width));
    if (!all && iCommitRowMs > 0) {
        const double least = std::max(1.0, std::floor(COMMIT_BAND_LEAST_PIXELS / r.width));
        const double most = std::max(least, std::floor(COMMIT_BAND_MOST_PIXELS / r.width));
        const double fits = std::floor(std::max(0.0, frameTimeLeftMs()) * COMMIT_TIME_SHARE / iCommitRowMs);
        // At most twice the last band: a larger band's copies of the layer are memory the
        // process has not used yet, whose faults the last band's cost did not show (221 rows
        // after 58 took 8.8 ms where 4.8 were foreseen, and the frame 14-18 ms).
        rows = std::clamp(std::min(fits, 2 * iCommitLastRows), least, most);
    }
    do {
        const Rectangle band(r.x, iCommitRow, r.width, std::min(rows, r.y + r.height - iCommitRow));
        const double t0 = aeris::WorkClock::now();
        try {
            model->copyLayerBitmap(get_currLayer(), source, ct, getDrawingBlendMode(), band, iCommitGroup, false, true);
        } catch (const aeris::IOError&) {
            refuseBands(*model);
            return true;
        }
        // The band is in the layer now: the working bitmap no longer shows it over the layer.
        bits->fillRect(band, 0x00000000);
        iCommitRow += band.height;
        iCommitRowMs = (aeris::WorkClock::now() - t0) / band.height;
        iCommitLastRows = band.height;
    } while (all && iCommitRow < r.y + r.height);
    return iCommitRow >= r.y + r.height;
}

void QKBrushTool::sprayTimer() {
    auto bits = workingBitmapData();
    if (!bits) return;
    Point f;
    auto view = iView.lock();
    if (view && view->get_trackMode() == app::QKEditorView::TRACK_MODE_CURSOR) {
        f = view->get_trackCursorLPos();
    } else if (iWorkingBitmap && iWorkingBitmap->stage()) {
        f = Point(iWorkingBitmap->mouseX(), iWorkingBitmap->mouseY());
    } else if (iSmoothPoint) {
        // Off the stage there is no pointer: the last point of the touch stands in.
        f = *iSmoothPoint;
    }
    double o = iBrush->get_size() * SPRAY_JITTER_FAC;
    f.x += (random() - 0.5) * o;
    f.y += (random() - 0.5) * o;
    iLastDrawPoint = doDrawFromTo(bits, iLastDrawPoint.value_or(f), f);
}

// ---- panels ----

void QKBrushTool::setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel) {
    if (!panel) return;
    if (panel->get_id() == "brushPanel") {
        if (auto holder = std::dynamic_pointer_cast<QKBrushOwnerPanel>(panel))
            holder->set_owner(std::static_pointer_cast<QKBrushTool>(shared_from_this()));
    } else if (panel->get_id() == "stylusSettings") {
        auto setBox = [&](const char* id, std::uint32_t flag) {
            auto box = std::dynamic_pointer_cast<neb::NEBButton>(panel->findObjectByID(id));
            if (!box) return;
            box->set_enabled((possiblePressureFlags() & flag) != 0);
            box->set_selected((iPressureFlags & flag) != 0);
            box->refreshGraphics();
        };
        setBox("controlsSizeCheck", QKBrush::PRESSURE_SIZE);
        setBox("controlsOpacityCheck", QKBrush::PRESSURE_FLOW);
    }
}

void QKBrushTool::closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel) {
    if (!panel) return;
    if (panel->get_id() == "brushPanel") {
        if (auto holder = std::dynamic_pointer_cast<QKBrushOwnerPanel>(panel)) holder->set_owner(nullptr);
    } else if (panel->get_id() == "stylusSettings") {
        auto selected = [&](const char* id) {
            auto box = std::dynamic_pointer_cast<neb::NEBButton>(panel->findObjectByID(id));
            return box && box->get_selected();
        };
        std::uint32_t flags = (selected("controlsSizeCheck") ? QKBrush::PRESSURE_SIZE : 0u) |
                              (selected("controlsOpacityCheck") ? QKBrush::PRESSURE_FLOW : 0u);
        flags &= possiblePressureFlags();
        if (flags != iPressureFlags) {
            iPressureFlags = flags;
            settingsChanged();
        }
    }
}

}  // namespace editor::brush
