/*
 * Brings the application from its first stage to the gallery screen, then slides between the
 * gallery and the open document. Static functions work before any application object exists, so
 * the stage, splash, listeners and start-up error live in file-level variables. The framework then
 * calls postCreate, which resolves views and folders, and applicationDidInit, which builds the
 * gallery and drops the splash. After that updateShowMode starts a slide, slideShowMode draws each
 * frame and endSlideShowMode settles the views. The slide's progress is kept in the object's data
 * map, and one busy level is held for its whole course.
 */
#include "app/QKApplication.h"
#include "app/QKSettingsHooks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <utility>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Event.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/display/Keyboard.h"
#include "aeris/display/Stage.h"
#include "aeris/display/StageConstants.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/File.h"
#include "aeris/io/InvokeEvent.h"
#include "aeris/io/NativeApplication.h"
#include "aeris/net/NetworkSettings.h"
#include "aeris/window/Multitouch.h"
#include "aeris/window/Screen.h"
#include "app/QKNativeStartup.h"
#include "app/QKPressureManager.h"
#include "cmf/QKCMFSymbols.h"
#include "editor/app/QKModel.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKGL.h"
#include "extension/QKNEUtils.h"
#include "gallery/QKGallery.h"
#include "media/dropbox/QKDropboxFilesystem.h"
#include "media/dropbox/QKDropboxMediaHandler.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBModule.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/driver/NEBDriver.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBFileSystem.h"
#include "neb/resource/NEBClassDomain.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/resource/NEBResource.h"
#include "neb/view/NEBView.h"
#include "neb/view/NEBWindow.h"
#include "tutorial/QKCoachMarkView.h"
#include "tutorial/QKTutorialInfo.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKProgressView.h"
#include "ui/QKWorkspace.h"
#include "utils/QKClipboard.h"
#include "utils/QKContext3D.h"
#include "utils/QKMetrionWrapper.h"
#include "utils/QKOrientationLock.h"
#include "utils/QKUtils.h"

