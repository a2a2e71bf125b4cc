/*
 * Turns busy messages sent down a view tree, or direct calls, into a state text, a progress bar
 * and a busy indicator laid out on one artwork clip. controlMessage maps the selectors to
 * startBusy, progressBusy, endBusy and endNativeSpinner; startBusy makes a new QKProgressSprite
 * inside the clip's back and endBusy discards it. The clip is held in iThemeData between
 * initGraphics and deleteGraphics, while the busy flag and the bar values are kept even when the
 * artwork is absent.
 */
#include "ui/QKProgressView.h"

#include <algorithm>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/theme/NEBTheme.h"
#include "ui/theme/QKTheme.h"
#include "utils/QKUtils.h"

namespace ui {

AERIS_ARTWORK_USES("progressViewClip", "back", "state", "progress");

namespace {

void sendDown(const std::shared_ptr<neb::NEBView>& view, const char* selector, double loaded = -1, double total = -1) {
    auto message = neb::NEBControlMessage::createMessage(selector, view, false, neb::NEBControlMessage::STATE_NONE);
    // A negative loaded marks a message without byte counts; 0 is sent as a real count.
    if (loaded >= 0) {
        auto data = message->get_data();
        data.set("bytesLoaded", aeris::Value(loaded));
        data.set("bytesTotal", aeris::Value(total));
    }
    utils::QKUtils::sendMessageToViewHierachy(view, message);
    neb::NEBControlMessage::releaseMessage(message);
}

}  // namespace

void QKProgressView::sendStartBusyMessage(const std::shared_ptr<neb::NEBView>& view) {
    sendDown(view, SELECTOR_START_BUSY);
}
void QKProgressView::sendEndBusyMessage(const std::shared_ptr<neb::NEBView>& view) {
    sendDown(view, SELECTOR_END_BUSY);
}
void QKProgressView::sendEndNativeSpinnerMessage(const std::shared_ptr<neb::NEBView>& view) {
    sendDown(view, SELECTOR_END_NATIVE_SPINNER);
}
void QKProgressView::sendProgressBusyMessage(const std::shared_ptr<neb::NEBView>& view, double loaded, double total) {
    sendDown(view, SELECTOR_PROGRESS_BUSY, loaded, total);
}

bool QKProgressView::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const auto& selector = message->get_selector();
    if (selector == SELECTOR_START_BUSY) {
        // Sizes the back first, because the drawn spinner is centred in the back's measured area.
        refreshGraphics("");
        startBusy(nullptr);
        return true;
    }
    if (selector == SELECTOR_END_BUSY) {
        endBusy();
        return true;
    }
    if (selector == SELECTOR_PROGRESS_BUSY) {
        auto data = message->get_data();
        progressBusy(data.get("bytesLoaded").asNumber(), data.get("bytesTotal").asNumber());
        return true;
    }
    if (selector == SELECTOR_END_NATIVE_SPINNER) {
        endNativeSpinner();
        return true;
    }
    return NEBView::controlMessage(message);
}

void QKProgressView::deleteView() {
    endBusy();
    NEBView::deleteView();
}

std::shared_ptr<aeris::MovieClip> QKProgressView::clip() const {
    return iThemeData.isMap() ? iThemeData.get("clip").asObject<aeris::MovieClip>() : nullptr;
}

std::shared_ptr<aeris::DisplayObject> QKProgressView::part(const char* name) const {
    auto c = clip();
    return c ? c->getChildByName(name) : nullptr;
}

void QKProgressView::initGraphics() {
    iThemeData = aeris::Value::map();
    auto image = neb::NEBImageResource::loadImage("progressViewClip");
    auto c = image ? image->getMovieClip() : nullptr;
    if (!c) return;
    iThemeData.set("clip", aeris::Value(c));
    if (auto state = std::dynamic_pointer_cast<aeris::TextField>(c->getChildByName("state")))
        if (auto theme = std::dynamic_pointer_cast<QKTheme>(neb::NEBTheme::get_instance()))
            theme->setStandardBoldFont(*state, theme->get_smallFontSize(), theme->get_hiliteFontAlpha());
    if (auto progress = c->getChildByName("progress")) {
        progress->setVisible(false);
        // The bar's unscaled length, taken before progressBusy changes the scale: 120 wide at 0.5
        // is kept as 240.
        iThemeData.set("barWidth", aeris::Value(progress->width() / progress->scaleX()));
    }
    // iDrawOwnBack is read here alone, so set_drawOwnBack has to be called before the graphics are
    // made.
    if (auto back = c->getChildByName("back")) back->setVisible(iDrawOwnBack);
    iDrawContainer->addChild(c);
}

