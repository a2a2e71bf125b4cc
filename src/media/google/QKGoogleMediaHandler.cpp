/*
 * Runs a web image search as one source of the media browser. search() sends the query to the
 * client, the answer returns as a "search" state message, and onSearchAnswer appends the filtered
 * results to iRootNodes, from which getChildNodes supplies the grid. Requests made here carry the
 * relay as target and a selector, which stateMessage uses to route the reply. A tap moves the
 * history to one result: applyHistory then swaps the results page for the preview, and iSelection
 * holds the result that loadData imports. handlerDidSetup must run before live search works, since
 * it creates the timer that handlerWillClose removes.
 */
#include "media/google/QKGoogleMediaHandler.h"

#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cmath>
#include <utility>

#include "aeris/core/Date.h"
#include "aeris/core/PercentEncoding.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/BitmapData.h"
#include "aeris/net/URLOpener.h"
#include "media/QKMediaManager.h"
#include "media/QKMediaViewController.h"
#include "media/google/QKGoogleSearchClient.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBRadioGroup.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBView.h"
#include "ui/QKACanvasView.h"
#include "ui/QKAImage.h"
#include "ui/QKATableControl.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKImage.h"
#include "ui/QKImageView.h"
#include "ui/QKNavigationController.h"
#include "ui/QKPopup.h"
#include "ui/QKTextField.h"
#include "ui/QKViewStack.h"
#include "utils/QKUtils.h"

