/*
 * Collects the signed-in user's photos in sorted order and shows them as table rows with a badge
 * for the number of comments. startWalk sets two chains going: one asks for the photos whose ids
 * the client has stored, the other pages through the albums and their photos. Answers pass through
 * stateMessage to walkStateMessage or walkFailed and end in loopIncoming, which asks for the
 * comments of one photo at a time and reports the end. Requests carry the number iWalk, and
 * raising it voids the answers to earlier ones. iPictures must stay sorted by cmpPicTime, as
 * insertPicture searches it by halves.
 */
#include "media/facebook/QKCommentFacebookMediaHandler.h"

#include <algorithm>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/text/TextField.h"
#include "media/QKServiceClient.h"
#include "media/facebook/QKFacebookClient.h"
#include "media/facebook/QKFacebookMediaHandler.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/view/NEBText.h"
#include "ui/QKImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/theme/NEBTheme.h"
#include "ui/QKTableControl.h"
#include "ui/theme/QKTheme.h"
#include "utils/QKUtils.h"

namespace media {

AERIS_ARTWORK_USES("mediaCommentsCounterClip", "itemText");

namespace {

// The name by which addBadge finds that a clip has its badge already.
constexpr const char* kBadgeName = "commentsBadge";

// stateMessage hands answers with these four selectors to the walk and leaves the rest to the base
// class.
constexpr const char* X_ALBUMS = "XgetAlbums";
constexpr const char* X_ALBUM = "XgetAlbum";
constexpr const char* X_PROJECT = "XgetProject";
constexpr const char* X_COMMENTS = "XgetComments";

std::string textAt(const aeris::Value& v, const char* key) {
    return v.isMap() && v.get(key).isString() ? v.get(key).asString() : "";
}

// Reversed, so the larger text sorts first: "2013-01" against "2012-05" gives -1. Times written in
// one format thus run newest first, and a missing time, "", comes last.
int compareTexts(const std::string& a, const std::string& b) { return a < b ? 1 : (b < a ? -1 : 0); }

// The grid's rendition: entry 3, else entry 2 of the renditions, else the small picture.
std::string thumbnailOf(const aeris::Value& photo) {
    const aeris::Value& images = photo.get("images");
    for (std::size_t index : {std::size_t(3), std::size_t(2)})
        if (images.isArray() && images.size() > index && images.at(index).isMap() &&
            images.at(index).get("source").isString())
            return images.at(index).get("source").asString();
    return textAt(photo, "picture");
}

// A comments array marks the photo as answered, even when it is empty; commentsWalk asks for
// photos without one.
bool commentsLoaded(const aeris::Value& picture) { return picture.get("comments").isArray(); }

// An empty result means there is no further page.
std::string nextPageOf(const aeris::Value& result) {
    const aeris::Value& paging = result.isMap() ? result.get("paging") : aeris::Value::undefined();
    return paging.isMap() && paging.get("next").isString() ? paging.get("next").asString() : "";
}

// Keeps the maps of an array and drops its other entries; a value that is no array gives an empty
// list.
aeris::Value listOf(const aeris::Value& value) {
    aeris::Value list = aeris::Value::array();
    for (std::size_t i = 0; value.isArray() && i < value.size(); ++i)
        if (value.at(i).isMap()) list.push(value.at(i));
    return list;
}

}  // namespace

QKCommentFacebookMediaHandler::QKCommentFacebookMediaHandler() = default;
QKCommentFacebookMediaHandler::~QKCommentFacebookMediaHandler() = default;

void QKCommentFacebookMediaHandler::construct(const aeris::XML& xml) {
    QKMediaHandler::construct(xml);
    iType = kTYPE;
    iImageID = "mediaCommentsClip";
    iUIName = "Facebook Comments";
    iName = "facebook Comments";
    iClientHold = QKFacebookClient::shared();
}

// Looks the client up anew at each call, and the callers test for null. iClientHold keeps a
// reference to the shared client meanwhile.
std::shared_ptr<QKFacebookClient> QKCommentFacebookMediaHandler::client() const {
    return std::dynamic_pointer_cast<QKFacebookClient>(QKServiceClientManager::getServiceClient(QKFacebookClient::CLIENT_ID));
}

// 0 gives no text, 99 gives "99" and 100 gives "99+".
std::string QKCommentFacebookMediaHandler::badgeText(std::size_t count) {
    if (count == 0) return "";
    return count > 99 ? "99+" : std::to_string(count);
}

int QKCommentFacebookMediaHandler::cmpUTime(const aeris::Value& a, const aeris::Value& b) {
    return compareTexts(textAt(a, "updated_time"), textAt(b, "updated_time"));
}

int QKCommentFacebookMediaHandler::cmpPicTime(const aeris::Value& a, const aeris::Value& b) {
    // The higher qky wins before any time is compared: 1 against 0 gives -1 and goes first.
    // walkStateMessage sets 1 for photos from the stored ids and 0 for those from albums.
    auto qky = [](const aeris::Value& v) { return v.get("qky").isNumber() ? static_cast<int>(v.get("qky").asNumber()) : 0; };
    if (const int d = qky(a) - qky(b); d != 0) return -d;
    auto activity = [](const aeris::Value& v) {
        const aeris::Value& comments = v.get("comments");
        // The last comment in the array gives the time of the latest activity; without comments,
        // or without a time on that one, the photo's own updated_time counts. New comments can
        // therefore move a photo, while an empty array cannot.
        if (comments.isArray() && comments.size() > 0) {
            const std::string created = textAt(comments.at(comments.size() - 1), "created_time");
            if (!created.empty()) return created;
        }
        return textAt(v, "updated_time");
    };
    return compareTexts(activity(a), activity(b));
}

// Binary search; an equal item goes in front of the one found.
std::size_t QKCommentFacebookMediaHandler::insertPicture(const aeris::Value& picture) {
    // Needs iPictures sorted. With three photos, photo 1 is tested first; a picture that sorts
    // after it goes on with low = 2, any other with high = 1.
    std::size_t low = 0, high = iPictures.size();
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if (cmpPicTime(picture, iPictures[mid]) > 0) low = mid + 1;
        else high = mid;
    }
    iPictures.insert(iPictures.begin() + static_cast<std::ptrdiff_t>(low), picture);
    // iCurPictureIdx is the photo whose comments are on their way. An insertion at or before it
    // moves that photo one on: with 2 awaited, inserting at 1 makes it 3. Without this the answer
    // would go to its neighbour.
    if (iCurPictureIdx >= 0 && static_cast<int>(low) <= iCurPictureIdx) ++iCurPictureIdx;
    return low;
}

