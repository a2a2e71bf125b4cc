/*
 * Turns Graph answers into a two-level folder view, albums at the root and photos inside each, and
 * fetches more as it is paged. Each fetch goes to the shared client with a message whose selector
 * names the request; the answer returns to onAnswer, which validates the entries and fills the
 * root or the album's node. The address of the next page is kept in iAlbumsNext for the root and
 * in the node itself for an album, and iLoadingPage holds back a second page request. The logout
 * broadcast, registered for in construct, resets all of this state.
 */
#include "media/facebook/QKFacebookMediaHandler.h"

#include <utility>

#include "media/facebook/QKFacebookClient.h"
#include "media/QKServiceClient.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "ui/QKAImage.h"
#include "ui/QKImage.h"
#include "ui/QKTableControl.h"
#include "utils/QKUtils.h"

namespace media {

namespace {

// The entries of a list answer that are objects; the rest of a hostile answer is dropped.
std::vector<aeris::Value> entriesOf(const aeris::Value& result) {
    std::vector<aeris::Value> out;
    const aeris::Value& data = result.isMap() ? result.get("data") : aeris::Value::undefined();
    // The array test runs before size(), so a missing or malformed "data" yields an empty list.
    // Entries need a string "id" as well: of {"id":"7"}, {"id":7} and "x", just the first is kept.
    for (std::size_t i = 0; data.isArray() && i < data.size(); ++i)
        if (data.at(i).isMap() && data.at(i).get("id").isString()) out.push_back(data.at(i));
    return out;
}

// An empty result means there is no further page, and loadPagedContent stops on it.
std::string nextOf(const aeris::Value& result) {
    const aeris::Value& paging = result.isMap() ? result.get("paging") : aeris::Value::undefined();
    return paging.isMap() && paging.get("next").isString() ? paging.get("next").asString() : "";
}

}  // namespace

QKFacebookMediaHandler::QKFacebookMediaHandler()
    : QKRemoteFolderMediaHandler({TYPE_ALBUM, "name", "photos", /*closeCancels=*/false}) {}

void QKFacebookMediaHandler::construct(const aeris::XML& xml) {
    QKRemoteFolderMediaHandler::construct(xml);
    iType = TYPE;
    iImageID = "facebookPublishIcon";
    iUIName = utils::QKUtils::localized("$$$/QKFacebookMediaHandler/Facebook=Facebook");
    iName = "facebook";
    // No module of its own: albums and photos are view controllers in the browser's canvas.
    iClientHold = QKFacebookClient::shared();
    neb::NEBMessage::registerForBroadcast(QKFacebookClient::SELECTOR_LOGOUT, sharedAs<neb::NEBObject>());
}

// Looked up by id on each call; the cast gives null when the registered client is of another type.
std::shared_ptr<QKFacebookClient> QKFacebookMediaHandler::client() const {
    return std::dynamic_pointer_cast<QKFacebookClient>(QKServiceClientManager::getServiceClient(QKFacebookClient::CLIENT_ID));
}

std::shared_ptr<QKServiceClient> QKFacebookMediaHandler::requestClient() const { return client(); }

bool QKFacebookMediaHandler::configured() const { return client()->configured(); }

const char* QKFacebookMediaHandler::cannotConnectText() const { return QKFacebookClient::CANNOT_CONNECT; }

// ---- sign-in ----

void QKFacebookMediaHandler::askSignIn(QKMediaHandler& source, const std::shared_ptr<neb::NEBStateMessage>& msg) {
    // This method is static, so it repeats the lookup instead of calling client().
    auto facebook = std::dynamic_pointer_cast<QKFacebookClient>(
        QKServiceClientManager::getServiceClient(QKFacebookClient::CLIENT_ID));
    if (!facebook || facebook->loggedIn()) {
        msg->set_state(facebook ? AUTHENTICATED : ERROR);
        msg->send();
        return;
    }
    // Here msg is not answered yet: it travels inside the waiting message while the sign-in runs.
    auto waiting =
        std::make_shared<neb::NEBStateMessage>("authentication", source.sharedAs<neb::NEBObject>(), "None", msg);
    QKServiceClientManager::get_instance()->authenticate(facebook, waiting, source.get_parentPanelModule(), false,
                                                         LOGIN_PANEL);
}

// Signed in, this goes straight to QKMediaHandler's version; signed out, the target is told to
// authenticate first.
void QKFacebookMediaHandler::invokeAgain() {
    auto facebook = client();
    if (facebook && facebook->loggedIn()) return QKMediaHandler::invokeAgain();
    auto msg = createMessage(NEEDS_AUTHENTICATION);
    sendMessageToTarget(msg);
}

// ---- levels ----

std::string QKFacebookMediaHandler::getURLForObject(const aeris::Value& item) {
    auto facebook = client();
    return facebook ? facebook->getPictureURL(item) : "";
}

std::string QKFacebookMediaHandler::getRenditionURL(const aeris::Value& item) const {
    if (!item.isMap()) return "";
    const aeris::Value& images = item.get("images");
    // With five renditions entry 3 is taken, with three entry 2, with two the loop finds nothing
    // and "picture" is used. An entry without a string source also falls through to the next
    // choice.
    for (std::size_t index : {std::size_t(3), std::size_t(2)}) {
        if (images.isArray() && images.size() > index && images.at(index).isMap() &&
            images.at(index).get("source").isString())
            return images.at(index).get("source").asString();
    }
    return item.get("picture").stringOr();
}

// getRenditionURL returns whatever address the answer held, so the host check happens here, before
// a cell loads it.
std::string QKFacebookMediaHandler::cellPictureURL(const aeris::Value& item) const {
    auto facebook = client();
    const std::string url = getRenditionURL(item);
    return facebook && facebook->isGraphAddress(url) ? url : "";
}

void QKFacebookMediaHandler::fetchRoot() { client()->getAlbums(request("getAlbums", aeris::Value::null())); }

// The node goes along with the request, so onAnswer can fill the right album even if the user has
// since opened another.
void QKFacebookMediaHandler::fetchFolder(const aeris::Value& node) {
    client()->getAlbum(idOf(node), request("getAlbum", node));
}

void QKFacebookMediaHandler::loadPagedContent() {
    auto facebook = client();
    if (!facebook || iLoadingPage) return;
    // Inside an album its own "next" counts; at the root, where iCurrentNode is no map,
    // iAlbumsNext does.
    const std::string next = iCurrentNode.isMap() ? (iCurrentNode.get("next").stringOr()) : iAlbumsNext;
    if (next.empty()) return;
    // Set before the request goes out, so a repeated call meanwhile returns at the guard above.
    iLoadingPage = true;
    if (iCurrentNode.isMap()) facebook->getAlbumWithPaging(next, request("getPagedAlbum", iCurrentNode));
    else facebook->getAlbumsWithPaging(next, request("getPagedAlbums", aeris::Value::null()));
}

// These names must match those given to request() and the branches in onAnswer; a new request
// needs its selector in both places.
bool QKFacebookMediaHandler::isAnswer(const std::string& selector) const {
    return selector == "getAlbums" || selector == "getAlbum" || selector == "getPagedAlbum" ||
           selector == "getPagedAlbums";
}

void QKFacebookMediaHandler::onAnswer(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    const std::string& selector = msg->get_selector();
    const bool page = selector == "getPagedAlbum" || selector == "getPagedAlbums";
    if (!accepted(msg, page)) return;
    const aeris::Value result = msg->get_data().get("result");
    const std::string next = nextOf(result);
    if (selector == "getAlbums" || selector == "getPagedAlbums") {
        // A sign-out while it ran leaves no albums to page on.
        if (page && !iRootNodes.isArray()) return;
        // Overwritten on each albums answer, so the last page leaves it empty and ends the paging.
        iAlbumsNext = next;
        return fillRoot(entriesOf(result), page, NO_ALBUMS);
    }
    // A last page passes null for "next" instead of leaving the key out.
    fillFolder(msg->get_data().get("node"), entriesOf(result), page, NO_IMAGES,
               aeris::Value::map({{"next", next.empty() ? aeris::Value::null() : aeris::Value(next)}}));
}

// ---- sign-out ----

void QKFacebookMediaHandler::onFacebookLogout() {
    // Null rather than an empty array: onAnswer tests for this to drop a late albums page.
    iRootNodes = aeris::Value::null();
    iCurrentNode = aeris::Value::null();
    iAlbumsNext.clear();
    iLoadingPage = false;
    iSelection.clear();
    globalState().erase(iType);
    // A new list is made, so a holder of the old pointer keeps its entries unchanged.
    iHistory = std::make_shared<std::vector<QKMediaHistoryItem>>();
    // Comes last, so the view is refreshed from the emptied state.
    refreshFolderView();
}

bool QKFacebookMediaHandler::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) {
    if (msg->get_selector() == QKFacebookClient::SELECTOR_LOGOUT) {
        onFacebookLogout();
        return true;
    }
    return QKMediaHandler::controlMessage(msg);
}

}  // namespace media