namespace media {

namespace {

std::string text(const char* key) { return utils::QKUtils::localized(key); }

// Text passes through and whole numbers lose their decimals, so 640.0 becomes "640". Fractions,
// NaN, infinities and other kinds of value give "". The 1e15 bound keeps the cast to long long in
// range.
std::string textOf(const aeris::Value& v) {
    if (v.isString()) return v.asString();
    if (v.isNumber() && std::isfinite(v.asNumber())) {
        const double d = v.asNumber();
        if (d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
    }
    return "";
}

// A size as the service gives it: a number or a numeric text; NaN otherwise.
double numberOf(const aeris::Value& v) {
    if (v.isNumber()) return v.asNumber();
    // An empty text must be refused here: strtod would consume nothing, the end check would still
    // see the terminator, and the result would be 0 instead of NaN.
    if (!v.isString() || v.asString().empty()) return NAN;
    char* end = nullptr;
    const std::string& s = v.asString();
    const double d = std::strtod(s.c_str(), &end);
    // The whole text has to be numeric: "640" gives 640, while "640px" stops at the "p" and gives
    // NaN. Callers rely on NaN failing each of their comparisons, so an unreadable size is refused
    // without a separate test.
    return end && *end == '\0' ? d : NAN;
}

// Only web addresses are loaded or handed on: a result naming a file or another scheme
// gets nothing.
bool webAddress(const std::string& url) {
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test. It is case-sensitive, so a scheme written in capitals is refused too.
    return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
}

// Gives "" for a node that is not a map, so callers may pass iCurrentNode while no result is
// previewed.
std::string field(const aeris::Value& node, const char* name) {
    return node.isMap() ? textOf(node.get(name)) : "";
}

// The moment in the system language's long date and medium time (ICU).
std::string longDateTime(double ms) {
    // ICU calls share this status. A date that does not fit the 256 units sets an overflow error
    // and yields "", as the other failures do.
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat* format = udat_open(UDAT_MEDIUM, UDAT_LONG, uloc_getDefault(), nullptr, 0, nullptr, 0, &status);
    if (U_FAILURE(status) || !format) return "";
    UChar buffer[256];
    const int32_t length = udat_format(format, ms, buffer, 256, nullptr, &status);
    udat_close(format);
    if (U_FAILURE(status) || length <= 0) return "";
    // 256 UTF-16 units need at most 768 bytes in UTF-8, so 1024 is enough for whatever the first
    // buffer can hold.
    char out[1024];
    int32_t written = 0;
    u_strToUTF8(out, sizeof out, &written, buffer, length, &status);
    return U_FAILURE(status) ? "" : std::string(out, std::size_t(written));
}

// The target of the source's own requests: the pictures and the client keep their
// messages, and the source must not be kept alive by them.
class Relay : public neb::NEBObject {
public:
    // Locks the source for the length of the call. Once the source is gone, a late message is
    // reported as not taken.
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        auto source = owner.lock();
        return source && source->takeMessage(message);
    }
    // The source owns the relay through iRelay, so a strong pointer here would close a cycle and
    // neither would be freed.
    std::weak_ptr<neb::NEBObject> owner;
};

// The results level: a tap previews the result (the source's history), it selects nothing.
class ResultsController : public QKMediaSourceViewController {
public:
    using QKMediaSourceViewController::QKMediaSourceViewController;
    void trackIndex(int index) override {
        if (iStartingDrag) return;
        if (auto handler = get_mediaHandler()) handler->trackCellIndex(index);
    }
    // A held result is dragged where it is: previewing it would take the grid away.
    bool tableControlDragStartAtIndex(ui::QKATableControl& table, int index, const aeris::Point& globalPoint,
                                      const std::shared_ptr<neb::NEBEventMessage>& msg) override {
        // The flag covers just the base call: a trackIndex made from inside it is dropped, while
        // taps before or after still open the preview.
        iStartingDrag = true;
        const bool started = QKMediaSourceViewController::tableControlDragStartAtIndex(table, index, globalPoint, msg);
        iStartingDrag = false;
        return started;
    }
    std::string className() const override { return "QKGoogleResultsController"; }

private:
    bool iStartingDrag = false;
};

}  // namespace

QKGoogleMediaHandler::QKGoogleMediaHandler() = default;

QKGoogleMediaHandler::~QKGoogleMediaHandler() = default;

// Safe to call repeatedly, since a source already registered under TYPE is returned as it is. A
// new one gets a default client only if its creation has not already supplied one.
std::shared_ptr<QKGoogleMediaHandler> QKGoogleMediaHandler::install() {
    if (auto found = std::dynamic_pointer_cast<QKGoogleMediaHandler>(getMediaHandlerForType(TYPE))) return found;
    auto source = neb::NEBObject::create<QKGoogleMediaHandler>();
    if (!source->get_client()) source->set_client(neb::NEBObject::create<QKGoogleSearchClient>());
    return source;
}

void QKGoogleMediaHandler::construct(const aeris::XML& xml) {
    QKMediaHandler::construct(xml);
    iType = TYPE;
    iName = "Google";
    iUIName = text("$$$/QKGoogleMediaHandler/Google=Google");
    iImageID = "googleIcon";
    // A module ID already set by the base class is kept; the default fills an empty one.
    if (iModuleID.empty()) iModuleID = "mediaGoogleModule";
    iRootNodes = aeris::Value::null();
    auto relay = neb::NEBObject::create<Relay>();
    relay->owner = sharedAs<neb::NEBObject>();
    iRelay = relay;
}

// Builds a fresh message for each request. The selector is the key stateMessage dispatches on:
// "search", "thumbnailLoading", "preview" or "importImage". A new selector needs a branch there as
// well, or its replies go to the base class.
std::shared_ptr<neb::NEBStateMessage> QKGoogleMediaHandler::request(const std::string& selector) const {
    return std::make_shared<neb::NEBStateMessage>(selector, iRelay, "None");
}

void QKGoogleMediaHandler::postCreate() {
    QKMediaHandler::postCreate();
    if (iXML.isNull() || !iXML.hasAttribute("client")) return;
    // An id that resolves to nothing, or to an object of another class, leaves the client null,
    // and get_available then answers false.
    iClient = std::dynamic_pointer_cast<QKGoogleSearchClient>(neb::NEBCoreUtils::getObjectForID(iXML.attribute("client")));
}

bool QKGoogleMediaHandler::get_available() const { return iClient && QKGoogleSearchClient::configured(); }

// ---- results ----------------------------------------------------------------------------

aeris::Value QKGoogleMediaHandler::filterSearchResults(const aeris::Value& results) {
    aeris::Value kept = aeris::Value::array();
    for (std::size_t i = 0; results.isArray() && i < results.size(); ++i) {
        const aeris::Value& result = results.at(i);
        if (!result.isMap()) continue;
        const double w = numberOf(result.get("width")), h = numberOf(result.get("height"));
        if (w > 0 && h > 0 && w * h <= MAX_PIXELS) kept.push(result);
    }
    return kept;
}

// Checks the decoded size against both the fixed limits and the claim. For a claim of 800 x 600, a
// picture of 800 x 600 or smaller passes and 801 x 600 fails. An unreadable claim is NaN and
// refuses the picture.
bool QKGoogleMediaHandler::importable(const aeris::Value& result, double width, double height) {
    const double claimedW = numberOf(result.get("width")), claimedH = numberOf(result.get("height"));
    return width > 0 && height > 0 && width <= MAX_SIDE && height <= MAX_SIDE && width * height <= MAX_PIXELS &&
           width <= claimedW && height <= claimedH;
}

std::string QKGoogleMediaHandler::getURLForObject(const aeris::Value& item) {
    const std::string url = field(item, "unescapedUrl");
    return webAddress(url) ? url : "";
}

std::string QKGoogleMediaHandler::getTitleForFile(const aeris::Value& item) {
    const std::string url = field(item, "unescapedUrl");
    const auto slash = url.find_last_of('/');
    std::string name = slash == std::string::npos ? url : url.substr(slash + 1);
    // A query or fragment is no part of the name.
    name = name.substr(0, name.find_first_of("?#"));
    // Decoding comes last, so an encoded question mark inside the name is not mistaken for the
    // start of a query. A last part of "cat%20one.jpg?w=2" becomes "cat one.jpg".
    return aeris::percentDecode(name, false);
}

// Ids start at 1, and iFileID is not reset by a new search, so results of successive searches do
// not share generated ids. A result that already has an id keeps it, which makes repeated calls
// harmless.
std::string QKGoogleMediaHandler::getFileID(aeris::Value item) {
    if (!item.isMap()) return "";
    if (item.get("id").isNullOrUndefined()) item.set("id", ++iFileID);
    return textOf(item.get("id"));
}

std::vector<aeris::Value> QKGoogleMediaHandler::getChildNodes() {
    std::vector<aeris::Value> out;
    // The preview level has no children, so the grid pushed for it stays empty while iRootNodes
    // keeps the results for the way back.
    if (iCurrentNode.isMap()) return out;
    for (std::size_t i = 0; iRootNodes.isArray() && i < iRootNodes.size(); ++i) out.push_back(iRootNodes.at(i));
    return out;
}

std::shared_ptr<QKMediaViewController> QKGoogleMediaHandler::createController(const aeris::Value& node) {
    return neb::NEBObject::create<ResultsController>(node);
}

// Thumbnails load strictly in turn. With three cells, the first starts at once and the other two
// wait in iThumbnailQueue; each loaded or failed message then lets nextThumbnail start the
// following one. The result gets its id even when it has no usable thumbnail address.
void QKGoogleMediaHandler::initGPURendition(const aeris::Value& item, const std::shared_ptr<ui::QKAImage>& image) {
    getFileID(item);
    const std::string url = field(item, "tbUrl");
    if (!image || !webAddress(url)) return;
    // The cell loads what it is given at once: the picture is pointed at its address only
    // when its turn comes, one at a time.
    if (iIsThumbnailLoading) {
        iThumbnailQueue.push_back({image, url});
        return;
    }
    // Its turn now: the cell's own load, right after, starts it (loading here too sent it
    // twice).
    startThumbnail({image, url}, false);
}

// load is false when the cell is about to load the picture itself, and true for a queued one,
// whose cell has already had its turn. The loading state is recorded before the picture gets its
// address, so a reply that arrives at once is still recognised by its sender.
void QKGoogleMediaHandler::startThumbnail(Waiting next, bool load) {
    iIsThumbnailLoading = true;
    iLoadingThumbnail = next.image;
    next.image->initFromURL(next.url, request("thumbnailLoading"));
    if (load) next.image->load();
}

// Clears the loading state first, so with an empty queue the next initGPURendition starts
// directly. The entry is taken off the queue before it starts, which keeps the queue correct if
// that load ends immediately and leads back here.
void QKGoogleMediaHandler::nextThumbnail() {
    iLoadingThumbnail = nullptr;
    iIsThumbnailLoading = false;
    if (iThumbnailQueue.empty()) return;
    Waiting next = std::move(iThumbnailQueue.front());
    iThumbnailQueue.pop_front();
    startThumbnail(std::move(next), true);
}

void QKGoogleMediaHandler::cancelPendingRequests() {
    for (auto& waiting : iThumbnailQueue) waiting.image->releaseImage();
    iThumbnailQueue.clear();
    // The pointer is emptied before the release, so a message sent during the release no longer
    // matches the current thumbnail and cannot advance the queue.
    if (auto loading = std::exchange(iLoadingThumbnail, nullptr)) loading->releaseImage();
    iIsThumbnailLoading = false;
}

// ---- searching ----------------------------------------------------------------------------

void QKGoogleMediaHandler::search() {
    cancelPendingRequests();
    if (!iCurrentNode.isNullOrUndefined()) {
        // The list must be null before going back: that is how applyHistory knows a new search is
        // due. If the old array were still there, the previous results would simply reappear.
        iRootNodes = aeris::Value::null();
        iCursor = aeris::Value::null();
        historyBack(-1);
        return;
    }
    iRootNodes = aeris::Value::null();
    iCursor = aeris::Value::null();
    clearData();
    if (auto controller = currentViewController()) {
        if (auto grid = controller->tableControl()) grid->set_scrollOffset(aeris::Point(0, 0));
    }
    refreshFolderView();
    showMessage("");
    showResultInfo(false);
    // A search started by another control makes a waiting live search redundant; left running, the
    // timer would send the same query again.
    if (iLiveTimer && iLiveTimer->running()) iLiveTimer->stop();
    auto field = view<ui::QKTextField>("queryText");
    // The text field has priority; without one in the module, the client's own query is used.
    const std::string words = field ? field->get_text() : (iClient ? iClient->get_query() : "");
    if (words.empty()) {
        // An earlier query may still be under way, and its answer would be added to the list just
        // emptied.
        if (iClient) iClient->cancel();
        showMessage(text(ENTER_KEYWORD));
        return;
    }
    if (!iClient) return;
    iClient->set_query(words);
    // loadPagedContent may have left the client at a later offset, so a new query has to return to
    // 0.
    iClient->set_start(0);
    iClient->search(request("search"));
}

void QKGoogleMediaHandler::loadPagedContent() {
    // The pending check stops repeated calls at the grid's end from asking for the same page
    // twice.
    if (!iClient || !iCursor.isMap() || iClient->get_pending()) return;
    const aeris::Value& pages = iCursor.get("pages");
    const double current = numberOf(iCursor.get("currentPageIndex"));
    // Indexes count from 0. With 8 pages, index 6 leads to the last page at 7, and index 7 stops
    // here because 7 + 1 is not below 8.
    if (!pages.isArray() || !std::isfinite(current) || current < 0 || current + 1 >= double(pages.size())) return;
    const double start = numberOf(pages.at(std::size_t(current) + 1).isMap() ? pages.at(std::size_t(current) + 1).get("start")
                                                                             : aeris::Value());
    if (!std::isfinite(start) || start < 0) return;
    // Only the offset changes. Query and filters stay as the client holds them, and onSearchAnswer
    // adds the answer to the end of the list.
    iClient->set_start(static_cast<int>(start));
    iClient->search(request("search"));
}

void QKGoogleMediaHandler::onSearchAnswer(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    const std::string& state = msg->get_state();
    const aeris::Value data = msg->get_data();
    if (state == QKGoogleSearchClient::STATE_OK) {
        const aeris::Value response = data.get("response");
        // A good answer without a cursor clears the old one, which ends paging.
        iCursor = response.isMap() && response.get("cursor").isMap() ? response.get("cursor") : aeris::Value::null();
        // search() leaves the list null, so the first page creates the array and later pages
        // extend it. The array exists even when no result is kept, which tells applyHistory that
        // the search was answered.
        if (!iRootNodes.isArray()) iRootNodes = aeris::Value::array();
        const aeris::Value kept = filterSearchResults(response.isMap() ? response.get("results") : aeris::Value());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            getFileID(kept.at(i));
            iRootNodes.push(kept.at(i));
        }
        refreshFolderView();
        // Tests the whole list and not this page: a later page whose results were all filtered out
        // does not bring up the "no items" message.
        if (iRootNodes.size() > 0) {
            showMessage("");
            showResultInfo(true);
        } else {
            showMessage(text(NO_ITEMS));
        }
    } else if (state == QKGoogleSearchClient::STATE_ERROR) {
        // An error on a later page discards the earlier pages too. With the list null again,
        // returning to the results level starts a new search.
        iRootNodes = aeris::Value::null();
        iCursor = aeris::Value::null();
        cancelPendingRequests();
        clearData();
        refreshFolderView();
        const aeris::Value status = data.get("httpStatus");
        // A numeric status of 0 is shown as a missing network. Another number, such as 500, or no
        // status at all gives the general error.
        showMessage(text(status.isNumber() && status.asNumber() == 0 ? NO_NETWORK : AN_ERROR));
    }
}

