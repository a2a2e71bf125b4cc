#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "aeris/core/ListenerId.h"
#include "aeris/core/Value.h"
#include "editor/app/QKProjectFileSink.h"
#include "gallery/QKGalleryFileSteps.h"
#include "gallery/QKGallerySyncStatus.h"
#include "neb/application/NEBModule.h"

namespace aeris {
class BitmapData;
class Stage;
class DisplayObject;
class ByteArray;
class Texture;
class XML;
class WorkQueue;
}  // namespace aeris

namespace neb {
class NEBFile;
class NEBStateMessage;
class NEBView;
}  // namespace neb

namespace ui {
class QKATableControl;
class QKBaseContainerView;
class QKNavigationView;
class QKBasePanelModule;
class QKImage;
}  // namespace ui

namespace media {
class QKMediaHandler;
class QKSyncEngine;
class QKSkyvaultFilesystem;
}
namespace media::publish {
class QKMediaPublishManager;
class QKPublishTarget;
class QKPublishTargetObject;
}  // namespace media::publish

namespace gallery {

struct QKGalleryItem;
class QKGalleryEditTextPanelModule;
class QKGalleryTracking;
class QKGalleryGrid;
class QKGallerySyncEvents;
class QKSyncResourceHandler;

// The project screen (module "gallery", element "qkgallery"): the ".kldx" projects and the
// folders of the store folder <application storage>/sync/files, one level at a time
// (projects newest first, then folders by name) on the GPU grid "galleryGrid" (in the
// canvas view "galleryCanvas"), each project with the thumbnail its file carries; a tap on
// a project opens it, on a folder enters it, on Back (a folder's first cell) or a swipe to
// the left leaves it; New (the new-document panel: a blank canvas of the typed size), Open Image and Open Project (the
// framework's file dialog, Open Image starting in the pictures folder). Choices reach the application as state messages with the
// selector "gallery" (the message given to setupGallery); saves arrive as a stream of
// blocks written through a crash-safe sink, so a failed save never touches the project
// already stored.
//
// Export ("galleryExport"): the publish mode (TRACK_PUBLISH) with the documents-folder
// target; a tap on a project chooses it or takes it back, the format buttons pick JPEG, PNG
// or PSD, OK converts the chosen projects one after the other into the documents folder,
// Cancel (also during a run) leaves the mode. The run's end shows an alert.
//
// The store: a save of the project being edited replaces its file; a new project or a
// copy gets a new free name ("Untitled.kldx", "Untitled1.kldx", ...; a copy's base is
// the project's name: "Trip1" beside "Trip"). The project being edited is the one last opened from the store
// (none for documents made from images or handed over).
class QKGallery : public neb::NEBModule {
public:
    static constexpr int TRACK_NONE = 0;
    static constexpr int TRACK_DELETE = 1;
    static constexpr int TRACK_PUBLISH = 2;
    static constexpr int TRACK_DUPLICATE = 3;
    static constexpr int TRACK_MOVE = 4;
    static constexpr int TRACK_MOVE_EXTERNAL = 5;
    static constexpr int TRACK_CREATE_FOLDER = 6;
    static constexpr const char* STATE_IMAGE_SELECTED = "QKGalleryImageSelected";
    // The welcome panel's two buttons, and the top bar's Intro that opens the panel.
    static constexpr const char* SELECTOR_GO_TO_TUTORIALS = "QKGalleryGoToTutorials";
    static constexpr const char* SELECTOR_NEW_MEDIA_FROM_WELCOME = "newMediaFromWelcome";
    static constexpr const char* SELECTOR_INTRO = "galleryIntro";
    // What the application shows for the gallery's introduction (QKGalleryIntro.cpp).
    struct IntroHooks {
        std::function<void()> showWelcome;
    };
    static IntroHooks& introHooks();
    static constexpr const char* STATE_DOCUMENT_SELECTED = "QKGalleryDocumentSelected";
    static constexpr const char* STATE_BYTEARRAY_SELECTED = "QKGalleryByteArraySelected";
    // A project of the store or a folder, named by its "path": opened from its file.
    static constexpr const char* STATE_PROJECT_PATH_SELECTED = "QKGalleryProjectPathSelected";
    static constexpr const char* STATE_BYTEARRAY_NEW_SELECTED = "QKGalleryByteArrayNewSelected";
    static constexpr const char* EXTENSION = ".kldx";
    static constexpr const char* DEFAULT_NAME = "Untitled";
    // A typed side is kept within these.
    static constexpr int MIN_SIDE = 10;
    static constexpr int MAX_SIDE = 4096;
    // The colour of the window's ground, which the stage takes while the grid shows.
    static constexpr std::uint32_t GROUND_COLOR = 0x323232;

