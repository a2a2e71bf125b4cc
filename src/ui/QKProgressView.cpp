#include "ui/QKProgressView.h"

#include <algorithm>

#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"

namespace ui {

void QKProgressView::progressBusy(double done, double total) {
    iBarShare = total > 0 ? std::clamp(done / total, 0.0, 1.0) : 0;
    iBarVisible = done > 0;
    refreshGraphics();
}

void QKProgressView::setBusyState(const std::string& text) {
    iBusyState = text;
    refreshGraphics();
}

void QKProgressView::startBusy(const std::function<void()>& completion) {
    if (iIsBusy) return;
    iIsBusy = true;
    refreshGraphics();
    if (completion) completion();
}

void QKProgressView::endBusy() {
    iIsBusy = false;
    refreshGraphics();
}

void QKProgressView::refreshGraphics(const std::string& kind) {
    neb::NEBView::refreshGraphics(kind);
    auto& g = iDrawContainer->graphics();
    g.clear();
    g.beginFill(BACK_COLOUR, 0.9);
    g.drawRect(0, 0, iWidth, iHeight);
    g.endFill();
    const double track = std::max(0.0, iWidth - 2 * MARGIN);
    const double y = iHeight - MARGIN - BAR_HEIGHT;
    g.beginFill(TRACK_COLOUR, 1);
    g.drawRect(MARGIN, y, track, BAR_HEIGHT);
    g.endFill();
    if (iBarVisible && iBarShare > 0) {
        g.beginFill(BAR_COLOUR, 1);
        g.drawRect(MARGIN, y, track * iBarShare, BAR_HEIGHT);
        g.endFill();
    }
}

}  // namespace ui
