#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/QKMediaHandler.h"

namespace neb {
class NEBHTTPMethod;
}

namespace media {

class QKSkyvaultFilesystem;
class QKPSDImportViewController;

// The signed-in user's Sky Vault storage as a source of the media browser (type
// "skyvault"). File mode: one image, camera-raw, TIFF or layered file (or, for a new
// document, a project) is imported; pictures arrive as the service's "source" rendition
// (a PNG at most the import width wide, so raw, TIFF and layered files need no reader
// here), GIFs and projects as their bytes. Folder mode (a publish choosing its folder):
// the folder on show answers with its files.
//
// Each folder is listed once, sorted by name ignoring case, and kept for the run (a
// sign-out forgets the listings and the folders that were open); thumbnails are the
// service's "tile" renditions. Unsupported files are dimmed and ignore taps.
//
// Sign-in: the sign-in panel of the service-client manager; the service's sign-in web
// page opens only on the sign-in control's tap ("skyvaultSignInPage") and only over https
// (the localised address, else the cloud client's "Skyvault_signInURL" setting).
class QKSkyvaultMediaHandler : public QKMediaHandler {
public:
    static constexpr const char* TYPE = "skyvault";
    static constexpr const char* EXTENSION_PSD = "PSD";
    static constexpr const char* PROJECT_EXTENSION = ".kldx";
    static constexpr const char* SIGN_IN_PAGE_SELECTOR = "skyvaultSignInPage";
    static constexpr const char* SIGN_IN_URL_KEY = "$$$/private/GoURL/SkyvaultSignIn=";
    static constexpr const char* NO_FILES = "$$$/QKSkyvaultMediaHandler/No files available=No files available";
    static constexpr const char* CANNOT_CONNECT =
        "$$$/QKSkyvaultMediaHandler/Cannot connect to server.=Cannot connect to server.";
    static constexpr const char* CANNOT_LOAD = "$$$/QKSkyvaultMediaHandler/Cannot load file.=Cannot load file.";
    // The GPU texture memory above which only a window of thumbnails is kept.
    static constexpr double TEXTURE_BUDGET_MB = 150;
    static constexpr int WINDOW_BEFORE = 6;
    static constexpr int WINDOW_LENGTH = 21;
    static const std::vector<std::string>& SKYVAULT_FILE_FILTERS_EXTENSION();

    QKSkyvaultMediaHandler();
    std::string className() const override { return "QKSkyvaultMediaHandler"; }

    bool get_available() const override;
    bool supportsFolderSelection() override { return true; }
    // Its folders are shown on the GPU grid (QKSkyvaultFolderViewController).
    bool usesViewControllers() const override { return true; }
    double getMinimumUIWidth() override;
    void invokeAgain() override;
    void needsAuthentication(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    bool canImport() override;
    void loadData() override;
    void cancel() override;
    void trackCellIndex(int index) override;
    void refreshContent() override;
    void handlerDidSetup() override;

    // The item's name after its last "." (all of it without one), upper-cased and trimmed.
    static std::string getExtensionForFile(const aeris::Value& item);
    std::string getContentTypeForFile(const aeris::Value& item) override;
    std::string getTitleForFile(const aeris::Value& item) override;
    bool isFolder(const aeris::Value& item) override;
    bool isSupportedFile(const aeris::Value& item) override;
    std::vector<aeris::Value> getChildNodes() override;

    // The indexes whose thumbnails go when `memoryBytes` of textures are in use: none at
    // 150 MB or less; above it every index outside the 21 from (first visible − 6, not
    // below 0) on.
    static std::vector<int> releasedByTextureBudget(double memoryBytes, int firstVisible, int itemCount);

    // The request the import of an item makes in file mode: the "source" rendition at the
    // import width for PSD, JPEG, PNG, BMP, raw and TIFF; null for the files loaded as
    // bytes (GIF, projects).
    std::shared_ptr<neb::NEBHTTPMethod> importRenditionFor(const aeris::Value& item);
    // The media collector's fetch of a dragged picture: that same rendition (a file loaded
    // as bytes has no picture to keep: nothing is loaded).
    void loadImageFromObject(const aeris::Value& item, const std::shared_ptr<neb::NEBStateMessage>& superMsg) override;

    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override;

    // The layer-choosing screen of a layered document, over the folders (nothing calls it:
    // layered files import flattened through loadData). Its OK imports the composite of
    // the chosen layers as the next import; its Cancel goes back.
    void beginPSDImport(const aeris::Value& asset);
    void endPSDImport(bool animated = true);
    const std::shared_ptr<QKPSDImportViewController>& psdImport() const { return iPSDImport; }

    // The cloud client registered as "skyvault" (the last one bound when none is).
    std::shared_ptr<QKSkyvaultFilesystem> client() const;

protected:
    // Hears the cloud client's sign-out.
    void construct(const aeris::XML& xml) override;
    void applyHistory(const QKMediaHistoryItem& item) override;
    void initRendition(const aeris::Value& item, const std::shared_ptr<ui::QKImage>& image,
                       const std::shared_ptr<neb::NEBStateMessage>& msg = nullptr) override;
    void initGPURendition(const aeris::Value& item, const std::shared_ptr<ui::QKAImage>& image) override;
    std::shared_ptr<QKMediaViewController> createController(const aeris::Value& node) override;
    void showMessage(const std::string& text) override;

private:
    void requestListing(const aeris::Value& node);
    bool onDirectoryGet(const std::shared_ptr<neb::NEBStateMessage>& msg);
    void loadBinaryDataWithFile(const aeris::Value& file, const std::shared_ptr<aeris::ByteArray>& bytes);
    void startLogin(const std::shared_ptr<neb::NEBStateMessage>& superMsg);
    void onSkyvaultLogout();
    void folderSelected();
    void refreshTable();

    mutable std::shared_ptr<QKSkyvaultFilesystem> iSkyvaultClient;
    // The listing under way is for this node (null: the root); its answer is the only one that counts.
    std::shared_ptr<neb::NEBStateMessage> iListingMessage;
    std::string iMessageText;
    std::shared_ptr<QKPSDImportViewController> iPSDImport;
    // The composite the layered screen chose: the next import loads it.
    std::shared_ptr<neb::NEBHTTPMethod> iPendingImport;
};

}  // namespace media
