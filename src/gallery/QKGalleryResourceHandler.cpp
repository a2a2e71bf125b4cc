/*
 * Keeps the visited pages as a stack and has the last one applied after each step forward, back or
 * again. The public methods note the direction in iLastHistoryStep before historyChanged runs, so
 * applyHistory can already read it. An empty history applies nothing.
 */
#include "gallery/QKGalleryResourceHandler.h"

namespace gallery {

void QKGalleryResourceHandler::historyFore(const std::shared_ptr<QKGalleryItem>& node, const std::string& title) {
    historyWillFore();
    HistoryItem item;
    item.node = node;
    item.type = node ? HISTORY_NODE : HISTORY_ROOT;
    item.title = node ? title : iUIName;
    addHistoryItem(std::move(item));
}

void QKGalleryResourceHandler::addHistoryItem(HistoryItem item) {
    iLastHistoryStep = HISTORY_STEP_FORE;
    iHistory.push_back(std::move(item));
    historyChanged();
}

// With four pages, steps 1 keeps the first two, while steps 3 names the page on show and returns
// without applying. The step is noted and historyWillBack called before this check, so a subclass
// gets that call even when nothing changes.
void QKGalleryResourceHandler::historyBack(int steps) {
    iLastHistoryStep = HISTORY_STEP_BACK;
    historyWillBack(steps);
    const int n = static_cast<int>(iHistory.size());
    if (steps == -1 && n > 1) {
        iHistory.pop_back();
    } else if (n >= 2 && steps >= 0 && steps + 1 < n) {
        iHistory.resize(static_cast<std::size_t>(steps) + 1);
    } else {
        return;
    }
    historyChanged();
}

void QKGalleryResourceHandler::historyInvokeAgain() {
    iLastHistoryStep = HISTORY_STEP_NONE;
    historyChanged();
}

// Noted as no step, like a repeat, because the page is neither newly entered nor gone back to.
void QKGalleryResourceHandler::restoreHistory(std::vector<HistoryItem> items) {
    iHistory = std::move(items);
    iLastHistoryStep = HISTORY_STEP_NONE;
    historyChanged();
}

void QKGalleryResourceHandler::historyChanged() {
    if (iHistory.empty()) return;
    // A copy: applying may change the history (a failed listing drops its page).
    const HistoryItem item = iHistory.back();
    applyHistory(item);
}

void QKGalleryResourceHandler::dropLastHistoryItem() {
    if (!iHistory.empty()) iHistory.pop_back();
}

void QKGalleryResourceHandler::clearHistory() { iHistory.clear(); }

void QKGalleryResourceHandler::loadHistory() { historyFore(nullptr, {}); }

bool QKGalleryResourceHandler::isHistoryRoot() const { return iHistory.empty() || iHistory.back().type == HISTORY_ROOT; }

std::vector<std::string> QKGalleryResourceHandler::getHistoryTitleList() const {
    std::vector<std::string> titles;
    for (const auto& item : iHistory) titles.push_back(item.title);
    return titles;
}

}  // namespace gallery
