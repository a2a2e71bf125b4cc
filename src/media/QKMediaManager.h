#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "neb/application/NEBModule.h"
#include "ui/QKMediaHostInterfaces.h"

namespace aeris {
class BitmapData;
class ByteArray;
class MovieClip;
}  // namespace aeris

namespace utils {
class QKTextureCache;
}

namespace neb {
class NEBReferenceDispatcher;
class NEBStateMessage;
class NEBView;
}  // namespace neb

namespace ui {
class QKACanvasView;
class QKBaseContainerView;
class QKGalleryPathControl;
class QKNavigationController;
}  // namespace ui

namespace media {

class QKMediaHandler;

// The media browser (module resource "mediaManager"): it hosts one media source at a
// time in its "contentView", keeps the path bar ("pathControl"), the OK and Cancel
// buttons and the source list ("mediaListControl") in step with it, covers the screen
// with the import overlay ("infoView" over "backgroundView", pages 0 progress and 1 error
// of "downloadStateViewstack") while the chosen item is fetched, and answers its caller
// only through the caller's state message: "QKMediaManagerMediaSelected" (with
// "contentType" and "bitmapData" or "byteArray"), "QKMediaManagerFolderSelected" ("folder",
// "files") or "QKMediaManagerCancled". Each reply carries only its own keys.
//
// The first source shown is the caller's start type when it is offered, else the type
// shown last in this run, else the first offered source.
//
// Sources that show their folders on the GPU grid (QKMediaHandler::usesViewControllers)
// push their view controllers onto the manager's navigation controller, whose view is the
// content of the canvas "canvasView" (drawn into the display list, so that the panel and
// what covers it stay in their order); the canvas shows only while such a source is on
// show. Their cells share the textures of the cell clip's four states (DISPLAY_STATE_*),
// drawn once per set-up and again after a lost GPU context. Main thread only.
class QKMediaManager : public neb::NEBModule, public ui::QKMediaManagerInterface {
public:
    static constexpr const char* MEDIA_SELECTED = "QKMediaManagerMediaSelected";
    static constexpr const char* FOLDER_SELECTED = "QKMediaManagerFolderSelected";
    static constexpr const char* CANCELED = "QKMediaManagerCancled";
    static constexpr const char* SELECTOR_WILL_SHOW_UP = "QKMediaManagerWillShowUp";
    static constexpr const char* SELECTOR_WILL_CLOSE = "QKMediaManagerWillClose";
    static constexpr const char* HANDLER_CHANGED = "QKMediaManagerHandlerChanged";
    static constexpr const char* CONTEXT_LOST = "NEBContext3DContextLost";
    static constexpr const char* LOST_CONNECTION = "$$$/QKMediaManager/LostConnection=Lost Connection";
    static constexpr const char* DISPLAY_STATE_BACKGROUND = "defaultBackground";
    static constexpr const char* DISPLAY_STATE_SELECTION = "selectionClip";
    static constexpr const char* DISPLAY_STATE_TITLE = "titleClip";
    static constexpr const char* DISPLAY_STATE_FOLDER = "folderClip";
    static constexpr const char* DISPLAY_STATE_THUMBNAIL = "thumbnail";
    static constexpr const char* DISPLAY_STATE_PROGRESS = "progress";
    static constexpr const char* DISPLAY_STATE_STROKE = "stroke";

    // What the browser uses of the application: the container view its overlay and
    // alerts cover when it has no panel (else the panel's), the application's progress
    // display and the analytics page record. The application installs them; unset,
    // progress shows nothing and nothing is recorded. ClassState resets them.
    struct Hooks {
        std::function<std::shared_ptr<ui::QKBaseContainerView>()> currentContainerView;
        std::function<void(bool running)> progress;
        std::function<void(const std::string& pageName)> trackPage;
    };
    static Hooks& hooks();

    std::shared_ptr<neb::NEBReferenceDispatcher> get_refDispatcher() const { return iRefDispatcher; }
    std::shared_ptr<neb::NEBView> mainView() const;
    std::shared_ptr<ui::QKBasePanelModule> get_panelModule() const { return iPanelModule.lock(); }
    std::shared_ptr<QKMediaHandler> get_mediaHandler() const { return iMediaHandler; }
    const std::vector<std::shared_ptr<QKMediaHandler>>& get_mediaHandlerList() const { return iMediaHandlerList; }
    bool get_isImporting() const { return iIsImporting; }
    const std::shared_ptr<utils::QKTextureCache>& get_textureCache() const { return iTextureCache; }
    const std::shared_ptr<aeris::MovieClip>& get_defaultItemClip() const { return iDefaultItemClip; }
    const std::shared_ptr<ui::QKNavigationController>& get_navigationController() const {
        return iNavigationController;
    }
    std::shared_ptr<ui::QKACanvasView> canvasView() const;
    // (Re)draws the cell clip's states into the texture cache.
    void setupTextures();