// ---- set-up ----

void QKCommentFacebookMediaHandler::setup(const std::shared_ptr<neb::NEBView>&,
                                          const std::shared_ptr<neb::NEBReferenceDispatcher>& refDispatcher) {
    // No history between openings: every set-up starts at the root, with a new walk.
    iHistory = std::make_shared<std::vector<QKMediaHistoryItem>>();
    globalState().erase(iType);
    QKMediaHandler::setup(nullptr, refDispatcher);
}

void QKCommentFacebookMediaHandler::needsAuthentication(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    QKFacebookMediaHandler::askSignIn(*this, msg);
}

void QKCommentFacebookMediaHandler::applyHistory(const QKMediaHistoryItem& item) {
    if (item.type == HISTORY_ROOT) startWalk();
}

void QKCommentFacebookMediaHandler::refreshContent() {
    iLastHistoryStep = HISTORY_STEP_NONE;
    historyChanged();
}

void QKCommentFacebookMediaHandler::cancel() {
    QKMediaHandler::cancel();
    if (auto facebook = client()) facebook->cancel();
}

void QKCommentFacebookMediaHandler::clearData() {
    QKMediaHandler::clearData();
    // Clearing ends the walk: without a new number, a late answer would pass the test in
    // walkStateMessage and fill the lists again.
    ++iWalk;
    iAlbumList.clear();
    iAlbumListArrived = false;
    iProjectList.clear();
    iPictures.clear();
    iSeen.clear();
    iCurAlbum = aeris::Value::null();
    iCurProject = aeris::Value::null();
    iCurPictureIdx = -1;
}

