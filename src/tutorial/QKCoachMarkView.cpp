#include "tutorial/QKCoachMarkView.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Event.h"
#include "aeris/core/XMLList.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/io/Warnings.h"
#include "aeris/text/TextField.h"
#include "neb/application/NEBModule.h"
#include "neb/controls/NEBControl.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/resource/NEBXMLResource.h"
#include "neb/theme/NEBTheme.h"
#include "tutorial/QKTutorial.h"
#include "tutorial/QKTutorialHost.h"
#include "ui/QKAView.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKInterfaceMotion.h"
#include "ui/QKWorkspace.h"
#include "utils/QKTableControlHelper.h"

namespace tutorial {
namespace {

constexpr const char* kRecordKey = "coachMarks";
constexpr const char* kCloseSelector = "closeCoachMarks";

template <class T>
std::shared_ptr<T> part(const std::shared_ptr<aeris::MovieClip>& clip, const char* name) {
    return std::dynamic_pointer_cast<T>(clip->getChildByName(name));
}

void setBoldFont(aeris::TextField& field) {
    if (auto fonts = std::dynamic_pointer_cast<utils::QKApplicationThemeFonts>(neb::NEBTheme::get_instance()))
        fonts->setStandardBoldFont(field, 15, 0.95);
}

bool isLeftSide(int code) {
    return code == QKTutorial::POS_OCTANT_TO_NW || code == QKTutorial::POS_OCTANT_TO_W ||
           code == QKTutorial::POS_OCTANT_TO_SW;
}

bool isRightSide(int code) {
    return code == QKTutorial::POS_OCTANT_TO_NE || code == QKTutorial::POS_OCTANT_TO_E ||
           code == QKTutorial::POS_OCTANT_TO_SE;
}

const aeris::ClassState::Entry kQKCoachMarkViewState(&QKCoachMarkView::resetForTesting);

}  // namespace

void QKCoachMarkView::defineClass() { neb::NEBClass::define<QKCoachMarkView, neb::NEBView>("app::QKCoachMarkView"); }

QKCoachMarkView::QKCoachMarkView() = default;

void QKCoachMarkView::resetForTesting() {
    cCoachMarkHash = aeris::Value::map();
    cCurrentView.reset();
}

void QKCoachMarkView::setupCoachMarks() {
    aeris::Value prefs = neb::NEBPrefs::prefs(neb::NEBPrefs::MAIN_PREFS);
    if (!prefs.isMap()) return;
    if (!prefs.get(kRecordKey).isMap()) prefs.set(kRecordKey, aeris::Value::map());
    cCoachMarkHash = prefs.get(kRecordKey);
}

void QKCoachMarkView::resetCoachMarks() {
    aeris::Value prefs = neb::NEBPrefs::prefs(neb::NEBPrefs::MAIN_PREFS);
    cCoachMarkHash = aeris::Value::map();
    if (prefs.isMap()) prefs.set(kRecordKey, cCoachMarkHash);
}

bool QKCoachMarkView::isModal() {
    auto view = currentView();
    return view && view->iIsModal;
}

void QKCoachMarkView::closeCoachMarks(bool force) {
    auto view = currentView();
    if (!view || (!force && view->iIsModal)) return;
    // A press steps through a pass-through set; a forced close ends it.
    if (force || !view->showNextBubble()) view->closeCoachMarksView();
}

void QKCoachMarkView::hideCoachMarks() {
    auto view = currentView();
    if (!view) return;
    view->set_visible(false);
    view->closeCoachMarksView();
}

void QKCoachMarkView::showCoachMarks(const std::string& id, bool modal, bool darkBackground, bool force) {
    if (currentView()) return;
    // The tips lie beneath a dialog (the file dialogs): one asked for meanwhile waits for a later turn.
    if (auto workspace = ui::QKWorkspace::instance(); workspace && !workspace->get_dialogStack().empty()) return;
    auto& host = QKTutorialHost::hooks();
    if (host.modelRunsTutorial && host.modelRunsTutorial()) return;
    const aeris::Value& shown = cCoachMarkHash.get(id);
    if (!shown.isNull() && !shown.isUndefined() && !force) return;
    auto content = host.mainContentView ? host.mainContentView() : nullptr;
    auto module = neb::NEBModule::createFromResource("coachMarks");
    auto view = module ? std::dynamic_pointer_cast<QKCoachMarkView>(module->get_mainObject()) : nullptr;
    if (!view || !content) {
        aeris::logWarning("coach marks \"" + id + "\": no coach-mark view to show them in");
        if (module) module->deleteModule();
        return;
    }
    cCurrentView = view;
    view->iIsModal = modal;
    view->iDarkBackground = darkBackground;
    view->removeFromSuperview();
    content->addSubview(view);
    view->moveTo(0, 0);
    view->sizeTo(content->get_width(), content->get_height());
    // It takes the window's size with the content: kept at its own it held the window's
    // whole screen at the old width after a turn.
    view->set_sizeBehaveX(neb::NEBView::SIZE_BEHAVIOUR_SCALE);
    view->set_sizeBehaveY(neb::NEBView::SIZE_BEHAVIOUR_SCALE);
    const bool laidOut = view->setup(id);
    module->deleteModule();
    if (!laidOut) {
        // Nothing shows, so nothing is recorded: the set can show once it exists.
        aeris::logWarning("coach marks \"" + id + "\": the set or its bubble artwork is missing");
        cCurrentView.reset();
        view->removeFromSuperview();
        view->deleteView();
        return;
    }
    cCoachMarkHash.set(id, id);
    neb::NEBPrefs::savePrefs(neb::NEBPrefs::MAIN_PREFS);
    // A tip that lets presses through would lie over what they open: a panel opening
    // takes it away. A modal one stays over panels, but not over an alert: the alert must
    // be read and answered (a hand-over's comes while a tip is up).
    neb::NEBMessage::registerForBroadcast(ui::QKBaseContainerView::SELECTOR_PANEL_OPENED, view);
}

QKCoachMarkBox QKCoachMarkView::measureBox(double tw, double th, double pw, double ph) {
    QKCoachMarkBox box;
    box.width = std::max(tw + 30, pw + 30);
    box.height = th + 30 + (ph > 0 ? ph + 10 : 0);
    if (tw > 300) box.textWidth = tw + 1;
    box.text = {std::floor((box.width - tw) / 2), 15};
    if (ph > 0) {
        box.text.y += ph + 10;
        box.picture = {std::floor((box.width - pw) / 2), 15};
    }
    return box;
}

QKCoachMarkPlacement QKCoachMarkView::placeBubble(int code, const aeris::Point& P, const aeris::Point& V,
                                                  const QKCoachMarkBox& box, double contentX, double contentWidth) {
    using T = QKTutorial;
    const double K = box.width, L = box.height;
    QKCoachMarkPlacement out;
    aeris::Point Q = P;
    auto set = [&](int frame, bool shown, double ax, double ay, double bx, double by) {
        out.arrowFrame = frame;
        out.arrowVisible = shown;
        out.arrow = {ax, ay};
        out.box = {bx, by};
    };
    switch (code) {
    case T::POS_OCTANT_TO_NW:
        Q.y += 5;
        set(3, true, Q.x + V.x / 2 - 15, Q.y, Q.x, Q.y + 15);
        break;
    case T::POS_OCTANT_TO_N:
        Q.y += 5;
        set(3, true, Q.x - 15, Q.y, Q.x - K / 2, Q.y + 15);
        break;
    case T::POS_OCTANT_TO_NE:
        Q.y += 5;
        set(3, true, Q.x - V.x / 2 - 15, Q.y, Q.x - K, Q.y + 15);
        break;
    case T::POS_OCTANT_TO_W:
        Q.x -= 5;
        set(2, true, Q.x - 15, Q.y - 15, Q.x - 15 - K, Q.y - L / 2);
        break;
    case T::POS_OCTANT_TO_CENTER:
    case T::POS_OCTANT_TO_E:
        Q.x += 5;
        set(1, true, Q.x, Q.y - 15, Q.x + 15, Q.y - L / 2);
        break;
    case T::POS_OCTANT_TO_SW:
        Q.y -= 5;
        set(4, true, Q.x + V.x / 2 - 15, Q.y - 15, Q.x, Q.y - 15 - L);
        break;
    case T::POS_OCTANT_TO_S:
        Q.y -= 5;
        set(4, true, Q.x - 15, Q.y - 15, Q.x - K / 2, Q.y - 15 - L);
        break;
    case T::POS_OCTANT_TO_SE:
        Q.y -= 5;
        set(4, true, Q.x - V.x / 2 - 15, Q.y - 15, Q.x - 15 - K, Q.y - 15 - L);
        break;
    case T::POS_ERROR:
    case T::POS_CENTER:
    case T::POS_TOP:
    case T::POS_LEFT:
    case T::POS_BOTTOM:
    case T::POS_RIGHT:
        set(1, false, Q.x, Q.y, Q.x - K / 2, Q.y - L / 2);
        break;
    default:
        break;
    }
    const double R = contentX + contentWidth - 10;
    const double ax = out.arrow.x;
    double& bx = out.box.x;
    if (isLeftSide(code)) {
        if (bx <= 10)
            bx = 10;
        else
            bx = ax + 7.5 > 10 + K ? ax + 7.5 - K : 10;
    } else if (isRightSide(code)) {
        // A box that fits stays by its arrow (moved left onto it when it starts past it);
        // it used to jump to the right edge, far from what it points at.
        if (bx + K >= R)
            bx = R - K;
        else if (ax - 7.5 < bx)
            bx = ax - 7.5;
    }
    out.box = {std::floor(out.box.x), std::floor(out.box.y)};
    return out;
}

namespace {

struct Box {
    double x, y, w, h;
    bool overlaps(const Box& o, double gap) const {
        return x < o.x + o.w + gap && o.x < x + w + gap && y < o.y + o.h + gap && o.y < y + h + gap;
    }
};

constexpr double kEdge = 10;    // kept inside the screen's sides
constexpr double kGap = 15;     // between two boxes: their frames (5 px out) 5 px apart
constexpr double kArrowHalf = 9;  // half the arrow's base, which must stay on the box

// Whether the arrow still meets a box at that place: a side arrow (frames 1, 2) within its
// height at the x the placement gave, an upper or lower one (3, 4) within its width.
bool arrowMeets(const QKCoachMarkPlacement& place, const Box& at) {
    if (place.arrowVisible && !*place.arrowVisible) return true;
    if (place.arrowFrame <= 2)
        return at.x == place.box.x && place.arrow.y >= at.y + kArrowHalf && place.arrow.y <= at.y + at.h - kArrowHalf;
    return at.y == place.box.y && place.arrow.x >= at.x + kArrowHalf && place.arrow.x <= at.x + at.w - kArrowHalf;
}

// The point the arrow shows (the placement's P, from the arrow's place by its frame): a
// box moved there would hide what it points at.
bool coversItsTarget(const QKCoachMarkPlacement& place, const Box& at) {
    if (place.arrowVisible && !*place.arrowVisible) return false;
    const double ax = place.arrow.x, ay = place.arrow.y;
    aeris::Point target;
    switch (place.arrowFrame) {
    case 1: target = {ax - 5, ay + 15}; break;
    case 2: target = {ax + 20, ay + 15}; break;
    case 3: target = {ax + 15, ay - 5}; break;
    default: target = {ax + 15, ay + 20}; break;
    }
    return target.x > at.x - 5 && target.x < at.x + at.w + 5 && target.y > at.y - 5 && target.y < at.y + at.h + 5;
}

}  // namespace

void QKCoachMarkView::keepApart(std::vector<QKCoachMarkPlacement>& places, const std::vector<QKCoachMarkBox>& boxes,
                                double width, double height) {
    std::vector<Box> placed;
    for (std::size_t i = 0; i < places.size() && i < boxes.size(); ++i) {
        QKCoachMarkPlacement& place = places[i];
        const double w = boxes[i].width, h = boxes[i].height;
        const double maxX = width - kEdge - w, maxY = height - kEdge - h;
        auto onScreen = [&](double x, double y) { return x >= kEdge && y >= kEdge && x <= maxX && y <= maxY; };
        auto free = [&](const Box& at) {
            return std::none_of(placed.begin(), placed.end(), [&](const Box& o) { return at.overlaps(o, kGap); });
        };
        // Candidate sides: where it is, the screen's edges, and beside each earlier box.
        std::vector<double> xs{place.box.x, kEdge, std::floor(maxX)};
        std::vector<double> ys{place.box.y, kEdge, std::floor(maxY)};
        for (const Box& o : placed) {
            xs.push_back(o.x + o.w + kGap);
            xs.push_back(std::floor(o.x - kGap - w));
            ys.push_back(o.y + o.h + kGap);
            ys.push_back(std::floor(o.y - kGap - h));
        }
        // The arrow's own span on the free axis: places where it still meets the box.
        if (place.arrowFrame <= 2) {
            ys.push_back(std::ceil(place.arrow.y + kArrowHalf - h));
            ys.push_back(std::floor(place.arrow.y - kArrowHalf));
        } else {
            xs.push_back(std::ceil(place.arrow.x + kArrowHalf - w));
            xs.push_back(std::floor(place.arrow.x - kArrowHalf));
        }
        std::optional<Box> best;
        double bestCost = 0;
        for (double x : xs)
            for (double y : ys) {
                const Box at{x, y, w, h};
                if (!onScreen(x, y) || !free(at) || coversItsTarget(place, at)) continue;
                // The nearest place, where the arrow still meets the box if it can.
                const double cost = std::hypot(x - place.box.x, y - place.box.y) + (arrowMeets(place, at) ? 0 : 1e6);
                if (!best || cost < bestCost) {
                    best = at;
                    bestCost = cost;
                }
            }
        if (best) {
            place.box = {best->x, best->y};
        } else {
            // Too little room for the whole set: at least on screen.
            place.box.x = std::max(kEdge, std::min(place.box.x, std::floor(maxX)));
            place.box.y = std::max(kEdge, std::min(place.box.y, std::floor(maxY)));
        }
        placed.push_back({place.box.x, place.box.y, w, h});
    }
}

bool QKCoachMarkView::setup(const std::string& id) {
    const aeris::XML set = neb::NEBXMLResource::getXML(id);
    if (set.isNull()) return false;
    std::vector<Bubble> bubbles;
    for (const aeris::XML& element : set.elements()) {
        auto bubble = makeBubble(element);
        if (!bubble) return false;
        bubbles.push_back(std::move(*bubble));
    }
    // One bubble at a time, each on screen by its arrow; a touch brings the next.
    for (Bubble& bubble : bubbles) layOut(bubble);
    if (!bubbles.empty()) {
        iPending.assign(bubbles.begin() + 1, bubbles.end());
        showBubble(bubbles.front());
    }
    get_displayObject()->setAlpha(0);
    auto self = sharedAs<QKCoachMarkView>();
    ui::QKBaseContainerView::transitionView("none", self, self, ui::QKBaseContainerView::TRANSITION_ALPHA, 1.0,
                                            nullptr, 400, true);
    if (iIsModal) {
        if (auto workspace = ui::QKWorkspace::instance()) workspace->set_modalView(self);
    } else {
        set_mouseEnabled(false);
        set_acceptsMouse(false);
        // What opened it may still be laying out its bars.
        iWatching = true;
        get_displayObject()->addEventListener(aeris::Event::ENTER_FRAME, self, &QKCoachMarkView::watchScreen);
    }
    refreshGraphics();
    return true;
}

void QKCoachMarkView::layOut(Bubble& bubble) const {
    std::vector<QKCoachMarkPlacement> places{bubble.place};
    keepApart(places, {bubble.box}, get_width(), get_height());
    bubble.place = places.front();
    keepClearOfControls(bubble);
}

namespace {

bool coversAny(const aeris::Rectangle& bubble, const std::vector<aeris::Rectangle>& controls,
               const std::vector<aeris::Rectangle>& except) {
    return std::any_of(controls.begin(), controls.end(), [&](const aeris::Rectangle& c) {
        return bubble.intersects(c) && std::find(except.begin(), except.end(), c) == except.end();
    });
}

}  // namespace

void QKCoachMarkView::watchScreen() {
    if (iClosing) return;
    // A dialog or a picker, however it came up, would cover the tip: the next press there
    // would end it unseen.
    auto workspace = ui::QKWorkspace::instance();
    const auto& overlay = QKTutorialHost::hooks().overlayShown;
    if ((workspace && !workspace->get_dialogStack().empty()) || (overlay && overlay())) return hideCoachMarks();
    if (!iShown || !iShownTarget || ui::interfaceMoving()) return;
    const auto now = controlsToKeepClear(*iShownTarget);
    if (now == iPlacedAmong) return;
    const auto before = iPlacedAmong;
    auto bubble = makeBubble(iShownElement);
    if (!bubble) return;
    layOut(*bubble);
    showBubble(*bubble);
    const auto bounds = shownBubbleBounds();
    if (!bounds || !iShownTarget) return;
    // Laid out again it may still lie over what came after it: a bar it does not point at.
    const aeris::Point a = get_displayObject()->globalToLocal({bounds->x, bounds->y}),
                       b = get_displayObject()->globalToLocal({bounds->right(), bounds->bottom()});
    const aeris::Rectangle box(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
    if (coversAny(box, controlsToKeepClear(*iShownTarget), before)) hideCoachMarks();
}

void QKCoachMarkView::showBubble(const Bubble& bubble) {
    if (iShown) get_drawContainer()->removeChild(iShown);
    iShown = bubble.clip;
    iShownElement = bubble.element;
    iPlacedAmong = controlsToKeepClear(bubble.target);
    iShownArrow = bubble.arrow;
    iShownTarget.reset();
    if (bubble.arrow->visible()) iShownTarget = bubble.target;
    get_drawContainer()->addChild(bubble.clip);
    bubble.clip->setX(bubble.place.box.x);
    bubble.clip->setY(bubble.place.box.y);
    // The placement gives the arrow's box (15 x 30 at a side, 30 x 15 above or below); the
    // artwork draws each frame from its tip: left (1) at the box's middle left, right (2) at
    // its middle right, up (3) at its middle top, down (4) at its middle bottom.
    static constexpr double kTip[5][2] = {{0, 0}, {0, 15}, {15, 15}, {15, 0}, {15, 15}};
    const int frame = std::clamp(bubble.place.arrowFrame, 1, 4);
    const aeris::Point tip(bubble.place.arrow.x + kTip[frame][0], bubble.place.arrow.y + kTip[frame][1]);
    const aeris::Point inClip = bubble.clip->globalToLocal(get_displayObject()->localToGlobal(tip));
    bubble.arrow->setX(std::floor(inClip.x));
    bubble.arrow->setY(std::floor(inClip.y));
}

std::optional<aeris::Rectangle> QKCoachMarkView::shownBubbleBounds() const {
    if (!iShown || !iShown->stage() || iClosing) return std::nullopt;
    // The bubble's artwork and its arrow: the text field's box reaches past them.
    auto core = iShown->getChildByName("core");
    if (!core) return iShown->getBounds(iShown->stage());
    aeris::Rectangle out = core->getBounds(iShown->stage());
    if (iShownArrow && iShownArrow->visible()) out = out.union_(iShownArrow->getBounds(iShown->stage()));
    return out;
}

std::optional<aeris::Point> QKCoachMarkView::shownTarget() const {
    if (!iShownTarget || !shownBubbleBounds()) return std::nullopt;
    return get_displayObject()->localToGlobal(*iShownTarget);
}

bool QKCoachMarkView::showNextBubble() {
    if (iPending.empty() || iClosing) return false;
    const Bubble next = iPending.front();
    iPending.erase(iPending.begin());
    showBubble(next);
    return true;
}

std::optional<QKCoachMarkView::Bubble> QKCoachMarkView::makeBubble(const aeris::XML& bubble) {
    const std::string pictureID = bubble.attributeIfPresent("image").value_or("");
    auto textKey = bubble.attributeIfPresent("text");
    std::string text = textKey ? neb::NEBLocale::getStringForKey(*textKey) : std::string();
    const std::string tipID = bubble.attributeIfPresent("tipid").value_or("");
    auto clip = neb::NEBImageResource::loadClip("qkCoachMark");
    auto arrow = clip ? part<aeris::MovieClip>(clip, "arrow") : nullptr;
    auto field = clip ? part<aeris::TextField>(clip, "text") : nullptr;
    auto layer = clip ? part<aeris::DisplayObjectContainer>(clip, "layer") : nullptr;
    auto core = clip ? clip->getChildByName("core") : nullptr;
    if (!arrow || !field || !layer || !core) return std::nullopt;
    arrow->gotoAndStop(1);
    setBoldFont(*field);
    // The theme puts a copy of the field in its place.
    field = part<aeris::TextField>(clip, "text");
    if (!field) return std::nullopt;

    // An unresolved target leaves the bubble's own text, centred without an arrow.
    const QKTipPosition target = QKTutorial::getPositionForName(tipID);

    while (layer->numChildren() > 0) layer->removeChildAt(0);
    std::shared_ptr<aeris::DisplayObject> picture;
    if (!pictureID.empty()) {
        picture = neb::NEBImageResource::loadClip(pictureID);
        if (picture)
            layer->addChild(picture);
        else
            aeris::logWarning("coach mark picture \"" + pictureID + "\" is missing; the bubble shows without it");
    }
    const double pw = picture ? picture->width() : 0, ph = picture ? picture->height() : 0;

    field->setWidth(300);
    field->setHeight(300);
    field->setText(text);
    // A line wider than the window (a portrait one) wraps within it: the box keeps 10
    // units from each side and 15 around its text.
    auto content = get_superview();
    const double contentX = content ? content->get_x() : 0;
    const double contentWidth = content ? content->get_width() : get_width();
    const double widest = std::floor(contentWidth - 2 * 10 - 30 - 4);
    if (widest > 0 && field->textWidth() + 4 > widest + 4) {
        field->setWordWrap(true);
        field->setWidth(widest);
        field->setText(text);
    }
    const double tw = std::ceil(field->textWidth() + 4);
    const aeris::TextLineMetrics line = field->getLineMetrics(0);
    const double th = std::ceil((line.ascent + line.descent + line.leading) * field->numLines());
    const QKCoachMarkBox box = measureBox(tw, th, pw, ph);
    core->setX(-5);
    core->setY(-5);
    core->setWidth(box.width + 10);
    core->setHeight(box.height + 10);
    if (box.textWidth) field->setWidth(*box.textWidth);
    field->setX(box.text.x);
    field->setY(box.text.y);
    if (picture) {
        // The picture sits in "layer", which the artwork places at the box's inset.
        layer->setX(0);
        layer->setY(0);
        picture->setX(box.picture.x);
        picture->setY(box.picture.y);
    }

    const QKCoachMarkPlacement place = placeBubble(target.type, target.position,
                                                   target.viewSize.value_or(aeris::Point(0, 0)), box, contentX,
                                                   contentWidth);
    arrow->gotoAndStop(place.arrowFrame);
    if (place.arrowVisible) arrow->setVisible(*place.arrowVisible);
    return Bubble{clip, arrow, box, place, target.position, bubble};
}

std::vector<aeris::Rectangle> QKCoachMarkView::controlsToKeepClear(const aeris::Point& target) const {
    std::vector<aeris::Rectangle> out;
    auto content = get_superview();
    auto self = get_displayObject();
    if (!content || !self) return out;
    const double largest = get_width() * get_height() / 4;
    std::function<void(const neb::NEBViewPtr&)> visit = [&](const neb::NEBViewPtr& v) {
        if (!v || v.get() == this || !v->get_visible()) return;
        auto sprite = v->get_displayObject();
        if (!sprite || !sprite->stage()) return;
        for (const aeris::DisplayObject* n = sprite.get(); n; n = n->parent().get())
            if (!n->visible() || n->alpha() <= 0.01) return;
        const auto* control = dynamic_cast<const neb::NEBControl*>(v.get());
        const auto* drawn = dynamic_cast<const ui::QKAControl*>(v.get());
        if ((control && control->get_enabled()) || (drawn && drawn->get_enabled())) {
            const aeris::Point a = self->globalToLocal(sprite->localToGlobal({0, 0})),
                               b = self->globalToLocal(sprite->localToGlobal({v->get_width(), v->get_height()}));
            const aeris::Rectangle box(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x),
                                       std::abs(b.y - a.y));
            if (!box.isEmpty() && box.width * box.height < largest && !box.contains(target.x, target.y))
                out.push_back(box);
        }
        for (const auto& sub : v->get_subviews()) visit(sub);
    };
    for (const auto& sub : content->get_subviews()) visit(sub);
    return out;
}

void QKCoachMarkView::keepClearOfControls(Bubble& bubble) const {
    // Above or below its target only: there the arrow moves with the box and still points.
    const bool below = bubble.place.arrowFrame == 3, above = bubble.place.arrowFrame == 4;
    if (!below && !above) return;
    const auto controls = controlsToKeepClear(bubble.target);
    QKCoachMarkPlacement place = bubble.place;
    const double K = bubble.box.width, L = bubble.box.height, arrowHeight = 15, gap = 5, inset = 10;
    for (int step = 0; step < 8; ++step) {
        const double top = below ? place.arrow.y : place.box.y,
                     bottom = below ? place.box.y + L : place.arrow.y + arrowHeight;
        const aeris::Rectangle covers(place.box.x, top, K, bottom - top);
        double move = 0;
        for (const auto& c : controls)
            if (covers.intersects(c))
                move = below ? std::max(move, c.bottom() + gap - top) : std::min(move, c.y - gap - bottom);
        if (move == 0) {
            bubble.place = place;
            return;
        }
        place.arrow.y += move;
        place.box.y += move;
        if (place.box.y < inset || place.box.y + L > get_height() - inset) return;
    }
}

void QKCoachMarkView::closeCoachMarksView() {
    if (cCurrentView.lock().get() == this) cCurrentView.reset();
    // A second release while the fade-out runs changes nothing.
    if (iClosing) return;
    iClosing = true;
    auto self = sharedAs<QKCoachMarkView>();
    neb::NEBMessage::unregisterForBroadcast(ui::QKBaseContainerView::SELECTOR_PANEL_OPENED, self);
    if (iWatching) {
        iWatching = false;
        get_displayObject()->removeEventListener(aeris::Event::ENTER_FRAME, self, &QKCoachMarkView::watchScreen);
    }
    ui::QKBaseContainerView::transitionView(kCloseSelector, self, self, ui::QKBaseContainerView::TRANSITION_ALPHA,
                                            0.0, nullptr, 200, true);
}

bool QKCoachMarkView::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message->get_selector() == ui::QKBaseContainerView::SELECTOR_PANEL_OPENED) {
        if (!message->get_isTestMessage() && !iClosing && (!iIsModal || alertOpened(message))) {
            set_visible(false);
            releaseModal();
            closeCoachMarksView();
        }
        return true;
    }
    if (message->get_selector() != kCloseSelector) return neb::NEBView::controlMessage(message);
    if (message->get_isTestMessage() || iDeleted) return true;
    iDeleted = true;
    auto self = sharedAs<neb::NEBView>();
    removeFromSuperview();
    deleteView();
    releaseModal();
    return true;
}

void QKCoachMarkView::releaseModal() {
    if (!iIsModal) return;
    auto workspace = ui::QKWorkspace::instance();
    if (workspace && workspace->get_modalView().get() == this) workspace->set_modalView(nullptr);
}

bool QKCoachMarkView::alertOpened(const std::shared_ptr<neb::NEBControlMessage>& message) {
    auto container = std::dynamic_pointer_cast<ui::QKBaseContainerView>(message->get_sender());
    if (!container || container->get_panelStack().empty()) return false;
    return std::dynamic_pointer_cast<ui::QKAlertPanelModule>(container->get_panelStack().back()) != nullptr;
}

void QKCoachMarkView::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                       const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!showNextBubble()) closeCoachMarksView();
}

void QKCoachMarkView::refreshGraphics(const std::string& kind) {
    neb::NEBView::refreshGraphics(kind);
    aeris::Graphics& graphics = get_drawContainer()->graphics();
    graphics.clear();
    if (!iDarkBackground) return;
    graphics.beginFill(0, 0.5);
    graphics.drawRect(0, 0, get_width(), get_height());
    graphics.endFill();
}

}  // namespace tutorial