namespace app {

namespace {

// The stage outlives the scaling: stopUIScaling removes the listener but leaves this set, so
// get_stage, keepUIScaled and the slide's frame listener can still use it.
std::shared_ptr<aeris::Stage> gStage;
aeris::ListenerId gResizeListener{};
// Says whether gResizeListener is attached; stopUIScaling goes by this flag and not by the
// listener id.
bool gScaling = false;
// NaN stands for "not measured yet", since 0 could be taken for a real time.
double gVMStartupTime = std::numeric_limits<double>::quiet_NaN();
std::string gStartupErrorString;
std::shared_ptr<aeris::MovieClip> gSplashClip;
aeris::ListenerId gSplashListener{};
std::vector<std::string> gInvokeArguments;
bool gHandlersRegistered = false;

// The logo is centred by its own origin and the back fills the area. The text is moved only when
// resized is true: the first layout leaves it where the artwork puts it, and a later one at height
// 900 sets it at y 600.3. Children are looked up by name, and one that is missing is passed over.
void layOutSplash(double width, double height, bool resized) {
    if (!gSplashClip) return;
    if (auto logo = gSplashClip->getChildByName("logo")) {
        logo->setX(width / 2);
        logo->setY(height / 2);
    }
    if (auto back = gSplashClip->getChildByName("back")) {
        back->setX(0);
        back->setY(0);
        back->setWidth(width);
        back->setHeight(height);
    }
    if (!resized) return;
    if (auto text = gSplashClip->getChildByName("text")) {
        text->setWidth(width);
        text->setX(0);
        text->setY(height * 0.667);
    }
}

}  // namespace

QKApplication::QKApplication() = default;
QKApplication::~QKApplication() = default;

void QKApplication::defineClass() {
    neb::NEBClass::define<QKApplication, neb::NEBApplication>("app::QKApplication");
}

// The cast gives null both before the singleton exists and when the singleton is of another class,
// so callers need a null check.
std::shared_ptr<QKApplication> QKApplication::get_instance() {
    return std::dynamic_pointer_cast<QKApplication>(neb::NEBApplication::get_instance());
}

void QKApplication::setupUIScaling(const std::shared_ptr<aeris::Stage>& stage) {
    // Must come before gStage is replaced: the old listener can only be removed from the stage it
    // was added to. A null stage therefore just ends the scaling.
    stopUIScaling();
    gStage = stage;
    if (!stage) return;
    gResizeListener = stage->addEventListener(aeris::Event::RESIZE, [](const aeris::EventPtr&) { resizeHandler(); });
    gScaling = true;
}

void QKApplication::resizeHandler() {
    if (!gStage) return;
    // With a stage of 960 by 1440 the shorter side is 960 and the zoom 2; turning it to 1440 by
    // 960 gives the same zoom.
    const int shorter = std::min(gStage->stageWidth(), gStage->stageHeight());
    const double zoom = shorter / 480.0;
    // The driver gets the zoom even when the framework or the extension is not there yet; the
    // framework gets it only past the check below.
    if (auto driver = neb::NEBDriver::get_instance()) driver->set_zoomFactor(zoom);
    auto extension = extension::QKExtensionWrapper::get_instance();
    if (!extension || !extension->isAvailable(extension::QKExtensionWrapper::EXT_MODULE_UTILS)) return;
    if (auto framework = neb::NEBFramework::get_instance()) framework->set_zoomFactor(zoom);
}

void QKApplication::keepUIScaled() {
    auto stage = gStage;
    // Takes off the listener that ran resizeHandler, or an earlier one of this function, so that
    // one resize never runs two zoom rules.
    stopUIScaling();
    if (!stage) return;
    // Before the driver sizes the workspace to the stage over the zoom.
    gResizeListener = stage->addEventListener(
        aeris::Event::RESIZE, [](const aeris::EventPtr&) { rescale(); }, false, 1);
    gScaling = true;
}

void QKApplication::rescale() {
    auto framework = neb::NEBFramework::get_instance();
    if (!gStage || !framework) return;
    const double zoom = std::min(gStage->stageWidth(), gStage->stageHeight()) / 480.0;
    auto extension = extension::QKExtensionWrapper::get_instance();
    // A stage without a size gives zoom 0, which would scale the workspace to nothing. An
    // unchanged zoom also ends here: a rotation from 800 by 1280 to 1280 by 800 keeps 800 / 480,
    // and only the driver's own sizing is left to do.
    if (zoom <= 0 || zoom == framework->get_zoomFactor() || !extension ||
        !extension->isAvailable(extension::QKExtensionWrapper::EXT_MODULE_UTILS))
        return;
    if (auto driver = neb::NEBDriver::get_instance()) driver->set_zoomFactor(zoom);
    framework->set_zoomFactor(zoom);
    auto application = neb::NEBApplication::get_instance();
    if (auto workspace =
            std::dynamic_pointer_cast<neb::NEBView>(application ? application->get_workspace() : nullptr)) {
        // The scale goes on the workspace's display object, so everything inside it is enlarged
        // together while its views keep working in unscaled units.
        workspace->get_displayObject()->setScaleX(zoom);
        workspace->get_displayObject()->setScaleY(zoom);
    }
}

void QKApplication::stopUIScaling() {
    if (gStage && gScaling) gStage->removeEventListener(gResizeListener);
    gScaling = false;
}

std::shared_ptr<aeris::Stage> QKApplication::get_stage() { return gStage; }

double QKApplication::get_vmStartupTime() {
    // Measured once and then kept, so that every later caller gets the same start time even if the
    // wall clock is changed during the run.
    if (!std::isnan(gVMStartupTime)) return gVMStartupTime;
    const int samples = 1 << cStartupProbeExp;
    auto extension = extension::QKExtensionWrapper::get_instance();
    double sum = 0;
    for (int i = 0; i < samples; ++i) {
        const double now = extension ? extension->getTimestamp() : 0.0;
        // Wall clock minus time since the start gives the start itself: a clock at 1,000,500 with
        // a timer at 500 gives 1,000,000. The mean over 16 samples evens out the rounding of the
        // two clocks against each other.
        sum += now - aeris::getTimer();
    }
    gVMStartupTime = sum / samples;
    return gVMStartupTime;
}

const std::string& QKApplication::get_startupErrorString() { return gStartupErrorString; }
void QKApplication::set_startupErrorString(const std::string& text) { gStartupErrorString = text; }

void QKApplication::showSplash(const std::shared_ptr<aeris::Stage>& stage) {
    stage->setQuality(aeris::StageQuality::HIGH);
    // The artwork's symbols must be defined before the lookup by name below; without a class for
    // the name there is no splash and start-up goes on.
    cmf::QKCMFSymbols::define();
    const std::string name = std::string(cmf::QKCMFSymbols::PACKAGE) + ".QKNuvroSplash";
    auto symbolClass = neb::NEBResource::getClassForName(name);
    gSplashClip = symbolClass ? std::dynamic_pointer_cast<aeris::MovieClip>(symbolClass->newInstance()) : nullptr;
    if (!gSplashClip) return;
    stage->addChild(gSplashClip);
    const aeris::Rectangle bounds = aeris::Screen::mainScreen().visibleBounds();
    layOutSplash(bounds.width, bounds.height, false);
    // The listener is held by the stage itself, so a strong pointer in it would keep the stage
    // alive through its own listener.
    std::weak_ptr<aeris::Stage> weak = stage;
    gSplashListener = stage->addEventListener(aeris::Event::RESIZE, [weak](const aeris::EventPtr&) {
        if (auto stage = weak.lock()) layOutSplash(stage->stageWidth(), stage->stageHeight(), true);
    });
}

std::shared_ptr<aeris::MovieClip> QKApplication::get_splashClip() { return gSplashClip; }

void QKApplication::registerHandlers() {
    // The guard keeps a second call from adding a second listener, which would hand each
    // invocation over twice.
    if (gHandlersRegistered) return;
    gHandlersRegistered = true;
    aeris::NativeApplication::nativeApplication()->addEventListener(
        aeris::InvokeEvent::INVOKE, [](const aeris::EventPtr& event) {
            if (auto invoke = std::dynamic_pointer_cast<aeris::InvokeEvent>(event)) {
                // Each invocation replaces the arguments of the one before. They are stored before
                // invokeHandler runs, so code it reaches already reads the new ones through
                // get_invokeArguments.
                gInvokeArguments = invoke->arguments;
                invokeHandler(invoke);
            }
        });
}

const std::vector<std::string>& QKApplication::get_invokeArguments() { return gInvokeArguments; }

namespace {

template <class T>
std::shared_ptr<T> objectNamedBy(const aeris::XML& xml, const char* attribute) {
    // A missing attribute is answered here, so no lookup is made with an empty id. The objects
    // named must already have their ids when postCreate runs, because nothing looks them up again.
    if (!xml.hasAttribute(attribute)) return nullptr;
    return std::dynamic_pointer_cast<T>(neb::NEBCoreUtils::getObjectForID(xml.attribute(attribute)));
}

std::shared_ptr<neb::NEBFile> storageFolder(const std::shared_ptr<neb::NEBFileSystem>& fileSystem,
                                            const std::string& name) {
    auto folder = fileSystem->getNewFileObject();
    // The native storage path is first put into the file system's own form; appendDir then works
    // on that form, and the folder is made on the spot so that later writes find it.
    folder->set_pathname(fileSystem->fromNativePath(aeris::File::applicationStoragePath().string()));
    folder = folder->appendDir(name);
    if (!folder->exists_sync()) folder->createDirectory_sync();
    return folder;
}

}  // namespace

void QKApplication::postCreate() {
    const aeris::XML& xml = get_xml();
    iMainWindow = objectNamedBy<neb::NEBWindow>(xml, "mainwindow");
    iContentView = objectNamedBy<neb::NEBView>(xml, "contentView");
    iProgressView = objectNamedBy<ui::QKProgressView>(xml, "progressView");
    auto local = getLocalFilesystem();
    // Thrown before the storage folders and the message map are set up: without this file system
    // the application has nowhere to keep projects, so creation ends here.
    if (!local) throw aeris::Error("the local file system \"localFS\" is missing");
    iStoragePath = storageFolder(local, "documents");
    iThumbnailStoragePath = storageFolder(local, "thumbnails");
    mapProjectMessages();
}

std::shared_ptr<neb::NEBFileSystem> QKApplication::getLocalFilesystem() {
    for (const auto& fileSystem : neb::NEBFileSystem::fileSystems())
        if (fileSystem && fileSystem->get_id() == "localFS") return fileSystem;
    return nullptr;
}

void QKApplication::readPrefs() {
    aeris::Value prefs = neb::NEBPrefs::prefs("mainPrefs");
    // When the preferences or their "application" object are missing, the field keeps the value it
    // had, which is false on a new object.
    if (!prefs.isMap()) return;
    const aeris::Value& application = prefs.get("application");
    if (!application.isMap()) return;
    iHasShownSyncPanel = application.get("hasShowedSyncPanel").asBool();
}

void QKApplication::writePrefs() {
    aeris::Value prefs = neb::NEBPrefs::prefs("mainPrefs");
    if (!prefs.isMap()) return;
    prefs.set("application", aeris::Value::map({{"hasShowedSyncPanel", iHasShownSyncPanel}}));
    neb::NEBPrefs::savePrefs("mainPrefs");
}

void QKApplication::setupClipboard() {
    auto framework = neb::NEBFramework::get_instance();
    iClipboard = utils::QKClipboard::makeForOS(framework ? framework->get_os() : std::string());
}

void QKApplication::obtainGPURenderer() {
    auto extension = extension::QKExtensionWrapper::get_instance();
    if (!extension) return;
    // The renderer's name can be asked of GL only while a context exists, hence the order: create,
    // read, destroy. Without an extension the name stays empty, and get_gpuRenderer does not ask a
    // second time.
    extension->createContext();
    iGPURenderer = extension->getStringInfo(extension::QKGL::kStringInfoKeyGLRenderer);
    extension->destroyContext();
}

namespace {

// A deployment that runs services of its own (a collector, a storage server) names the
// authority of their certificates in LUMORA_EXTRA_CA: it is trusted beside the system's.
void trustExtraAuthority() {
    const char* extra = std::getenv("LUMORA_EXTRA_CA");
    // Unset and empty mean the same: the network settings are left as they are.
    if (!extra || !*extra) return;
    const auto path = aeris::File::applicationStoragePath() / "trusted-authorities.pem";
    try {
        auto pem = aeris::atomicFile::read(extra);
        if (!pem) {
            std::fprintf(stderr, "lumora: LUMORA_EXTRA_CA names %s, which does not exist; only the system's "
                                 "authorities are trusted\n", extra);
            return;
        }
        // The file given to the network settings holds the system's certificates and the extra one
        // together, so that connections to public servers go on working. A missing system bundle
        // counts as empty text.
        std::string bundle = aeris::atomicFile::read("/etc/ssl/certs/ca-certificates.crt").value_or("");
        // Without the line break the last line of the system's bundle and the first line of the
        // extra certificate would run together, and neither could be read.
        if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
        bundle += *pem;
        // Rewritten only when it changes: a start is no reason to write a quarter megabyte.
        if (aeris::atomicFile::read(path) != bundle) {
            std::filesystem::create_directories(path.parent_path());
            aeris::atomicFile::write(path, bundle, 0600);
        }
        // Reached only when the bundle is on disk as composed; an exception above skips it and the
        // settings stay as they were.
        aeris::NetworkSettings::setCertificateAuthorityFile(path.string());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumora: cannot write %s (%s); only the system's authorities are trusted\n",
                     path.c_str(), e.what());
    }
}

}  // namespace