// ---- the walk ----

std::shared_ptr<neb::NEBStateMessage> QKCommentFacebookMediaHandler::request(const std::string& selector) {
    // The handler is both target and sender. The walk number travels in the data, where
    // walkStateMessage expects to find it beside the result.
    auto msg = std::make_shared<neb::NEBStateMessage>(selector, sharedAs<neb::NEBObject>(), "None");
    msg->set_sender(sharedAs<neb::NEBObject>());
    msg->set_data(aeris::Value::map({{"walk", static_cast<double>(iWalk)}}));
    return msg;
}

void QKCommentFacebookMediaHandler::startWalk() {
    // Raised before the first request is made, as request copies the number.
    ++iWalk;
    iNextAlbumsURL.clear();
    iNextAlbumURL.clear();
    iCurAlbum = aeris::Value::null();
    iCurProject = aeris::Value::null();
    iAlbumList.clear();
    iAlbumListArrived = false;
    iAlbumPagePending = false;
    iCurPictureIdx = -1;
    iSeen.clear();
    iPictures.clear();
    iProjectList.clear();
    iProgressing = true;
    iFirstProgress = false;
    iFailureShown = false;
    iMessage.clear();
    sendMessageToManager(PROGRESS_START);
    auto facebook = client();
    if (!facebook) return;
    // The ids go in at the front, so the last one read is asked for first: a, b, c become c, b, a.
    // iSeen takes them as well, which keeps the album chain from adding the same photo a second
    // time.
    for (const auto& id : facebook->readCommentIDs()) {
        if (std::find(iSeen.begin(), iSeen.end(), id) != iSeen.end()) continue;
        iProjectList.insert(iProjectList.begin(), aeris::Value::map({{"id", id}}));
        iSeen.push_back(id);
        if (iProjectList.size() >= MAX_PICTURES) break;
    }
    // From here both chains run side by side, and their answers may come in any order.
    projectWalk();
    facebook->getAlbums(request(X_ALBUMS));
}

void QKCommentFacebookMediaHandler::projectWalk() {
    auto facebook = client();
    // A set iCurProject means that a request is running, so a second call does nothing. The answer
    // has to reset it before calling here for the next id.
    if (!facebook || iCurProject.isMap() || iProjectList.empty() || iStopAll) return;
    iCurProject = iProjectList.front();
    iProjectList.erase(iProjectList.begin());
    facebook->getPictureMetadata(textAt(iCurProject, "id"), request(X_PROJECT));
}

void QKCommentFacebookMediaHandler::albumListWalk() {
    auto facebook = client();
    if (facebook && !full() && !iStopAll) {
        // An album in progress goes on through its own answers. One is started here when there is
        // none, as after the first page of the list, or when the albums ran out before the next
        // page came.
        if (!iCurAlbum.isMap()) albumWalk();
        if (!iNextAlbumsURL.empty()) {
            // Lets moreToCome know of the page before its request goes out.
            iAlbumPagePending = true;
            facebook->getAlbumsWithPaging(iNextAlbumsURL, request(X_ALBUMS));
        }
    }
    // Used up, or dropped when the walk may not go on, so that a page is not fetched twice.
    iNextAlbumsURL.clear();
}

void QKCommentFacebookMediaHandler::albumWalk() {
    auto facebook = client();
    if (!facebook || full() || iStopAll) {
        iNextAlbumURL.clear();
        iCurAlbum = aeris::Value::null();
        return;
    }
    // The album's next page comes before the next album, and iCurAlbum stays set in between. When
    // pages and albums have both run out it is null, and albumListWalk can start again with albums
    // that arrive later.
    if (!iNextAlbumURL.empty()) {
        facebook->getAlbumWithPaging(iNextAlbumURL, request(X_ALBUM));
    } else {
        iCurAlbum = aeris::Value::null();
        if (!iAlbumList.empty()) {
            iCurAlbum = iAlbumList.front();
            iAlbumList.erase(iAlbumList.begin());
            facebook->getAlbum(textAt(iCurAlbum, "id"), request(X_ALBUM));
        }
    }
    iNextAlbumURL.clear();
}

