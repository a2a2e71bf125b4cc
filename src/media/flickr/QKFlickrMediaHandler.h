#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media/QKRemoteFolderMediaHandler.h"

namespace media {

class QKFlickrClient;

// The import source of the user's photo sets on the photo-sharing service ("flickr"):
// the root lists the sets as folders, a set its photos, on the GPU grid (a level a view
// controller, a set's further pages as the grid nears its end); each cell shows the
// photo's (a set's primary photo's) "_z" rendition and the chosen photo's large image is
// imported.
//
// Offered once the service is set up; choosing it signed out starts the sign-in in the
// browser (the panel "flickrLoginPanelModule" says so) instead of asking again. A reply
// refused for its token signs out and asks for the sign-in again. Answers for a level
// the user has left fill that level's node only. Main thread only.
class QKFlickrMediaHandler : public QKRemoteFolderMediaHandler {
public:
    static constexpr const char* TYPE = "flickr";
    static constexpr const char* TYPE_SET = "photoset";
    static constexpr const char* TYPE_PHOTO = "photo";
    static constexpr const char* LOGIN_PANEL = "flickrLoginPanelModule";
    static constexpr const char* NO_SETS = "$$$/QKFlickrMediaHandler/No photo sets=No photo sets available";
    static constexpr const char* NO_IMAGES = "$$$/QKFlickrMediaHandler/No images available=No images available";

    QKFlickrMediaHandler();

    // The application's source, made (with the client) when there is none.
    static std::shared_ptr<QKFlickrMediaHandler> install() { return installed<QKFlickrMediaHandler>(); }

    std::shared_ptr<QKFlickrClient> client() const { return iFlickrClient; }
    std::string getURLForObject(const aeris::Value& item) override;

    // Photo sets and photos of a service reply, as this source's items.
    static std::vector<aeris::Value> readPhotosets(const std::string& xml);
    static std::vector<aeris::Value> readPhotos(const std::string& xml);
    // The page of a set's reply and the set's page count (1 and 1 when it names none).
    static std::pair<int, int> readPage(const std::string& xml);

    std::string className() const override { return "QKFlickrMediaHandler"; }
    // The set's next page once the grid reaches its end.
    void loadPagedContent() override;

protected:
    void construct(const aeris::XML& xml) override;
    std::shared_ptr<QKServiceClient> requestClient() const override;
    bool configured() const override;
    const char* signInPanel() const override { return LOGIN_PANEL; }
    const char* cannotConnectText() const override;
    const char* completeState() const override;
    void fetchRoot() override;
    void fetchFolder(const aeris::Value& node) override;
    bool isAnswer(const std::string& selector) const override;
    void onAnswer(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    // A refused token signed the client out: the manager asks for the sign-in again.
    void answerFailed(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    // A set shows its primary photo.
    std::string cellPictureURL(const aeris::Value& item) const override;
    std::string importURL(const aeris::Value& item) override;

private:
    std::shared_ptr<QKFlickrClient> iFlickrClient;
};

}  // namespace media
