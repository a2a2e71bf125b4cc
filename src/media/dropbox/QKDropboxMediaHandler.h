#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/QKMediaHandler.h"

namespace neb {
class NEBFile;
}

namespace media {

class QKDropboxFilesystem;

// The Dropbox account as a source of the media browser ("dropbox"), offered once the
// account's file system is set up: the root's folders and pictures, a folder's, on the
// GPU grid (a level a view controller) with the folder history of every source. The
// service answers a folder whole; the grid shows it PAGE_SIZE entries at a time, the
// next as it nears the end. Each picture's cell shows the service's thumbnail; the chosen
// (or dragged) picture is its file's bytes, decoded.
//
// Listings are kept for the run by folder path, so a reopened browser finds its levels
// at once; a refresh lists the level on show again. A sign-in the file system asks for
// meanwhile is its own (the account dialog). Main thread only.
class QKDropboxMediaHandler : public QKMediaHandler {
public:
    static constexpr const char* TYPE = "dropbox";
    static constexpr int PAGE_SIZE = 48;
    static constexpr const char* NO_IMAGES = "$$$/QKDropboxMediaHandler/NoImages=This folder holds no pictures.";

    // The application's source, made when there is none.
    static std::shared_ptr<QKDropboxMediaHandler> install();

    bool get_available() const override;
    bool usesViewControllers() const override { return true; }
    bool isSupportedFile(const aeris::Value& item) override;
    void loadData() override;
    void loadImageFromObject(const aeris::Value& item, const std::shared_ptr<neb::NEBStateMessage>& superMsg) override;
    void refreshContent() override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override;

    std::vector<aeris::Value> getChildNodes() override;
    bool isFolder(const aeris::Value& item) override;
    std::string getTitleForFile(const aeris::Value& item) override;
    std::string getContentTypeForFile(const aeris::Value& item) override;
    const std::string& get_message() const { return iMessage; }

    std::string className() const override { return "QKDropboxMediaHandler"; }

protected:
    void construct(const aeris::XML& xml) override;
    void applyHistory(const QKMediaHistoryItem& item) override;
    void loadPagedContent() override;
    void initGPURendition(const aeris::Value& item, const std::shared_ptr<ui::QKAImage>& image) override;
    void showMessage(const std::string& text) override;

private:
    struct Listing {
        std::vector<aeris::Value> entries;
        std::size_t shown = 0;
    };
    std::shared_ptr<QKDropboxFilesystem> filesystem() const;
    std::shared_ptr<neb::NEBFile> fileOf(const aeris::Value& item) const;
    void list(const aeris::Value& node);
    void listed(const std::shared_ptr<neb::NEBStateMessage>& msg);
    static std::string keyOf(const aeris::Value& node);

    // By folder path ("" the root).
    std::map<std::string, Listing> iListings;
    std::map<std::string, std::shared_ptr<neb::NEBFile>> iFiles;
    std::string iMessage;
};

}  // namespace media