void QKApplication::applicationDidInit() {
    // The base class's part runs first, so the steps below find the framework's own initialisation
    // done.
    neb::NEBApplication::applicationDidInit();
    trustExtraAuthority();
    if (auto extension = extension::QKExtensionWrapper::get_instance()) {
        const aeris::Value memory = extension->getSystemInfo(extension::QKNEUtils::SYSINFO_HW_MEMORY);
        // An unknown amount of memory leaves the field at 0, which readers must take as "not
        // known".
        if (!memory.isNullOrUndefined()) iRAMKilobytes = static_cast<std::int64_t>(memory.asNumber());
    }
    readPrefs();
    QKNativeStartup::rememberTempRoot();
    tutorial::QKTutorialInfo::setupTutorialInfos();
    if (iProgressView) iProgressView->removeFromSuperview();
    setupClipboard();
    aeris::Multitouch::setInputMode(aeris::MultitouchInputMode::TOUCH_POINT);
    if (auto workspace = std::dynamic_pointer_cast<neb::NEBView>(iWorkspace); workspace && iMainWindow) {
        // The workspace would get its size (the stage's over the zoom) only after this hook,
        // and the screens are fitted below: fitted into the workspace's placeholder size,
        // smaller than their minimum, they would keep the overflow through every later
        // change of size. So the workspace takes its size now; its later sizing repeats it.
        auto framework = neb::NEBFramework::get_instance();
        if (framework && framework->get_initWidth() > 0 && framework->get_initHeight() > 0)
            workspace->sizeTo(framework->get_initWidth(), framework->get_initHeight());
        // Read after the sizing above, so the main window gets the workspace's real size; from
        // then on the scale behaviour makes it follow the workspace.
        const double width = workspace->get_width();
        const double height = workspace->get_height();
        iMainWindow->moveTo(0, 0);
        iMainWindow->sizeTo(width, height);
        iMainWindow->set_sizeBehaveX(neb::NEBView::SIZE_BEHAVIOUR_SCALE);
        iMainWindow->set_sizeBehaveY(neb::NEBView::SIZE_BEHAVIOUR_SCALE);
    }
    setupDocumentCommands();
    // The gallery is the first screen.
    auto galleryMessage = std::make_shared<neb::NEBStateMessage>("gallery", sharedAs<neb::NEBObject>(), "None");
    iGallery = std::dynamic_pointer_cast<gallery::QKGallery>(neb::NEBModule::createFromResource("gallery"));
    // Dropbox's pictures after the gallery's sources (the cloud's, the device's), once the
    // account can be reached.
    if (media::QKDropboxFilesystem::declare()) media::QKDropboxMediaHandler::install();
    // A gallery resource that cannot be made, or is of another class, leaves iGallery null; the
    // rest of the start still runs, and the slide's functions check for it.
    if (iGallery) {
        iGallery->setupGallery(iContentView, galleryMessage);
        iGallery->show();
        iGallery->deleteWindows();
    }
    // The splash goes only after the gallery has been shown, so no empty stage is seen between the
    // two. The clip itself stays in gSplashClip.
    if (gSplashClip && gSplashClip->parent()) gSplashClip->parent()->removeChild(gSplashClip);
    // Start-up errors go to the log; the debug console is for development builds.
    if (!gStartupErrorString.empty()) {
        std::fprintf(stderr, "lumora: start-up: %s\n", gStartupErrorString.c_str());
        if (debugConsoleEnabled()) debugStr(gStartupErrorString);
    }
    iStartupDialogsPassed = false;
    if (auto framework = neb::NEBFramework::get_instance()) QKPressureManager::setOS(framework->get_os());
    QKPressureManager::setStartupTime(get_vmStartupTime());
    QKPressureManager::instance().initialize();
    connectWorkspace();
    installSettingsServices();
    // From here on rescale takes the place of resizeHandler: the workspace exists now, and its
    // scale has to change along with the zoom values.
    keepUIScaled();
}

