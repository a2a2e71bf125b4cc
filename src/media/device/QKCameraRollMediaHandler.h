#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/ListenerId.h"
#include "media/QKMediaHandler.h"
#include "media/QKMediaViewController.h"

namespace aeris {
class CameraRoll;
class ExtensionContext;
class MediaPromise;
class Timer;
}  // namespace aeris

namespace convert::exif {
class ExifLoader;
}

namespace media {

// The device's photo library as a source of the media browser ("cameraroll", "Local
// Photos"): the root's groups (albums, events, faces and the library's own groups), their
// albums or days, an album's photos page by page, on the GPU grid (a level a
// QKCameraRollViewController), thumbnails as the grid asks for them, and the chosen
// photo upright within the import size (also for the media collector, which fetches a
// photo dragged onto it).
//
// Everything goes through the extension's "cameraroll" context; its answers come as
// status events (the level names the request, the code carries JSON). Without that
// context, or when the user prefers the picker ("nativePhotoBrowser"), the source is a
// picker: the extension's own, else the runtime's photo-library dialog.
//
// Answers for a request that is no longer the current one (a page for a length the album
// no longer has, a thumbnail or photo after a cancel or for another photo) are dropped
// and their pixels disposed. Main thread only.
class QKCameraRollMediaHandler : public QKMediaHandler {
public:
    static constexpr const char* TYPE = "cameraroll";
    static constexpr bool kBROWSE_NATIVE_NATIVE = true;
    static constexpr const char* TYPE_ALBUM = "album";
    // Texture memory above which thumbnails outside the window around the visible cells go.
    static constexpr std::size_t kTrimLimitMiB = 150;
    static constexpr int kTrimWindow = 21;
    static constexpr int kTrimAbove = 6;
    static constexpr double kProgressDelayMillis = 400;
    static constexpr const char* ACCESS_DENIED =
        "$$$/QKCameraRollMediaHandler/PhotoAccessDenied=Lumora may not read your photos. Allow access to the "
        "Pictures folder and try again.";
    static constexpr const char* CANT_LOAD_FILE = "$$$/QKCameraRollMediaHandler/cantLoadFile=Can't Load File";
    static constexpr const char* VALID_FILE =
        "$$$/QKCameraRollMediaHandler/Make sure it is a valid PNG, GIF, BMP or JPEG file.=Make sure it is a valid "
        "PNG, GIF, BMP or JPEG file.";

    QKCameraRollMediaHandler();
    ~QKCameraRollMediaHandler() override;

    // The application's source, made when there is none.
    static std::shared_ptr<QKCameraRollMediaHandler> install();

    // The bytes of texture memory in use; by default the thumbnails this source shows.
    static std::function<std::size_t()>& textureMemoryProbe();

    void handlerDidSetup() override;
    void handlerWillClose() override;
    void cancel() override;
    bool canCancelImport() override { return false; }
    // Groups, albums and photos on the GPU grid.
    bool usesViewControllers() const override { return true; }
    bool isSupportedFile(const aeris::Value& item) override;
    void loadData() override;
    void refreshContent() override;
    void tableControlCellForRowAtIndex(ui::QKTableControl& table, int index, int count,
                                       const ui::QKTableControlCellPtr& cell) override;
    std::string className() const override { return "QKCameraRollMediaHandler"; }

    // A status event of the "cameraroll" context.
    void handleStatusEvent(const std::string& level, const std::string& code);
    // The result of the runtime's photo-library dialog.
    void imageSelected(const std::shared_ptr<aeris::MediaPromise>& promise);
    void applyBitmapData(const std::shared_ptr<convert::exif::ExifLoader>& loader);
    // The library's rotation in degrees: 0 the source itself; 90, 180, 270 turned;
    // others an unturned copy. Every copy disposes the source.
    static std::shared_ptr<aeris::BitmapData> createBitmapWithCorrectOrientation(
        int orientation, const std::shared_ptr<aeris::BitmapData>& bitmap);

    // The ids of the history's folders, root first (empty at the root).
    std::vector<std::string> getHistoryPath() const;
    // The node the ids lead to from the root nodes; null when one is missing.
    aeris::Value findNode(const std::vector<std::string>& path) const;
    void loadNextPage() { loadPagedContent(); }
    void clearTextureCache();
    // A cell let go of its thumbnail: it no longer counts against the texture limit.
    void forgetThumbnail(const aeris::Value& item);
    // The collector's fetch of a dragged photo: read upright within the import size like
    // an import, answered IMAGE_LOADED ("bitmapData") or IMAGE_ERROR on superMsg.
    void loadImageFromObject(const aeris::Value& item, const std::shared_ptr<neb::NEBStateMessage>& superMsg) override;

