/*
 * Presents the user's photo sets as folders and their photos as items, using the shared client for
 * requests and addresses. A fetch sends a message built by request; its XML answer returns to
 * onAnswer, where the static readers turn it into item maps that go to fillRoot or fillFolder.
 * Those maps carry the id, secret, server and farm from which cell and import addresses are later
 * built. Paging relies on the page numbers that onAnswer hands over with each filled folder.
 */
#include "media/flickr/QKFlickrMediaHandler.h"

#include <algorithm>

#include "aeris/core/XML.h"
#include "media/QKServiceClient.h"
#include "media/flickr/QKFlickrClient.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "ui/QKAImage.h"
#include "ui/QKImage.h"
#include "ui/QKTableControl.h"
#include "utils/QKUtils.h"

namespace media {

namespace {

// Unreadable XML becomes a null element instead of an exception, so the readers return an empty
// list, or page 1 of 1.
aeris::XML parsed(const std::string& xml) {
    try {
        return aeris::XML::parse(xml);
    } catch (const std::exception&) {
        return {};
    }
}

// A child element wins over the attribute, which lets one reader serve sets, titled by a child,
// and photos, titled by an attribute.
std::string titleOf(const aeris::XML& element) {
    auto title = element.child("title");
    if (title.length() > 0) return title[0].toString();
    return element.attribute("title");
}

// The attribute named by idAttribute says which photo to show. A set with id 7 and primary 42 gets
// id "7" and photoId "42", while a photo with id 42 gets "42" for both.
aeris::Value itemOf(const aeris::XML& element, const char* type, const char* idAttribute) {
    auto item = aeris::Value::map();
    item.set("id", element.attribute("id"));
    item.set("internalType", type);
    item.set("title", titleOf(element));
    // A set's cover is its primary photo.
    item.set("photoId", element.attribute(idAttribute));
    for (const char* name : {"secret", "server", "farm"}) item.set(name, element.attribute(name));
    return item;
}

}  // namespace

// loadPagedContent looks for the same "photos" key in the current node, so the two have to change
// together.
QKFlickrMediaHandler::QKFlickrMediaHandler()
    : QKRemoteFolderMediaHandler({TYPE_SET, "title", "photos", /*closeCancels=*/true}) {}

void QKFlickrMediaHandler::construct(const aeris::XML& xml) {
    // The client first: the base's set-up may ask it.
    iFlickrClient = QKFlickrClient::shared();
    QKRemoteFolderMediaHandler::construct(xml);
    iType = TYPE;
    iImageID = "mediaFlickrIcon";
    iUIName = utils::QKUtils::localized("$$$/QKFlickrMediaHandler/Flickr=Flickr");
    iName = "flickr";
    // No module of its own: its levels are view controllers in the browser's canvas.
}

std::shared_ptr<QKServiceClient> QKFlickrMediaHandler::requestClient() const { return iFlickrClient; }

bool QKFlickrMediaHandler::configured() const { return iFlickrClient->configured(); }

const char* QKFlickrMediaHandler::cannotConnectText() const { return QKFlickrClient::CANNOT_CONNECT; }

// List answers come from the client's own sendComplete, so this is its request state and not the
// one that ends a sign-in.
const char* QKFlickrMediaHandler::completeState() const { return QKFlickrClient::STATE_COMPLETE; }

// ---- levels ----

std::string QKFlickrMediaHandler::getURLForObject(const aeris::Value& item) {
    // A folder has no address of its own: its id names a set, and getPhotoURL would take it for a
    // photo's id.
    return iFlickrClient && !isFolder(item) ? iFlickrClient->getPhotoURL(item, true) : "";
}

std::string QKFlickrMediaHandler::cellPictureURL(const aeris::Value& item) const {
    if (!iFlickrClient || !item.isMap()) return "";
    // A set shows its primary photo.
    aeris::Value photo = item;
    if (item.isMap() && item.get("internalType").isString() && item.get("internalType").asString() == TYPE_SET) {
        photo = aeris::Value::map();
        for (const char* name : {"secret", "server", "farm"}) photo.set(name, item.get(name));
        // getPhotoURL reads the photo's id from "id", where a set's item holds the set's id, so a
        // separate map is built with photoId in its place. The item itself stays unchanged.
        photo.set("id", item.get("photoId"));
    }
    const std::string url = iFlickrClient->getPhotoURL(photo, false);
    // An empty address from missing or odd attributes fails this check too, so the cell gets no
    // picture address.
    return iFlickrClient->isPhotoAddress(url) ? url : "";
}

std::vector<aeris::Value> QKFlickrMediaHandler::readPhotosets(const std::string& xml) {
    std::vector<aeris::Value> out;
    const aeris::XML root = parsed(xml);
    if (!root) return out;
    for (const auto& sets : root.child("photosets"))
        for (const auto& set : sets.child("photoset"))
            if (!set.attribute("id").empty()) out.push_back(itemOf(set, TYPE_SET, "primary"));
    return out;
}

std::vector<aeris::Value> QKFlickrMediaHandler::readPhotos(const std::string& xml) {
    std::vector<aeris::Value> out;
    const aeris::XML root = parsed(xml);
    if (!root) return out;
    for (const auto& set : root.child("photoset"))
        for (const auto& photo : set.child("photo"))
            if (!photo.attribute("id").empty()) out.push_back(itemOf(photo, TYPE_PHOTO, "id"));
    return out;
}

std::pair<int, int> QKFlickrMediaHandler::readPage(const std::string& xml) {
    const aeris::XML root = parsed(xml);
    auto set = root ? root.child("photoset") : aeris::XMLList();
    if (set.length() == 0) return {1, 1};
    auto number = [](const std::string& text) {
        // Six digits at most keep std::stoi within range. "12" gives 12, while "0", "-2", an empty
        // text and "1234567" all give 1.
        if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return 1;
        return std::max(1, std::stoi(text));
    };
    return {number(set[0].attribute("page")), number(set[0].attribute("pages"))};
}

void QKFlickrMediaHandler::fetchRoot() { iFlickrClient->getList(request("getList", aeris::Value::null())); }

void QKFlickrMediaHandler::fetchFolder(const aeris::Value& node) {
    iFlickrClient->getPhotosForPhotoset(idOf(node), request("getPhotosForPhotoset", node));
}

void QKFlickrMediaHandler::loadPagedContent() {
    // Nothing is requested while a page is loading, or until the current node is a map with a
    // photo array to add to.
    if (!iFlickrClient || iLoadingPage || !iCurrentNode.isMap() || !iCurrentNode.get("photos").isArray()) return;
    const int page = iCurrentNode.get("page").isNumber() ? static_cast<int>(iCurrentNode.get("page").asNumber()) : 1;
    const int pages = iCurrentNode.get("pages").isNumber() ? static_cast<int>(iCurrentNode.get("pages").asNumber()) : 1;
    // Page 2 of 5 goes on to request page 3, and page 5 of 5 stops here. A node without page
    // numbers counts as 1 of 1 and requests nothing.
    if (page >= pages) return;
    // Set before the request goes out, so another call at the grid's end does not ask for the same
    // page again.
    iLoadingPage = true;
    // The message has a selector of its own, by which onAnswer recognises a further page, although
    // the client makes the same call as for the first.
    iFlickrClient->getPhotosForPhotoset(idOf(iCurrentNode), request("getPagedPhotos", iCurrentNode), page + 1);
}

bool QKFlickrMediaHandler::isAnswer(const std::string& selector) const {
    // These must match the selectors given to request in the fetch methods and loadPagedContent.
    return selector == "getList" || selector == "getPhotosForPhotoset" || selector == "getPagedPhotos";
}

void QKFlickrMediaHandler::onAnswer(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    const bool paged = msg->get_selector() == "getPagedPhotos";
    if (!accepted(msg, paged)) return;
    const std::string xml = msg->get_data().get("result").stringOr();
    if (msg->get_selector() == "getList") return fillRoot(readPhotosets(xml), false, NO_SETS);
    const auto [page, pages] = readPage(xml);
    // The node comes back with the answer, so the photos go to the set they were requested for.
    // The page numbers passed along are what loadPagedContent reads next time.
    fillFolder(msg->get_data().get("node"), readPhotos(xml), paged, NO_IMAGES,
               aeris::Value::map({{"page", page}, {"pages", pages}}));
}

void QKFlickrMediaHandler::answerFailed(const std::shared_ptr<neb::NEBStateMessage>&) {
    // The client signs out before it reports a refused token, so being signed out here marks that
    // case. Other failures leave the token in place and send nothing from here.
    if (iFlickrClient && !iFlickrClient->loggedIn()) sendMessageToTarget(createMessage(NEEDS_AUTHENTICATION));
}

// ---- import ----

std::string QKFlickrMediaHandler::importURL(const aeris::Value& item) {
    // A set yields an empty address, which is no photo address, so only photos can be imported.
    const std::string url = getURLForObject(item);
    return iFlickrClient && iFlickrClient->isPhotoAddress(url) ? url : "";
}

}  // namespace media
