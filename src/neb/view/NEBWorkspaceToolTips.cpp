// The workspace's one tool tip: a 100 ms poll shows the text of the view (or tab) under
// the pointer once the pointer has rested for more than two seconds, follows changes of
// view and text, and hides the tip on a press, where there is no text, or (close-move)
// when the pointer moves away.

#include <cmath>

#include "aeris/core/TimeFunctions.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBTimerMessage.h"
#include "neb/theme/NEBWindowTheme.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

namespace {

// One record, iToolTip, holds the tip's text, view, offsets, timing and sprite, and the theme
// functions receive that record to draw from. setupToolTip fills it and starts the timer whose
// messages run checkToolTip; until then, checkToolTip and resetToolTip return at once because the
// record is not a map. checkToolTip asks findToolTipInfo what lies under the pointer, then shows,
// moves or hides the tip. resetToolTip is the one way back to the hidden state, and it also
// restarts the wait.
constexpr const char* TOOL_TIP_TIMER = "NEBToolTipTimer";
constexpr std::int32_t kToolTipInterval = 100;
constexpr std::int32_t kToolTipRest = 2000;
constexpr double kToolTipOffsetY = 20;
constexpr double kCloseMoveReach = 3;
constexpr double kFreeAreaInset = 10;

Value pointValue(const aeris::Point& point) { return Value::map({{"x", point.x}, {"y", point.y}}); }

// Replaces only NaN; an infinite value passes through unchanged.
double finiteOrZero(double value) { return std::isnan(value) ? 0 : value; }

}  // namespace

void NEBWorkspace::setupToolTip() {
    auto sprite = std::make_shared<aeris::Sprite>();
    // Without mouse input the tip cannot take events meant for the view it covers.
    sprite->setMouseEnabled(false);
    iToolTip = Value::map({{"text", ""},
                           {"view", Value(nullptr)},
                           {"closeMove", false},
                           {"oldPosition", pointValue({0, 0})},
                           {"offsetX", 0.0},
                           {"offsetY", kToolTipOffsetY},
                           {"startWait", aeris::getTimer()},
                           {"visible", false},
                           {"themeData", Value(nullptr)},
                           {"displayObject", Value(sprite)}});
    iDisplayObject->addChild(sprite);
    if (auto theme = NEBWindowTheme::get_instance()) theme->initToolTip(iToolTip);
    // A strong pointer in the handler would keep the workspace alive for as long as the handler is
    // held.
    std::weak_ptr<NEBWorkspace> weakSelf = sharedAs<NEBWorkspace>();
    mapMessageToFunction(NEBTimerMessage::TYPE_TIMER, TOOL_TIP_TIMER, [weakSelf](const NEBMessagePtr& message) {
        auto self = weakSelf.lock();
        return self && self->checkToolTip(std::dynamic_pointer_cast<NEBTimerMessage>(message));
    });
    // A repeated setup drops the earlier timer message first, so two polls do not run side by
    // side.
    if (iToolTipTimerMsg) iToolTipTimerMsg->deleteMessage();
    iToolTipTimerMsg =
        std::make_shared<NEBTimerMessage>(TOOL_TIP_TIMER, sharedAs<NEBObject>(), 0, kToolTipInterval, 1, false, true);
    iToolTipTimerMsg->start();
}

// A tab's own text wins over the view under the pointer, while a tab with empty text falls through
// to the view search. Null means there is nothing to show.
Value NEBWorkspace::findToolTipInfo() {
    const aeris::Point local = NEBCoreUtils::getMousePos(*iDisplayObject);
    const aeris::Point global = iDisplayObject->localToGlobal(local);
    if (iTabbedWindows) {
        const std::int32_t index = getTabIdxForPoint(local);
        if (index >= 0) {
            const NEBWindowPtr& window = iTabWindowList[static_cast<std::size_t>(index)];
            if (!window->get_toolTipText().empty()) {
                // Tabs report the workspace itself as the view, so a step from one tab to another
                // is noticed by the text alone.
                return Value::map({{"view", Value(sharedAs<NEBView>())}, {"text", window->get_toolTipText()}});
            }
        }
    }
    if (auto view = findViewForGlobalPoint(global)) {
        const std::string text = view->getToolTipForPoint(view->get_displayObject()->globalToLocal(global));
        if (!text.empty()) return Value::map({{"view", Value(view)}, {"text", text}});
    }
    return Value(nullptr);
}

