/*
 * Shows a strip of colours as a wrapping row that can be swiped, flung and tapped. The position is
 * split into iColorIndex, the colour in the middle slot, and iScrollPos, the pixels scrolled past
 * it; drag, fling and drawing all work on this pair. A swipe moves it directly, and its release
 * either snaps to a square or starts a timer whose ticks run scrollTimer until the row settles.
 * buildNavi sets iColorCount, the base of the wrapping, so it has to run before an index is
 * wrapped or the row is drawn.
 */
#include "ui/QKSwatchView.h"

#include <cmath>
#include <cstdlib>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/QKColorModule.h"
#include "ui/theme/QKTheme.h"

namespace ui {

AERIS_ARTWORK_USES("swatchView", "back", "window", "content", "smallWindow");

namespace {

constexpr double kSquare = QKSwatchView::COLOR_SQUARE_SIZE;
constexpr const char* kClipName = "swatchView";

// The % operator keeps the sign of its left side, so a negative remainder is lifted by one count:
// -1 of 10 gives 9. A count of 0 gives 0 instead of a division by zero.
int wrapIndex(int index, int count) {
    if (count <= 0) return 0;
    const int r = index % count;
    return r < 0 ? r + count : r;
}

}  // namespace

void QKSwatchView::defineClass() {
    neb::NEBClasses::registerClass("qkswatchview",
                                   neb::NEBClass::define<QKSwatchView, neb::NEBView>("ui::QKSwatchView"));
}

void QKSwatchView::postCreate() {
    NEBView::postCreate();
    const std::string id = iXML.attribute("colorModule");
    iColorModule = std::dynamic_pointer_cast<QKColorModule>(neb::NEBCoreUtils::getObjectForID(id));
}

double QKSwatchView::getScrollDisplayPos() const { return iColorIndex * kSquare + iScrollPos; }

void QKSwatchView::setScrollDisplayPos(double position) {
    // With 10 colours a turn is 400 pixels: -30 becomes 370, which is index 9 with 10 pixels
    // scrolled, and 450 becomes index 1 with 10 pixels.
    if (position < 0) position += iColorCount * kSquare;
    const double x = std::floor(position / kSquare);
    iScrollPos = position - kSquare * x;
    // The remainder keeps the sign of x, as the strip's arithmetic did.
    iColorIndex = iColorCount > 0 ? static_cast<int>(std::fmod(x, iColorCount)) : 0;
}

void QKSwatchView::setTrackedColor(std::uint32_t color) {
    auto& strip = QKColorModule::getSwatchArray();
    if (iColorIndex >= 0 && iColorIndex < static_cast<int>(strip.size())) {
        strip[static_cast<std::size_t>(iColorIndex)] = color;
        // Kept at once: the strip used to reach the preferences only at a normal exit.
        QKColorModule::saveSwatchArray();
    }
    // The small bar is painted here and not in refreshGraphics, so a changed colour needs both
    // calls.
    buildNavi();
    refreshGraphics();
}

void QKSwatchView::savePosition() {
    QKColorModule::set_swatchIndex(iColorIndex);
    QKColorModule::saveSwatchArray();
}

void QKSwatchView::stopFling() {
    if (!iWipeTimer) return;
    iWipeTimer->stop();
    iWipeTimer->removeEventListener(iWipeListener);
    // A null timer is the mark that no fling runs; get_isFlinging and scrollTimer read it.
    iWipeTimer = nullptr;
}

void QKSwatchView::scrollTimer() {
    const int now = aeris::getTimer();
    const double turn = iColorCount * kSquare;
    // Distance follows the time really elapsed, so late ticks do not slow the row: speed 50 over 5
    // ms moves it 50 * 5 / 25 = 10 pixels.
    double p = getScrollDisplayPos() + iSpeed * (now - iLastTime) / SPEED_WEIGHT;
    if (p < 0) p += turn;
    if (p > turn) p -= turn;
    iColorIndex = static_cast<int>(std::floor(p / kSquare));
    iScrollPos = p - kSquare * iColorIndex;
    // p may equal a full turn, which gives an index equal to the count; wrapping turns it into 0.
    iColorIndex = wrapIndex(iColorIndex, iColorCount);
    iSpeed *= 0.98;
    // Below a speed of 20 the row may stop, but it does so within 4 pixels of a square's edge and
    // otherwise rolls on. At 37 pixels it goes to the next colour, at 3 it stays on the current
    // one.
    if (std::abs(iSpeed) < kSquare / 2) {
        if (iScrollPos < 4) {
            iScrollPos = 0;
            stopFling();
        }
        if (iScrollPos > 36) {
            iColorIndex = wrapIndex(iColorIndex + 1, iColorCount);
            iScrollPos = 0;
            stopFling();
        }
        // Saved once, on the tick that ended the fling, and not while the row still rolls.
        if (!iWipeTimer) savePosition();
    }
    refreshGraphics();
    iLastTime = now;
}

void QKSwatchView::startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    iTrackWipe = false;
    stopFling();
    iStartScrollPos = getScrollDisplayPos();
    iSpeed = 0;
}

