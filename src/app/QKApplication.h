#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "neb/application/NEBApplication.h"

namespace aeris {
class MovieClip;
class Stage;
}  // namespace aeris

namespace neb {
class NEBControlMessage;
class NEBEventMessage;
class NEBFile;
class NEBFileSystem;
class NEBView;
class NEBWindow;
}  // namespace neb

namespace utils {
class QKClipboard;
}

namespace editor::app {
class QKModel;
}

namespace ui {
class QKBaseContainerView;
}

namespace aeris {
class BitmapData;
class ByteArray;
class InvokeEvent;
}  // namespace aeris

namespace app {

class QKGallery;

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
    // Until the start-up dialogs are built: they count as done at once, which is
    // broadcast, and files handed over meanwhile are opened.
    void applicationWillRun() override;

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
    // The GPU renderer's name from a GL context made and dropped for it.
    void obtainGPURenderer();

    std::shared_ptr<neb::NEBWindow> get_mainWindow() const { return iMainWindow; }
    void set_mainWindow(const std::shared_ptr<neb::NEBWindow>& window) { iMainWindow = window; }
    std::shared_ptr<neb::NEBView> get_contentView() const { return iContentView; }
    std::shared_ptr<neb::NEBFile> get_storagePath() const { return iStoragePath; }
    std::shared_ptr<neb::NEBFile> get_thumbnailStoragePath() const { return iThumbnailStoragePath; }
    std::shared_ptr<utils::QKClipboard> get_clipboard() const { return iClipboard; }
    std::int64_t get_ramKilobytes() const { return iRAMKilobytes; }
    const std::optional<std::string>& get_gpuRenderer() const { return iGPURenderer; }
    bool get_startupDialogsPassed() const { return iStartupDialogsPassed; }
    bool get_hasShownSyncPanel() const { return iHasShownSyncPanel; }
    void set_hasShownSyncPanel(bool shown) { iHasShownSyncPanel = shown; }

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

    // The screen that is to be shown; updateShowMode slides to it.
    int get_showMode() const { return iShowMode; }
    void set_showMode(int mode) { iShowMode = mode; }
    // Starts the 500 ms slide to the screen of the show mode (none while one runs),
    // holding one busy level until it ends.
    void updateShowMode();
    // One frame of the slide: the container view's slide position eased from the
    // runtime's clock (1 is the gallery, 0 the editor); the frame after the end settles.
    void slideShowMode();
    void endSlideShowMode();
    // The slide's position as last set (also the transition's when one is set up).
    double get_slidePosition() const { return iSlidePosition; }

    static constexpr double SLIDE_DURATION = 500;
    // The eased share of the slide at t (0 at the start, 1 at the end).
    static double slideEase(double t);

    // ---- the open document: opening and saving (QKApplicationProjects.cpp) ----
    std::shared_ptr<QKGallery> get_gallery() const { return iGallery; }
    void set_gallery(const std::shared_ptr<QKGallery>& gallery) { iGallery = gallery; }
    std::shared_ptr<editor::app::QKModel> get_model() const { return iModel; }
    bool get_isNewlyCreatedFile() const { return iIsNewlyCreatedFile; }
    int get_impExBusyLock() const { return iImpExBusyLock; }
    // The gallery's container view without a document, else the document's.
    std::shared_ptr<ui::QKBaseContainerView> getCurrentContainerView() const;
    void createModel();
    void deleteModel();
    void openModelWithBitmap(const std::shared_ptr<aeris::BitmapData>& bitmap, bool isBlankDocument = false);
    void openModelWithByteArray(const std::shared_ptr<aeris::ByteArray>& bytes);
    void openModelWithNewByteArray(const std::string& contentType, const std::shared_ptr<aeris::ByteArray>& bytes);
    // The same with the values as message data carries them (a bitmap or bytes object).
    void openModelWithBitmap(const aeris::Value& bitmapData, bool isBlankDocument);
    void openModelWithByteArray(const aeris::Value& bytes);
    void openModelWithNewByteArray(const std::string& contentType, const aeris::Value& bytes);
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
    // The progress display (a counted flag until the progress view exists): the
    // completion runs at once when none runs, and not at all when one does.
    void progressStart(const std::shared_ptr<neb::NEBView>& view = nullptr, std::function<void()> completion = nullptr);
    bool progressRunning() const { return iProgressRunning; }
    void progressBusy(double done, double total);
    void progressState(const std::string& text);
    void progressEnd();

    // ---- files handed over by the system (QKApplicationHandOver.cpp) ----
    static void invokeHandler(const std::shared_ptr<aeris::InvokeEvent>& event);
    // The arguments waiting for the start-up dialogs; null when none wait.
    static const std::optional<std::vector<std::string>>& get_waitingInvokeArguments();
    // Hands the waiting arguments over once the start-up dialogs are done.
    void checkInvokeArguments();
    void handleAndroidInvokeArguments();
    void handleIOSInvokeArguments();
    // The desktop's: paths and file:// URLs (decoded); other URLs are skipped.
    void handleLinuxInvokeArguments();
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
    // The replies this part answers, as the message map's fallbacks.
    void mapProjectMessages();
    void endImpex();
    void saveFailed(const std::string& detail);
    void startLayerImport(const std::string& url);
    void handOverPath(const std::string& path);
    void showModelLayers();

    std::shared_ptr<neb::NEBWindow> iMainWindow;
    std::shared_ptr<neb::NEBView> iContentView;
    std::shared_ptr<neb::NEBFile> iStoragePath;
    std::shared_ptr<neb::NEBFile> iThumbnailStoragePath;
    std::shared_ptr<utils::QKClipboard> iClipboard;
    std::int64_t iRAMKilobytes = 0;
    std::optional<std::string> iGPURenderer;
    bool iHasShownSyncPanel = false;
    bool iStartupDialogsPassed = false;
    std::shared_ptr<neb::NEBObject> iDebugPanel;

    double iSlidePosition = 1;
    int iShowMode = SHOW_MODE_GALLERY;
    std::uint64_t iOrientationToken = 0;
    std::uint64_t iEnterFrameListener = 0;

    std::shared_ptr<QKGallery> iGallery;
    std::shared_ptr<editor::app::QKModel> iModel;
    bool iIsNewlyCreatedFile = false;
    int iImpExBusyLock = 0;
    std::vector<std::uint64_t> iImpExLocks;
    bool iProgressRunning = false;
    bool iDisplayListSlide = false;
};

}  // namespace app