    // The panel's interface.
    void set_panelModule(const std::shared_ptr<ui::QKBasePanelModule>& panel) override { iPanelModule = panel; }
    void set_newDocumentMode(bool newDocumentMode) override { iNewDocumentMode = newDocumentMode; }
    void set_mediaHandlerToStartWith(const std::string& type) override { iMediaHandlerToStartWith = type; }
    void startSetup(const std::shared_ptr<neb::NEBView>& view, const std::shared_ptr<neb::NEBStateMessage>& message,
                    int mode) override;
    void finishSetup() override;
    std::shared_ptr<ui::QKCanvasViewInterface> get_mainView() const override;

    // The folder-choice caller's one call: startSetup, then finishSetup.
    virtual void setup(const std::shared_ptr<neb::NEBView>& view, const std::shared_ptr<neb::NEBStateMessage>& message,
                       int mode = 0);
    virtual void loadHandler(const std::shared_ptr<QKMediaHandler>& handler);
    virtual void loadHandlerByType(const std::string& type);
    virtual void unloadHandler();
    virtual void enableOkButton(bool enabled);
    virtual void enableCancelButton(bool enabled);
    virtual void showAlertError(const std::string& title, const std::string& text,
                                const std::shared_ptr<neb::NEBStateMessage>& followUp = nullptr);
    virtual void showMessage(const std::string& text, const std::string& title = "");
    double getMinimumUIWidth() const;
    void sizeChanged();

    void postCreate() override;
    void moduleDidInit() override;
    void deleteModule() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    std::string className() const override { return "QKMediaManager"; }

    static void resetForTesting();

protected:
    std::shared_ptr<neb::NEBObject> layout(const std::string& name) const;
    std::shared_ptr<neb::NEBView> layoutView(const std::string& name) const;
    std::shared_ptr<ui::QKGalleryPathControl> pathControl() const;
    std::shared_ptr<ui::QKBaseContainerView> containerView() const;

    void attachView(const std::shared_ptr<neb::NEBView>& view);
    void initHandler(int trackMode);
    void updateCategories();
    void updatePath(const std::shared_ptr<neb::NEBControlMessage>& msg);
    void saveHistory();
    void loadHistory();
    void setupHandler();
    void requestAuthentication();
    bool isOffered(const std::shared_ptr<QKMediaHandler>& handler) const;

    void loadImageData(const std::shared_ptr<aeris::BitmapData>& bitmap);
    void loadByteData(const std::string& contentType, const std::shared_ptr<aeris::ByteArray>& bytes);
    void selectFolder(const aeris::Value& folder, const aeris::Value& files);
    void reply(const std::string& state, aeris::Value data);
    void startImportUI();
    void endImportUI();
    void cancelMediaHandler();
    void progressStart();
    void progressEnd();
    bool onContextLost();
    // The cell clip placed in its cell (QKTableControlHelper's metrics).
    std::shared_ptr<aeris::MovieClip> createClip() const;
    void showCanvas(bool show);

    std::shared_ptr<neb::NEBReferenceDispatcher> iRefDispatcher;
    std::shared_ptr<neb::NEBStateMessage> iStateMsg;
    std::vector<std::shared_ptr<QKMediaHandler>> iMediaHandlerList;
    std::shared_ptr<QKMediaHandler> iMediaHandler;
    int iTrackMode = 0;
    bool iNewDocumentMode = false;
    std::weak_ptr<ui::QKBasePanelModule> iPanelModule;
    std::string iMediaHandlerToStartWith;
    bool iIsImporting = false;
    // Views the overlay borrows while it is out of the layout's tree.
    std::shared_ptr<neb::NEBView> iInfoView;
    std::shared_ptr<neb::NEBView> iBackgroundView;
    std::shared_ptr<utils::QKTextureCache> iTextureCache;
    std::shared_ptr<aeris::MovieClip> iDefaultItemClip;
    std::shared_ptr<ui::QKNavigationController> iNavigationController;
    std::shared_ptr<neb::NEBModule> iCollector;
};

}  // namespace media