void QKGoogleMediaHandler::liveTimer() { search(); }

void QKGoogleMediaHandler::refreshContent() {
    // Dropping the list at the results level makes the next applyHistory there search again;
    // during a preview the results are kept.
    if (iCurrentNode.isNullOrUndefined()) iRootNodes = aeris::Value::null();
    historyChanged();
}

// Stops the search and the preview picture but leaves thumbnails alone, since
// cancelPendingRequests handles those.
void QKGoogleMediaHandler::cancel() {
    if (iClient) iClient->cancel();
    releasePreviewImage();
    QKMediaHandler::cancel();
}

// ---- set-up and closing -------------------------------------------------------------------

void QKGoogleMediaHandler::handlerDidSetup() {
    iParentViewSize.reset();
    QKMediaHandler::handlerDidSetup();
    // The grid's levels go into the module's canvas under the search bar.
    auto canvas = view<ui::QKACanvasView>("canvasView");
    auto nav = view<ui::QKNavigationController>("navigationController");
    if (canvas && nav) nav->set_navigationView(canvas->get_contentView());
    // Fires once per start, after LIVE_DELAY = 1000 ms; "queryLive" in controlMessage restarts it.
    iLiveTimer = std::make_shared<aeris::Timer>(LIVE_DELAY, 1);
    iLiveTimer->addEventListener(aeris::TimerEvent::TIMER, sharedAs<QKGoogleMediaHandler>(),
                                 &QKGoogleMediaHandler::liveTimer);
    setPage(0);
    readPrefs();
    setupDecorationView();
    setupQuery();
    setupColor();
    setupType();
    setupUsageRights();
    // The search comes last, after the preferences have been read and the controls set up, because
    // it takes its words from the query field.
    search();
}

