#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "aeris/core/Value.h"
#include "aeris/io/NativeApplication.h"
#include "neb/application/NEBApplication.h"

namespace aeris {
class MovieClip;
class Stage;
class Texture;
}  // namespace aeris

namespace neb {
class NEBControlMessage;
class NEBHTTPClient;
class NEBHTTPMethod;
class NEBEventMessage;
class NEBStateMessage;
class NEBFile;
class NEBFileSystem;
class NEBView;
class NEBWindow;
}  // namespace neb

namespace utils {
class QKClipboard;
}

namespace ui {
class QKBaseContainerView;
class QKBasePanelModule;
class QKProgressView;
}  // namespace ui

namespace editor::app {
class QKModel;
}

namespace aeris {
class BitmapData;
class ByteArray;
class InvokeEvent;
}  // namespace aeris

namespace tutorial {
class QKTutorial;
class QKTutorialInfo;
}  // namespace tutorial

namespace gallery {
class QKGallery;
}  // namespace gallery

namespace app {

// The application object: the framework builds it from the resource "application"
// (element "qkapplication") and calls its life-cycle hooks.
class QKApplication : public neb::NEBApplication {
public:
    static constexpr int SHOW_MODE_GALLERY = 0;
    static constexpr int SHOW_MODE_EDITOR = 1;
    static constexpr const char* SELECTOR_NETWORK_CHANGE = "QKApplicationNetworkChange";
    static constexpr const char* SELECTOR_HARDWARE_BACK = "QKApplicationHardwareBack";
    static constexpr const char* SELECTOR_HARDWARE_MENU = "QKApplicationHardwareMenu";
    static constexpr const char* SELECTOR_HARDWARE_SEARCH = "QKApplicationHardwareSearch";
    static constexpr const char* SELECTOR_STARTUP_DIALOGS_PASSED = "QKApplicationStartupDialogsPassed";
    static constexpr const char* GPU_RENDERER_MALI = "Mali-400 MP";
    static constexpr const char* SELECTOR_EULA = "selectorEula";
    static constexpr const char* SELECTOR_METRION = "selectorMetrion";
    static constexpr const char* EXTENSION = ".kldx";
    static constexpr int cStartupProbeExp = 4;

    QKApplication();
    ~QKApplication() override;

    // Binds the class to "app::QKApplication" (base neb::NEBApplication).
    static void defineClass();

    // The framework's application singleton as the application; null before it exists.
    static std::shared_ptr<QKApplication> get_instance();

    // Keeps the stage and lets its size set the interface zoom until
    // stopUIScaling (the application calls it once it has initialised).
    static void setupUIScaling(const std::shared_ptr<aeris::Stage>& stage);
    // The zoom rule: the stage's shorter side over 480 for the driver, and for the
    // framework too once it exists and the extension's utilities are there.
    static void resizeHandler();
    static void stopUIScaling();
    // Once initialised: a resized window (a rotation) takes the zoom rule anew, the
    // workspace scaled by it before it is sized to the stage, so that the screens lay
    // themselves out as at a start at that size.
    static void keepUIScaled();
    static void rescale();
    static std::shared_ptr<aeris::Stage> get_stage();

    // The wall-clock time (ms since 1970) at which the runtime started, measured once
    // as the mean of 2^cStartupProbeExp samples.
    static double get_vmStartupTime();

    // The stack text of an error caught while the GPU compositor was being made; empty
    // when there was none.
    static const std::string& get_startupErrorString();
    static void set_startupErrorString(const std::string& text);

    // Stage quality high and the splash (artwork symbol QKNuvroSplash: logo, back, text)
    // over everything, laid out from the screen and again on each resize of the stage.
    static void showSplash(const std::shared_ptr<aeris::Stage>& stage);
    static std::shared_ptr<aeris::MovieClip> get_splashClip();
    // Keeps the arguments of each invocation of the runtime until the application can
    // use them.
    static void registerHandlers();
    static const std::vector<std::string>& get_invokeArguments();

    static void resetForTesting();

    // The splash goes, interface scaling stops following the stage, and an error of the
    // compositor's start is logged.
    void applicationDidInit() override;