void QKProgressView::deleteGraphics() {
    // Ends the indicator while the clip is still reachable, since a drawn spinner sits in the
    // clip's back.
    endBusy();
    if (auto c = clip()) iDrawContainer->removeChild(c);
    iThemeData = aeris::Value::null();
}

void QKProgressView::refreshGraphics(const std::string& kind) {
    NEBView::refreshGraphics(kind);
    auto back = part("back");
    auto state = std::dynamic_pointer_cast<aeris::TextField>(part("state"));
    auto progress = part("progress");
    if (!back || !state || !progress) return;
    back->setWidth(iWidth);
    back->setHeight(iHeight);
    state->setVisible(!iState.empty());
    state->setText(iState);
    progress->setX((iWidth - state->width()) / 2);
    // From 50 wide up the bar sits inside the bottom edge, in a narrower view below it: with a bar
    // 4 high, a height of 200 gives 192, and a narrow view's height of 40 gives 48.
    progress->setY(iWidth >= 50 ? iHeight - 2 * progress->height() : iHeight + 2 * progress->height());
}

void QKProgressView::hideBar() {
    iBarVisible = false;
    if (auto progress = part("progress")) progress->setVisible(false);
}

void QKProgressView::progressBusy(double loaded, double total) {
    // 50 of 200 gives 0.25. A total of 0 gives 0, and more loaded than expected stays at 1.
    iBarShare = total > 0 ? std::clamp(loaded / total, 0.0, 1.0) : 0;
    iBarVisible = loaded > 0;
    auto state = part("state");
    auto progress = part("progress");
    if (!state || !progress) return;
    progress->setX((iWidth - state->width()) / 2);
    // Scaled from the bar's own length: a bar once set to 0 wide must grow again.
    const double natural = iThemeData.get("barWidth").asNumber();
    // A text 120 wide, a share of 0.25 and a bar of 60 give a scale of 0.5, so 30 wide. Without a
    // recorded length the scale is left alone, which avoids dividing by 0.
    if (natural > 0) progress->setScaleX(state->width() * iBarShare / natural);
    progress->setVisible(iBarVisible);
}

void QKProgressView::startBusy(QKProgressSprite::ReadyToBlock readyToBlock) {
    hideBar();
    if (iIsBusy) return;
    iIsBusy = true;
    auto back = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(part("back"));
    if (!back) {
        // Nothing to wait for: the work must not hang on missing artwork.
        if (readyToBlock) readyToBlock(false);
        return;
    }
    iProgressSprite = QKProgressSprite::create(-1, QKProgressSprite::SIZE_L);
    // Size and back have to be set before attach, which builds the drawn spinner from them. Below
    // 50 wide the squares are 6 instead of 30, a grid of 14 instead of 71.
    iProgressSprite->set_sizeCode(iWidth < 50 ? QKProgressSprite::SIZE_S : QKProgressSprite::SIZE_L);
    iProgressSprite->set_drawBack(iDrawSpinnerBack);
    iProgressSprite->attach(back, std::nullopt);
    iProgressSprite->busyStart(std::move(readyToBlock));
}

void QKProgressView::endBusy() {
    hideBar();
    iIsBusy = false;
    if (!iProgressSprite) return;
    // detach stops the timer and hides the spinner; release alone would leave a native one
    // showing.
    iProgressSprite->detach();
    iProgressSprite->release();
    iProgressSprite = nullptr;
}

void QKProgressView::setBusyState(const std::string& state) {
    iState = state;
    refreshGraphics("");
}

// The busy flag and the sprite stay in place, so endBusy is still due.
void QKProgressView::endNativeSpinner() {
    if (iProgressSprite) iProgressSprite->stopNativeSpinner();
}

}  // namespace ui