void QKGoogleMediaHandler::handlerWillClose() {
    cancelPendingRequests();
    closeSettingsPanels();
    if (iLiveTimer) {
        iLiveTimer->stop();
        // Removal needs the same listener and method as the registration in handlerDidSetup.
        iLiveTimer->removeEventListener(aeris::TimerEvent::TIMER, sharedAs<QKGoogleMediaHandler>(),
                                        &QKGoogleMediaHandler::liveTimer);
        iLiveTimer = nullptr;
    }
    writePrefs();
    releaseDecorationView();
    // The base class closes last, because releaseDecorationView still looks up the logo among the
    // module's views.
    QKMediaHandler::handlerWillClose();
}

void QKGoogleMediaHandler::setupDecorationView() {
    auto parent = iParentRefDispatcher.lock();
    auto decoration = parent ? std::dynamic_pointer_cast<neb::NEBView>(parent->getReference("decorationView")) : nullptr;
    auto icon = view<neb::NEBView>("googleIconView");
    if (!decoration || !icon) return;
    // The logo leaves its place in the module before it joins the decoration, and its position is
    // reset because the old one was relative to the former parent. If either view is missing, it
    // stays in the layout.
    icon->removeFromSuperview();
    icon->moveTo(0, 0);
    decoration->addSubview(icon);
}

