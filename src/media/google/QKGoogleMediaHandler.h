#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "media/QKMediaHandler.h"

namespace aeris {
class Sprite;
class Timer;
}  // namespace aeris

namespace ui {
class QKBaseContainerView;
class QKBasePanelButton;
}  // namespace ui

namespace media {

class QKGoogleSearchClient;

// The media browser's image web search ("google"): the user's words (typed, or one
// second after the last keystroke) search through `QKGoogleSearchClient`; the results
// fill the GPU grid page by page as its end is shown; a tapped result opens its preview
// (full picture, title, size, page and picture addresses), from which it is imported.
// Type, colour and usage rights narrow the search (settings in the main preferences,
// written when the source closes); safe search is always strict.
//
// Safety: only http and https addresses are loaded or handed to the browser; a result
// is listed only when its claimed size is within MAX_PIXELS, and an imported picture
// must decode to no more than it claimed, within MAX_PIXELS and MAX_SIDE. Thumbnails load
// one at a time; a new search drops the ones still waiting.
//
// The grid is a view controller's (one level: the results; the preview pushes a second,
// empty one) in the module's own canvas under the search bar, so that the bar, the type
// popup and the settings panels stay 2D views over it.
//
// Offered once the search host is set (`QKGoogleSearchClient::configured`). Main thread only.
class QKGoogleMediaHandler : public QKMediaHandler {
public:
    static constexpr const char* TYPE = "google";
    static constexpr double MAX_PIXELS = 12582912;  // 4096 x 3072
    static constexpr double MAX_SIDE = 4096;
    static constexpr double LIVE_DELAY = 1000;
    static constexpr const char* PREFS_QUERY = "googleQuery";
    static constexpr const char* PREFS_COLOR = "googleColor";
    static constexpr const char* PREFS_TYPE = "googleType";
    static constexpr const char* PREFS_USAGE_RIGHTS = "googleUsageRights";
    static constexpr const char* COLOR_PANEL = "searchColor";
    static constexpr const char* RIGHTS_PANEL = "usageRights";
    static constexpr const char* SETTING_RIGHTS_PAGE = "GoogleSearch_usageRightsPage";
    static constexpr const char* SETTING_HELP_HOST = "GoogleSearch_helpHost";

    static constexpr const char* DEFAULT_QUERY = "$$$/QKGoogleMediaHandler/nature=nature";
    static constexpr const char* ENTER_KEYWORD = "$$$/QKGoogleMediaHandler/Enter keyword=Enter keyword";
    static constexpr const char* NO_ITEMS = "$$$/QKGoogleMediaHandler/No items found=No items found";
    static constexpr const char* NO_NETWORK = "$$$/QKGoogleMediaHandler/No network available=No network available";
    static constexpr const char* AN_ERROR = "$$$/QKGoogleMediaHandler/An error occured=An error occured";
    static constexpr const char* NO_PREVIEW = "$$$/QKGoogleMediaHandler/Unable to load preview=Unable to load preview";
    static constexpr const char* TOO_LARGE =
        "$$$/QKGoogleMediaHandler/Picture too large=The picture is larger than the search result said, or too large to import.";
    static constexpr const char* CLIPPED =
        "$$$/QKGoogleMediaHander/Clipped from Google at DATE=Clipped from Google at DATE";

    QKGoogleMediaHandler();
    ~QKGoogleMediaHandler() override;

    // The application's source with its client, made when there is none.
    static std::shared_ptr<QKGoogleMediaHandler> install();

    std::shared_ptr<QKGoogleSearchClient> get_client() const { return iClient; }
    void set_client(const std::shared_ptr<QKGoogleSearchClient>& client) { iClient = client; }
    bool get_available() const override;

    // Results of the answers held (null when none), the cursor of the last good answer.
    const aeris::Value& get_results() const { return iRootNodes; }
    const aeris::Value& get_cursor() const { return iCursor; }
    const aeris::Value& get_previewed() const { return iCurrentNode; }
    const std::string& get_message() const { return iMessage; }
    std::size_t waitingThumbnails() const { return iThumbnailQueue.size(); }
    bool thumbnailLoading() const { return iIsThumbnailLoading; }
    int get_lastColorIdx() const { return iLastColorIdx; }