    // What the browser shows, for the screen's checks and tests.
    using QKMediaHandler::tableControl;
    std::vector<aeris::Value> getChildNodes() override;
    bool isFolder(const aeris::Value& item) override;
    std::string getTitleForFile(const aeris::Value& item) override;
    std::string getContentTypeForFile(const aeris::Value& item) override;
    const aeris::Value& get_rootNodes() const { return iRootNodes; }
    const aeris::Value& get_currentNode() const { return iCurrentNode; }
    bool isBrowsing() const { return iExtensionContext != nullptr; }
    bool isPickerMode() const { return !iExtensionContext; }
    bool get_moreTableData() const { return iMoreTableData; }
    int get_delayedProgressState() const { return iDelayedProgressState; }
    // The text shown over the grid (a denied access); empty when none.
    const std::string& get_message() const { return iMessage; }
    std::size_t pendingThumbnails() const { return iPending.size(); }
    // Whether a photo of the runtime's dialog is being read.
    bool isLoading() const { return iLoader != nullptr; }
    std::size_t shownThumbnails() const { return iShownBytes.size(); }

protected:
    void construct(const aeris::XML& xml) override;
    void applyHistory(const QKMediaHistoryItem& item) override;
    void loadPagedContent() override;
    void initRendition(const aeris::Value& item, const std::shared_ptr<ui::QKImage>& image,
                       const std::shared_ptr<neb::NEBStateMessage>& msg = nullptr) override;
    void initGPURendition(const aeris::Value& item, const std::shared_ptr<ui::QKAImage>& image) override;
    std::shared_ptr<QKMediaViewController> createController(const aeris::Value& node) override;
    void showMessage(const std::string& text) override;
    void clearData() override;

private:
    void startMediaSource();
    void locationAccessDenied();
    void startBrowseForImages(const std::vector<std::string>& path, int index);
    void receiveBrowseForImages(const aeris::Value& data);
    void continueRestore();
    void levelChanged();
    // True when the answer reports an error (handled here).
    bool checkStatusError(const aeris::Value& data, bool showFormatError, bool noRestart);
    void showImageFormatError();
    void thumbnailArrived(const aeris::Value& data);
    void imageArrived(const aeris::Value& data);
    // True when the answer was the collector's photo (handed to it here).
    bool collectedImageArrived(const aeris::Value& data);
    void handOver(const std::shared_ptr<aeris::BitmapData>& bitmap);
    void dropThumbnail(const std::string& id);
    void startDelayedProgress();
    void removeDelayedProgress();
    void releaseLoader();

    bool iIsCanceled = false;
    bool iIsIOS = false;
    bool iUseIOSNativeBrowser = false;
    bool iMoreTableData = false;
    bool iIOSLocalAccessOnce = false;
    int iDelayedProgressState = 0;
    bool iIsPagedRequestRunning = false;
    std::map<std::string, std::shared_ptr<ui::QKImage>> iImages;
    // The GPU cells waiting for their thumbnails, by id.
    std::map<std::string, std::weak_ptr<ui::QKAImage>> iGPUImages;
    std::map<std::string, std::shared_ptr<neb::NEBStateMessage>> iMessages;
    std::map<std::string, aeris::Value> iObjects;
    std::map<std::string, bool> iPending;
    // The bytes of each thumbnail on show, by id.
    std::map<std::string, std::size_t> iShownBytes;
    // The path of the first listing asked for; its answer is the only one taken.
    std::optional<std::vector<std::string>> iRequestedPath;
    // The folders to reach again after the browser reopens on a saved history.
    std::vector<std::string> iRestorePath;
    // The photo whose full picture was asked for.
    std::string iRequestedImage;
    // The photo the collector asked for, and where its picture goes.
    std::string iCollectedImage;
    std::shared_ptr<neb::NEBStateMessage> iCollectedMessage;
    std::string iMessage;
    std::shared_ptr<aeris::CameraRoll> iMediaSource;
    std::shared_ptr<aeris::ExtensionContext> iExtensionContext;
    std::shared_ptr<aeris::ExtensionContext> iPickerContext;
    std::shared_ptr<convert::exif::ExifLoader> iLoader;
    std::shared_ptr<aeris::Timer> iProgressTimer;
    aeris::ListenerId iStatusListener{};
    aeris::ListenerId iPickerListener{};
    aeris::ListenerId iSelectListener{};
};

// One level of the photo library on the GPU grid: the source's groups, a group's albums
// or an album's photos. Thumbnails come from the library (the source asks for them as
// the grid fills a cell, within its texture limit); a cell cleared lets its thumbnail go.
class QKCameraRollViewController : public QKMediaSourceViewController {
public:
    using QKMediaSourceViewController::QKMediaSourceViewController;

    void disposeObject(const aeris::Value& item) override;

    std::string className() const override { return "QKCameraRollViewController"; }
};

}  // namespace media