void QKGoogleMediaHandler::releaseDecorationView() {
    auto icon = view<neb::NEBView>("googleIconView");
    auto parent = iParentRefDispatcher.lock();
    // Only a logo lent to the browser's decoration goes; one in the layout goes with it.
    if (!icon || !parent || !parent->getReference("decorationView")) return;
    icon->removeFromSuperview();
    icon->deleteView();
}

// ---- pages ------------------------------------------------------------------------------------

void QKGoogleMediaHandler::setPage(int page) {
    if (auto stack = view<ui::QKViewStack>("viewStack")) {
        stack->set_target(sharedAs<neb::NEBObject>());
        stack->set_direction(ui::QKViewStack::DIRECTION_NONE);
        stack->switchToView(aeris::Value(page), false);
    }
}

void QKGoogleMediaHandler::applyHistory(const QKMediaHistoryItem& item) {
    // The search bar is the results page's; the preview has the whole content.
    for (const char* bar : {"queryText", "typePopup", "searchPanelButton", "usageRightsPanelButton"})
        if (auto part = view<neb::NEBView>(bar)) part->set_visible(item.type == HISTORY_ROOT);
    if (item.type == HISTORY_ROOT) {
        setPage(0);
        // The selection is emptied before the manager is told, so canImport already answers false
        // when the state change arrives.
        clearSelection();
        releasePreviewImage();
        sendMessageToManager(IMPORT_STATE_CHANGED);
        // Set-up has just searched: the results page does not ask a second time.
        if (!iRootNodes.isArray() && !(iClient && iClient->get_pending())) search();
        return;
    }
    setPage(1);
    setupPreview();
}

