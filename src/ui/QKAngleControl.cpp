/*
 * Turns a finger's place around the dial into an angle and reports it through NEBControl's
 * messages. startMouseTracking opens a press, currentMouseTracking works out the angle with
 * calculateAngle, and endMouseTracking closes the press; iTimer is non-null just while one runs.
 * The timer polls checkDirty, which sends the live message once the moves pause. Both clips sit in
 * iThemeData, but the ticks join the workspace's layer only for a press, so each way out of a
 * press goes through endPress.
 */
#include "ui/QKAngleControl.h"

#include <cmath>
#include <numbers>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "ui/QKPanelModule.h"
#include "utils/QKUtils.h"

namespace ui {

AERIS_ARTWORK_USES("angleControl", "indicator");
AERIS_ARTWORK_USES("angleControlTicks");

namespace {

// Null without an application or a workspace that is a view; a press then runs without its tick
// marks.
std::shared_ptr<aeris::DisplayObjectContainer> workspaceLayer() {
    auto app = neb::NEBApplicationInterface::get_instance();
    auto workspace = app ? std::dynamic_pointer_cast<neb::NEBView>(app->get_workspace()) : nullptr;
    return workspace ? workspace->get_displayObject() : nullptr;
}

std::shared_ptr<aeris::MovieClip> loadClip(const char* id) {
    auto image = neb::NEBImageResource::loadImage(id);
    auto clip = image ? image->getMovieClip() : nullptr;
    if (clip) clip->setMouseChildren(false);
    return clip;
}

}  // namespace

void QKAngleControl::readXML() { NEBControl::readXML(); }

void QKAngleControl::postCreate() {
    NEBControl::postCreate();
    const auto module = iXML.attribute("module");
    if (!module.empty()) iModule = std::dynamic_pointer_cast<QKPanelModule>(neb::NEBCoreUtils::getObjectForID(module));
    if (iXML.hasAttribute("liveSelector")) iLiveSelector = iXML.attribute("liveSelector");
}

std::shared_ptr<aeris::MovieClip> QKAngleControl::clip() const {
    return iThemeData.isMap() ? iThemeData.get("clip").asObject<aeris::MovieClip>() : nullptr;
}

std::shared_ptr<aeris::MovieClip> QKAngleControl::ticks() const {
    return iThemeData.isMap() ? iThemeData.get("ticks").asObject<aeris::MovieClip>() : nullptr;
}

void QKAngleControl::initGraphics() {
    iThemeData = aeris::Value::map();
    if (auto c = loadClip("angleControl")) {
        // floor keeps the clip on whole units: a clip 61 wide in a control 100 wide lands at 19,
        // not 19.5.
        c->setX(std::floor((get_width() - c->width()) / 2));
        c->setY(std::floor((get_height() - c->height()) / 2));
        iThemeData.set("clip", aeris::Value(c));
        iDrawContainer->addChild(c);
    }
    if (auto t = loadClip("angleControlTicks")) iThemeData.set("ticks", aeris::Value(t));
}

void QKAngleControl::deleteGraphics() {
    // Must come before iThemeData is cleared: endPress finds the ticks through it, and they would
    // otherwise stay on the workspace's layer.
    endPress();
    if (auto c = clip()) iDrawContainer->removeChild(c);
    iThemeData = aeris::Value::null();
}

void QKAngleControl::deleteView() {
    endPress();
    NEBControl::deleteView();
}

void QKAngleControl::set_enabled(bool enabled) {
    // endMouseTracking returns early on a disabled control, so the press is closed here, without
    // an end or commit message. iTrackingActive goes back to true so that the indicator is not
    // left faded.
    if (!enabled && iTimer) {
        endPress();
        iTrackingActive = true;
    }
    NEBControl::set_enabled(enabled);
}

// set_angle only stores its value, so a new angle shows after a call to this. The indicator stays
// faded until a press has left the dead zone.
void QKAngleControl::refreshGraphics(const std::string& kind) {
    NEBControl::refreshGraphics(kind);
    auto c = clip();
    if (!c) return;
    if (auto indicator = c->getChildByName("indicator")) {
        indicator->setAlpha(iTrackingActive ? 1 : 0.5);
        indicator->setRotation(iAngle);
    }
    c->setAlpha(get_enabled() ? 1 : 0.5);
}

// The distance picks the step and the direction is rounded to it. With a height of 100, the point
// (300, 100) is 316 away, between 200 and 400, so its 18.4 degrees round to 20 in steps of 10.
double QKAngleControl::calculateAngle(const aeris::Point& point, double diffAngle) {
    aeris::Point p = point;
    utils::QKUtils::rotatePoint(p, diffAngle);
    const double length = std::hypot(p.x, p.y);
    const double h = get_height();
    const double step = length < 2 * h ? 1 : length < 4 * h ? 10 : 45;
    const double alpha = length > 0 ? std::acos(std::clamp(p.x / length, -1.0, 1.0)) : 0;
    double d = std::floor(alpha * 180 / std::numbers::pi / step + 0.5) * step;
    // acos cannot tell the two halves apart, so y decides: (300, -100) gives -20 in the range -180
    // to 180, but 340 in 0 to 360.
    if (p.y < 0) d = (iMinAngle < 0 || iMaxAngle <= 180) ? -d : 360 - d;
    if (d < iMinAngle) d = iMinAngle;
    if (d > iMaxAngle) d = iMaxAngle;
    return d;
}

void QKAngleControl::checkDirty() {
    // Each move renews the counter and so restarts the wait. Clearing the flag before the send
    // gives one message for a pause, however often the timer fires after it.
    if (iActionDirty && aeris::getTimer() - iActionDirtyCounter > LIVE_DELAY) {
        iActionDirty = false;
        neb::NEBControlMessage::send(iTarget, iLiveSelector, sharedAs<QKAngleControl>(),
                                     neb::NEBControlMessage::STATE_NONE);
    }
}

// May be called with no press open. A live message still waiting is dropped.
void QKAngleControl::endPress() {
    iActionDirty = false;
    if (iTimer) {
        iTimer->removeEventListener(iTimerListener);
        iTimer->stop();
        iTimer = nullptr;
    }
    if (auto t = ticks())
        if (auto parent = t->parent()) parent->removeChild(t);
}

void QKAngleControl::startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!get_enabled()) return;
    endPress();  // a press the view core never ended
    iActionDirty = false;
    iActionDirtyCounter = 0;
    sendStartMessage();
    auto c = clip();
    auto t = ticks();
    auto layer = workspaceLayer();
    if (c && t && layer) {
        // The ticks hang in another container than the dial, so the position is converted by way
        // of global coordinates.
        const auto global = iDisplayObject->localToGlobal({c->x() - 50, c->y() - 50});
        const auto local = layer->globalToLocal(global);
        t->setX(local.x);
        t->setY(local.y);
        layer->addChild(t);
    }
    iTrackingActive = false;
    refreshGraphics();
    iTimer = std::make_shared<aeris::Timer>(LIVE_CHECK, 0);
    // A weak reference, so that the timer does not keep the control alive.
    std::weak_ptr<QKAngleControl> self = sharedAs<QKAngleControl>();
    iTimerListener = iTimer->addEventListener(aeris::TimerEvent::TIMER, self, &QKAngleControl::checkDirty);
    iTimer->start();
}