    QKGallery();
    ~QKGallery() override;

    // Binds the class to "app::QKGallery" (base neb::NEBModule).
    static void defineClass();

    // <application storage>/sync/files, made when missing.
    static std::string storeFolder();

    void postCreate() override;
    // Keeps the application's answer message and the view the screen lives in.
    void setupGallery(const std::shared_ptr<neb::NEBView>& contentView,
                      const std::shared_ptr<neb::NEBStateMessage>& message);
    // Puts the screen into the content view, filling it, and lists the store.
    void show();
    std::shared_ptr<ui::QKBaseContainerView> get_containerView() const;
    // The screen's picture for the slide: here the container view itself.
    std::shared_ptr<neb::NEBView> get_canvasView() const;
    // The project list's owner; this screen is its own.
    neb::NEBObjectPtr get_rootResourceHandler() const;
    int get_trackMode() const { return iTrackMode; }
    void set_trackMode(int mode) { iTrackMode = mode; }
    // Whether the screen shows (it is in the content view and visible).
    bool isActive() const;

    void applicationDidSetupEditor();
    void applicationWillStartEditorTransition();
    void applicationDidEndEditorTransition();
    // The editor has closed: its project is no longer the save target; the level is listed again.
    void applicationDidCloseEditor();
    void willShow();
    // The screen as the window shows it (the grid's GPU picture as last drawn under the
    // display list), in stage pixels; null without a GPU context.
    std::shared_ptr<aeris::BitmapData> screenPicture() const;
    // The same as a texture of the slide's sizes (powers of two, halved on a wide screen),
    // the caller's to dispose; null without a GPU context (the slide then takes the
    // container view's display object).
    std::shared_ptr<aeris::Texture> createScreenShotTexture();

    // A save stream into the store: a reference (a map holding the stream) or null when
    // the store folder cannot be written. The blocks go to a temporary beside the target;
    // complete puts the file in place (and lists it), anything else leaves the store as
    // it was. Answers false when the stream is unknown or a write failed.
    aeris::Value startSaveModelStream(bool createDuplicate, bool isTutorial, const std::optional<std::string>& baseName);
    bool progressSaveModelStream(const std::shared_ptr<aeris::ByteArray>& bytes, const aeris::Value& ref);
    bool completeSaveModelStream(const aeris::Value& ref);
    // No save follows: any stream still open is dropped.
    void cancelModel();
    // Where a save of the project `was` (named `title`) goes when its file or its folder
    // went: the path (and the folder whose free names it takes) set, and the kind of loss
    // answered ("file", "folder", "folder-top"); empty when the file is still there.
    std::string placeWhereRemoved(const std::string& was, const std::string& title, std::string& path,
                                  std::string& folder) const;
    // The alert's words for such a save.
    static std::string removedText(const std::string& removed, const std::string& from, const std::string& saved);