void QKGoogleMediaHandler::trackCellIndex(int index) {
    const aeris::Value item = getItemForIndex(index);
    if (!item.isMap()) return;
    // Ends a page request or an earlier preview before the history moves, so neither can report
    // into the new preview.
    cancel();
    historyFore(item, getTitleForFile(item));
    // The preview's level, pushed on the grid, starts with nothing chosen: the previewed
    // result is, unless its picture cannot even be asked for.
    iSelection.clear();
    // Comes after historyFore, because setting up the preview can itself clear the selection. The
    // comparison with iCurrentNode makes sure the history really moved to this item before it
    // becomes importable.
    if (aeris::strictEquals(iCurrentNode, item) && webAddress(field(item, "unescapedUrl"))) iSelection.push_back(item);
    sendMessageToManager(IMPORT_STATE_CHANGED);
}

void QKGoogleMediaHandler::setText(const char* name, const std::string& value) {
    if (auto field = view<neb::NEBText>(name)) {
        field->set_text(value);
        field->refreshGraphics("");
    }
}

void QKGoogleMediaHandler::setupPreview() {
    closeSettingsPanels();
    // Cleared first: a picture that cannot even be asked for says so at once.
    setText("previewErrorText", "");
    setupPreviewImage();
    const aeris::Value& node = iCurrentNode;
    setText("previewTitleText", field(node, "titleNoFormatting"));
    // Builds for example "640 x 480 px" from the claimed size; a missing value leaves its place
    // blank.
    setText("previewSizeText", field(node, "width") + " x " + field(node, "height") + " px");
    setText("previewContextText", field(node, "originalContextUrl"));
    setText("previewImageText", field(node, "unescapedUrl"));
}