void QKApplication::connectWorkspace() {
    // A reference to the workspace's own source, so the assignments below take effect there. The
    // functions capture nothing and ask for the instances at each call, so they never hold on to
    // an application object that is gone.
    auto& pressure = ui::QKWorkspace::pressureSource();
    pressure.inUse = [] { return QKPressureManager::instance().isInUse(); };
    pressure.pressureAt = [](double time) { return QKPressureManager::instance().pressureAt(time); };
    pressure.buttonsAt = [](double time) { return QKPressureManager::instance().buttonsAt(time); };
    pressure.startupTime = [] { return get_vmStartupTime(); };
    ui::QKWorkspace::activationHook() = [](bool active) {
        auto metrion = utils::QKMetrionWrapper::instance();
        if (active)
            metrion->trackForeground();
        else
            metrion->trackBackground();
        if (const auto& context = utils::QKContext3D::get_instance()) context->setActiveRendering(active);
    };
}

void QKApplication::startBusy() {
    // Only the step from 0 to 1 takes the orientation lock and drops an old mouse message. With
    // start, start, end, end the lock is taken at the first call and released at the last.
    if (iBusyCount == 0) {
        iBusyMouseMessage = nullptr;
        if (auto lock = utils::QKOrientationLock::instance())
            iOrientationToken = lock->acquire(utils::QKOrientationLock::LOCK_ASPECT_RATIO_CURRENT);
    }
    ++iBusyCount;
}