    // Opens a project handed over from its file, as openProjectAt does (answers
    // STATE_PROJECT_PATH_SELECTED; unless it is in the store, the next save makes a new
    // project of its name); a file whose head is no project shows "Can't Open Document".
    void loadFile(const std::shared_ptr<neb::NEBFile>& file);
    // Loads an image ("file://" URLs and plain paths), turned as its EXIF orientation says,
    // and answers STATE_IMAGE_SELECTED on a later turn (readPicture); an image that cannot
    // be read shows an alert that names it and why.
    void loadImageFromURL(const std::string& url);
    // The most bytes a picture file may have: four times the largest bitmap's pixels, more
    // than any picture a bitmap can hold takes in a file.
    static constexpr std::uint64_t MOST_PICTURE_BYTES = 256ull << 20;
    // Reads and decodes a picture file off the main thread (a regular file only, within
    // MOST_PICTURE_BYTES) and answers `done` on the main thread, in the order asked: the
    // picture turned as its EXIF orientation says, or null and a sentence that names the
    // file and why it did not open. Nothing is answered once the gallery is gone.
    using PictureRead = std::function<void(const std::shared_ptr<aeris::BitmapData>&, const std::string& failure)>;
    void readPicture(const std::string& path, PictureRead done);
    // Whether a picture or project asked for is still being read.
    bool isReading() const { return iReadsAsked > 0; }
    // The EXIF orientation (1 to 8) of a JPEG's bytes; 1 without one.
    static int exifOrientationOf(std::span<const std::uint8_t> bytes);
    // The picture as EXIF orientation 1 to 8 says it is to be shown (others: unchanged).
    static std::shared_ptr<aeris::BitmapData> orientBitmap(const std::shared_ptr<aeris::BitmapData>& bitmap,
                                                           int orientation);
    // The name of the project being edited (or of the image or file it came from);
    // "Untitled" for a blank one.
    std::string getCurrentItemTitle(bool newlyCreated) const;

    // The projects listed, newest first (file names).
    const std::vector<std::string>& get_projectNames() const { return iProjectNames; }
    // The file path of the project being edited, empty for none.
    const std::string& get_currentProjectPath() const { return iCurrentPath; }
    // Why the last save through the save stream failed, as the store put it (empty when
    // it gave no reason).
    const std::string& get_lastSaveError() const { return iLastSaveError; }
    // Lists the store again.
    void refresh();
    // The thumbnail a project file carries, or null when the file is no project.
    static std::shared_ptr<aeris::BitmapData> readThumbnail(const std::string& path);
    // A free file name in the store for the base ("base.kldx", "base1.kldx", "base2.kldx",
    // ...: the first that neither a project nor a folder there is called, gaps filled).
    static std::string freeProjectPath(const std::string& base);
    // The same in a folder of the store.
    static std::string freeProjectPathIn(const std::string& folder, const std::string& base);

    // Export, as its buttons do it: the publish list (each channel whose target is
    // available here, in the list's order), the mode for a channel, the format (an index of
    // the target's formats), a project chosen or taken back, the run over the chosen ones
    // (a publish manager module), leaving.
    static std::vector<std::string> publishChannels();
    void showPublishChannels();
    void hidePublishChannels();
    const std::vector<std::string>& shownPublishChannels() const { return iPublishChannels; }
    void beginPublish(const std::string& channel = "publishDocuments");
    void setPublishFormat(int index);
    void togglePublishItem(const std::string& path);
    void publishSelected();
    void endPublish();
    const std::vector<std::string>& get_publishSelection() const { return iPublishSelection; }
    bool isPublishing() const { return iPublishManager != nullptr; }
    const std::shared_ptr<media::publish::QKMediaPublishManager>& publishManager() const { return iPublishManager; }
    const std::shared_ptr<media::publish::QKPublishTarget>& get_publishTarget() const { return iPublishTarget; }

    // The buttons: "galleryNew", "galleryOpenImage", "galleryOpenProject", "galleryBack" and
    // the export's "galleryExport", "galleryPublishFormat", "galleryPublishOK" and
    // "galleryPublishCancel", and the storage account's "galleryAccountNew" and
    // "galleryAccountDelete".
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    // The file dialog's answers, and the replies of a project file read ("openFile": a
    // project opens, other bytes show "Can't Open Document"), a picture file read
    // ("loadFile": a JPEG, PNG or GIF opens upright as a new document, anything else shows
    // "Can't Load File") and "closePanelChildren" (the screen's panels close).
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    std::string className() const override { return "QKGallery"; }