    // Finds the main window and the content view the element names ("mainwindow",
    // "contentView"; a missing id or an object of another kind leaves the field null) and
    // sets up the storage folders "documents" and "thumbnails" of the application storage
    // folder, made when missing. Without the file system "localFS" it fails.
    void postCreate() override;
    // The first file system of id "localFS", or null.
    static std::shared_ptr<neb::NEBFileSystem> getLocalFilesystem();
    // "hasShowedSyncPanel" of the "application" object of "mainPrefs".
    void readPrefs();
    // Replaces that object with one holding only "hasShowedSyncPanel", and saves.
    void writePrefs();
    // The clipboard of the framework's system.
    void setupClipboard();
    // The document model and what its commands need of the application (open document,
    // opening a picture, clipboard, panels, sign-in), and the runtime's file dialogs
    // (FileReference, the photo library's browse) through the framework's dialog.
    void setupDocumentCommands();
    // The social network's publish target reaches the social client (QKSocialPublishing.cpp).
    void joinSocialPublishing();
    // The GPU renderer's name from a GL context made and dropped for it.
    void obtainGPURenderer();

    std::shared_ptr<neb::NEBWindow> get_mainWindow() const { return iMainWindow; }
    void set_mainWindow(const std::shared_ptr<neb::NEBWindow>& window) { iMainWindow = window; }
    std::shared_ptr<neb::NEBView> get_contentView() const { return iContentView; }
    void set_contentView(const std::shared_ptr<neb::NEBView>& view) { iContentView = view; }
    std::shared_ptr<neb::NEBFile> get_storagePath() const { return iStoragePath; }
    std::shared_ptr<neb::NEBFile> get_thumbnailStoragePath() const { return iThumbnailStoragePath; }
    std::shared_ptr<utils::QKClipboard> get_clipboard() const { return iClipboard; }
    std::int64_t get_ramKilobytes() const { return iRAMKilobytes; }
    // Read when first asked for: a GL context made and dropped for the name held every start.
    const std::optional<std::string>& get_gpuRenderer() {
        if (!std::exchange(iGPURendererAsked, true)) obtainGPURenderer();
        return iGPURenderer;
    }
    bool get_startupDialogsPassed() const { return iStartupDialogsPassed; }
    bool get_hasShownSyncPanel() const { return iHasShownSyncPanel; }
    void set_hasShownSyncPanel(bool shown) { iHasShownSyncPanel = shown; }

    // --- The start-up dialogs and the welcome panel (QKApplicationDialogs.cpp) ---------
    // Takes an orientation lock for any aspect ratio, sets up analytics and asks for the
    // end-user agreement and then the analytics opt-in, each only while no answer is
    // stored; at the end SELECTOR_STARTUP_DIALOGS_PASSED is broadcast.
    void applicationWillRun() override;
    // Stores the agreement's answer; false when start-up may not go on (the agreement
    // was required and not accepted). Nothing is stored for a refusal.
    bool saveEulaState(bool accepted);
    void eulaPassed();
    void saveOptInState(bool accepted);
    void metrionPassed();
    void allDialogsPassed();
    // An alert naming what the settings layers held that the start left out: a damaged file
    // and where, a bad value with what its entry takes (the first few; stderr has them all).
    void showSettingsProblems();
    // An alert saying a write of the preferences failed (once a run for each reason: every
    // tap of a tool saves them).
    void showPrefsFailure(const std::string& text);
    // The device's description goes to analytics once per installation ("mainPrefs"
    // "trackedDeviceInfo"); unknown core counts and memory read "N/A".
    void trackDeviceInfo();
    // Full screen, sliding in from the right over the gallery's canvas; plain and at once
    // with noTransition.
    void showWelcomePanel(bool noTransition = false);
    bool onWelcomePanelTransition(const std::shared_ptr<neb::NEBStateMessage>& message);