void QKApplication::endBusy() {
    if (iBusyCount <= 0) return;
    // The count is already 0 when the held message is delivered below, so whatever handles it
    // finds the application idle and may start a new busy level.
    if (--iBusyCount != 0) return;
    if (auto lock = utils::QKOrientationLock::instance()) lock->release(nullptr, iOrientationToken);
    iOrientationToken = 0;
    // With no mouse message held back, neither the delivery nor the "NEBEventProcessed" broadcast
    // takes place.
    if (!iBusyMouseMessage) return;
    if (auto workspace = std::dynamic_pointer_cast<neb::NEBObject>(iWorkspace)) workspace->takeMessage(iBusyMouseMessage);
    auto processed = neb::NEBControlMessage::createMessage("NEBEventProcessed", sharedAs<neb::NEBObject>(), false,
                                                           neb::NEBControlMessage::STATE_NONE);
    neb::NEBMessage::broadcast(processed);
    neb::NEBControlMessage::releaseMessage(processed);
}

namespace {
double gSlideHold = -1;
bool gSlideHeld = false;
double gSlideDrawn = 0;  // the eased share the last frame drew
}  // namespace

void QKApplication::holdSlides(double share) {
    gSlideHold = share;
    // A negative share lets go. The slide's clock ran on during the hold, so a slide held longer
    // than its duration ends with its next frame.
    if (share < 0) gSlideHeld = false;
    ui::QKBaseContainerView::holdSlides(share);
}

bool QKApplication::slideHeld() { return gSlideHeld || ui::QKBaseContainerView::slideHeld(); }

double QKApplication::slideEase(double t) {
    if (t >= 1) return 1;
    if (t <= 0) return 0;
    // The cubic has slope 0 at both ends, so the slide starts and stops softly. At t = 0.25 it
    // gives 0.1875 - 0.03125 = 0.15625, at 0.5 exactly 0.5.
    return 3 * t * t - 2 * t * t * t;
}