    // The results that may be listed: positive width and height whose product is at most
    // MAX_PIXELS, in order.
    static aeris::Value filterSearchResults(const aeris::Value& results);
    // The decoded picture may be imported for that result.
    static bool importable(const aeris::Value& result, double width, double height);
    // The part of the address after its last "/", percent-decoded.
    std::string getTitleForFile(const aeris::Value& item) override;
    // Gives the result the next id when it has none; its id as text.
    std::string getFileID(aeris::Value item);

    void search();
    void loadPagedContent() override;
    void readPrefs();
    void writePrefs();
    void updateColorButtonIcon();

    void handlerDidSetup() override;
    void handlerWillClose() override;
    void cancel() override;
    void refreshContent() override;
    void loadData() override;
    void trackCellIndex(int index) override;
    bool isSupportedFile(const aeris::Value& item) override { return item.isMap(); }
    // A result's full picture, for a drag onto the collector; none unless on the web.
    std::string getURLForObject(const aeris::Value& item) override;
    bool usesViewControllers() const override { return true; }
    bool hasCanvasOfItsOwn() const override { return true; }
    // The previewed result is the one imported (the grid itself selects nothing).
    bool canImport() override { return !iSelection.empty(); }
    std::vector<aeris::Value> getChildNodes() override;
    double getMinimumUIWidth() override { return 815; }
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) override;
    std::string className() const override { return "QKGoogleMediaHandler"; }

    using QKMediaHandler::historyBack;
    using QKMediaHandler::moduleReference;

protected:
    void construct(const aeris::XML& xml) override;
    void postCreate() override;
    void applyHistory(const QKMediaHistoryItem& item) override;
    std::shared_ptr<QKMediaViewController> createController(const aeris::Value& node) override;
    void initGPURendition(const aeris::Value& item, const std::shared_ptr<ui::QKAImage>& image) override;
    void showMessage(const std::string& text) override;

private:
    template <class T>
    std::shared_ptr<T> view(const char* name) const {
        return std::dynamic_pointer_cast<T>(moduleReference(name));
    }
    // A message of the source's own requests (through the relay).
    std::shared_ptr<neb::NEBStateMessage> request(const std::string& selector) const;
    void liveTimer();
    void onSearchAnswer(const std::shared_ptr<neb::NEBStateMessage>& msg);
    void cancelPendingRequests();
    void nextThumbnail();
    void setupPreview();
    void setupPreviewImage();
    void releasePreviewImage();
    void setupDecorationView();
    void releaseDecorationView();
    void showResultInfo(bool withDate);
    void importBitmap(const std::shared_ptr<aeris::BitmapData>& bitmap);
    void openInBrowser(const std::string& url);
    void setText(const char* name, const std::string& text);
    void setPage(int page);

    // Settings (type, colour, usage rights).
    void setupQuery();
    void setupType();
    void setupColor();
    void setupUsageRights();
    void setupModule(const std::shared_ptr<ui::QKBasePanelModule>& panel);
    void closeModule(const std::shared_ptr<ui::QKBasePanelModule>& panel);
    void closeSettingsPanels();
    void setGridEnabled(bool enabled);
    void colorChosen(int selected);
    void usageRightsTypeChanged();
    std::shared_ptr<ui::QKBaseContainerView> currentContainerView() const;
    std::shared_ptr<neb::NEBObject> panelPart(const std::shared_ptr<ui::QKBasePanelModule>& panel,
                                              const char* name) const;

    std::shared_ptr<QKGoogleSearchClient> iClient;
    std::shared_ptr<neb::NEBObject> iRelay;
    aeris::Value iCursor = aeris::Value::null();
    std::shared_ptr<aeris::Timer> iLiveTimer;
    int iFileID = 0;
    struct Waiting {
        std::shared_ptr<ui::QKAImage> image;
        std::string url;
    };
    void startThumbnail(Waiting next, bool load);
    std::deque<Waiting> iThumbnailQueue;
    bool iIsThumbnailLoading = false;
    std::shared_ptr<ui::QKAImage> iLoadingThumbnail;
    std::shared_ptr<ui::QKImage> iPreviewImage;
    std::string iMessage;
    int iLastColorIdx = -1;
    std::weak_ptr<ui::QKBasePanelModule> iUsageRightsModule;
    std::shared_ptr<aeris::Sprite> iDefaultIcon;
    std::shared_ptr<aeris::Sprite> iColorIcon;
};

}  // namespace media
