// The progress display of the application's long operations.

#include <cmath>
#include <utility>

#include "app/QKApplication.h"
#include "neb/view/NEBView.h"
#include "ui/QKProgressView.h"

namespace app {

// Shows one shared progress view centred on a host view, feeds it amounts and text, and takes it
// down again. The caller's work is handed to the display as a completion, or run at once if there
// is no display. Being attached to a superview is the only sign that progress is running.
void QKApplication::progressStart(const std::shared_ptr<neb::NEBView>& view,
                                  const std::function<void()>& completion) {
    if (!iProgressView) {
        // Without a display the work still runs.
        if (completion) completion();
        return;
    }
    auto host = view ? view : iContentView;
    if (!iProgressView->get_superview() && host) {
        // Rounded down to a whole position: a host 801 wide and a display 200 wide give 300.5, so
        // 300.
        iProgressView->moveTo(std::floor((host->get_width() - iProgressView->get_width()) / 2),
                              std::floor((host->get_height() - iProgressView->get_height()) / 2));
        iProgressView->set_sizeBehaveX(neb::NEBView::SIZE_BEHAVIOUR_CENTER);
        iProgressView->set_sizeBehaveY(neb::NEBView::SIZE_BEHAVIOUR_CENTER);
        host->addSubview(iProgressView);
    }
    iProgressView->progressBusy(0, 100);
    ui::QKProgressSprite::ReadyToBlock ready;
    // Without a completion, ready stays an empty function.
    if (completion) ready = [completion](bool) { completion(); };
    iProgressView->startBusy(std::move(ready));
}

bool QKApplication::progressRunning() const { return iProgressView && iProgressView->get_superview(); }

void QKApplication::progressBusy(double done, double total) {
    if (iProgressView) iProgressView->progressBusy(done, total);
}

void QKApplication::progressState(const std::string& text) {
    if (iProgressView) iProgressView->setBusyState(text);
}

void QKApplication::keepProgressOnTop() {
    // The editor added to the window after the progress display would hide it.
    if (progressRunning()) iProgressView->bringToFront();
}

void QKApplication::progressEnd() {
    if (!iProgressView) return;
    iProgressView->setBusyState("");
    iProgressView->endBusy();
    // From here progressRunning() is false, and the next start may choose another host.
    iProgressView->removeFromSuperview();
}

}  // namespace app