void QKApplication::updateShowMode() {
    aeris::Value data = get_data();
    if (!data.isMap()) data = aeris::Value::map();
    // One slide at a time: a second would take another busy level and add another frame listener
    // while only one id is kept. A mode set meanwhile counts all the same, since the frames and
    // the end read iShowMode afresh.
    if (data.get("slideShowModeRunning").asBool()) return;
    // This level is given back by endSlideShowMode, or by returnToGalleryAtOnce when the slide is
    // broken off; each way out must release it exactly once.
    startBusy();
    const bool toEditor = iShowMode == SHOW_MODE_EDITOR;
    // Marks of the screen that goes would stand over the one that comes.
    tutorial::QKCoachMarkView::hideCoachMarks();
    if (toEditor) {
        galleryNotice("applicationDidSetupEditor");
        // The exchange uses the flag up, so only this one opening skips the slide. The notices
        // still come in their usual order and endSlideShowMode settles the screens, with no frame
        // listener or frame rate to undo.
        if (std::exchange(iOpenWithoutSlide, false)) {
            galleryNotice("applicationWillStartEditorTransition");
            setSlidePosition(0);
            endSlideShowMode();
            return;
        }
    } else {
        closeEditorPanels();
        galleryNotice("applicationDidCloseEditor");
        auto canvas = galleryCanvasView();
        if (canvas && iContentView) canvas->sizeTo(iContentView->get_width(), iContentView->get_height());
    }
    auto canvas = galleryCanvasView();
    auto editor = modelContainerView();
    auto holder = utils::QKContext3D::get_instance();
    iDisplayListSlide = false;
    if (canvas && editor && iContentView && !screenHooks().galleryScreenShotTexture &&
        !(holder && holder->get_context3D())) {
        // No GPU context (no GPU canvas has asked for one): both screens slide as views.
        iDisplayListSlide = true;
        // Both views have to be in the content view to be seen side by side; setSlidePosition then
        // moves them, and the one that leaves is removed at the end.
        if (!iContentView->contains(editor)) iContentView->addSubview(editor);
        if (!iContentView->contains(canvas)) iContentView->addSubview(canvas);
        editor->sizeTo(iContentView->get_width(), iContentView->get_height());
        keepProgressOnTop();
    } else if (editor) {
        // The gallery's picture and the document's container view, the same pair both ways.
        try {
            // The picture is preferred; without one the live canvas is used. An error here costs
            // only the drawing: the frames still run and the screens still change.
            auto picture = galleryScreenShotTexture();
            if (picture) {
                ui::QKBaseContainerView::setupFSTransitionViewWithTexture(picture, editor->get_displayObject(),
                                                                          "wipeleftboth");
            } else if (canvas) {
                ui::QKBaseContainerView::setupFSTransitionView(canvas->get_displayObject(),
                                                               editor->get_displayObject(), "wipeleftboth");
            }
        } catch (const aeris::Error& error) {
            std::fprintf(stderr, "lumora: the slide between the screens is not drawn: %s\n", error.what());
        }
    }
    // Puts the first frame where the slide begins: 1 shows the gallery on the way to the editor, 0
    // the document on the way back.
    setSlidePosition(toEditor ? 1 : 0);
    data.set("slideShowModeRunning", true);
    data.set("slideShowModeComplete", false);
    // -1 means the clock has not started. The first frame sets it, so time spent preparing the
    // screens does not eat into the 500 ms.
    data.set("slideShowModeStart", -1.0);
    data.set("slideShowModeEnd", -1.0);
    set_data(data);
    utils::QKUtils::setFrameRate(60);
    if (toEditor) galleryNotice("applicationWillStartEditorTransition");
    if (gStage) {
        // The stage holds the listener, so a weak pointer is enough and the slide does not keep
        // the application object alive.
        std::weak_ptr<QKApplication> weak = std::static_pointer_cast<QKApplication>(sharedAs<neb::NEBObject>());
        iEnterFrameListener = gStage
                                  ->addEventListener(aeris::Event::ENTER_FRAME,
                                                     [weak](const aeris::EventPtr&) {
                                                         if (auto self = weak.lock()) self->slideShowMode();
                                                     })
                                  .value();
    }
}