void QKGoogleMediaHandler::setupPreviewImage() {
    releasePreviewImage();
    auto imageView = view<ui::QKImageView>("previewImageView");
    const std::string url = field(iCurrentNode, "unescapedUrl");
    if (!webAddress(url)) {
        setText("previewErrorText", text(NO_PREVIEW));
        // A result without a usable address cannot be imported, so the selection goes before the
        // manager is notified.
        clearSelection();
        sendMessageToManager(IMPORT_STATE_CHANGED);
        return;
    }
    iPreviewImage = neb::NEBObject::create<ui::QKImage>();
    iPreviewImage->set_transitionMode(ui::QKImage::TRANSITION_MODE_ALPHA);
    iPreviewImage->initFromURL(url, nullptr,
                               request("preview"));
    if (imageView) {
        imageView->setImage(iPreviewImage, true);
        imageView->refreshGraphics();
    }
    // Loading starts last, once iPreviewImage is set: stateMessage accepts an error only from that
    // very picture, even if it arrives at once.
    iPreviewImage->load();
}

void QKGoogleMediaHandler::releasePreviewImage() {
    // Emptying the member first makes later messages from the old picture stale. The picture is
    // taken out through its view where there is one, and released directly otherwise.
    auto image = std::exchange(iPreviewImage, nullptr);
    if (auto imageView = view<ui::QKImageView>("previewImageView")) imageView->setImage(nullptr, true);
    else if (image) image->releaseImage();
}

void QKGoogleMediaHandler::showMessage(const std::string& value) {
    // Repeating the current message costs no redraw. iMessage is updated even without a text view,
    // so get_message still reports it.
    if (value == iMessage) return;
    iMessage = value;
    setText("messageText", value);
}

// With false both lines are blanked, as a new search does. With true they show the name of the
// usage rights, or nothing when the client's value has no row, and the time of the answer.
void QKGoogleMediaHandler::showResultInfo(bool withDate) {
    std::string license, clipped;
    if (withDate && iClient) {
        const int row = QKGoogleSearchClient::getUsageRightsIdx(iClient->get_usageRights());
        if (row >= 0) license = text(QKGoogleSearchClient::USAGE_RIGHTS()[std::size_t(row)].name);
        clipped = text(CLIPPED);
        const auto at = clipped.find("DATE");
        // Replaces the four letters of DATE in the localized text; a translation without that word
        // is shown unchanged.
        if (at != std::string::npos) clipped.replace(at, 4, longDateTime(aeris::Date().getTime()));
    }
    setText("licenseText", license);
    setText("clippedText", clipped);
}

void QKGoogleMediaHandler::openInBrowser(const std::string& url) {
    if (webAddress(url)) aeris::URLOpener::open(url);
}

// ---- import -------------------------------------------------------------------------------------

void QKGoogleMediaHandler::loadData() {
    if (iSelection.empty()) return;
    if (iPreviewImage && iPreviewImage->get_loaded()) {
        // The pixels are copied before the preview is released, because the picture is the source
        // of the copy.
        auto bitmap = iPreviewImage->copyImageToBitmapData();
        releasePreviewImage();
        importBitmap(bitmap);
        return;
    }
    const std::string url = field(iSelection.front(), "unescapedUrl");
    if (!webAddress(url)) return error(text(IMAGE_ERROR_TEXT));
    loadImageFromURL(url, request("importImage"));
}

void QKGoogleMediaHandler::importBitmap(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    const aeris::Value result = iSelection.empty() ? aeris::Value::null() : iSelection.front();
    if (!bitmap || !importable(result, bitmap->width(), bitmap->height())) {
        // A refused bitmap goes no further than this method, so it is disposed of here; an
        // accepted one is passed on to loadBitmapData.
        if (bitmap) bitmap->dispose();
        return error(text(TOO_LARGE));
    }
    loadBitmapData(bitmap);
}

// ---- messages ---------------------------------------------------------------------------------

