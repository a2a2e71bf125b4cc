#pragma once

#include <memory>
#include <string>
#include <vector>

namespace gallery {

struct QKGalleryItem;

// What the gallery browses through: a handler keeps a navigation history of the pages it
// shows (oldest first, the last one on show) and applies each change to its page.
// Subclasses say what a page is (`applyHistory`) and may veto nothing: every change of the
// history ends in `applyHistory` of the new last page.
class QKGalleryResourceHandler {
public:
    static constexpr const char* HISTORY_ROOT = "ROOT";
    static constexpr const char* HISTORY_NODE = "NODE";
    static constexpr int HISTORY_STEP_NONE = 0;
    static constexpr int HISTORY_STEP_FORE = 1;
    static constexpr int HISTORY_STEP_BACK = 2;

    struct HistoryItem {
        std::shared_ptr<QKGalleryItem> node;  // null for the root page
        std::string type;
        std::string title;
    };

    virtual ~QKGalleryResourceHandler() = default;

    const std::string& uiName() const { return iUIName; }
    void set_uiName(const std::string& name) { iUIName = name; }

    // A page for the node (null: the root page, titled with the handler's name).
    void historyFore(const std::shared_ptr<QKGalleryItem>& node = nullptr, const std::string& title = {});
    // -1: one page back (never below one page); n >= 0: back to the page at index n.
    // Anything else changes nothing and applies nothing.
    void historyBack(int steps = -1);
    // Lists the page on show again.
    virtual void historyInvokeAgain();
    // The history as it was (kept by a caller that browsed elsewhere meanwhile); its last
    // page is applied.
    void restoreHistory(std::vector<HistoryItem> items);
    void clearHistory();
    // The history starts over with one root page.
    void loadHistory();
    bool isHistoryRoot() const;
    std::vector<std::string> getHistoryTitleList() const;
    const std::vector<HistoryItem>& history() const { return iHistory; }
    int lastHistoryStep() const { return iLastHistoryStep; }

protected:
    virtual void historyWillFore() {}
    virtual void historyWillBack(int) {}
    virtual void applyHistory(const HistoryItem&) {}
    void historyChanged();
    // Takes the last page away without applying anything (a page that could not be shown).
    void dropLastHistoryItem();

    std::string iUIName = "NO NAME";
    std::vector<HistoryItem> iHistory;
    int iLastHistoryStep = HISTORY_STEP_NONE;

private:
    void addHistoryItem(HistoryItem item);
};

}  // namespace gallery