    // --- Coach marks (QKApplicationCoachMarks.cpp) --------------------------------------
    // Points the coach-mark requests of the other modules, the workspace's presses and
    // the tip placement's view of the application at this application; run once.
    static void installCoachMarkHooks();
    // The document's warnings show their coach marks, modal and every time.
    static void watchModelCoachMarks(editor::app::QKModel& model);
    // Loads the entry's steps, records "Open Tutorial: <id>" and "Start Tutorial:
    // <metrion id>", opens a new document of the entry's size and runs the tutorial over
    // it once the editor is shown. A step file that cannot be read, or a missing tutorial
    // module, gives an alert and leaves the screen as it was. The reply, when given, gets
    // "complete" or "error".
    void openTutorial(const std::shared_ptr<tutorial::QKTutorialInfo>& info,
                      const std::shared_ptr<neb::NEBStateMessage>& reply = nullptr);
    const std::shared_ptr<tutorial::QKTutorial>& get_tutorial() const { return iTutorial; }
    const aeris::Value& get_eulaAndOptInState() const { return iEulaAndOptInState; }
    const aeris::Value& get_eulaAndOptInNew() const { return iEulaAndOptInNew; }
    // The container view of the current screen: the topmost container view shown in the
    // main window (the editor's while a document is open, else the gallery's); null when
    // none is shown.
    std::shared_ptr<ui::QKBaseContainerView> getCurrentContainerView() const;
    // Appends a line to the debug console (opened on the current screen). Development
    // builds only: elsewhere the text goes to the log.
    void debugStr(const std::string& text, bool newline = true);
    static bool debugConsoleEnabled();
    // The pen hardware is shut down and the exit tracked (the swatches are saved here once
    // the colour module keeps them); the open document is kept (keepDocumentAtExit).
    void applicationWillTerminate() override;
    // The run's end waits for an open or a save under way, then for the save of a changed
    // document into its project (a new one into the folder on show), as long as the
    // runtime's end waits for its holds.
    void keepDocumentAtExit();
    std::shared_ptr<ui::QKBasePanelModule> get_debugPanel() const;

    // --- The progress display (QKApplicationProgress.cpp): one centred progress view,
    // not counted; a second start while it shows only sets the bar back to 0 of 100 -----
    void progressStart(const std::shared_ptr<neb::NEBView>& view = nullptr,
                       const std::function<void()>& completion = nullptr);
    bool progressRunning() const;
    void progressBusy(double done, double total);
    void progressState(const std::string& text);
    void progressEnd();
    std::shared_ptr<ui::QKProgressView> get_progressView() const { return iProgressView; }
    void set_progressView(const std::shared_ptr<ui::QKProgressView>& view) { iProgressView = view; }

    // --- Message handling (QKApplicationMessages.cpp) ----------------------------------
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    void set_model(const std::shared_ptr<editor::app::QKModel>& model) { iModel = model; }
    void set_isNewlyCreatedFile(bool newly) { iIsNewlyCreatedFile = newly; }

    // What the close-document flow asks of the project store and the sync client. An unset
    // hook: the title is empty, every name is accepted, a rename fails, and there is no
    // sync client (the auto-sync offer is not shown).
    struct StoreHooks {
        std::function<std::string(bool newlyCreated)> currentItemTitle;
        // Answers the accepted name, or nothing when the name was refused (an alert is up).
        std::function<std::optional<std::string>(const std::shared_ptr<ui::QKBasePanelModule>& panel,
                                                 const std::string& typed, const std::string& original)>
            verifyProjectName;
        // Renames the open project; the store answers the message with its state.
        std::function<void(const std::string& name, const std::shared_ptr<neb::NEBStateMessage>& message)>
            renameCurrentItem;
        std::function<bool()> hasSyncClient;
        std::function<bool()> syncStarted;
        std::function<bool()> syncSignedIn;
        std::function<void(const std::shared_ptr<neb::NEBStateMessage>& message)> signInToSync;
        std::function<void()> startSync;
    };
    static StoreHooks& storeHooks();

    // The panels it opens tell it their setup and close: the debug console's slot is
    // cleared, and the close-document panel's is kept in the data key
    // "closeModelPanelModule" so that a second back opens no second panel.
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    // Back (Escape where the framework is not on a mobile device) goes to the current
    // screen once the start-up dialogs are done, unless busy, a transition or the top
    // panel takes it; a used key has its default prevented.
    bool keyEvent(const std::shared_ptr<neb::NEBEventMessage>& message) override;
    // A network change becomes the broadcast SELECTOR_NETWORK_CHANGE.
    bool eventMessage(const std::shared_ptr<neb::NEBEventMessage>& message) override;