bool QKGoogleMediaHandler::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    const std::string& selector = msg->get_selector();
    const std::string& state = msg->get_state();
    if (selector == "search") {
        onSearchAnswer(msg);
        return true;
    }
    if (selector == "thumbnailLoading") {
        // Only the running thumbnail moves the queue on; one released meanwhile is stale.
        const bool current = iLoadingThumbnail && msg->get_sender() == iLoadingThumbnail;
        if (current && (state == ui::QKAImage::STATE_LOADED || state == ui::QKAImage::STATE_ERROR)) nextThumbnail();
        return true;
    }
    if (selector == "preview") {
        // Only a failure of the picture now shown matters. Success needs no step here, because
        // loadData asks the picture itself whether it has loaded.
        if (state == ui::QKImage::STATE_ERROR && iPreviewImage && msg->get_sender() == iPreviewImage) {
            const aeris::Value status = msg->get_data().get("httpStatus");
            setText("previewErrorText", text(status.isNumber() && status.asNumber() == 0 ? NO_NETWORK : NO_PREVIEW));
            clearSelection();
            sendMessageToManager(IMPORT_STATE_CHANGED);
        }
        return true;
    }
    if (selector == "importImage") {
        if (state == IMAGE_LOADED) importBitmap(msg->get_data().get("bitmapData").asObject<aeris::BitmapData>());
        return true;
    }
    return QKMediaHandler::stateMessage(msg);
}

bool QKGoogleMediaHandler::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) {
    const std::string& selector = msg->get_selector();
    // A test message gets the same true as a real one but must change nothing, so each action
    // below is guarded by this flag.
    const bool test = msg->get_isTestMessage();
    // The field's return key is the search's "query".
    if (selector == "query" || selector == "changeReturn") {
        if (!test) search();
        return true;
    }
    if (selector == "queryLive") {
        if (!test && iLiveTimer) {
            // Each keystroke starts the delay afresh: with keys at 0, 400 and 900 ms, the search
            // runs at about 1900 ms.
            iLiveTimer->stop();
            iLiveTimer->reset();
            iLiveTimer->start();
        }
        return true;
    }
    if (selector == "previewContext" || selector == "previewImage") {
        if (!test) openInBrowser(field(iCurrentNode, selector == "previewContext" ? "originalContextUrl" : "unescapedUrl"));
        return true;
    }
    if (selector == ui::QKImageView::SELECTOR_DRAG_START || selector == ui::QKImageView::SELECTOR_DRAG_CURRENT ||
        selector == ui::QKImageView::SELECTOR_DRAG_END)
        return true;
    if (selector == "typeChanged") {
        auto popup = view<ui::QKPopup>("typePopup");
        // The popup's row is an index into TYPES(). A missing popup gives -1, which the range
        // check rejects along with rows past the end.
        const int row = popup ? popup->get_selectedItem() : -1;
        if (!test && iClient && row >= 0 && row < int(QKGoogleSearchClient::TYPES().size())) {
            // The type has to reach the client before search(), which sends the request with the
            // client's current filters.
            iClient->set_type(QKGoogleSearchClient::TYPES()[std::size_t(row)].id);
            search();
        }
        return true;
    }
    if (selector == "searchColor") {
        auto group = std::dynamic_pointer_cast<neb::NEBRadioGroup>(msg->get_sender());
        if (!test && group) colorChosen(group->get_selectedItem());
        return true;
    }
    if (selector == "usageRightsType") {
        if (!test) usageRightsTypeChanged();
        return true;
    }
    if (selector == "usageRights") {
        if (!test) openInBrowser(QKGoogleSearchClient::setting(SETTING_RIGHTS_PAGE));
        return true;
    }
    if (selector == "usageRightsInfo") {
        const std::string host = QKGoogleSearchClient::setting(SETTING_HELP_HOST);
        // Without a configured help host, nothing is opened.
        if (!test && !host.empty()) openInBrowser("https://" + host + "/support/websearch/bin/answer.py?&&answer=29508");
        return true;
    }
    if (selector == ui::QKBasePanelModule::SELECTOR_SETUP || selector == "QKPanelModuleWillClose") {
        // Both selectors share this branch: setup fills the panel and closing goes to closeModule.
        // A sender that is not a panel is accepted without effect.
        auto panel = std::dynamic_pointer_cast<ui::QKBasePanelModule>(msg->get_sender());
        if (!test && panel) {
            if (selector == ui::QKBasePanelModule::SELECTOR_SETUP) setupModule(panel);
            else closeModule(panel);
        }
        return true;
    }
    return QKMediaHandler::controlMessage(msg);
}

}  // namespace media