void QKSwatchView::currentMouseTracking(const aeris::Point& start, const aeris::Point& current,
                                        const aeris::Point& previous, bool inside,
                                        const std::shared_ptr<neb::NEBEventMessage>&) {
    if (inside) {
        // A step of more than one pixel between two moves makes the touch a swipe for good;
        // without one it ends as a tap.
        if (!iTrackWipe && std::abs(previous.x - current.x) > 1) iTrackWipe = true;
        if (iTrackWipe) {
            iSpeed += previous.x - current.x;
            // Measured from the start of the touch and not added up step by step, so rounding
            // cannot build up.
            setScrollDisplayPos(iStartScrollPos + (start.x - current.x));
            refreshGraphics();
        }
    }
    // Halving after each move makes the speed a fading sum that favours recent steps: steady steps
    // of 10 give 5, 7.5, 8.75 and approach 10. A finger held still lets it die away.
    iSpeed /= 2;
}

void QKSwatchView::endMouseTracking(const aeris::Point&, const aeris::Point& end, const aeris::Point&,
                                    const std::shared_ptr<neb::NEBEventMessage>&) {
    if (iTrackWipe) {
        if (std::abs(iSpeed) > 1 && !iWipeTimer) {
            iWipeTimer = std::make_shared<aeris::Timer>(5, 0);
            // The view owns the timer and the timer its listener, so a strong pointer here would
            // keep the view alive.
            std::weak_ptr<QKSwatchView> self = sharedAs<QKSwatchView>();
            iWipeListener = iWipeTimer->addEventListener(aeris::TimerEvent::TIMER, [self](const aeris::EventPtr&) {
                if (auto view = self.lock()) view->scrollTimer();
            });
            iLastTime = aeris::getTimer();
            iWipeTimer->start();
        } else {
            // Too slow for a fling: the row snaps to the nearer square, and past 20 pixels that is
            // the next one.
            if (iScrollPos > 20) iColorIndex = wrapIndex(iColorIndex + 1, iColorCount);
            iScrollPos = 0;
            refreshGraphics();
        }
        savePosition();
        return;
    }
    // The small bar starts at y 50, so taps from there down pick nothing.
    if (end.y >= 50 || iColorCount <= 0) return;
    const int slot = static_cast<int>(std::floor(end.x / kSquare));
    // With 9 slots the middle one is slot 4. At colour 2 a tap on slot 4 gives 2, and a tap on
    // slot 0 gives -2, which wraps to 8 in a strip of 10.
    int index = slot + iColorIndex - iColorDisplayCount / 2;
    if (index < 0) index += iColorCount;
    // Stored before the message goes out, because the receiver reads the picked colour from
    // get_trackedIndex.
    iTrackIndex = wrapIndex(index, iColorCount);
    neb::NEBControlMessage::send(get_colorModule(), SWATCHPICKED_SELECTOR, sharedAs<neb::NEBObject>());
}

