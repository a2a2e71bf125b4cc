/*
 * Runs slides on the transition engine and records in iHolds what each one has to give back. A
 * hold enters the list in start and leaves it when it is replaced there, in end or in releaseAll;
 * these exits meet in giveBack. The transition record reaches the Busy object through a weak
 * pointer, so the busy level can end while the hold and its lock stay.
 */
#include "ui/QKSlideHolds.h"

#include <algorithm>
#include <utility>

#include "aeris/core/Errors.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/view/NEBView.h"
#include "ui/QKBaseContainerView.h"

namespace ui {

void QKSlideHolds::Busy::release() {
    // The flag falls before the application is called, so the frame callback and giveBack can both
    // come here and the level ends once.
    if (!std::exchange(held, false)) return;
    if (auto app = neb::NEBApplicationInterface::get_instance()) app->endBusy();
}

void QKSlideHolds::giveBack(const Hold& hold) {
    if (hold.busy) hold.busy->release();
    if (hold.lock) {
        try {
            utils::QKOrientationLock::instance()->release(nullptr, hold.lock);
        } catch (const aeris::Error&) {
            // Its lock was already dropped with the others (resetLockedIndex).
        }
    }
}

void QKSlideHolds::start(const std::string& id, const std::shared_ptr<neb::NEBView>& view,
                         const std::shared_ptr<neb::NEBObject>& target, const aeris::Point& to,
                         const aeris::Value& refObject, int duration, bool busy, bool lock) {
    // The engine drops a running move of the same view without an end message.
    std::erase_if(iHolds, [&](const Hold& h) {
        if (h.view.lock() != view) return false;
        giveBack(h);
        return true;
    });
    Hold hold{id, view, nullptr, 0};
    if (busy) {
        if (auto app = neb::NEBApplicationInterface::get_instance()) app->startBusy();
        hold.busy = std::make_shared<Busy>();
    }
    if (lock) hold.lock = utils::QKOrientationLock::instance()->acquire(utils::QKOrientationLock::LOCK_ASPECT_RATIO_CURRENT);
    // Listed before the engine is called, so an end that arrives during that call already finds
    // the hold.
    iHolds.push_back(hold);
    auto record = QKBaseContainerView::transitionView(id, view, target, QKBaseContainerView::TRANSITION_MOVE, to,
                                                      refObject, duration, true);
    if (record) record->holdable = true;
    if (hold.busy && record) {
        record->reachedEnd = [weak = std::weak_ptr<Busy>(hold.busy)] {
            if (auto b = weak.lock()) b->release();
        };
    }
}

bool QKSlideHolds::end(const std::string& id, const std::shared_ptr<neb::NEBView>& view) {
    auto it = std::find_if(iHolds.begin(), iHolds.end(),
                           [&](const Hold& h) { return h.id == id && h.view.lock() == view; });
    if (it == iHolds.end()) return false;
    // Copied because erase destroys the element; the list is already consistent when giveBack
    // calls out.
    const Hold hold = *it;
    iHolds.erase(it);
    giveBack(hold);
    return true;
}

void QKSlideHolds::releaseAll() {
    // Emptied before the first giveBack, so code reached from there sees no holds.
    auto holds = std::move(iHolds);
    iHolds.clear();
    for (const auto& h : holds) giveBack(h);
}

}  // namespace ui