// Text and view stay in the record; only the timing, the placement defaults and the visible flag
// are reset.
void NEBWorkspace::resetToolTip() {
    if (!iToolTip.isMap()) return;
    iToolTip.set("startWait", aeris::getTimer());
    iToolTip.set("closeMove", false);
    iToolTip.set("offsetX", 0.0);
    iToolTip.set("offsetY", kToolTipOffsetY);
    if (iToolTip.get("visible").asBool()) {
        iToolTip.set("visible", false);
        if (auto theme = NEBWindowTheme::get_instance()) theme->hideToolTip(iToolTip);
    }
}

bool NEBWorkspace::checkToolTip(const std::shared_ptr<NEBTimerMessage>&) {
    if (!iToolTip.isMap()) return false;
    // Each check during a press restarts the wait, so a tip cannot appear until the full rest time
    // has passed after the last such check.
    if (NEBEventMessage::get_cButtonDown()) {
        resetToolTip();
        return false;
    }
    auto theme = NEBWindowTheme::get_instance();
    auto sprite = iToolTip.get("displayObject").asObject<aeris::Sprite>();
    const aeris::Point pointer = NEBCoreUtils::getMousePos(*iDisplayObject);
    // Keeps the tip inside the area the docked windows leave, on the right and bottom.
    auto placeAtPointer = [&] {
        if (!sprite) return;
        sprite->setX(pointer.x + iToolTip.get("offsetX").asNumber());
        sprite->setY(pointer.y + iToolTip.get("offsetY").asNumber());
        // The refresh comes before width and height are read, so the edge tests below use the size
        // for the current text.
        if (theme) theme->refreshToolTip(iToolTip);
        // A NaN margin would make the comparisons below false and let the tip run off the edge,
        // hence the 0. With iWidth 800 and a right margin of 200 the limit is 590, so a tip 100
        // wide at x 550 moves to 490.
        const double right = iWidth - finiteOrZero(iRightDockMargin) - kFreeAreaInset;
        const double bottom = iHeight - finiteOrZero(iBottomDockMargin) - kFreeAreaInset;
        if (sprite->x() + sprite->width() > right) sprite->setX(right - sprite->width());
        if (sprite->y() + sprite->height() > bottom) sprite->setY(bottom - sprite->height());
    };

    if (iToolTip.get("visible").asBool()) {
        const Value info = findToolTipInfo();
        if (info.isNull()) {
            resetToolTip();
        } else if (!(info.get("view") == iToolTip.get("view")) ||
                   info.get("text").asString() != iToolTip.get("text").asString()) {
            // A tip that is already up changes in place, without a new wait.
            iToolTip.set("view", info.get("view"));
            iToolTip.set("text", info.get("text"));
            placeAtPointer();
        } else if (iToolTip.get("closeMove").asBool()) {
            const Value old = iToolTip.get("oldPosition");
            const double dx = pointer.x - old.get("x").asNumber();
            const double dy = pointer.y - old.get("y").asNumber();
            // A move of 2 by 2 is about 2.83 and keeps the tip; 3 by 1 is about 3.16 and hides it.
            if (std::sqrt(dx * dx + dy * dy) > kCloseMoveReach) resetToolTip();
        }
        return true;
    }

    // The wait must be exceeded: at exactly 2000 ms the tip is still held back.
    if (aeris::getTimer() - iToolTip.get("startWait").asInt() <= kToolTipRest) return true;
    const Value info = findToolTipInfo();
    // A wait that ends over no text starts again in full.
    if (info.isNull()) {
        resetToolTip();
        return true;
    }
    iToolTip.set("text", info.get("text"));
    iToolTip.set("view", info.get("view"));
    iToolTip.set("visible", true);
    // The close-move distance is measured from here.
    iToolTip.set("oldPosition", pointValue(pointer));
    placeAtPointer();
    if (theme) theme->showToolTip(iToolTip);
    return true;
}

}  // namespace neb