void QKApplication::slideShowMode() {
    aeris::Value data = get_data();
    if (!data.isMap() || !data.get("slideShowModeRunning").asBool()) return;
    const double now = aeris::getTimer();
    if (data.get("slideShowModeStart").asNumber() == -1) {
        data.set("slideShowModeStart", now);
        data.set("slideShowModeEnd", now + SLIDE_DURATION);
        gSlideDrawn = 0;
    }
    const double start = data.get("slideShowModeStart").asNumber();
    const double end = data.get("slideShowModeEnd").asNumber();
    // To the editor, 125 ms in: t = 0.25, eased 0.15625, position 0.84375. On the way back the
    // position is the eased share itself. A late frame past the end is cut to 1.
    double eased = std::min(slideEase((now - start) / (end - start)), 1.0);
    // Past the hold when it was set, the slide runs on (as the navigation slides do).
    gSlideHeld = gSlideHold >= 0 && eased >= gSlideHold && (gSlideHeld || gSlideDrawn <= gSlideHold);
    // Kept just under 1, so that even a hold at 1 does not count as complete and finish the slide.
    if (gSlideHeld) eased = std::min(gSlideHold, 1.0 - 1e-9);
    gSlideDrawn = eased;
    setSlidePosition(iShowMode == SHOW_MODE_EDITOR ? 1 - eased : eased);
    const bool wasComplete = data.get("slideShowModeComplete").asBool();
    data.set("slideShowModeComplete", eased >= 1);
    set_data(data);
    if (eased < 1) return;
    if (iSlideAhead) {
        // The editor's picture (its empty canvas) stays under the progress display until the
        // open ends: the layers as they arrive, one after another, are no picture to show.
        if (!wasComplete) utils::QKUtils::resetFrameRate();
        return;
    }
    finishSlide();
}

void QKApplication::endSlideShowMode() {
    aeris::Value data = get_data();
    if (data.isMap()) {
        // Cleared before endBusy, which may deliver a held mouse message at once: its handler must
        // not find a slide still running.
        data.set("slideShowModeRunning", false);
        set_data(data);
    }
    endBusy();
    stopFullScreenTransition();
    auto canvas = galleryCanvasView();
    auto editor = modelContainerView();
    iDisplayListSlide = false;
    // Both views return to the origin, since a slide of views leaves the outgoing one a full width
    // to the side and it would come back there next time.
    if (canvas) canvas->moveTo(0, 0);
    if (editor) editor->moveTo(0, 0);
    // Goes by the show mode as it stands now. The screen that is shown is added and sized before
    // the other is removed or the closing notice is sent.
    if (iShowMode == SHOW_MODE_EDITOR) {
        if (editor && iContentView) {
            if (!iContentView->contains(editor)) iContentView->addSubview(editor);
            editor->moveTo(0, 0);
            auto frame = iMainWindow ? std::static_pointer_cast<neb::NEBView>(iMainWindow) : iContentView;
            editor->sizeTo(frame->get_width(), frame->get_height());
        }
        if (canvas) canvas->removeFromSuperview();
        galleryNotice("applicationDidEndEditorTransition");
        if (screenHooks().showEditorIntro) screenHooks().showEditorIntro();
        showPendingTutorial();
        showModelCoachMarks();
        return;
    }
    // The editor's view leaves the screen before deleteModel below drops the document it belongs
    // to.
    if (editor) editor->removeFromSuperview();
    if (canvas && iContentView) {
        if (!iContentView->contains(canvas)) iContentView->addSubview(canvas);
        canvas->sizeTo(iContentView->get_width(), iContentView->get_height());
    }
    galleryNotice("willShow");
    // The document goes only now, at the end of the slide back.
    deleteModel();
    openNextTestTutorial();
}

bool QKApplication::slideRunning() {
    const aeris::Value data = get_data();
    return data.isMap() && data.get("slideShowModeRunning").asBool();
}

void QKApplication::slideAheadOfOpen() {
    if (!iModel || iShowMode != SHOW_MODE_EDITOR || iOpenWithoutSlide || slideRunning()) return;
    // Set before updateShowMode, so that frames reaching the end know to wait for the open instead
    // of settling.
    iSlideAhead = true;
    // The slide's picture of the editor is taken before the open sets it up, which hides
    // the layer list: it would show in the slide and then go.
    if (auto layers = iModel->layerView()) layers->set_visible(false);
    updateShowMode();
}

void QKApplication::slideAheadOpened() {
    // Does nothing unless a slide was started ahead. If that slide is still moving, clearing the
    // flag is enough and its last frame settles it; if it already waits at its end, it is settled
    // here.
    if (!std::exchange(iSlideAhead, false)) return;
    // A slide held at its end waited for the open: the editor itself shows now.
    const aeris::Value data = get_data();
    if (slideRunning() && data.get("slideShowModeComplete").asBool()) finishSlide();
}

void QKApplication::finishSlide() {
    stopSlideFrames();
    endSlideShowMode();
}

void QKApplication::stopSlideFrames() {
    // The frame that draws the screen at rest already takes presses: a tap on what it shows
    // must not meet the slide's busy state a frame later.
    utils::QKUtils::resetFrameRate();
    // An id of 0 means no listener, so calling this again removes nothing twice.
    if (gStage && iEnterFrameListener) gStage->removeEventListener(aeris::ListenerId(iEnterFrameListener));
    iEnterFrameListener = 0;
}

