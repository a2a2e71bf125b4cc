/*
 * Runs a stack of panels over a container view: it opens, places, animates and closes them, and
 * keeps them inside the container when its size changes. openPanel closes whatever lies above the
 * parent, creates the module, lets it attach, has placePanel position it and start its opening
 * animation, and then pushes it on iPanelStack. closePanel takes a panel off the stack at once,
 * while finalClosePanel destroys it, either directly or when the closing animation reports back
 * through controlMessage. iBottomStackPos carries the height taken by bottom panels from one call
 * to the next, iPanelLocks the orientation locks, and iDoPlainTransition selects closing without
 * animation. Presses on the main view close panels down to the topmost one marked to stay.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "aeris/window/Multitouch.h"
#include "neb/application/NEBModule.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/view/NEBLayoutManager.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKPanelView.h"
#include "utils/QKOrientationLock.h"

namespace ui {

namespace {

using Module = QKBasePanelModule;

// The mark may stand anywhere in the view's id; a panel without it holds the orientation for as
// long as it is on the stack.
bool takesOrientationLock(const QKPanelView& view) {
    return view.get_id().find(QKBaseContainerView::NO_ORIENTATION_LOCK_MARK) == std::string::npos;
}

// Panels in these modes are sized to the container by openPanel and again by resizeView, so the
// clamping and docking steps skip them.
bool fillsContainer(int mode) {
    return mode == Module::POSITION_MODE_FULLSCREEN || mode == Module::POSITION_MODE_FULLSCREEN_MOVE_LEFT ||
           mode == Module::POSITION_MODE_FULLSCREEN_MOVE_RIGHT;
}

// Guards floatPlace, whose default branch treats whatever mode is left over as FLOAT_DOWNRIGHT.
bool isFloatMode(int mode) {
    switch (mode) {
        case Module::POSITION_MODE_FLOAT_TOP:
        case Module::POSITION_MODE_FLOAT_BOTTOM:
        case Module::POSITION_MODE_FLOAT_LEFT:
        case Module::POSITION_MODE_FLOAT_RIGHT:
        case Module::POSITION_MODE_FLOAT_UPLEFT:
        case Module::POSITION_MODE_FLOAT_UPRIGHT:
        case Module::POSITION_MODE_FLOAT_DOWNLEFT:
        case Module::POSITION_MODE_FLOAT_DOWNRIGHT:
        case Module::POSITION_MODE_FLOAT_BOTTOM_CENTER:
        case Module::POSITION_MODE_FLOAT_TOP_CENTER: return true;
        default: return false;
    }
}

// In both modes placePanel adds the panel's height to iBottomStackPos, so closing must subtract it
// again.
bool isBottomDocked(int mode) {
    return mode == Module::POSITION_MODE_BOTTOM || mode == Module::POSITION_MODE_BOTTOM_DOWN;
}

// A float panel beside its opener at local point l, kept inside the container: 5 from
// the bottom, 15 from the other edges, top and left winning when the panel is too big.
aeris::Point floatPlace(int mode, const aeris::Point& l, double w, double h, double W, double H, double offset) {
    // The gap between l and the near edge of the panel, leaving room for the arrow.
    const double k = QKPanelView::ARROW_SIZE + 5 + offset;
    double x = 0, y = 0;
    switch (mode) {
        // With l at (400, 300), a 200 by 100 panel and k at 20, FLOAT_TOP gives x = 400 - 100 =
        // 300 and y = 300 - 120 = 180, so the panel's bottom edge ends 20 above l.
        case Module::POSITION_MODE_FLOAT_TOP: x = l.x - std::floor(w / 2), y = l.y - (h + k); break;
        case Module::POSITION_MODE_FLOAT_TOP_CENTER: x = std::floor((W - w) / 2), y = l.y - (h + k); break;
        case Module::POSITION_MODE_FLOAT_BOTTOM: x = l.x - std::floor(w / 2), y = l.y + k; break;
        case Module::POSITION_MODE_FLOAT_BOTTOM_CENTER: x = std::floor((W - w) / 2), y = l.y + k; break;
        case Module::POSITION_MODE_FLOAT_LEFT: x = l.x - (w + k), y = l.y - std::floor(h / 2); break;
        // The UP variants put a sixth of the height above l and the DOWN variants five sixths: for
        // h = 120 the panel starts 20 or 100 above the point.
        case Module::POSITION_MODE_FLOAT_UPLEFT: x = l.x - (w + k), y = l.y - std::floor(h / 6); break;
        case Module::POSITION_MODE_FLOAT_DOWNLEFT: x = l.x - (w + k), y = l.y - std::floor(h * 5 / 6); break;
        case Module::POSITION_MODE_FLOAT_RIGHT: x = l.x + k, y = l.y - std::floor(h / 2); break;
        case Module::POSITION_MODE_FLOAT_UPRIGHT: x = l.x + k, y = l.y - std::floor(h / 6); break;
        default: x = l.x + k, y = l.y - std::floor(h * 5 / 6); break;  // FLOAT_DOWNRIGHT
    }
    // The order of the four tests decides which edge wins. With H = 600 and h = 590 the first
    // gives y = 5 and the second raises it to 15, so the overflow goes to the bottom.
    if (y + h > H - 5) y = H - h - 5;
    if (y < 15) y = 15;
    if (x + w > W - 15) x = W - w - 15;
    if (x < 15) x = 15;
    return {x, y};
}

// A stage point brought into the container through the window's zoom comes back with
// rounding in it (239.99999999999994 for 240): a panel opened on another's edge sat a hair
// off it, and the window showed a pixel row of the picture between them. Places the layout
// gives (the window's size over its zoom) lie on a grid of binary fractions, 1/8 at 1.6.
aeris::Point withoutRounding(const aeris::Point& p) {
    const auto snap = [](double v) {
        // Steps of 1/64 include each multiple of 1/8, so true layout places pass unchanged.
        // 239.99999999999994 snaps to 240, while 240.3 is about 0.003 from its nearest step,
        // 240.296875, and is returned as it was.
        constexpr double kGrid = 64;
        const double onGrid = std::round(v * kGrid) / kGrid;
        return std::abs(v - onGrid) < 1e-6 ? onGrid : v;
    };
    return {snap(p.x), snap(p.y)};
}

}  // namespace

QKBaseContainerView::QKBaseContainerView() = default;
QKBaseContainerView::~QKBaseContainerView() = default;

void QKBaseContainerView::readXML() { NEBView::readXML(); }

namespace {

// A panel across the container or docked at its right edge, and the low ones at its bottom,
// stay so when the window turns; they count for no more than their content, so the
// container can narrow. True for one across it.
bool keepDocked(neb::NEBView& view, int mode, double W, double H) {
    // openPanel gives centred panels a centre behaviour on both axes; a wide one would lose it to
    // the edge tests below.
    if (mode == QKBasePanelModule::POSITION_MODE_CENTER) return false;
    const double x = view.get_x(), y = view.get_y(), w = view.get_width(), h = view.get_height();
    // The slack absorbs fractional places: at W = 800 a panel from 0.3 to 799.7 still counts as
    // spanning.
    const bool spans = x <= 0.5 && x + w >= W - 0.5, atRight = !spans && x + w >= W - 1;
    // A panel touching neither both sides nor the right edge keeps the behaviours it already had.
    if (!spans && !atRight) return false;
    view.set_sizeBehaveX(spans ? neb::NEBView::SIZE_BEHAVIOUR_SCALE : neb::NEBView::SIZE_BEHAVIOUR_RIGHT);
    // The 5 matches the bottom margin that floatPlace leaves. The second test catches panels whose
    // middle is below the container's: at H = 600, y = 250 and h = 120 put it at 310, so the panel
    // follows the bottom edge.
    if (y + h >= H - 5 || y + h / 2 > H / 2) view.set_sizeBehaveY(neb::NEBView::SIZE_BEHAVIOUR_BOTTOM);
    return spans;
}

}  // namespace

// The order of the passes matters: running slides end first, then unfit menus close, panels are
// resized or pulled inside, the base class takes the new size, and modules are told last. Until
// the base call iWidth and iHeight still hold the old size, which the docking test depends on.
void QKBaseContainerView::resizeView(double width, double height) {
    // Sized first: the container is never made smaller than what it holds.
    std::vector<std::shared_ptr<QKBasePanelModule>> resized, spanning;
    // A change of height alone closes no menus and redraws no spanning panels.
    const bool turned = width != iWidth;
    // A slide still running ends where it was headed before anything is laid out: left to
    // run on, it put a panel where the old size wanted it (crop's fields over the top bar).
    if ((turned || height != iHeight) && !transitionRunsOn(*this)) finishAllTransitions();
    if (turned) {
        // A menu, grid or list laid out for the old shape that the new one cannot hold is gone
        // at the next tap anyway: it goes with the turn rather than hang past the window's
        // edge. One that fits (a question) stays and is kept inside below.
        std::vector<std::shared_ptr<QKBasePanelModule>> menus;
        // Candidates are gathered first because forceClosePanel erases from iPanelStack, which
        // would invalidate the iterators of this loop.
        for (const auto& module : iPanelStack) {
            auto view = module->get_view();
            if (view && !module->get_dontClose() && !fillsContainer(module->get_positionMode()) &&
                (view->get_width() > width || view->get_height() > height))
                menus.push_back(module);
        }
        // Walked backwards so that the newest panel goes first, as in closeChildren.
        for (auto it = menus.rbegin(); it != menus.rend(); ++it) forceClosePanel(*it);
    }
    for (const auto& module : iPanelStack) {
        auto view = module->get_view();
        if (!view || view->get_superview().get() != this) continue;
        const int mode = module->get_positionMode();
        if (!fillsContainer(mode)) {
            // Measured against the old size, since the panels still stand where that size put
            // them. keepDocked comes before the turned test so that its behaviours are refreshed
            // on a change of height too.
            if (keepDocked(*view, mode, iWidth, iHeight) && turned) spanning.push_back(module);
            continue;
        }
        // A panel already at the new size is left out of resized, so its module gets no
        // containerResized call.
        if (view->get_width() == width && view->get_height() == height) continue;
        view->sizeTo(width, height);
        resized.push_back(module);
    }
    // A panel that keeps its place is taken inside the new size before the container takes
    // it: where it stood it would hold the container at its old size (a view counts its
    // place and size towards its container's least size). Docked ones move with their edge.
    for (const auto& module : iPanelStack) {
        auto view = module->get_view();
        if (!view || view->get_superview().get() != this || fillsContainer(module->get_positionMode())) continue;
        // No behaviour set is treated like being held to the left or top edge: the panel stays at
        // its coordinates.
        const auto kept = [](const std::string& behaviour, const char* own) {
            return behaviour.empty() || behaviour == own;
        };
        double x = view->get_x(), y = view->get_y();
        // The outer max wins for a panel wider than the container. At width 600, a 200 wide panel
        // at x = 500 moves to 400, while a 700 wide one gets -100 and then 0.
        if (kept(view->get_sizeBehaveX(), neb::NEBView::SIZE_BEHAVIOUR_LEFT))
            x = std::max(0.0, std::min(x, width - view->get_width()));
        if (kept(view->get_sizeBehaveY(), neb::NEBView::SIZE_BEHAVIOUR_TOP))
            y = std::max(0.0, std::min(y, height - view->get_height()));
        if (x != view->get_x() || y != view->get_y()) view->moveTo(x, y);
    }
    // From here on iWidth and iHeight are read as the base class left them, which is why the next
    // loop clamps to them and not to the arguments.
    neb::NEBView::resizeView(width, height);
    // Whatever its place, no panel is left reaching past the window (a turn to portrait left
    // Apply and Cancel outside it).
    for (const auto& module : iPanelStack) {
        auto view = module->get_view();
        if (!view || fillsContainer(module->get_positionMode()) || view->get_superview().get() != this) continue;
        const double x = std::max(0.0, std::min(view->get_x(), iWidth - view->get_width()));
        const double y = std::max(0.0, std::min(view->get_y(), iHeight - view->get_height()));
        if (x != view->get_x() || y != view->get_y()) view->moveTo(x, y);
    }
    // Called once the container and the panels have their final sizes and places, so a module that
    // lays itself out now works from settled numbers.
    for (const auto& module : resized) module->containerResized();
    // What a panel across the window drew for the old width (a slider's track) is laid
    // out for the new one.
    for (const auto& module : spanning) module->spanResizedPanelModule();
}

// Works out the least size along one axis by hiding some subviews from the base calculation.
// Panels on the stack and views held to the near edge add nothing, views held to the far edge are
// counted apart, and views with other behaviours go through the base class as usual.
double QKBaseContainerView::calculateMinSize(const std::string& direction) {
    const bool horizontal = direction == neb::NEBLayoutManager::LAYOUT_HORIZONTAL;
    const char* own = horizontal ? neb::NEBView::SIZE_BEHAVIOUR_LEFT : neb::NEBView::SIZE_BEHAVIOUR_TOP;
    const char* far = horizontal ? neb::NEBView::SIZE_BEHAVIOUR_RIGHT : neb::NEBView::SIZE_BEHAVIOUR_BOTTOM;
    // A full copy of the list, put back after the base call. Nothing may leave the function in
    // between, or the container would lose the views erased below.
    neb::NEBView::ViewList all = iSubviews, docked;
    std::erase_if(iSubviews, [&](const neb::NEBViewPtr& view) {
        const std::string behaviour = horizontal ? view->get_sizeBehaveX() : view->get_sizeBehaveY();
        const bool panel = std::any_of(iPanelStack.begin(), iPanelStack.end(),
                                       [&](const auto& module) { return module->get_view() == view; });
        // One kept to the far edge counts its own size, not its gap to that edge: a view
        // stepped aside for a panel (the layers panel beside Levels) kept the gap it took
        // and held the container at the old width.
        if (!panel && behaviour == far) docked.push_back(view);
        return panel || behaviour.empty() || behaviour == own || behaviour == far;
    });
    double least = neb::NEBView::calculateMinSize(direction);
    iSubviews = std::move(all);
    // Each far-edge view needs at least its present size or its own minimum, whichever is larger.
    // If the base gave 320 and such a view is 180 wide with a minimum of 150, the result stays
    // 320.
    for (const auto& view : docked)
        least = std::max(least, std::floor(std::max(view->calculateMinSize(direction),
                                                    horizontal ? view->get_width() : view->get_height())));
    (horizontal ? iMinWidth : iMinHeight) = least;
    return least;
}

// The main view is looked up by the id in the XML. If no view comes of it, iMainView stays empty,
// and presses then close no panels.
void QKBaseContainerView::postCreate() {
    NEBView::postCreate();
    const std::string id = iXML.isNull() ? std::string() : iXML.attribute("mainView");
    iMainView = std::dynamic_pointer_cast<neb::NEBView>(neb::NEBCoreUtils::getObjectForID(id));
}

// The horizontal span in which BOTTOM_DOWN and ABSOLUT_MOVE_BOTTOM panels are centred; placePanel
// reads only its x and width.
aeris::Rectangle QKBaseContainerView::getContentRect() { return aeris::Rectangle(0, 0, iWidth, iHeight); }

void QKBaseContainerView::broadcast(const std::string& selector) {
    neb::NEBMessage::broadcast(std::make_shared<neb::NEBControlMessage>(selector, sharedAs<neb::NEBObject>(), false));
}

// Swaps the visible subviews for one picture of them until restoreBackground is called.
void QKBaseContainerView::flattenBackground() {
    iBackgroundArray.clear();
    // Only views visible now are recorded, so restoring does not reveal one that was hidden
    // beforehand.
    for (const auto& view : iSubviews)
        if (view->get_visible()) iBackgroundArray.push_back(view);
    auto picture = std::make_shared<aeris::BitmapData>(static_cast<int>(iWidth), static_cast<int>(iHeight), true, 0);
    // Drawn before the views are hidden below, or they would be missing from the picture.
    picture->draw(iViewContainer);
    iBackBitmap = std::make_shared<aeris::Bitmap>(picture);
    iDrawContainer->addChild(iBackBitmap);
    for (const auto& view : iBackgroundArray) view->set_visible(false);
}

// Also works with no picture present: the recorded list is then simply walked and cleared.
// controlMessage calls it when an opening animation has ended.
void QKBaseContainerView::restoreBackground() {
    if (iBackBitmap) {
        iDrawContainer->removeChild(iBackBitmap);
        // Frees the pixels now instead of waiting for the last reference to the bitmap to go.
        if (auto picture = iBackBitmap->bitmapData()) picture->dispose();
        iBackBitmap->setBitmapData(nullptr);
        iBackBitmap = nullptr;
    }
    for (const auto& view : iBackgroundArray) view->set_visible(true);
    iBackgroundArray.clear();
}

// Does nothing for a panel that took no lock, so callers need not check the id mark again.
void QKBaseContainerView::releasePanelLock(const std::shared_ptr<QKBasePanelModule>& panel) {
    for (auto it = iPanelLocks.begin(); it != iPanelLocks.end(); ++it) {
        if (it->first.lock() != panel) continue;
        // Copied out because erasing the entry invalidates the iterator. The entry is gone before
        // the lock is released, so it cannot be released twice.
        const auto token = it->second;
        iPanelLocks.erase(it);
        utils::QKOrientationLock::instance()->release(nullptr, token);
        return;
    }
}

// The module accepts by setting its container view; openPanel checks for that afterwards and
// undoes the opening if it is missing.
void QKBaseContainerView::openPanelModule(const std::shared_ptr<QKBasePanelModule>& module,
                                          const neb::NEBObjectPtr& target) {
    module->openPanelModule(sharedAs<QKBaseContainerView>(), target);
}

// Returns null if the module cannot be created, has no view or refuses to open. A given position
// is in stage coordinates, and CENTER and FULLSCREEN ignore its value and write their own back:
// CENTER in container coordinates, FULLSCREEN in stage coordinates.
std::shared_ptr<QKBasePanelModule> QKBaseContainerView::openPanel(
    const std::shared_ptr<QKBasePanelModule>& parent, const std::string& moduleID, const neb::NEBObjectPtr& target,
    int positionMode, aeris::Point* position, bool dontClose, const std::string& refID, double offset, int duration) {
    // Holds the container alive during the call, since closing children runs handlers.
    auto self = sharedAs<QKBaseContainerView>();
    // A null parent, or one not on the stack, clears the whole stack. This runs even if the new
    // module then fails to open.
    forceCloseChildren(parent);
    auto created = neb::NEBModule::createFromResource(moduleID);
    auto module = std::dynamic_pointer_cast<QKBasePanelModule>(created);
    auto view = module ? module->get_view() : nullptr;
    if (!view) {
        // Nothing to show: no lock, nothing on the stack.
        if (created) created->deleteModule();
        return nullptr;
    }
    // Taken before the panel is set up; the refusal path below and closePanel both give it back.
    if (takesOrientationLock(*view))
        iPanelLocks.emplace_back(
            module, utils::QKOrientationLock::instance()->acquire(utils::QKOrientationLock::LOCK_ASPECT_RATIO_CURRENT));
    auto data = module->get_data();
    if (!data.isMap()) {
        data = aeris::Value::map();
        module->set_data(data);
    }
    // closePanel reads this again, so a panel closes at the speed it opened.
    data.set("transitionDuration", duration);
    module->set_refID(refID);

    std::optional<aeris::Point> point;
    if (position) point = *position;
    const auto centre = [&] {
        aeris::Point local(std::floor((iWidth - view->get_width()) / 2),
                           std::floor((iHeight - view->get_height()) / 2));
        return local;
    };
    if (positionMode == Module::POSITION_MODE_CENTER) {
        const aeris::Point local = centre();
        if (position) *position = local;
        point = iDisplayObject->localToGlobal(local);
    } else if (positionMode == Module::POSITION_MODE_FULLSCREEN) {
        const aeris::Point origin = iDisplayObject->localToGlobal(aeris::Point(0, 0));
        if (position) *position = origin;
        point = origin;
    }
    // Mode, flag and position are set before openPanelModule, so the module can read them while it
    // opens.
    module->set_positionMode(positionMode);
    module->set_dontClose(dontClose);
    module->set_position(point ? *point : aeris::Point(0, 0));

    view->removeFromSuperview();
    addSubview(view);
    // Sized before the module opens and before setup, so both see the full area.
    if (fillsContainer(positionMode)) view->sizeTo(iWidth, iHeight);
    openPanelModule(module, target);
    if (!module->get_containerView()) {
        // The hook refused the panel (a model-bound panel without a model): nothing opens.
        releasePanelLock(module);
        view->removeFromSuperview();
        module->deleteModule();
        return nullptr;
    }
    view->setup();
    // Centred a second time because setup may have changed the size: in a container 1000 wide, a
    // panel growing from 400 to 500 moves from x = 300 to 250.
    if (positionMode == Module::POSITION_MODE_CENTER) {
        point = iDisplayObject->localToGlobal(centre());
        // A resized window (a rotation) keeps the question in its middle.
        view->set_sizeBehaveX(neb::NEBView::SIZE_BEHAVIOUR_CENTER);
        view->set_sizeBehaveY(neb::NEBView::SIZE_BEHAVIOUR_CENTER);
    }
    // The panel must not be on the stack yet: for BOTTOM_DOWN, placePanel takes the stack's last
    // entry to be the previous panel.
    placePanel(module, positionMode, point ? *point : aeris::Point(0, 0), offset, duration);
    // Comes after placing because it judges by where the panel now stands.
    if (!fillsContainer(positionMode)) keepDocked(*view, positionMode, iWidth, iHeight);
    view->updateArrow();
    iPanelStack.push_back(module);
    broadcast(SELECTOR_PANEL_OPENED);
    panelStackChanged();
    return module;
}

// The id comes back as the selector in controlMessage: "openPanel" and "closePanel" finish the
// step there, while "none" merely moves a view and is left to the base class.
void QKBaseContainerView::startPanelTransition(const std::string& id, const neb::NEBViewPtr& view, int type,
                                               const QKTransitionValue& value,
                                               const std::shared_ptr<QKBasePanelModule>& module, int duration) {
    transitionView(id, view, sharedAs<neb::NEBObject>(), type, value,
                   module ? aeris::Value(std::static_pointer_cast<neb::NEBObject>(module)) : aeris::Value(nullptr),
                   duration, true);
}

// Turns the stage position into container coordinates, moves the view to its start and begins its
// animation. Modes without one call didSetupPanelModule here; the animated ones get that call from
// controlMessage at the end.
void QKBaseContainerView::placePanel(const std::shared_ptr<QKBasePanelModule>& module, int mode,
                                     const aeris::Point& position, double offset, int duration) {
    const auto view = module->get_view();
    const double W = iWidth, H = iHeight;
    const double w = view->get_width(), h = view->get_height();
    const bool adjust = module->get_adjustPosition();
    const aeris::Point l = withoutRounding(iDisplayObject->globalToLocal(position));
    const auto open = [&](int type, const QKTransitionValue& value) {
        startPanelTransition("openPanel", view, type, value, module, duration);
    };
    const auto fadeIn = [&] {
        // Made transparent first, so the panel is not shown at full strength before the fade
        // begins.
        view->set_alpha(0);
        open(TRANSITION_ALPHA, 1.0);
    };
    if (isFloatMode(mode)) {
        const aeris::Point at = floatPlace(mode, l, w, h, W, H, offset);
        view->moveTo(at.x, at.y);
        fadeIn();
        return;
    }
    switch (mode) {
        case Module::POSITION_MODE_ABSOLUT:
        case Module::POSITION_MODE_CENTER: {
            double y = l.y;
            // Only a panel that fits is pulled up: at H = 600, one 200 high at y = 500 moves to
            // 395, while one of 595 or more stays at l.y.
            if (adjust && l.y + h > H - 5 && h < H - 5) y = H - h - 5;
            view->moveTo(l.x, y);
            fadeIn();
            break;
        }
        case Module::POSITION_MODE_LEFT: {
            double y = l.y;
            if (adjust && l.y + h > H) y = H - h - 5;
            view->moveTo(l.x, y);
            open(TRANSITION_WIPE_RIGHT, true);
            break;
        }
        case Module::POSITION_MODE_BOTTOM:
            // Stacks on the bottom panels already there. With H = 600, 80 already taken, h = 50
            // and no offset, y is 470, and the taken height becomes 130 for the next one.
            view->moveTo(0, H - iBottomStackPos - h - offset);
            view->sizeTo(W, h);
            iBottomStackPos += h;
            open(TRANSITION_WIPE_TOP, true);
            break;
        case Module::POSITION_MODE_FULLSCREEN: {
            double y = l.y;
            if (adjust && l.y + h > H) y = H - h;
            view->moveTo(l.x, y);
            module->didSetupPanelModule();
            break;
        }
        case Module::POSITION_MODE_PLAIN:
            view->moveTo(l.x, l.y);
            module->didSetupPanelModule();
            break;
        case Module::POSITION_MODE_BOTTOM_DOWN: {
            const aeris::Rectangle r = getContentRect();
            double x = r.x, width = r.width;
            // A narrower panel keeps its width and is centred, 500 in 800 starting at 150; a wider
            // one is cut to the content width.
            if (w < r.width) x = r.x + (r.width - w) / 2, width = w;
            // The newest bottom-down panel sits lowest and pushes the one before it up.
            if (!iPanelStack.empty()) {
                // Still the previous panel, since openPanel pushes the new one only after placing
                // it.
                const auto& below = iPanelStack.back();
                const auto belowView = below->get_view();
                startPanelTransition("none", belowView, TRANSITION_MOVE,
                                     aeris::Point(belowView->get_x(), belowView->get_y() - h), below, duration);
            }
            view->moveTo(x, H - h - offset);
            view->sizeTo(width, h);
            iBottomStackPos += h;
            open(TRANSITION_WIPE_TOP, true);
            break;
        }
        case Module::POSITION_MODE_RIGHT: {
            double y = l.y;
            if (adjust) {
                // In the lower half the panel grows upwards from the point: at H = 600, l.y = 400
                // and h = 150 give y = 250.
                if (l.y > H / 2) y = l.y - std::floor(h);
                if (y + h > H) y = H - h - 5;
            }
            view->moveTo(l.x - w, y);
            open(TRANSITION_WIPE_LEFT, true);
            break;
        }
        case Module::POSITION_MODE_TOP: {
            double x = l.x;
            if (adjust) {
                // Right of the middle the panel ends at the point instead of starting there: with
                // W = 1000, l.x = 800 and w = 300, x is 500. Beyond 60 percent of the width the
                // point is dropped and the panel centred, so w = 700 gives x = 150.
                if (l.x > W / 2) x = l.x - std::floor(w);
                if (x + w > W - 5) x = W - w - 5;
                if (x < 5) x = 5;
                if (w > W * 0.6) x = std::floor((W - w) / 2 + 0.5);
            }
            view->moveTo(x, l.y);
            open(TRANSITION_WIPE_BOTTOM, true);
            break;
        }
        case Module::POSITION_MODE_FULLSCREEN_MOVE_LEFT:
            // Starts just outside the left edge and slides in to 0; the MOVE_RIGHT case does the
            // same from the right.
            view->moveTo(-w, 0);
            open(TRANSITION_FULLSCREENMOVE, aeris::Point(0, 0));
            break;
        case Module::POSITION_MODE_FULLSCREEN_MOVE_RIGHT:
            view->moveTo(W, 0);
            open(TRANSITION_MOVE, aeris::Point(0, 0));
            break;
        case Module::POSITION_MODE_TOPLEFT:
            view->moveTo(l.x, l.y);
            open(TRANSITION_WIPE_BOTTOM, true);
            break;
        case Module::POSITION_MODE_TOPRIGHT:
            view->moveTo(l.x - std::floor(w), l.y);
            open(TRANSITION_WIPE_BOTTOM, true);
            break;
        case Module::POSITION_MODE_ABSOLUT_MOVE_BOTTOM: {
            const aeris::Rectangle r = getContentRect();
            double x = r.x;
            // Halves in whole pixels: 301 spare gives 150.
            if (adjust && w < r.width) x = r.x + (static_cast<std::int32_t>(r.width - w) >> 1);
            view->moveTo(x, H + h);
            open(TRANSITION_MOVE, l);
            break;
        }
        default: break;
    }
}

// The module leaves the stack now, but its view stays on screen until the closing animation ends.
// Other panels above it are not closed; closeChildren is for that.
void QKBaseContainerView::closePanel(const std::shared_ptr<QKBasePanelModule>& panelRef) {
    const auto panel = panelRef;  // the caller's reference may point into the stack
    const auto onStack = std::find(iPanelStack.begin(), iPanelStack.end(), panel);
    // A panel whose closing animation is running is already off the stack, so a second call for it
    // ends here.
    if (!panel || onStack == iPanelStack.end()) return;
    const auto view = panel->get_view();
    releasePanelLock(panel);
    // The fading or sliding view should take no more clicks, since its module is on its way out.
    view->set_mouseEnabled(false);
    // Erased before willClosePanelModule, so a module that opens or closes others from there meets
    // a stack without itself.
    iPanelStack.erase(onStack);
    panel->willClosePanelModule();

    const int mode = panel->get_positionMode();
    const double h = view->get_height();
    const aeris::Value duration = panel->get_data().get("transitionDuration");
    // 200 stands in when the module's data holds no number for the duration.
    const int ms = duration.isNumber() ? static_cast<int>(duration.asNumber()) : 200;
    const bool plain = iDoPlainTransition;
    // Panels docked on top of a closing BOTTOM panel come down into its place.
    if (mode == Module::POSITION_MODE_BOTTOM) {
        for (const auto& other : iPanelStack) {
            if (other->get_positionMode() != Module::POSITION_MODE_BOTTOM) continue;
            const auto otherView = other->get_view();
            // A smaller y means higher up. With the closing panel at y = 500 and 50 high, one at
            // 450 comes down to 500 and one at 550 stays.
            if (otherView->get_y() >= view->get_y()) continue;
            const aeris::Point lower(otherView->get_x(), otherView->get_y() + h);
            if (plain) {
                otherView->moveTo(lower.x, lower.y);
            } else {
                startPanelTransition("none", otherView, TRANSITION_MOVE, lower, nullptr, ms);
            }
        }
    }
    if (plain) {
        // The animated path does the same subtraction in its own cases, so each close takes the
        // height off once.
        if (isBottomDocked(mode)) iBottomStackPos -= h;
        finalClosePanel(panel);
    } else {
        const auto close = [&](int type, const QKTransitionValue& value) {
            startPanelTransition("closePanel", view, type, value, panel, ms);
        };
        if (isFloatMode(mode) || mode == Module::POSITION_MODE_ABSOLUT || mode == Module::POSITION_MODE_CENTER) {
            close(TRANSITION_ALPHA, 0.0);
        } else {
            switch (mode) {
                case Module::POSITION_MODE_LEFT: close(TRANSITION_WIPE_RIGHT, false); break;
                case Module::POSITION_MODE_BOTTOM:
                    close(TRANSITION_WIPE_TOP, false);
                    // Given back at once and not when the animation ends, so a panel opened
                    // meanwhile is placed against the new total.
                    iBottomStackPos -= h;
                    break;
                case Module::POSITION_MODE_FULLSCREEN:
                // These modes opened without animation and close the same way, so no message will
                // follow to finish the job.
                case Module::POSITION_MODE_PLAIN: finalClosePanel(panel); break;
                case Module::POSITION_MODE_BOTTOM_DOWN:
                    close(TRANSITION_WIPE_TOP, false);
                    iBottomStackPos -= h;
                    // Undoes the push that opening gave the panel before: the closing one is
                    // already off the stack, so the last entry is the one to bring down by h.
                    if (!iPanelStack.empty()) {
                        const auto pushedUp = iPanelStack.back()->get_view();
                        startPanelTransition("none", pushedUp, TRANSITION_MOVE,
                                             aeris::Point(pushedUp->get_x(), pushedUp->get_y() + h), nullptr, ms);
                    }
                    break;
                case Module::POSITION_MODE_RIGHT: close(TRANSITION_WIPE_LEFT, false); break;
                case Module::POSITION_MODE_TOP:
                case Module::POSITION_MODE_TOPLEFT:
                case Module::POSITION_MODE_TOPRIGHT: close(TRANSITION_WIPE_BOTTOM, false); break;
                case Module::POSITION_MODE_FULLSCREEN_MOVE_LEFT:
                    close(TRANSITION_MOVE, aeris::Point(-view->get_width(), 0));
                    break;
                case Module::POSITION_MODE_FULLSCREEN_MOVE_RIGHT:
                    close(TRANSITION_MOVE, aeris::Point(view->get_width(), 0));
                    break;
                case Module::POSITION_MODE_ABSOLUT_MOVE_BOTTOM:
                    close(TRANSITION_MOVE, aeris::Point(view->get_x(), iHeight + h));
                    break;
                default: break;
            }
        }
    }
    // Sent as soon as the stack has changed, so in the animated case the view may still be on
    // screen.
    broadcast(SELECTOR_PANEL_CLOSED);
    panelStackChanged();
}

// The module's closePanelModule runs while its view is still attached; then the view is removed
// and deleted, and the module goes last. A null panel, as from a message without a module, is
// ignored.
void QKBaseContainerView::finalClosePanel(const std::shared_ptr<QKBasePanelModule>& panel) {
    if (!panel) return;
    panel->closePanelModule();
    if (auto view = panel->get_view()) {
        view->removeFromSuperview();
        view->deleteView();
    }
    panel->deleteModule();
}

// Closes from the top until the given panel is the last entry. Null, or a panel not on the stack,
// empties it. The result tells whether anything was closed, which the press handlers use to decide
// if a press is spent.
bool QKBaseContainerView::closeChildren(const std::shared_ptr<QKBasePanelModule>& panel) {
    auto self = sharedAs<QKBaseContainerView>();  // a handler may drop the last owner
    bool closed = false;
    while (!iPanelStack.empty() && iPanelStack.back() != panel) {
        // A copy, because closePanel erases the stack's own reference.
        const auto top = iPanelStack.back();
        closePanel(top);
        neb::NEBMessage::broadcast(std::make_shared<neb::NEBMessage>(PANEL_CHILDREN_CLOSE, sharedAs<neb::NEBObject>()));
        closed = true;
    }
    // Reset even if nothing was closed, so forceCloseChildren cannot leave the flag set for a
    // later closePanel.
    iDoPlainTransition = false;
    return closed;
}

bool QKBaseContainerView::forceCloseChildren(const std::shared_ptr<QKBasePanelModule>& panel) {
    iDoPlainTransition = true;
    return closeChildren(panel);
}

// Takes out one panel wherever it is in the stack, without animation, and leaves those above it
// open.
void QKBaseContainerView::forceClosePanel(const std::shared_ptr<QKBasePanelModule>& panel) {
    iDoPlainTransition = true;
    closePanel(panel);
    iDoPlainTransition = false;
}

// Receives the end of the transitions started under the ids "openPanel" and "closePanel". A
// message with no record or no module gives a null panel, which both branches accept.
bool QKBaseContainerView::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector != "closePanel" && selector != "openPanel") return NEBView::controlMessage(message);
    auto record = message->get_data().get("info").asObject<QKTransitionRecord>();
    auto panel = record ? record->refObject.asObject<QKBasePanelModule>() : nullptr;
    if (selector == "closePanel") {
        finalClosePanel(panel);
    } else {
        if (iBackBitmap) restoreBackground();
        if (panel) panel->didSetupPanelModule();
    }
    return true;
}

// A touch while others are tracked closes nothing, so a second finger during a gesture leaves the
// panels open.
bool QKBaseContainerView::captureTouch(const aeris::Point& point) {
    broadcast(SELECTOR_TOUCH_STARTS);
    // Before the run's first touch there is no list yet: nothing is tracked either.
    const aeris::Value tracked = get_touchTrackList();
    // A press that closed panels is spent: it must not go on to paint on the canvas.
    return (!tracked.isArray() || tracked.empty()) && closeForPressAt(point);
}

bool QKBaseContainerView::captureMouse(const aeris::Point& point) {
    // With touch input captureTouch handles the press; acting on the mouse event too would treat
    // it twice.
    if (aeris::Multitouch::supportsTouchEvents()) return false;
    broadcast(SELECTOR_TOUCH_STARTS);
    return closeForPressAt(point);
}

// Answers what captureMouse would return, without closing or broadcasting. Its tests mirror those
// of closeForPressAt and have to change together with them.
bool QKBaseContainerView::wouldCaptureMouse(const aeris::Point& point) {
    if (aeris::Multitouch::supportsTouchEvents()) return false;
    auto mainView = iMainView.lock();
    if (iPanelStack.empty() || !mainView) return false;
    if (findViewForGlobalPoint(iDisplayObject->localToGlobal(point)) != mainView) return false;
    // closeChildren closes the panels above the topmost one kept open.
    return !iPanelStack.back()->get_dontClose();
}

// Acts only if the topmost view under the point is the main view itself, so pressing a panel does
// not close it.
bool QKBaseContainerView::closeForPressAt(const aeris::Point& point) {
    auto mainView = iMainView.lock();
    if (iPanelStack.empty() || !mainView) return false;
    if (findViewForGlobalPoint(iDisplayObject->localToGlobal(point)) != mainView) return false;
    // Searched from the top: with A marked to stay and B and C above it, C and B close and A
    // remains. If the top panel is marked, nothing closes and the press goes on.
    const auto keep = std::find_if(iPanelStack.rbegin(), iPanelStack.rend(),
                                   [](const auto& panel) { return panel->get_dontClose(); });
    return forceCloseChildren(keep == iPanelStack.rend() ? nullptr : *keep);
}

}  // namespace ui
