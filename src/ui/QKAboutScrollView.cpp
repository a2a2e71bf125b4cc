/*
 * Scrolls two-column text by shifting a bitmap up one pixel per timer tick and redrawing only the
 * line at its bottom edge. initGraphics loads the stamp clip, parses the text and bakes the
 * bitmap; startScroll then runs the timer that calls scrollTick. Positions in the bitmap are
 * device pixels, while iLineHeight and the view's size are unscaled and get multiplied by iZoom.
 * Ticks and refreshes both go through followLayout, which rebuilds the bitmap when the zoom or the
 * number of lines shown changes.
 */
#include "ui/QKAboutScrollView.h"

#include <cmath>
#include <limits>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBTextResource.h"
#include "neb/theme/NEBTheme.h"
#include "ui/theme/QKTheme.h"
#include "utils/QKRuntime.h"

namespace ui {

AERIS_ARTWORK_USES("qkScrollTextClip", "leftText", "rightText");

namespace {

std::shared_ptr<aeris::TextField> stampField(const std::shared_ptr<aeris::MovieClip>& clip, const char* name) {
    return clip ? std::dynamic_pointer_cast<aeris::TextField>(clip->getChildByName(name)) : nullptr;
}

std::string columnText(const std::string& text) { return text.empty() ? " " : text; }

}  // namespace

// NaN marks a line height not yet known. Comparisons with NaN are false, so displayLineCount gives
// 0 and scrollTick returns until initGraphics has measured the clip.
QKAboutScrollView::QKAboutScrollView() : iLineHeight(std::numeric_limits<double>::quiet_NaN()) {}

QKAboutScrollView::~QKAboutScrollView() { stopScroll(); }

void QKAboutScrollView::parseAbout(const std::string& text) {
    iAboutArray.clear();
    std::string line;
    // A row is stored only when its line end is met. "Art: A:B" gives "Art" and " A:B"; a line
    // without a colon goes wholly to the left column.
    for (const char c : text) {
        if (c != '\n' && c != '\r') {
            line += c;
            continue;
        }
        // One row per line; further colons belong to the right column.
        const auto colon = line.find(':');
        iAboutArray.push_back(columnText(line.substr(0, colon)));
        iAboutArray.push_back(columnText(colon == std::string::npos ? std::string() : line.substr(colon + 1)));
        line.clear();
    }
    iLineCount = static_cast<int>(iAboutArray.size() / 2);
}

void QKAboutScrollView::startScroll() {
    // Stopping first keeps a second start from leaving two timers running. The listener is bound
    // through sharedAs, so the view must already be owned by a shared_ptr.
    stopScroll();
    iTimer = std::make_shared<aeris::Timer>(TICK_MS, 0);
    iTickListener = iTimer->addEventListener(aeris::TimerEvent::TIMER, sharedAs<QKAboutScrollView>(),
                                             &QKAboutScrollView::scrollTick);
    iTimer->start();
}

void QKAboutScrollView::stopScroll() {
    if (!iTimer) return;
    iTimer->stop();
    iTimer->removeEventListener(iTickListener);
    iTimer = nullptr;
}

void QKAboutScrollView::scrollTick() {
    followLayout();
    // Written as a negated comparison so that NaN is caught along with heights below one pixel,
    // which would make the fmod divisor zero.
    const double textHeight = iLineCount * iLineHeight * iZoom;
    // Nothing to move through without a whole line (and no stamp before the graphics).
    if (!(textHeight >= 1) || !iOffscreen) return;
    // Wraps at the text's height: 10 lines of 20 at zoom 1.5 are 300 pixels, so 299 is followed by
    // 0.
    iScrollY = static_cast<int>(std::fmod(iScrollY + 1.0, std::floor(textHeight)));
    iOffscreen->scroll(0, -1);
    iStampedFrom -= 1;
    const double lineHeight = iLineHeight * iZoom;
    // Finds the line that covers the bitmap's last pixel row. With 30-pixel lines, a height of 400
    // and iScrollY 0, that is floor(399/30) = 13, stamped at 390. It is drawn again on each tick,
    // so a line cut off at the bottom is completed as it rises.
    const int n = static_cast<int>(std::floor((iScrollY + iOffscreen->height() - 1) / lineHeight));
    stampLine(n, n * lineHeight - iScrollY);
}

void QKAboutScrollView::initGraphics() {
    NEBView::initGraphics();
    auto image = neb::NEBImageResource::loadImage(STAMP_ID);
    iLineClip = image ? image->getMovieClip() : nullptr;

    if (!iLineClip) return;
    auto left = stampField(iLineClip, "leftText");
    auto right = stampField(iLineClip, "rightText");
    if (auto theme = std::dynamic_pointer_cast<QKTheme>(neb::NEBTheme::get_instance())) {
        if (left) theme->setStandardFont(*left, 14, 0.5);
        if (right) theme->setStandardBoldFont(*right, 15, 0.5);
    }
    // Rows are spaced four units closer than the clip is tall, so neighbouring stamps overlap
    // slightly.
    iLineHeight = iLineClip->height() - 4;
    parseAbout(neb::NEBTextResource::getTextData(TEXT_ID).value_or(std::string()));
    iScrollY = 0;
    iShown = std::make_shared<aeris::Bitmap>();
    iDrawContainer->addChild(iShown);
    iLineClip->setVisible(false);
    iDrawContainer->addChild(iLineClip);
    bake(utils::QKRuntime::zoomFactor());
    // Nothing is stamped yet, so the blank part covers the whole bitmap and the text enters from
    // below.
    iStampedFrom = iOffscreen->height();
    placeShown();
}

int QKAboutScrollView::displayLineCount() const {
    return iLineHeight > 0 ? static_cast<int>(std::ceil(iHeight / iLineHeight)) : 0;
}

// Replaces the bitmap with an empty one and scales the container by 1/zoom, so that one bitmap
// pixel falls on one device pixel. Both sides are at least 1. The caller must put the lines back.
void QKAboutScrollView::bake(double zoom) {
    if (iOffscreen) iOffscreen->dispose();
    iZoom = zoom;
    iDisplayLineCount = displayLineCount();
    iOffscreen = std::make_shared<aeris::BitmapData>(
        std::max(1, static_cast<int>(iLineClip->width() * zoom)),
        std::max(1, static_cast<int>(iDisplayLineCount * iLineHeight * zoom)), true, 0);
    iShown->setBitmapData(iOffscreen);
    iDrawContainer->setScaleX(1 / zoom);
    iDrawContainer->setScaleY(1 / zoom);
}

// The offset is multiplied by the zoom to cancel the container's scale: a margin of 20 at zoom 2
// is set as 40 and appears as 20.
void QKAboutScrollView::placeShown() { iShown->setX(std::floor((iWidth - iLineClip->width()) / 2) * iZoom); }

void QKAboutScrollView::followLayout() {
    if (!iOffscreen || !iLineClip) return;
    const double zoom = utils::QKRuntime::zoomFactor();
    if (zoom != iZoom || displayLineCount() != iDisplayLineCount) {
        // The same place in the text, and as much of the view still blank, at the new zoom.
        const double ratio = zoom / iZoom;
        const double textHeight = std::floor(iLineCount * iLineHeight * zoom);
        iScrollY = static_cast<int>(std::lround(iScrollY * ratio));
        if (textHeight >= 1) iScrollY = static_cast<int>(std::fmod(iScrollY, textHeight));
        // Converted before bake and restamp, which overwrite iZoom and iStampedFrom. Going from
        // zoom 1 to 2, a blank part of 100 rows becomes 200.
        const double stampedFrom = iStampedFrom * ratio;
        bake(zoom);
        restamp(stampedFrom);
    }
    placeShown();
}

void QKAboutScrollView::restamp(double stampedFrom) {
    iStampedFrom = iOffscreen->height();
    if (iLineCount == 0) return;
    const double lineHeight = iLineHeight * iZoom;
    // Half a row for the rounding of the scroll place.
    const int first = std::max(static_cast<int>(std::ceil((stampedFrom - 0.5 + iScrollY) / lineHeight)),
                               static_cast<int>(std::floor(iScrollY / lineHeight)));
    const int last = static_cast<int>(std::floor((iScrollY + iOffscreen->height() - 1) / lineHeight));
    // Lines go from top to bottom because stampLine clears everything below its top; the reverse
    // order would wipe lines just drawn.
    for (int k = first; k <= last; ++k) stampLine(k, k * lineHeight - iScrollY);
}

void QKAboutScrollView::stampLine(int line, double top) {
    if (iLineCount == 0) return;
    const double lineHeight = iLineHeight * iZoom;
    // The bitmap is less than one line taller than the view, so clearing to the view's height plus
    // a line reaches its end. A height of 250 with lines of 20 needs 13 lines, 260 units, within
    // the 270 cleared.
    iOffscreen->fillRect(aeris::Rectangle(0, top, iOffscreen->width(), iHeight * iZoom + lineHeight - top), 0);
    const auto row = static_cast<std::size_t>(line % iLineCount);
    if (auto left = stampField(iLineClip, "leftText")) left->setText(iAboutArray[2 * row]);
    if (auto right = stampField(iLineClip, "rightText")) right->setText(iAboutArray[2 * row + 1]);
    aeris::Matrix place;
    place.scale(iZoom, iZoom);
    place.translate(0, top);
    // The stamp is hidden on screen; drawing it must still show it.
    iLineClip->setVisible(true);
    iOffscreen->draw(iLineClip, place);
    iLineClip->setVisible(false);
    iStampedFrom = std::min(iStampedFrom, top);
}

void QKAboutScrollView::deleteGraphics() {
    // The timer stops before the clip and bitmap are released, so no tick runs during the
    // teardown.
    stopScroll();
    if (iLineClip) iDrawContainer->removeChild(iLineClip);
    iLineClip = nullptr;
    if (iShown) iDrawContainer->removeChild(iShown);
    iShown = nullptr;
    if (iOffscreen) iOffscreen->dispose();
    iOffscreen = nullptr;
    NEBView::deleteGraphics();
}

void QKAboutScrollView::refreshGraphics(const std::string&) { followLayout(); }

}  // namespace ui