    // Busy levels nest; from the first to the last the screen's aspect ratio is locked.
    // When the count returns to 0 a mouse message held back meanwhile goes to the
    // workspace, followed by the broadcast "NEBEventProcessed". A stray endBusy at 0
    // changes nothing.
    void startBusy() override;
    void endBusy() override;
    bool get_busy() const { return iBusyCount > 0; }

    // The screen that is to be shown; updateShowMode slides to it.
    int get_showMode() const { return iShowMode; }
    void set_showMode(int mode) { iShowMode = mode; }
    // Starts the 500 ms slide to the screen of the show mode (none while one runs),
    // holding one busy level until it ends. A project handed over with the launch shows
    // at once: the user asked for it, not for the project screen it would slide from.
    void updateShowMode();
    // One frame of the slide: the container view's slide position eased from the
    // runtime's clock (1 is the gallery, 0 the editor); the frame after the end settles.
    void slideShowMode();
    void endSlideShowMode();
    // What the slide between the screens asks of the gallery and of the open document (the
    // project screen and the document fill it; an unset hook does nothing and answers none):
    // the gallery's notices ("applicationDidSetupEditor", "applicationDidCloseEditor",
    // "applicationWillStartEditorTransition", "applicationDidEndEditorTransition",
    // "willShow"), its canvas view and a picture of it, the document's container view,
    // closing the document's panels, and its coach marks or tutorial at the end.
    struct ScreenHooks {
        std::function<void(const std::string& notice)> galleryNotice;
        std::function<std::shared_ptr<neb::NEBView>()> galleryCanvasView;
        std::function<std::shared_ptr<aeris::Texture>()> galleryScreenShotTexture;
        std::function<std::shared_ptr<neb::NEBView>()> modelContainerView;
        std::function<void()> closeEditorPanels;
        std::function<void()> showEditorIntro;
    };
    static ScreenHooks& screenHooks();
    // The slide's position as last set (also the transition's when one is set up).
    double get_slidePosition() const { return iSlidePosition; }

    static constexpr double SLIDE_DURATION = 500;
    // The eased share of the slide at t (0 at the start, 1 at the end).
    static double slideEase(double t);
    // The screen walk's hold: every slide between the screens, and every page's slide of a
    // navigation view, stops at `share` of its course (0 to 1; below 0, none) until the
    // hold is let go, so that a screen test judges the slide's middle however loaded its
    // machine (a grid's new cell waits in its room too); one already past it runs on.
    // Whether one is stopped there now.
    static void holdSlides(double share);
    static bool slideHeld();