    // The new-document panel (QKGalleryNewDocument.cpp, module NEW_DOCUMENT_MODULE_ID,
    // its set-up reported by the module NEW_DOCUMENT_PANEL_ID): New ("galleryNew",
    // "newDocumentWorkflow", "newBlankImage") opens it centred unless it is open, prefilled
    // with the screen's size (landscape); the fields' edits ("newDocumentWidth",
    // "newDocumentHeight") put a side back within the limits, OK ("newDocumentOk") makes
    // the blank document of the typed size once, Cancel ("newDocumentCancel") or any other
    // closing makes nothing.
    static constexpr const char* NEW_DOCUMENT_MODULE_ID = "galleryNewDocumentPanelModule";
    static constexpr const char* NEW_DOCUMENT_PANEL_ID = "newdocument";
    // The top bar's New, a GPU panel button.
    static constexpr const char* NEW_BUTTON_ID = "galleryNewButton";
    void startNewDocument();
    void setupNewDocumentModule(const std::shared_ptr<ui::QKBasePanelModule>& panel);
    // Puts a side typed outside the limits back within them (text that is no number stays).
    void ensureValidNewDocumentValues();
    void onNewDocumentOk();
    // The open panel; null when none is.
    const std::shared_ptr<ui::QKBasePanelModule>& newDocumentModule() const { return iNewDocumentModule; }
    // The canvas size the panel's fields give (each kept within the sides); nothing without
    // the panel or while a field holds no positive number.
    std::optional<std::pair<int, int>> typedSize() const;
    // The text a typed side becomes: within the limits; other text unchanged.
    static std::string clampSideText(const std::string& text);
    // The fields' first values for a screen: each side at most MAX_SIDE, landscape.
    static std::pair<int, int> prefillSize(double screenWidth, double screenHeight);
    // The on-screen keyboard: the grid goes off screen while it is up, and comes back.
    void keyboardComingUp();
    void keyboardWentDown();
    // An image item of IMAGE_WIDTH x IMAGE_HEIGHT showing the display object.
    static constexpr double IMAGE_WIDTH = 200;
    static constexpr double IMAGE_HEIGHT = 200;
    static std::shared_ptr<ui::QKImage> createImage(const std::shared_ptr<aeris::DisplayObject>& object);
    // Runs a multi-file operation ("deleteFiles", "duplicateFiles", "moveFiles") one file at
    // a time (QKGalleryFileSteps); at its end the level is listed again, and a failed file
    // is an alert naming it.
    void runFileOperation(const std::string& selector, QKGalleryItemList files, QKGalleryFileSteps::Operation operation);
    // The project list controller behind the screen.
    QKSyncResourceHandler& resourceHandler() const { return *iHandler; }
    // The cells on show.
    QKGalleryGrid& grid() const { return *iGrid; }
    // The folder levels' pages: the top level's grid at the bottom, a page for each folder
    // entered above it, the cells served on the top one. A page sliding out keeps its
    // cells' pictures until its slide ends; the one covered takes no taps meanwhile.
    std::shared_ptr<ui::QKNavigationView> navigationView() const;
    // What a tap on the cell does: opens the project, enters the folder or leaves it (Back),
    // or, while exporting, chooses the project or takes it back.
    void openCell(std::size_t index, bool onTitle = false);
    // Where Open Image's dialog starts: the desktop's pictures folder (null when it is none).
    static std::shared_ptr<neb::NEBFile> picturesFolder();
    // What the screen's buttons do, for callers with their own way to choose.
    void newDocument(int width, int height);
    void openProjectAt(const std::string& path);
    // Takes the storage service's address and client id from the configuration (entries
    // "storageServer" and "storageClientId") and shows the account buttons
    // ("galleryAccountNew", "galleryAccountDelete") only when a server is set.
    void setupStorageAccount();
    // The top bar's buttons spread from its left edge to its right with equal space between
    // them (the account buttons, one above the other, last), so no stretch is left empty.
    void layoutTopBar();
    // The bars fitted to `width` (the screen's own when none is given), and the project list
    // between them (QKGalleryBars.cpp).
    void fitBars(double width = 0);
    // The screen sized to the content view it shows in, its bars fitted to that width.
    void fitToContent();
    // The top bar spread across its drawn width (the other bars as drawn).
    void layoutDrawnTopBar();
    // The view holding a bar's buttons: the bar, or for a bar drawn on the GPU its canvas's
    // content view (the canvas follows the bar's size).
    static std::shared_ptr<neb::NEBView> buttonHolderOf(const std::shared_ptr<neb::NEBView>& bar);
    // A button made at run time from `element` (a button's attributes), aimed at the gallery:
    // on a bar drawn on the GPU a GPU button among the others.
    std::shared_ptr<neb::NEBView> addBarButton(const std::shared_ptr<neb::NEBView>& bar, aeris::XML element);
    // A bar's button, ordinary or GPU, enabled or not (as it is without `enabled`) and
    // retitled when `title` is given; redrawn only when that changes something (then true).
    static bool setBarButton(const std::shared_ptr<neb::NEBView>& button, std::optional<bool> enabled,
                             const std::string& title = {});
    static std::string barButtonTitle(const std::shared_ptr<neb::NEBView>& button);