bool QKCommentFacebookMediaHandler::commentsWalk() {
    auto facebook = client();
    // One comments request at a time. True tells that a request is running or that the walk has
    // been stopped, false that there is nothing to ask for or no client.
    if (iCurPictureIdx >= 0 || iStopAll) return true;
    if (!facebook) return false;
    int found = -1;
    // The selected photo goes first, then the list from the top. With photos 0 and 1 loaded and 4
    // selected, the order is 4, 2, 3 if nothing moves meanwhile.
    if (!iSelection.empty() && !commentsLoaded(iSelection.front())) {
        const std::string id = textAt(iSelection.front(), "id");
        for (std::size_t i = 0; i < iPictures.size() && found < 0; ++i)
            if (textAt(iPictures[i], "id") == id) found = static_cast<int>(i);
    }
    for (std::size_t i = 0; i < iPictures.size() && found < 0; ++i)
        if (!commentsLoaded(iPictures[i])) found = static_cast<int>(i);
    if (found < 0) return false;
    iCurPictureIdx = found;
    facebook->getPictureComments(textAt(iPictures[static_cast<std::size_t>(found)], "id"), request(X_COMMENTS));
    return true;
}

bool QKCommentFacebookMediaHandler::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    const std::string& selector = msg->get_selector();
    if (selector == X_ALBUM || selector == X_ALBUMS || selector == X_PROJECT || selector == X_COMMENTS) {
        walkStateMessage(msg);
        return true;
    }
    return QKMediaHandler::stateMessage(msg);
}