    // ---- the open document: opening and saving (QKApplicationProjects.cpp) ----
    std::shared_ptr<gallery::QKGallery> get_gallery() const { return iGallery; }
    void set_gallery(const std::shared_ptr<gallery::QKGallery>& gallery) { iGallery = gallery; }
    std::shared_ptr<editor::app::QKModel> get_model() const { return iModel; }
    bool get_isNewlyCreatedFile() const { return iIsNewlyCreatedFile; }
    int get_impExBusyLock() const { return iImpExBusyLock; }
    void createModel();
    void deleteModel();
    void openModelWithBitmap(const std::shared_ptr<aeris::BitmapData>& bitmap, bool isBlankDocument = false);
    void openModelWithByteArray(const std::shared_ptr<aeris::ByteArray>& bytes);
    // A project read from its file a piece at a time, never held whole.
    void openModelWithPath(const std::string& path);
    void openModelWithNewByteArray(const std::string& contentType, const std::shared_ptr<aeris::ByteArray>& bytes);
    // The same with the values as message data carries them (a bitmap or bytes object).
    void openModelWithBitmap(const aeris::Value& bitmapData, bool isBlankDocument);
    void openModelWithByteArray(const aeris::Value& bytes);
    void openModelWithNewByteArray(const std::string& contentType, const aeris::Value& bytes);
    // A project downloaded (an http or https address, or a request the caller prepared) and
    // opened as a new document from its bytes, the busy state and `busyState` shown
    // meanwhile. A download that is refused, cannot be had, stalls for DOWNLOAD_STALL_MS
    // or passes DOWNLOAD_MAX_BYTES opens nothing and is said in an alert; damaged bytes are
    // said by the project reader.
    static constexpr double DOWNLOAD_STALL_MS = 20000;
    static constexpr double DOWNLOAD_MAX_BYTES = 1024.0 * 1024 * 1024;
    void openModelWithUrl(const std::string& url, const std::string& busyState);
    void openModelWithMethod(const std::shared_ptr<neb::NEBHTTPMethod>& method, const std::string& busyState);
    // Starts even while a progress display runs (it then stays up for the save).
    void saveModel(bool createDuplicate = false, bool isTutorial = false, const std::string& baseName = "");
    aeris::Value startWriteModelToFile(bool createDuplicate, bool isTutorial, const std::optional<std::string>& baseName);
    bool progressWriteModelToFile(const std::shared_ptr<aeris::ByteArray>& bytes, const aeris::Value& ref);
    bool completeWriteModelToFile(const std::shared_ptr<neb::NEBObject>& writer, const aeris::Value& ref);
    // Every reply of the project reader and writer. A save that fails (no store, a block
    // refused, the writer's failure) keeps the editor and the document, still dirty, and
    // says so in an alert.
    void handleModelImpex(const std::shared_ptr<neb::NEBStateMessage>& message);
    std::shared_ptr<neb::NEBFile> getThumbnailForFile(const std::shared_ptr<neb::NEBFile>& file) const;
    std::shared_ptr<neb::NEBFile> getThumbnailForFilename(const std::string& name) const;

    // ---- files handed over by the system (QKApplicationHandOver.cpp) ----
    static void invokeHandler(const std::shared_ptr<aeris::InvokeEvent>& event);
    // The event's arguments, a plain relative path made absolute against the event's folder.
    static std::vector<std::string> resolvedArguments(const aeris::InvokeEvent& event);
    // The arguments waiting for the start-up dialogs; null when none wait.
    static const std::optional<std::vector<std::string>>& get_waitingInvokeArguments();
    // Whether an invocation's arguments have been handed over: each file refused (its
    // alert up), opened, or loading while the application is busy.
    static bool get_invokeArgumentsHandled();
    // Hands the waiting arguments over once the start-up dialogs are done.
    void checkInvokeArguments();
    void handleAndroidInvokeArguments(const std::vector<std::string>& arguments);
    void handleIOSInvokeArguments(const std::vector<std::string>& arguments);
    // The desktop's: paths and file:// URLs (decoded); other URLs are skipped.
    void handleLinuxInvokeArguments(const std::vector<std::string>& arguments);
    // Whether a file may be opened now; refusals other than start-up, busy and a sign-in
    // show the alert "Can't Open Project".
    bool checkOpenExternalPossible(bool forLayer = false);
    bool onAddLayerFromExternalImage(const std::shared_ptr<neb::NEBStateMessage>& message);
    void loadExternalImageFromPath(const std::string& path);
    // Files the framework would open as documents are not opened here.
    void loadDocumentFromFile(const std::shared_ptr<neb::NEBFile>& file,
                              const std::shared_ptr<neb::NEBStateMessage>& message = nullptr) override;
    // A project argument: the first ".kldx" ends it.
    static bool isProjectArgument(const std::string& argument);
    // Tests: the start-up dialogs as done (or not).
    void set_startupDialogsPassed(bool passed) { iStartupDialogsPassed = passed; }

private:
    void setSlidePosition(double position);
    // The pen's pressure and the activation bookkeeping for the workspace.
    static void connectWorkspace();
    // The replies this part answers, as the message map's fallbacks.
    void mapProjectMessages();
    void endImpex();
    void saveFailed(const std::string& detail);
    std::string storeSaveError() const;
    void startLayerImport(const std::string& url);
    void handOverPath(const std::string& path);
    void handOverAddress(const std::string& url);
    void startProjectDownload(const std::shared_ptr<neb::NEBHTTPMethod>& method, const std::string& busyState);
    bool onProjectDownload(const std::shared_ptr<neb::NEBStateMessage>& message);
    void refuseProjectDownload(const std::string& text);
    std::shared_ptr<neb::NEBHTTPClient> iDownloadClient;
    // A folder handed over is no file to open: the alert says so.
    void refuseHandedOverFolder(const std::string& path);
    // An alert with OK over the screen's top panel.
    void alertOverTopPanel(const std::string& title, const std::string& text);
    // The screens' parts as the slide uses them: a set screen hook first.
    void galleryNotice(const std::string& notice);
    std::shared_ptr<neb::NEBView> galleryCanvasView() const;
    std::shared_ptr<aeris::Texture> galleryScreenShotTexture() const;
    std::shared_ptr<neb::NEBView> modelContainerView() const;
    void closeEditorPanels();

