/*
 * Forwards the three phases of a touch to a delegate looked up afresh in every call, so one that
 * is set or destroyed in mid-touch can see moves without a start, or a start without a release.
 */
#include "ui/QKDelegatePanelView.h"

#include "ui/QKControlBarHandlerInterface.h"
#include "utils/QKDebugOutput.h"

namespace ui {

void QKDelegatePanelView::startMouseTracking(const aeris::Point& point,
                                             const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // get_delegate locks a weak pointer, so this local shared pointer keeps the handler alive
    // until its call returns, even if that call drops the handler's last other owner.
    if (auto delegate = get_delegate()) {
        delegate->startMouseTracking(point, msg);
        return;
    }
    // Once per touch: the moves and the release of a dropped touch pass quietly.
    std::string note = "Heads-up panel \"";
    note += iID;
    note += "\" dropped a touch: it has no handler yet.";
    utils::QKDebugOutput::debugStr(note);
}

void QKDelegatePanelView::currentMouseTracking(const aeris::Point& start, const aeris::Point& current,
                                               const aeris::Point& previous, bool moved,
                                               const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (auto delegate = get_delegate()) delegate->currentMouseTracking(start, current, previous, moved, msg);
}

void QKDelegatePanelView::endMouseTracking(const aeris::Point& start, const aeris::Point& end,
                                           const aeris::Point& previous,
                                           const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (auto delegate = get_delegate()) delegate->endMouseTracking(start, end, previous, msg);
}

}  // namespace ui