void QKCommentFacebookMediaHandler::walkStateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    const aeris::Value data = msg->get_data();
    const std::string& state = msg->get_state();
    if (state == QKServiceClient::STATE_PROGRESS) return;
    // An earlier walk's answer refers to lists that are gone.
    if (!data.get("walk").isNumber() || static_cast<std::uint64_t>(data.get("walk").asNumber()) != iWalk) return;
    const std::string& selector = msg->get_selector();
    if (state != QKServiceClient::STATE_COMPLETE) return walkFailed(selector, data);
    const aeris::Value result = data.get("result");
    bool changed = false;
    if (selector == X_COMMENTS) {
        if (iCurPictureIdx < 0 || iCurPictureIdx >= static_cast<int>(iPictures.size())) {
            iCurPictureIdx = -1;
        } else {
            aeris::Value picture = iPictures[static_cast<std::size_t>(iCurPictureIdx)];
            if (result.isMap() && result.has("data")) {
                picture.set("comments", listOf(result.get("data")));
                changed = picture.get("comments").size() > 0;
            }
            // An answer without data still has to mark the photo as loaded, or commentsWalk would
            // choose it again and again.
            if (!commentsLoaded(picture)) picture.set("comments", aeris::Value::array());
            // The request is over. Reset before the photo is moved, so that insertPicture has no
            // index to shift.
            iCurPictureIdx = -1;
            if (changed) {
                // New comments can change the photo's place in the order, so it is taken out and
                // put in again. It must leave first, because the search needs the remaining photos
                // in order.
                iPictures.erase(std::find(iPictures.begin(), iPictures.end(), picture));
                insertPicture(picture);
                // Comes after the move, so that the index reported is the new one.
                updateFile(picture);
            }
        }
    } else if (selector == X_PROJECT) {
        auto facebook = client();
        const std::string owner = result.isMap() && result.get("from").isMap() ? textAt(result.get("from"), "id") : "";
        // Both ids fall back to "", so the test below also asks for a known user; otherwise two
        // missing ids would count as equal.
        const std::string me = facebook ? textAt(facebook->get_user(), "facebookId") : "";
        // One file serves every account of the device: only the signed-in user's photos.
        if (iCurProject.isMap() && result.isMap() && result.get("id").isString() && !me.empty() && owner == me) {
            aeris::Value project = iCurProject;
            project.set("name", textAt(result, "name"));
            project.set("picture", thumbnailOf(result));
            const aeris::Value& comments = result.get("comments");
            // The metadata brings the comments along. With an array in place, empty or not,
            // commentsWalk has nothing to ask for this photo.
            project.set("comments", comments.isMap() ? listOf(comments.get("data")) : aeris::Value::array());
            project.set("updated_time", textAt(result, "updated_time"));
            project.set("qky", 1.0);
            if (!full()) insertPicture(project);
        }
        // Reset first, since projectWalk does nothing while it is set.
        iCurProject = aeris::Value::null();
        projectWalk();
        changed = true;
    } else if (selector == X_ALBUM) {
        const aeris::Value& photos = result.isMap() ? result.get("data") : aeris::Value::undefined();
        for (std::size_t i = 0; photos.isArray() && i < photos.size(); ++i) {
            const aeris::Value& photo = photos.at(i);
            const std::string id = textAt(photo, "id");
            // A photo without an id could not be asked for later. One met before, in another album
            // or among the stored ids, is left out.
            if (id.empty() || std::find(iSeen.begin(), iSeen.end(), id) != iSeen.end()) continue;
            iSeen.push_back(id);
            // No comments are set, which is how commentsWalk finds the photo. The limit is tested
            // in albumWalk between pages, not for each photo.
            insertPicture(aeris::Value::map({{"id", id},
                                             {"picture", thumbnailOf(photo)},
                                             {"updated_time", textAt(photo, "updated_time")},
                                             {"name", textAt(photo, "name")},
                                             {"qky", 0.0}}));
            changed = true;
        }
        // Set before albumWalk, which reads it to choose between the next page and the next album.
        iNextAlbumURL = nextPageOf(result);
        albumWalk();
    } else if (selector == X_ALBUMS) {
        iAlbumListArrived = true;
        iAlbumPagePending = false;
        const aeris::Value& albums = result.isMap() ? result.get("data") : aeris::Value::undefined();
        for (std::size_t i = 0; albums.isArray() && i < albums.size(); ++i) {
            if (!albums.at(i).isMap()) continue;
            // Keeps the waiting albums sorted newest first, across pages too: with 2013 and 2011
            // in the list, 2012 is passed by the first and goes in front of the second.
            auto at = std::find_if(iAlbumList.begin(), iAlbumList.end(),
                                   [&](const aeris::Value& other) { return cmpUTime(albums.at(i), other) <= 0; });
            iAlbumList.insert(at, albums.at(i));
        }
        iNextAlbumsURL = nextPageOf(result);
        albumListWalk();
    }
    loopIncoming(changed);
}

// A failed step ends its own chain; the walk goes on and still ends, the failure shown.
void QKCommentFacebookMediaHandler::walkFailed(const std::string& selector, const aeris::Value& data) {
    if (selector == X_COMMENTS) {
        // An empty array marks the photo as done, so commentsWalk goes on to the others and does
        // not ask for this one again.
        if (iCurPictureIdx >= 0 && iCurPictureIdx < static_cast<int>(iPictures.size()))
            aeris::Value(iPictures[static_cast<std::size_t>(iCurPictureIdx)]).set("comments", aeris::Value::array());
        iCurPictureIdx = -1;
    } else if (selector == X_PROJECT) {
        iCurProject = aeris::Value::null();
        projectWalk();
    } else if (selector == X_ALBUM) {
        iCurAlbum = aeris::Value::null();
        iNextAlbumURL.clear();
        albumWalk();
    } else if (selector == X_ALBUMS) {
        // Counts as arrived although it failed; otherwise moreToCome could stay true and the end
        // of the progress would not be reported.
        iAlbumListArrived = true;
        iAlbumPagePending = false;
        iNextAlbumsURL.clear();
    }
    // One failure message for a walk, however many steps fail; startWalk clears the flag.
    if (!iFailureShown) {
        iFailureShown = true;
        const aeris::Value& text = data.get("error");
        error(text.isString() ? text.asString() : utils::QKUtils::localized(QKFacebookClient::CANNOT_CONNECT));
    }
    loopIncoming(false);
}