void QKApplication::stopFullScreenTransition() {
    try {
        ui::QKBaseContainerView::stopFSTransition();
    } catch (const aeris::Error&) {
        // No full-screen transition was set up.
    }
}

void QKApplication::returnToGalleryAtOnce() {
    // The busy level is given back only when a slide held one; otherwise a level taken by other
    // work, such as an open, would be released too early. endSlideShowMode is not used because it
    // would settle by the show mode and could show the editor.
    if (slideRunning()) {
        stopSlideFrames();
        aeris::Value data = get_data();
        data.set("slideShowModeRunning", false);
        set_data(data);
        endBusy();
    }
    stopFullScreenTransition();
    iDisplayListSlide = false;
    if (auto editor = modelContainerView()) editor->removeFromSuperview();
    if (auto canvas = galleryCanvasView(); canvas && iContentView) {
        canvas->moveTo(0, 0);
        if (!iContentView->contains(canvas)) iContentView->addSubview(canvas);
        canvas->sizeTo(iContentView->get_width(), iContentView->get_height());
    }
    keepProgressOnTop();
    galleryNotice("applicationDidCloseEditor");
}

QKApplication::ScreenHooks& QKApplication::screenHooks() {
    // Made at first use and shared by the whole program, so hooks may be set before an application
    // object exists and stay until replaced or reset.
    static ScreenHooks hooks;
    return hooks;
}

// A set hook answers first (tests, later screens); else the project screen and the open
// document themselves.
void QKApplication::galleryNotice(const std::string& notice) {
    // A set hook replaces the gallery's own answer entirely. The names must match the callers'
    // strings exactly, as an unknown one is silently passed over.
    if (screenHooks().galleryNotice) return screenHooks().galleryNotice(notice);
    if (!iGallery) return;
    if (notice == "applicationDidSetupEditor") iGallery->applicationDidSetupEditor();
    else if (notice == "applicationWillStartEditorTransition") iGallery->applicationWillStartEditorTransition();
    else if (notice == "applicationDidEndEditorTransition") iGallery->applicationDidEndEditorTransition();
    else if (notice == "applicationDidCloseEditor") iGallery->applicationDidCloseEditor();
    else if (notice == "willShow") iGallery->willShow();
}

std::shared_ptr<neb::NEBView> QKApplication::galleryCanvasView() const {
    if (screenHooks().galleryCanvasView) return screenHooks().galleryCanvasView();
    return iGallery ? iGallery->get_canvasView() : nullptr;
}

std::shared_ptr<aeris::Texture> QKApplication::galleryScreenShotTexture() const {
    if (screenHooks().galleryScreenShotTexture) return screenHooks().galleryScreenShotTexture();
    return iGallery ? iGallery->createScreenShotTexture() : nullptr;
}

std::shared_ptr<neb::NEBView> QKApplication::modelContainerView() const {
    if (screenHooks().modelContainerView) return screenHooks().modelContainerView();
    return iModel ? iModel->containerView() : nullptr;
}

void QKApplication::closeEditorPanels() {
    if (screenHooks().closeEditorPanels) return screenHooks().closeEditorPanels();
    auto container = iModel ? std::dynamic_pointer_cast<ui::QKBaseContainerView>(iModel->containerView()) : nullptr;
    // Panels are closed through the container's own class; a document view of another kind, or no
    // document, leaves nothing to do.
    if (container) container->forceCloseChildren(nullptr);
}

void QKApplication::setSlidePosition(double position) {
    iSlidePosition = position;
    if (iDisplayListSlide && iContentView) {
        // 1: the gallery in place, the document just off to the right; 0: the document in place.
        const double width = iContentView->get_width();
        // At position 0.25 and width 1000 the gallery stands at -750 and the document at 250, so
        // the two edges always meet.
        if (auto canvas = iGallery ? iGallery->get_canvasView() : nullptr) canvas->moveTo((position - 1) * width, 0);
        if (auto document = iModel ? std::dynamic_pointer_cast<neb::NEBView>(iModel->containerView()) : nullptr)
            document->moveTo(position * width, 0);
        return;
    }
    try {
        ui::QKBaseContainerView::get_slidePos().x = position;
    } catch (const aeris::Error&) {
        // No full-screen transition was set up.
    }
}

void QKApplication::resetForTesting() {
    screenHooks() = {};
    storeHooks() = {};
    gSplashClip = nullptr;
    gInvokeArguments.clear();
    // Comes before gStage is cleared, as the listener is removed through it. gHandlersRegistered
    // stays set on purpose of its guard: the invoke listener is still attached and must not be
    // added again.
    stopUIScaling();
    gStage = nullptr;
    gVMStartupTime = std::numeric_limits<double>::quiet_NaN();
    gStartupErrorString.clear();
}

}  // namespace app
