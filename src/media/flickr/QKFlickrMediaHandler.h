#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media/QKMediaHandler.h"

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
class QKFlickrMediaHandler : public QKMediaHandler {
public:
    static constexpr const char* TYPE = "flickr";
    static constexpr const char* TYPE_SET = "photoset";
    static constexpr const char* TYPE_PHOTO = "photo";
    static constexpr const char* LOGIN_PANEL = "flickrLoginPanelModule";
    static constexpr const char* NO_SETS = "$$$/QKFlickrMediaHandler/No photo sets=No photo sets available";
    static constexpr const char* NO_IMAGES = "$$$/QKFlickrMediaHandler/No images available=No images available";

    QKFlickrMediaHandler();
    ~QKFlickrMediaHandler() override;

    // The application's source, made (with the client) when there is none.
    static std::shared_ptr<QKFlickrMediaHandler> install();

    std::shared_ptr<QKFlickrClient> client() const { return iFlickrClient; }
    bool get_available() const override;
    // Sets and photos on the GPU grid.
    bool usesViewControllers() const override { return true; }

    void needsAuthentication(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    void handlerWillClose() override;
    void refreshContent() override;
    void cancel() override;
    void loadData() override;
    bool isSupportedFile(const aeris::Value& item) override;
    std::string getURLForObject(const aeris::Value& item) override;
    // The text shown over the grid; empty when none.
    const std::string& get_message() const { return iMessage; }

    // Photo sets and photos of a service reply, as this source's items.
    static std::vector<aeris::Value> readPhotosets(const std::string& xml);
    static std::vector<aeris::Value> readPhotos(const std::string& xml);
    // The page of a set's reply and the set's page count (1 and 1 when it names none).
    static std::pair<int, int> readPage(const std::string& xml);

    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    std::string className() const override { return "QKFlickrMediaHandler"; }

    using QKMediaHandler::tableControl;
    std::vector<aeris::Value> getChildNodes() override;
    bool isFolder(const aeris::Value& item) override;
    std::string getTitleForFile(const aeris::Value& item) override;
    std::string getContentTypeForFile(const aeris::Value& item) override;
    void applyHistory(const QKMediaHistoryItem& item) override;
    // The set's next page once the grid reaches its end.
    void loadPagedContent() override;

protected:
    void construct(const aeris::XML& xml) override;
    void initRendition(const aeris::Value& item, const std::shared_ptr<ui::QKImage>& image,
                       const std::shared_ptr<neb::NEBStateMessage>& msg = nullptr) override;
    void initGPURendition(const aeris::Value& item, const std::shared_ptr<ui::QKAImage>& image) override;
    void showMessage(const std::string& text) override;

private:
    std::shared_ptr<neb::NEBStateMessage> request(const std::string& selector, const aeris::Value& node);
    void onAnswer(const std::shared_ptr<neb::NEBStateMessage>& msg);
    void levelChanged(const aeris::Value& node);
    // The cell's thumbnail address (a set's: its primary photo's); empty when none is safe.
    std::string thumbnailURL(const aeris::Value& item) const;

    std::shared_ptr<QKFlickrClient> iFlickrClient;
    std::string iMessage;
    bool iLoadingPage = false;
};

}  // namespace media