    std::shared_ptr<neb::NEBWindow> iMainWindow;
    std::shared_ptr<neb::NEBView> iContentView;
    std::shared_ptr<neb::NEBFile> iStoragePath;
    std::shared_ptr<neb::NEBFile> iThumbnailStoragePath;
    std::shared_ptr<utils::QKClipboard> iClipboard;
    std::int64_t iRAMKilobytes = 0;
    std::optional<std::string> iGPURenderer;
    bool iGPURendererAsked = false;
    bool iHasShownSyncPanel = false;
    std::vector<std::string> iPrefsFailuresShown;
    bool iStartupDialogsPassed = false;
    std::shared_ptr<neb::NEBObject> iDebugPanel;
    std::shared_ptr<ui::QKProgressView> iProgressView;
    aeris::Value iEulaAndOptInState;
    aeris::Value iEulaAndOptInNew;
    void closeDocumentPanelAnswer(const std::shared_ptr<neb::NEBControlMessage>& message, const std::string& selector);
    bool sendToScreen(const char* selector);

    double iSlidePosition = 1;
    int iShowMode = SHOW_MODE_GALLERY;
    std::uint64_t iOrientationToken = 0;
    std::uint64_t iEnterFrameListener = 0;

    std::shared_ptr<gallery::QKGallery> iGallery;
    // The tutorial over the open document, and whether the editor has shown it yet.
    std::shared_ptr<tutorial::QKTutorial> iTutorial;
    bool iTutorialPending = false;
    void tutorialOpenFailed(const std::shared_ptr<neb::NEBStateMessage>& reply);
    void showPendingTutorial();
    // The catalogue ids a test run names in LUMORA_TEST_TUTORIALS (separated by commas)
    // open one after the other, each once the project screen is shown: the first when the
    // start-up dialogs are passed, the next when the editor has slid out again.
    void openNextTestTutorial();
    std::vector<std::string> iTestTutorials;
    bool iTestTutorialsRead = false;
    // The editor's coach marks once a document has opened ("coachMarksModel").
    void showModelCoachMarks();
    void tutorialClosed(bool save);
    std::shared_ptr<editor::app::QKModel> iModel;
    bool iIsNewlyCreatedFile = false;
    int iImpExBusyLock = 0;
    std::vector<std::uint64_t> iImpExLocks;
    // Opens and saves started and not yet ended (endImpex).
    int iImpexRunning = 0;
    aeris::NativeApplication::ExitHold iExitHold;
    bool iExitSaveStarted = false;
    // The next look at a tiled apply the end waits for.
    std::uint64_t iExitApplyCheck = 0;
    void continueExitSave();
    bool iDisplayListSlide = false;
    // The document being opened was handed over with the launch (updateShowMode takes it).
    bool iOpenWithoutSlide = false;
    // A project tapped on the project screen: the slide to the editor starts with the tap
    // and runs while the layers decode; held at its end until the open ends, showing the
    // editor's empty canvas under the progress display (a failed open returns at once to
    // the project screen).
    bool iSlideAhead = false;
    void slideAheadOfOpen();
    void slideAheadOpened();
    void finishSlide();
    void stopSlideFrames();
    void stopFullScreenTransition();
    bool slideRunning();
    void returnToGalleryAtOnce();
    void keepProgressOnTop();
};

}  // namespace app