void QKAngleControl::currentMouseTracking(const aeris::Point&, const aeris::Point& current, const aeris::Point&,
                                          bool moved, const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!get_enabled() || !moved) return;
    // Set before the dead-zone test, so a move too near the centre to turn the dial still leads to
    // a live message.
    iActionDirty = true;
    iActionDirtyCounter = aeris::getTimer();
    const aeris::Point v{current.x - get_width() / 2, current.y - get_height() / 2};
    // The dead zone counts only until it is first left; after that the finger may come back near
    // the centre and go on turning.
    if (!iTrackingActive) {
        if (std::hypot(v.x, v.y) < DEAD_ZONE) return;
        iTrackingActive = true;
    }
    const double before = iAngle;
    const double a = calculateAngle(v, iDiffAngle);
    iAngle = a;
    if (a != before) {
        refreshGraphics();
        sendCurrentMessage();
        sendMessage(false, neb::NEBControlMessage::STATE_NONE);
    }
}

void QKAngleControl::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                      const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!get_enabled()) return;
    // The end point is not evaluated: the angle of the last move stands. Stopping the timer first
    // keeps a live message of this press from following the commit.
    endPress();
    iTrackingActive = true;
    refreshGraphics();
    sendEndMessage();
    sendCommitMessage();
}

}  // namespace ui