// Runs after each answer taken and each failure. Comments still to load do not count in
// moreToCome, so the end may be reported while commentsWalk goes on.
void QKCommentFacebookMediaHandler::loopIncoming(bool changed) {
    if (!iStopAll) commentsWalk();
    if (changed) tableUpdateTable();
    if (!moreToCome()) {
        if (iProgressing) {
            // Cleared so that later answers, such as those with comments, do not report the end
            // again.
            iProgressing = false;
            sendMessageToManager(PROGRESS_END);
        }
        if (iPictures.empty()) showMessage(utils::QKUtils::localized(NO_IMAGES));
    }
    fireFirstProgress();
}

bool QKCommentFacebookMediaHandler::moreToCome() const {
    // Stored ids come before the limit test, because projectWalk goes on through them even when
    // the list is full.
    if (iCurProject.isMap() || !iProjectList.empty()) return true;
    // At the limit no album adds anything more.
    if (full()) return false;
    // A page of the album list still on its way may bring albums: the walk is not over.
    return iCurAlbum.isMap() || !iAlbumListArrived || !iAlbumList.empty() || iAlbumPagePending;
}

bool QKCommentFacebookMediaHandler::fireFirstProgress() {
    // Sent with the first answer taken, good or failed, or by stopAll when none has come;
    // startWalk makes it due again.
    if (iFirstProgress) return false;
    iFirstProgress = true;
    sendMessageToManager("firstProgress");
    return true;
}

void QKCommentFacebookMediaHandler::stopAll() {
    // Every step of the walk tests this flag, so an answer still on its way is taken in but starts
    // no new request.
    iStopAll = true;
    iAlbumList.clear();
    iProjectList.clear();
    if (iProgressing) {
        iProgressing = false;
        sendMessageToManager(PROGRESS_END);
    }
    fireFirstProgress();
}

bool QKCommentFacebookMediaHandler::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) {
    const std::string& selector = msg->get_selector();
    if (selector == "startEditing" || selector == "finishEditing") {
        // Editing switches just the sign of progress off and on; iProgressing and the walk itself
        // stay as they are.
        if (iProgressing) sendMessageToManager(selector == "startEditing" ? PROGRESS_END : PROGRESS_START);
        return true;
    }
    return QKMediaHandler::controlMessage(msg);
}

// ---- the list ----

std::vector<aeris::Value> QKCommentFacebookMediaHandler::getChildNodes() { return iPictures; }

int QKCommentFacebookMediaHandler::indexOf(const aeris::Value& picture) const {
    auto at = std::find(iPictures.begin(), iPictures.end(), picture);
    return at == iPictures.end() ? -1 : static_cast<int>(at - iPictures.begin());
}

int QKCommentFacebookMediaHandler::getSelectedIndex() const {
    return iSelection.empty() ? -1 : indexOf(iSelection.front());
}

void QKCommentFacebookMediaHandler::selectCellIndex(int index) {
    if (index < 0) clearSelection();
    else selectIndex(index);
}

void QKCommentFacebookMediaHandler::updateFile(const aeris::Value& picture) {
    const int index = indexOf(picture);
    // addBadge leaves a clip with a badge alone, so the cached clip has to go for a new count to
    // show, and it has to go before updateData fills the cells again.
    iClipCache.erase(getFileID(picture));
    if (index >= 0)
        if (auto table = iTable.lock()) table->updateData();
    // The selected photo's change is also reported to the target, with the row it has now.
    if (index >= 0 && isSelected(picture)) {
        auto msg = createMessage("pictureChanged");
        msg->get_data().set("cellIndex", index);
        sendMessageToTarget(msg);
    }
}

void QKCommentFacebookMediaHandler::tableUpdateTable() {
    if (auto table = iTable.lock()) table->updateData();
}

void QKCommentFacebookMediaHandler::tableControlCellForRowAtIndex(ui::QKTableControl& table, int index, int count,
                                                                  const ui::QKTableControlCellPtr& cell) {
    QKMediaHandler::tableControlCellForRowAtIndex(table, index, count, cell);
    const aeris::Value picture = getItemForIndex(index);
    if (picture.isNull()) return;
    auto clip = ensureClip(picture);
    if (!clip) return;
    // A clip made again (updateFile) starts unmarked.
    if (isSelected(picture)) updateSelectionForItem(picture, true);
    addBadge(clip, picture);
}

