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

QKAboutScrollView::QKAboutScrollView() : iLineHeight(std::numeric_limits<double>::quiet_NaN()) {}

QKAboutScrollView::~QKAboutScrollView() { stopScroll(); }

void QKAboutScrollView::parseAbout(const std::string& text) {
    iAboutArray.clear();
    std::string line;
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
    const double zoom = utils::QKRuntime::zoomFactor();
    const double textHeight = iLineCount * iLineHeight * zoom;
    // Nothing to move through without a whole line (and no stamp before the graphics).
    if (!(textHeight >= 1)) return;
    iScrollY = static_cast<int>(std::fmod(iScrollY + 1.0, std::floor(textHeight)));
    refreshGraphics(REFRESH_ALL);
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
    const double zoom = utils::QKRuntime::zoomFactor();
    iLineHeight = iLineClip->height() - 4;
    iDisplayLineCount = iLineHeight > 0 ? static_cast<int>(std::ceil(iHeight / iLineHeight)) : 0;
    iOffscreen = std::make_shared<aeris::BitmapData>(
        std::max(1, static_cast<int>(iLineClip->width() * zoom)),
        std::max(1, static_cast<int>(iDisplayLineCount * iLineHeight * zoom)), true, 0);
    parseAbout(neb::NEBTextResource::getTextData(TEXT_ID).value_or(std::string()));
    iScrollY = 0;
    auto bitmap = std::make_shared<aeris::Bitmap>(iOffscreen);
    bitmap->setX(std::floor((iWidth - iLineClip->width()) / 2) * zoom);
    iDrawContainer->setScaleX(1 / zoom);
    iDrawContainer->setScaleY(1 / zoom);
    iDrawContainer->addChild(bitmap);
    iLineClip->setVisible(false);
    iDrawContainer->addChild(iLineClip);
}

void QKAboutScrollView::deleteGraphics() {
    stopScroll();
    if (iLineClip) iDrawContainer->removeChild(iLineClip);
    iLineClip = nullptr;
    if (iOffscreen) iOffscreen->dispose();
    iOffscreen = nullptr;
    NEBView::deleteGraphics();
}

void QKAboutScrollView::refreshGraphics(const std::string&) {
    if (!iOffscreen || !iLineClip || iLineCount == 0) return;
    const double zoom = utils::QKRuntime::zoomFactor();
    const double lineHeight = iLineHeight * zoom;
    const int height = iOffscreen->height();
    const int n = static_cast<int>(std::floor((iScrollY + height - 1) / lineHeight));
    const double top = n * lineHeight - iScrollY;
    const aeris::Rectangle strip(0, top, iOffscreen->width(), iHeight * zoom + lineHeight - top);
    iOffscreen->scroll(0, -1);
    iOffscreen->fillRect(strip, 0);
    const auto row = static_cast<std::size_t>(n % iLineCount);
    if (auto left = stampField(iLineClip, "leftText")) left->setText(iAboutArray[2 * row]);
    if (auto right = stampField(iLineClip, "rightText")) right->setText(iAboutArray[2 * row + 1]);
    aeris::Matrix place;
    place.scale(zoom, zoom);
    place.translate(0, top);
    // The stamp is hidden on screen; drawing it must still show it.
    iLineClip->setVisible(true);
    iOffscreen->draw(iLineClip, place);
    iLineClip->setVisible(false);
}

}  // namespace ui