void QKSwatchView::buildNavi() {
    const int n = static_cast<int>(std::floor(iWidth / NAVI_SQUARE_SIZE));
    const auto& strip = QKColorModule::getSwatchArray(n);
    // Set even when no sprite exists yet, since the wrapping needs the count and the drawing does
    // not.
    iColorCount = n;
    if (!iNaviSprite) return;
    aeris::Graphics& g = iNaviSprite->graphics();
    g.clear();
    for (int i = 0; i < n; ++i) {
        const std::uint32_t colour = i < static_cast<int>(strip.size()) ? strip[static_cast<std::size_t>(i)] : 0;
        g.beginFill(colour & 0xFFFFFF, 1);
        g.drawRect(NAVI_SQUARE_SIZE * i + 1, 1, 7, 7);
        g.endFill();
    }
    iNaviSprite->setX(0);
    iNaviSprite->setY(50);
}

void QKSwatchView::initGraphics() {
    iClip = QKTheme::loadClip(kClipName);
    neb::Value data = neb::Value::map();
    data.set("clip", neb::Value(std::static_pointer_cast<aeris::Object>(iClip)));
    data.set("clipName", neb::Value(kClipName));
    set_themeData(data);
    if (auto back = iClip->getChildByName("back")) back->setWidth(iWidth);
    if (auto window = iClip->getChildByName("window")) window->setX(iWidth / 2);
    iColorDisplayCount = static_cast<int>(std::floor(iWidth / kSquare));
    iDrawContainer->addChild(iClip);
    iNaviSprite = std::make_shared<aeris::Sprite>();
    buildNavi();
    // Has to follow buildNavi: with the count still 0, wrapIndex would turn the saved position
    // into 0.
    iColorIndex = wrapIndex(QKColorModule::get_swatchIndex(), iColorCount);
    iDrawContainer->addChild(iNaviSprite);
}

void QKSwatchView::deleteGraphics() {
    // The timer goes first, so no tick works on graphics that are being taken down.
    stopFling();
    if (iNaviSprite && iNaviSprite->parent()) iDrawContainer->removeChild(iNaviSprite);
    if (iClip) {
        if (iClip->parent()) iDrawContainer->removeChild(iClip);
        QKTheme::releaseClip(iClip, kClipName);
    }
    iNaviSprite = nullptr;
    iClip = nullptr;
    set_themeData(neb::Value());
}

void QKSwatchView::refreshGraphics(const std::string&) {
    if (!iClip) return;
    auto content = std::dynamic_pointer_cast<aeris::Sprite>(iClip->getChildByName("content"));
    const int n = iColorCount;
    if (content && n > 0) {
        const auto& strip = QKColorModule::getSwatchArray();
        const int d = iColorDisplayCount;
        // Index of the leftmost square. Adding n keeps the sum from going negative near the
        // strip's start: n 40, 9 slots and colour 2 give 38.
        const int first = wrapIndex(iColorIndex + n - d / 2, n);
        aeris::Graphics& g = content->graphics();
        g.clear();
        // One square more than there are slots, because a scrolled row shows parts of two squares
        // at its ends.
        for (int i = 0; i <= d; ++i) {
            const int k = (first + i) % n;
            const std::uint32_t colour = k < static_cast<int>(strip.size()) ? strip[static_cast<std::size_t>(k)] : 0;
            g.beginFill(colour & 0xFFFFFF, 1);
            const double a = kSquare * i - iScrollPos;
            // Squares are cut to the view's width: at 15 pixels scrolled the first runs from -15
            // to 24 and is drawn from 0 to 24.
            const double left = std::max(a, 0.0);
            const double right = std::min(a + 39, iWidth);
            if (right > left) g.drawRoundRect(left, 0, right - left, 39, 3, 3);
            g.endFill();
        }
    }
    if (auto small = iClip->getChildByName("smallWindow"))
        small->setX(NAVI_SQUARE_SIZE * (iColorIndex + (iScrollPos > 20 ? 1 : 0)));
}

}  // namespace ui