    // Managing projects (QKGalleryManage.cpp): Delete, Duplicate and Move enter their
    // selection mode (the same one again leaves it), New Folder and a tap on a title open
    // the name bar; the selection bar's OK carries the mode out, the move's folder chooser
    // browses the store's levels.
    QKGalleryTracking& tracking() const { return *iTracking; }
    void setTrackMode(int mode);
    bool isChoosingMoveFolder() const;
    bool isNaming() const;
    // Whether the top bar shows: no other bar (cloud, export, a mode's) takes its place.
    bool topBarShown() const;
    // Back (Escape, the application's "QKApplicationHardwareBack") closes the bar that takes
    // the top bar's place, as its Cancel or Close does; false when none does.
    static constexpr const char* kHardwareBackSelector = "QKApplicationHardwareBack";
    bool closeTopBar();

    // The cloud bar ("galleryCloud" opens and closes it, QKGalleryCloud.cpp): the state of
    // the sign-in, sign-in in the browser ("galleryCloudBrowser") or with name and password
    // ("galleryCloudSignIn"), sync on and off ("galleryCloudSync"), sign-out
    // ("galleryCloudSignOut"). The cloud client, made when none is registered, and kept.
    std::shared_ptr<media::QKSkyvaultFilesystem> cloudClient();
    // The cloud bar closed, as its Close does.
    void closeCloudBar();
    // A mode that picks projects (Export's, Delete's, Duplicate's, Move's) takes the tip
    // up away: one over the grid told of opening projects and took the tap that picks one.
    static void hideTipsForMode();
    std::string cloudStatusText();
    bool cloudBarShown() const { return iCloudBarShown; }

    // Synchronisation on the cells (QKGallerySync.cpp): the sync wrapper's events (file
    // events and the run's start, end and stops; false for other selectors), the badges,
    // bars and strips of the level on show, and the engine throttled while the editor, a
    // rename or the media browser is open.
    bool syncMessage(const std::shared_ptr<neb::NEBControlMessage>& message);
    void updateSyncStatusForCurrentFiles();
    void throttleSyncEngine(bool throttle);
    QKGallerySyncEvents& syncEvents() const;
    // The cloud button ("galleryCloudButton") follows the sign-in, sync and network.
    QKGallerySyncStatus::SyncButton syncButtonState();
    void updateSyncButton();
    // An empty folder shows why ("galleryMessageText") and asks for its coach mark.
    void verifyEmptyFolder();

