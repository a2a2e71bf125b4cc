#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gallery/QKProjectStore.h"
#include "ui/QKBasePanelModule.h"

namespace gallery {

class QKSyncResourceHandler;

// The panel form of a move's destination chooser (layout "galleryFolderManagementPanelModule"):
// the store's levels from the top, folders first by name ignoring case, then projects newest
// first (listed, never chosen); a tap on a folder enters it, Back or a close request goes
// one level up and at the top cancels; a folder can be made in the level on show; OK (with
// the number of entries moved) is off in the folder they come from and sends SELECTOR_OK
// with data "destination" (the store path) to the target, Cancel SELECTOR_CANCEL.
class QKGalleryFolderManagementPanelModule : public ui::QKBasePanelModule {
public:
    static constexpr const char* SELECTOR_OK = "QKGalleryFolderManagementPanelModuleOk";
    static constexpr const char* SELECTOR_CANCEL = "QKGalleryFolderManagementPanelModuleCancel";
    static constexpr const char* MODULE_ID = "galleryFolderManagementPanelModule";

    // Binds the class to "app::QKGalleryFolderManagementPanelModule".
    static void defineClass();

    std::shared_ptr<QKSyncResourceHandler> get_syncHandler() const { return iSyncHandler.lock(); }
    void set_syncHandler(const std::shared_ptr<QKSyncResourceHandler>& handler) { iSyncHandler = handler; }
    int get_numberOfMoveFiles() const { return iNumberOfMoveFiles; }
    void set_numberOfMoveFiles(int count) { iNumberOfMoveFiles = count; }
    void set_originPath(const std::string& path) { iOriginPath = path; }
    const std::string& currentPath() const { return iCurrentPath; }
    const std::vector<QKStoreEntry>& nodes() const { return iNodes; }

    void setup() override;
    void close() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;

    void enterFolder(const std::string& path);
    // One level up; at the top the move is cancelled.
    void goUp();
    bool isOriginPath() const { return iCurrentPath == iOriginPath; }
    void submit();
    void cancel();
    // "textVerification" of a new folder's name: trimmed, taken by the file system and by
    // no entry of the level (ignoring case).
    bool verifyName(const std::string& typed);
    bool verifyUniqueFilename(const std::string& name) const;
    // The typed name cleaned and checked (an alert when refused); the folder made in the
    // level on show, which is listed again.
    void addFolder();

    static int sortOnCreationDate(const QKStoreEntry& a, const QKStoreEntry& b);
    static std::string navigationGetId(const QKStoreEntry& node);
    static std::string navigationGetName(const QKStoreEntry& node) { return node.basename; }
    static bool navigationIsEnabled(const QKStoreEntry& node) { return node.isDirectory; }

    std::string className() const override { return "QKGalleryFolderManagementPanelModule"; }

private:
    void list();
    void layOut();
    void verifyImportState();
    neb::NEBObjectPtr part(const std::string& id) const;

    std::weak_ptr<QKSyncResourceHandler> iSyncHandler;
    int iNumberOfMoveFiles = 0;
    std::string iOriginPath;
    std::string iCurrentPath = "/";
    std::vector<QKStoreEntry> iNodes;
    std::vector<neb::NEBObjectPtr> iEntryButtons;
};

}  // namespace gallery