void QKCommentFacebookMediaHandler::addBadge(const std::shared_ptr<aeris::MovieClip>& clip, const aeris::Value& picture) {
    const aeris::Value& comments = picture.get("comments");
    const std::size_t count = comments.isArray() ? comments.size() : 0;
    auto caption = clip->getChildByName("itemText");
    // A badge already there also means that the caption has been moved; going on would move it a
    // second time.
    if (count == 0 || !caption || clip->getChildByName(kBadgeName)) return;
    auto artwork = neb::NEBImageResource::loadImage("mediaCommentsCounterClip");
    auto badge = artwork ? artwork->getMovieClip() : nullptr;
    if (!badge) return;
    badge->setName(kBadgeName);
    auto field = [&] { return std::dynamic_pointer_cast<aeris::TextField>(badge->getChildByName("itemText")); };
    auto theme = std::dynamic_pointer_cast<ui::QKTheme>(neb::NEBTheme::get_instance());
    // The theme's font goes on through a copy that takes the field's place.
    if (auto text = field(); text && theme) theme->setStandardBoldFont(*text, 12, 0.9);
    if (auto text = field()) {
        text->setText(badgeText(count));
        text->setY((badge->height() - text->height()) / 2);
    }
    clip->addChildAt(badge, clip->getChildIndex(caption) + 1);
    badge->setX(13);
    // Takes the caption's y before the caption is lowered by 1.
    badge->setY(caption->y());
    // Makes room on the left and keeps the caption's right edge: a badge 24 wide moves x from 10
    // to 40 and cuts the width from 100 to 70.
    const double shift = 6 + badge->width();
    caption->setY(caption->y() + 1);
    caption->setX(caption->x() + shift);
    caption->setWidth(caption->width() - shift);
}

double QKCommentFacebookMediaHandler::tableControlContentHeight(QKCommentFacebookTable& table) {
    // Rows here share one height, so positions are plain products and need no list of measured
    // tops.
    return table.get_pubRowCnt() * table.get_pubRowH();
}

int QKCommentFacebookMediaHandler::tableControlRowForYCoord(QKCommentFacebookTable& table, double y) {
    const double h = table.get_pubRowH();
    // With rows of 60, y = 130 gives row 2. A row height of 0 gives row 0 in place of a division
    // by zero.
    return h > 0 ? static_cast<int>(y / h) : 0;
}

double QKCommentFacebookMediaHandler::tableControlYCoordForRow(QKCommentFacebookTable& table, int row) {
    return row * table.get_pubRowH();
}

std::string QKCommentFacebookMediaHandler::getTitleForFile(const aeris::Value& item) { return textAt(item, "name"); }

std::string QKCommentFacebookMediaHandler::getURLForObject(const aeris::Value& item) {
    auto facebook = client();
    return facebook ? facebook->getPictureURL(item) : "";
}

void QKCommentFacebookMediaHandler::initRendition(const aeris::Value& item, const std::shared_ptr<ui::QKImage>& image,
                                                  const std::shared_ptr<neb::NEBStateMessage>&) {
    auto facebook = client();
    const std::string url = textAt(item, "picture");
    // A picture address that isGraphAddress turns down is not loaded, and the image is left as it
    // is.
    if (image && facebook && facebook->isGraphAddress(url)) image->initFromURL(url);
}

void QKCommentFacebookMediaHandler::setMessageTextView(const std::shared_ptr<neb::NEBText>& text) {
    iMessageText = text;
    // A line attached after a message was set shows it at once.
    if (text) showMessage(iMessage);
}

void QKCommentFacebookMediaHandler::showMessage(const std::string& text) {
    // Stored first, so the text outlives the line, which is held weakly and may be gone.
    iMessage = text;
    if (auto line = iMessageText.lock()) {
        line->set_text(text);
        line->refreshGraphics("");
    }
}

}  // namespace media