    // New projects through the media browser (QKGalleryImport.cpp): "newFromCloud" signs in
    // to the cloud first (the sign-in command's end opens the browser on the cloud source),
    // "newMedia" (and "newMediaFromWelcome", "newFromGoogle", "newFromFacebook") opens the
    // browser; a picture or project chosen there opens as a new
    // project. The cloud source is made with the screen.
    // The browser opens full screen over the screen, in new-document mode and on the
    // source given (none: the first offered); it slides in from the bottom on the
    // screen's GPU canvas (at once when `slide` is false or the canvas is missing), after
    // which the screen's own canvas is hidden until the browser closes.
    void beginCloudImport();
    void openMediaManager(const std::string& startType, bool slide = true);
    bool onMediaManagerTransition(const std::shared_ptr<neb::NEBStateMessage>& message);
    bool takeMessage(const neb::NEBMessagePtr& message) override;

private:
    bool manageMessage(const std::shared_ptr<neb::NEBControlMessage>& message);
    // The naming panel's messages while it is open, then the management controls'.
    static const neb::NEBDispatchTable& namePanelMessages();
    static const neb::NEBDispatchTable& manageMessages();
    bool onNamePanelSetup(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onNameVerify(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onNameDone(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onNameCanceled(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onNamePanelClosed(const std::shared_ptr<neb::NEBControlMessage>& message);
    template <int mode>
    bool onTrackMode(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onSelectOK(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onSelectFolders(const std::shared_ptr<neb::NEBControlMessage>& message);
    // The folder panel of a move or copy: its set-up, its chosen folder and its cancel.
    bool onFolderPanelSetup(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onFolderPanelOK(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onFolderPanelCancel(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onMoveOK(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onMoveCancel(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onMoveNewFolder(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool manageState(const std::shared_ptr<neb::NEBStateMessage>& message);
    // After a listing: cells enabled for the mode, then dimmed and ticked as they are.
    void prepareCells();
    void applyCellStates();
    void updateManageBars();
    // A bar's canvas draws while its bar shows and the screen's grid does.
    void drawBarCanvases();
    // A tap on a cell of the level, on its picture or its title.
    void tapItem(const std::shared_ptr<QKGalleryItem>& item, bool onTitle);
    void applyTrackMode();
    // A name typed in the name panel: a rename of the tracked item, or a new folder.
    void startNaming(bool folderMode, const std::string& title, const std::string& text, bool verifyChange);
    void namePanelSetup(const std::shared_ptr<QKGalleryEditTextPanelModule>& panel);
    // The renamed project's picture on the name panel: the cell's when it was read, else
    // read by the converter's thumbnail job.
    void showPreview(const std::shared_ptr<aeris::BitmapData>& thumbnail);
    void cancelPreviewRead();
    bool previewRead(const std::shared_ptr<neb::NEBStateMessage>& message);
    // The panel's question: may the name be used? Sets "isFile" when it may not.
    bool verifyTypedName(const std::shared_ptr<neb::NEBControlMessage>& message);
    void nameDone(const std::string& name);
    void endNaming();
    void askDeleteFolders();
    void deleteNow(bool withFolders);
    void startMoveBrowser();
    void openFolderPanel();
    // Wi-Fi sharing: the panel opened on its selector (QKGallerySharing.cpp).
    bool sharingMessage(const std::string& selector);
    void openHttpdPanel();
    void moveHere();
    void nextClash();
    void endMoveBrowser();
    void showError(const std::vector<std::string>& errors);
    // Deleted cells fade out on the runtime's clock before the level is listed again.
    void fadeDeletedCells();
    void fadeStep();
    // One more cell fading out (another client deleted its file); the level is listed
    // again at the end.
    void fadeOutItem(const std::shared_ptr<QKGalleryItem>& item);

    void answer(const char* state, const aeris::Value& data);
    void alert(const std::string& title, const std::string& text);
    // The bytes of a picture chosen on an online file system: opened from a private copy.
    void fetchedImage(const std::shared_ptr<neb::NEBStateMessage>& message);
    std::shared_ptr<neb::NEBFile> iFetchingImage;
    // The picture being opened, as the dialog chose it (handed on with the picture).
    std::shared_ptr<neb::NEBFile> iPictureSource;
    // Handed-over and chosen files, read off the main thread one after another.
    std::shared_ptr<aeris::WorkQueue> iReads;
    int iReadsAsked = 0;
    // What a read on the queue got; `answer` takes it on the main thread.
    struct FileRead;
    void readThen(std::function<FileRead()> read, std::function<void(FileRead&)> answer);
    void runAccountDialog(bool create);
    void accountAnswered(const std::shared_ptr<neb::NEBStateMessage>& message);
    void layOutItems();
    // The navigation view's pages in step with the history: pages pushed (sliding in for
    // one folder entered) or popped down to the level listed, the grid moved to its top.
    void followHistoryPages();
    // The ends of the navigation view's slides.
    bool navigationMessage(const std::shared_ptr<neb::NEBControlMessage>& message);
    void updatePublishBar();
    void publishAnswer(const std::shared_ptr<neb::NEBStateMessage>& message);
    void listed();
    // While the screen shows, the store is looked at every second: a project another
    // program put there (or took away) shows without waiting for a change of this one's.
    void watchStore();
    static std::string storeSignature();
    // The commands other screens and panels send (new document, pictures and bytes handed
    // over, the path's back steps); false for any other selector.
    bool commandMessage(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool newDocumentMessage(const std::shared_ptr<neb::NEBControlMessage>& message);
    // The sync wrapper's engine broadcasts: the bar follows them, a finished run lists again.
    void listenToSync();
    bool cloudMessage(const std::string& selector);
    // QKGallerySettings.cpp: the Settings button beside the managing bar, the settings
    // screen it opens (with an orientation hold the settings give back) and the hooks the
    // settings panels reach the gallery through.
    void setupSettings();
    bool settingsMessage(const std::string& selector);
    void openSettings();
    std::uint64_t iSettingsHold = 0;  // the orientation hold of the settings on show
    // Intro opens the welcome panel; the panel's tutorials button runs the hosted
    // tutorials command, its project button closes the panel and opens the new-document
    // panel.
    bool introMessage(const std::string& selector);
    bool cloudAnswer(const std::shared_ptr<neb::NEBStateMessage>& message);
    void setupSync();
    void setupImportSources();
    bool importMessage(const std::shared_ptr<neb::NEBControlMessage>& message);
    void stopSync();
    bool mediaManagerNotice(const std::string& selector);
    void syncItemsChanged();
    void updateCloudBar();
    bool replyMessage(const std::shared_ptr<neb::NEBStateMessage>& message);
    // Opens project bytes (answers false, with the alert, for bytes that are no project).
    bool openFileBytes(const std::string& path, const std::shared_ptr<aeris::ByteArray>& bytes);
    void openProjectBytes(const std::string& path, const std::shared_ptr<aeris::ByteArray>& bytes);
    // Where the opened project is saved back and what it is called.
    void rememberProject(const std::string& path);
    // The grid's canvas drawing (and the window's ground hidden over it) or not.
    void showGPUPicture(bool show);

    std::shared_ptr<neb::NEBStateMessage> iMessage;
    std::weak_ptr<neb::NEBObject> iAnswerTarget;
    std::weak_ptr<neb::NEBView> iContentView;
    std::weak_ptr<aeris::Stage> iResizeStage;
    aeris::ListenerId iResizeListener{};
    int iTrackMode = TRACK_NONE;
    std::uint64_t iStoreWatch = 0;
    std::string iStoreSeen;
    std::vector<std::string> iProjectNames;
    std::shared_ptr<QKSyncResourceHandler> iHandler;
    std::shared_ptr<QKGalleryGrid> iGrid;
    std::shared_ptr<QKGalleryFileSteps> iFileSteps;
    std::shared_ptr<ui::QKBasePanelModule> iNewDocumentModule;
    // Where the grid goes back when the keyboard went down.
    std::weak_ptr<neb::NEBView> iGridParent;
    // One grid a folder depth, made the first time the depth is entered and reused after:
    // the top level's at 0.
    std::vector<std::shared_ptr<ui::QKATableControl>> iPageGrids;
    std::string iShownFolder;
    std::string iCurrentPath;
    std::string iCurrentTitle;
    // The file at iCurrentPath as it was opened or last saved here, and the path it is of
    // (a save checks that no other window saved over it since).
    std::string iLastSaveError;
    std::string iKnownPath;
    std::optional<editor::app::QKFileIdentity> iKnownFile;
    struct Stream;
    std::vector<std::shared_ptr<Stream>> iStreams;
    std::shared_ptr<media::publish::QKPublishTarget> iPublishTarget;
    std::shared_ptr<media::publish::QKMediaPublishManager> iPublishManager;
    std::vector<std::string> iPublishChannels;
    std::string iPublishChannel;
    bool publishMessage(const std::string& selector, const std::shared_ptr<neb::NEBControlMessage>& message);
    std::vector<std::string> iPublishSelection;
    int iPublishFormat = 0;
    std::unique_ptr<QKGalleryTracking> iTracking;
    struct Manage;
    Manage& manage();
    std::shared_ptr<Manage> iManage;
    bool iCloudBarShown = false;
    std::shared_ptr<media::QKSkyvaultFilesystem> iCloudClient;
    // What the last cloud step said (a sign-in under way, an error), shown in place of the state.
    std::string iCloudNotice;
    std::unique_ptr<QKGallerySyncEvents> iSyncEvents;
    std::shared_ptr<neb::NEBObject> iSyncTarget;
    // The sync wrapper the target was added to.
    std::weak_ptr<media::QKSyncEngine> iSyncEngine;
    std::shared_ptr<media::QKMediaHandler> iCloudSource;
    // The source the browser opening now starts with, handed over at its set-up.
    std::string iMediaHandlerToStartWith;
};

}  // namespace gallery
