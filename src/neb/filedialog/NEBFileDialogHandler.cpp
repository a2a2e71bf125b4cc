/*
 * Runs the open, save and folder dialogs: the module for the wanted kind is loaded, its controls
 * are filled, and a modal session starts whose outcome goes back through iAnswer. File system work
 * is asynchronous: each request names a selector, and stateMessage picks up the reply under that
 * name, while clicks arrive through controlMessage. iTmpFile is the folder on show and the state
 * nearly all steps share; iFile is first the start file and later the result. Each request raises
 * the application's busy count and its final reply lowers it, so the two must stay paired. finish
 * ends the session, sends the answer and lets go of the views.
 */
#include "neb/filedialog/NEBFileDialogHandler.h"

#include <algorithm>
#include <cctype>

#include "aeris/io/File.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBModule.h"
#include "neb/composite/NEBAlert.h"
#include "neb/composite/NEBSmallEdit.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBListControl.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NullReference.h"
#include "neb/menu/NEBPopup.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"

namespace neb {

bool NEBFileDialog::controlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    // The locked pointer keeps the handler alive for the call, even if that call ends the dialog.
    // Messages the handler leaves alone go on to the base dialog.
    if (auto handler = iHandler.lock(); handler && handler->controlMessage(message)) return true;
    return NEBDialog::controlMessage(message);
}

namespace {

// An unknown kind falls back to the open dialog, as it does in modelKind, so resource and
// behaviour agree.
const char* resourceOfKind(int kind) {
    switch (kind) {
        case NEBFileDialogHandler::SAVEASDIALOG: return "nebSaveAsDialog";
        case NEBFileDialogHandler::SELECTDIRDIALOG: return "nebSelectDirectoryDialog";
        default: return "nebOpenFileDialog";
    }
}

void openDialogOfKind(int kind, const std::string& suggestedName, const NEBFilePtr& start, bool multiple,
                      const std::vector<aeris::FileFilter>& filters, const NEBFileDialogHandler::Answer& answer,
                      bool localOnly) {
    auto module = NEBModule::createFromResource(resourceOfKind(kind));
    if (!module) throwNullReference(std::string("module resource \"") + resourceOfKind(kind) + "\" of the file dialog");
    // The handler is the module's main object and has looked up its controls in postCreate, so a
    // resource without a usable dialog shows up here, before run relies on iDialog.
    auto handler = std::dynamic_pointer_cast<NEBFileDialogHandler>(module->get_mainObject());
    if (!handler || !handler->get_dialog()) {
        // Deleted before the throw, so that no half-built dialog stays behind.
        module->deleteModule();
        throwNullReference(std::string("file dialog of module \"") + resourceOfKind(kind) + "\"");
    }
    handler->run(module, kind, suggestedName, start, multiple, filters, answer, localOnly);
}

void browseEntry(NEBFile::BrowseKind kind, const std::string& suggestedName, const NEBFilePtr& start,
                 const NEBFileReply& reply, const std::string& cancelState, const NEBFile::BrowseOptions& options) {
    // The cancel state does not come with the reply but beside it, and goes in last.
    NEBFileDialogHandler::Answer answer{reply.message, reply.complete, reply.progress, reply.error, cancelState};
    switch (kind) {
        case NEBFile::BrowseKind::OPEN:
            NEBFileDialogHandler::runOpenFileDialog(start, options.multiple, options.filters, answer,
                                                    options.localOnly);
            break;
        case NEBFile::BrowseKind::SAVE_AS:
            NEBFileDialogHandler::runSaveAsDialog(suggestedName, start, answer, options.localOnly);
            break;
        case NEBFile::BrowseKind::SELECT_DIRECTORY:
            NEBFileDialogHandler::runSelectDirectoryDialog(start, answer, options.localOnly);
            break;
    }
}

// Works byte by byte, so in the default C locale only ASCII letters lose their case; an accented
// capital in UTF-8 stays different from its small form.
std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Gives null when the object is of another type than asked for, so a control of the wrong class
// counts as a missing one.
template <class T>
std::shared_ptr<T> objectForId(const std::string& id) {
    return std::dynamic_pointer_cast<T>(NEBCoreUtils::getObjectForID(id));
}

void redraw(const std::shared_ptr<NEBView>& view) {
    if (view) view->refreshGraphics(NEBView::REFRESH_ALL);
}

}  // namespace

void NEBFileDialogHandler::runOpenFileDialog(const NEBFilePtr& start, bool multiple,
                                             const std::vector<aeris::FileFilter>& filters, const Answer& answer,
                                             bool localOnly) {
    openDialogOfKind(OPENDIALOG, "", start, multiple, filters, answer, localOnly);
}

void NEBFileDialogHandler::runSaveAsDialog(const std::string& suggestedName, const NEBFilePtr& start,
                                           const Answer& answer, bool localOnly) {
    // A save has one target, so multiple selection is off and no filters are passed.
    openDialogOfKind(SAVEASDIALOG, suggestedName, start, false, {}, answer, localOnly);
}

void NEBFileDialogHandler::runSelectDirectoryDialog(const NEBFilePtr& start, const Answer& answer, bool localOnly) {
    openDialogOfKind(SELECTDIRDIALOG, "", start, false, {}, answer, localOnly);
}

void NEBFileDialogHandler::installBrowseEntry() { NEBFile::installBrowseEntry(&browseEntry); }

// Looks up the controls by the ids the dialog modules use. A control that is not found stays null,
// and the later methods then leave out its part of the work.
void NEBFileDialogHandler::postCreate() {
    NEBMessageHandler::postCreate();
    // The text that marks a folder in the kind column: setFileList passes it on when building the
    // rows, and isFolderRow compares against it.
    iDirString = NEBLocale::getStringForKey(DIR_STRING);
    iDialog = objectForId<NEBDialog>("filedialog");
    iFilterPopup = objectForId<NEBPopup>("filedialog.filter");
    iBackButton = objectForId<NEBButton>("filedialog.backbutton");
    iPathPopup = objectForId<NEBPopup>("filedialog.path");
    iVolumeListControl = objectForId<NEBListControl>("filedialog.volumelist.listcontrol");
    iFileListControl = objectForId<NEBListControl>("filedialog.filelist.listcontrol");
    iFilenameTextfield = objectForId<NEBTextField>("filedialog.filename");
    iNewFolderButton = objectForId<NEBButton>("filedialog.newfolder");
    iCancelButton = objectForId<NEBButton>("filedialog.cancel");
    iOkButton = objectForId<NEBButton>("filedialog.ok");
    // Lets the dialog pass its control messages here first. The dialog keeps only a weak pointer,
    // so this link back does not keep the handler alive.
    if (auto dialog = std::dynamic_pointer_cast<NEBFileDialog>(iDialog))
        dialog->set_handler(sharedAs<NEBMessageHandler>());
}

NEBFileDialogModel::Kind NEBFileDialogHandler::modelKind() const {
    switch (iDialogType) {
        case SAVEASDIALOG: return NEBFileDialogModel::Kind::SAVEASDIALOG;
        case SELECTDIRDIALOG: return NEBFileDialogModel::Kind::SELECTDIRECTORYDIALOG;
        default: return NEBFileDialogModel::Kind::OPENDIALOG;
    }
}

// Each call needs exactly one endBusy, which stateMessage makes when a complete or error state
// arrives. A count that stays up would also make NEBDriverAERIS refuse ordinary quit requests.
void NEBFileDialogHandler::startBusy() {
    if (auto application = NEBApplication::get_instance()) application->startBusy();
}

void NEBFileDialogHandler::endBusy() {
    if (auto application = NEBApplication::get_instance()) application->endBusy();
}

void NEBFileDialogHandler::enableOk(bool enabled) {
    if (!iOkButton) return;
    iOkButton->set_enabled(enabled);
    redraw(iOkButton);
}

// Works in a fixed order: first the answer, then the folder to show, the volume list, the filters
// and the name, and last the modal session with its first request. Later parts use iTmpFile and
// atHome, which the earlier ones settle.
void NEBFileDialogHandler::run(const std::shared_ptr<NEBModule>& module, int kind, const std::string& suggestedName,
                               const NEBFilePtr& start, bool multiple, const std::vector<aeris::FileFilter>& filters,
                               const Answer& answer, bool localOnly) {
    iDialogPrefs.clear();
    iModule = module;
    iDialogType = kind;
    iAnswer = answer;
    const auto& systems = NEBFileSystem::fileSystems();
    // With no file system there is nothing to list, so the caller gets the error state with code
    // -1 and the modal session never starts. iAnswer and iModule must be set by now, because
    // finish uses both.
    if (systems.empty()) {
        auto data = iAnswer.message->get_data();
        data.set("errorCode", -1);
        data.set("errorDescription", NEBLocale::getStringForKey(NEBFile::NO_FS_ERROR_MSG));
        finish(iAnswer.error);
        return;
    }
    iFile = start;
    // Under localOnly, a start file on a remote file system is dropped as if none had been given.
    // The replacement carries only the suggested name and no file system, so the folder is chosen
    // further down.
    if (!iFile || (localOnly && iFile->get_fileSystem() && !iFile->get_fileSystem()->get_isLocal())) {
        iFile = NEBObject::create<NEBFile>();
        iFile->set_name(suggestedName);
    }
    iTmpFile = nullptr;
    iMultiselect = kind != SAVEASDIALOG && multiple;
    if (iFileListControl) iFileListControl->set_multiSel(iMultiselect);

    if (iFile->get_fileSystem()) {
        // A directory is shown itself, as a clone that keeps the caller's object apart from the
        // browsing; a file shows the folder it lies in. If parent gives null, the default folder
        // below is used.
        iTmpFile = iFile->get_isDirectory() ? iFile->clone() : iFile->parent();
    } else {
        try {
            if (auto remembered =
                    NEBFileDialogModel::rememberedFolder(NEBPrefs::prefs(NEBPrefs::MAIN_PREFS), modelKind())) {
                // Also noted as the last folder of its volume, so that switchVolume can come back
                // to it.
                iDialogPrefs[remembered->get_fileSystem()->get_id()] = remembered->serialize().toXMLString();
                iTmpFile = remembered;
            }
        } catch (...) {
            // An unreadable remembered folder is as good as none.
        }
    }
    // The user's own folder, a place of the first local file system: where a dialog with
    // nothing to go by opens.
    NEBFilePtr home;
    // Only the first local file system with directories gets a home folder.
    for (const auto& system : systems) {
        if (!system->get_isLocal() || !system->get_hasDirectories()) continue;
        home = homeFolder(*system);
        break;
    }
    // True only when the dialog falls back to the home folder. It decides which of two rows is
    // selected below, since the volume and its home place share one file system.
    bool atHome = false;
    if (!iTmpFile) {
        std::shared_ptr<NEBFileSystem> chosen = systems.front();
        if (localOnly && !chosen->get_isLocal()) {
            for (const auto& system : systems)
                if (system->get_isLocal()) chosen = system;
        }
        atHome = home && home->get_fileSystem() == chosen;
        // A clone, so that the object held by the home row stays apart from the folder being
        // browsed.
        iTmpFile = atHome ? home->clone() : chosen->getNewFileObject();
    }

    if (iVolumeListControl) {
        // The home place follows directly after its volume: with a local volume A and another
        // volume B the rows are A, home, B. Opening at home selects the second row, opening
        // elsewhere on A the first.
        for (const auto& system : systems) {
            if (localOnly && !system->get_isLocal()) continue;
            auto row = iVolumeListControl->addRow();
            // A volume's row carries only its name, by which switchVolume finds the file system
            // again. The home row carries a file object instead, and that is how the two are told
            // apart.
            if (!row->get_items().empty()) row->get_items()[0]->set_text(system->get_name());
            if (system == iTmpFile->get_fileSystem() && !atHome) iVolumeListControl->selectRow(row, true);
            if (!home || home->get_fileSystem() != system) continue;
            auto place = iVolumeListControl->addRow();
            place->set_refObject(Value(home));
            if (!place->get_items().empty()) place->get_items()[0]->set_text(NEBLocale::getStringForKey(HOME_PLACE));
            if (atHome) iVolumeListControl->selectRow(place, true);
        }
        const auto& selected = iVolumeListControl->get_selection();
        // Lets switchVolume tell a click on the row already shown from a real change.
        iShownPlace = selected.empty() ? nullptr : selected.front();
        iVolumeListControl->calculateRows();
        iVolumeListControl->updateDisplayRowList();
        iVolumeListControl->updateScroll();
    }

    if (!filters.empty() && iFilterPopup) {
        iFilter = filters;
        iSelFilter = 0;
        iFilterPopup->set_enabled(true);
        // The items are added in the order of iFilter, so the popup's index can serve as
        // iSelFilter without translation.
        for (const auto& filter : filters) iFilterPopup->addItem(filter.description);
        iFilterPopup->set_selectedItem(0);
        redraw(iFilterPopup);
    }

    if (iFilenameTextfield) {
        iFilenameTextfield->set_text(iFile->get_name());
        redraw(iFilenameTextfield);
        // Decides the button for a save. In the other kinds setFileList turns it off again until a
        // row is chosen.
        enableOk(!iFile->get_name().empty());
        if (iDialog) iDialog->setFocusView(iFilenameTextfield);
    }

    // Raised before the session and the request start, because stateMessage drops replies while it
    // is false.
    iDialogUp = true;
    iDialog->runModal(sharedAs<NEBObject>(), "dialogdone", NEBDialog::RESPONSE_OK, NEBDialog::RESPONSE_CANCEL,
                      NEBDialog::RESPONSE_OTHER);
    startBusy();
    // The folder is checked before it is listed: the "exists" reply keeps it or falls back to the
    // root, and then calls getDirectory. The busy count goes up first, so that even an immediate
    // reply finds a count to lower.
    iTmpFile->exists(NEBFileRequest::to(sharedAs<NEBObject>(), "exists"));
    redraw(iDialog);
}

// Lists iTmpFile, which the caller must have set. The reply reaches stateMessage as "getDir" and
// ends in setFileList.
void NEBFileDialogHandler::getDirectory() {
    startBusy();
    iTmpFile->getDirectory(NEBFileRequest::to(sharedAs<NEBObject>(), "getDir"));
}

void NEBFileDialogHandler::setFileList(const NEBFileArray& entries) {
    purgeFileList();
    // A fresh list has no selection, so there is nothing to open or choose yet. A save depends on
    // the name field, and its button is left as it is.
    if (iDialogType != SAVEASDIALOG) enableOk(false);
    purgePathPopup();
    auto system = iTmpFile->get_fileSystem();
    const bool hasDirectories = system && system->get_hasDirectories();
    if (iBackButton) iBackButton->set_enabled(hasDirectories);
    if (iPathPopup) {
        iPathPopup->set_enabled(hasDirectories);
        if (hasDirectories) {
            // "setpath" climbs one parent per index, so item 0 must stand for the folder on show
            // and each later item for the next folder up.
            for (const auto& item : NEBFileDialogModel::pathPopupItems(*iTmpFile)) iPathPopup->addItem(item);
            iPathPopup->set_selectedItem(0);
        }
    }
    // Comes after the general setting above and overrides it, since there is nothing above the
    // root to go back to.
    if (iBackButton && iTmpFile->get_pathname() == "/") iBackButton->set_enabled(false);
    redraw(iBackButton);
    redraw(iPathPopup);
    if (!iFileListControl) return;
    for (auto& entry : NEBFileDialogModel::rows(entries, modelKind(), iFilter, iSelFilter, iDirString)) {
        auto row = iFileListControl->addRow();
        row->set_refObject(Value(entry.file));
        row->set_enabled(entry.enabled);
        const auto& items = row->get_items();
        // The columns are 0 image, 1 name, 2 date, 3 size and 4 kind; the empty first text only
        // keeps the indexes in step. A layout with fewer columns shows the first ones, but without
        // column 4 isFolderRow recognizes no folders.
        const std::string texts[] = {std::string(), entry.name, entry.date, entry.size, entry.kind};
        for (std::size_t i = 1; i < items.size() && i < 5; ++i) items[i]->set_text(texts[i]);
        if (!items.empty() && !entry.imageId.empty()) items[0]->set_image(NEBImageResource::loadImage(entry.imageId));
    }
    iFileListControl->calculateRows();
    iFileListControl->updateDisplayRowList();
    iFileListControl->updateScroll();
}

void NEBFileDialogHandler::purgeFileList() {
    if (!iFileListControl) return;
    iFileListControl->set_rowList({});
    // The selection holds row objects of its own. If it were kept, fileOfRow would go on answering
    // with files that are no longer listed.
    iFileListControl->clearSelection();
    iFileListControl->calculateRows();
    iFileListControl->updateDisplayRowList();
    iFileListControl->updateScroll();
}

void NEBFileDialogHandler::purgePathPopup() {
    if (!iPathPopup) return;
    iPathPopup->removeAllItems();
    // No item is selected. "setpath" acts only on an index above 0, so this value starts no
    // navigation.
    iPathPopup->set_selectedItem(-1);
    redraw(iPathPopup);
}

// Used on cancel as well as on success, so the next dialog of this kind can open where this one
// was left. No exception gets out, since the answer is still to be sent after it.
void NEBFileDialogHandler::savePathPrefs() {
    try {
        if (!iTmpFile) return;
        NEBFileDialogModel::rememberFolder(NEBPrefs::prefs(NEBPrefs::MAIN_PREFS), modelKind(), *iTmpFile);
        NEBPrefs::savePrefs(NEBPrefs::MAIN_PREFS);
    } catch (...) {
        // The dialog's answer matters more than remembering where it was.
    }
}

// The index counts within the selection, not within the list: 0 is the first selected row. An
// index past the end gives null.
NEBFilePtr NEBFileDialogHandler::fileOfRow(std::size_t selectionIndex) const {
    if (!iFileListControl) return nullptr;
    const auto& selection = iFileListControl->get_selection();
    if (selectionIndex >= selection.size()) return nullptr;
    return selection[selectionIndex]->get_refObject().asObject<NEBFile>();
}

// Judges by the text in the kind column and not by the file object, so it depends on setFileList
// having filled column 4 with the same iDirString.
bool NEBFileDialogHandler::isFolderRow(std::size_t selectionIndex) const {
    if (!iFileListControl) return false;
    const auto& selection = iFileListControl->get_selection();
    if (selectionIndex >= selection.size()) return false;
    const auto& items = selection[selectionIndex]->get_items();
    return items.size() > 4 && items[4]->get_text() == iDirString;
}

void NEBFileDialogHandler::openFolder(const NEBFilePtr& folder) {
    // "back" and "setpath" may climb to a missing parent; the list on show then simply stays.
    if (!folder) return;
    iTmpFile = folder;
    getDirectory();
}

// For a save, works out the target and answers only once overwriting is settled; with confirmed
// set, that check is skipped. For the other kinds, collects the selected entries and answers at
// once.
void NEBFileDialogHandler::sendCompleteMsg(bool confirmed) {
    Value fileArray = Value::array();
    if (iDialogType == SAVEASDIALOG) {
        const std::string name = iFilenameTextfield ? iFilenameTextfield->get_text() : iFile->get_name();
        // Null means that the name cannot be used in this folder. The dialog stays open after the
        // alert, so the user can type another.
        auto target = NEBFileDialogModel::saveTarget(*iTmpFile, name);
        if (!target) {
            showError("-1", "A file name cannot be empty or hold slashes or line breaks.");
            return;
        }
        if (confirmed) {
            completeSave(target);
            return;
        }
        // The list shows no hidden entries, so the file system has the last word.
        const std::string lowered = lowerAscii(name);
        // The rows on show are compared first, which saves a request when the answer is already
        // visible: typing "Report.txt" with "report.txt" in the list asks the user at once.
        for (const auto& row : iFileListControl ? iFileListControl->get_rowList() : NEBListControlRowList{}) {
            const auto& items = row->get_items();
            if (items.size() > 1 && lowerAscii(items[1]->get_text()) == lowered) {
                // Kept for the "overwrite" reply, which tells which button was pressed but not
                // which file was meant.
                iSaveTarget = target;
                NEBAlert::warning(
                    sharedAs<NEBObject>(), "overwrite", "\"" + name + "\"" + NEBLocale::getStringForKey(OVERWRITE_MAIN),
                    NEBLocale::getStringForKey(OVERWRITE_SUB), "", NEBAlert::CANCEL_TITLE, NEBAlert::OK_TITLE);
                return;
            }
        }
        iSaveTarget = target;
        startBusy();
        // The reply comes to stateMessage as "overwriteCheck", which then either asks the user or
        // completes the save.
        NEBFileDialogModel::checkOverwrite(target, sharedAs<NEBObject>(), "overwriteCheck");
        return;
    }
    if (iFileListControl) {
        const bool wantFolders = iDialogType == SELECTDIRDIALOG;
        for (const auto& row : iFileListControl->get_selection()) {
            auto file = row->get_refObject().asObject<NEBFile>();
            // An open dialog answers with files only and a folder dialog with folders only; other
            // selected rows are left out. Two files and a folder selected in an open dialog give
            // an array of two.
            if (file && file->get_isDirectory() == wantFolders) fileArray.push(file);
        }
    }
    // "file" repeats the first entry of "fileArray" and is null when no selected row matched, so a
    // complete answer can carry an empty array.
    iFile = fileArray.size() > 0 ? fileArray[0].asObject<NEBFile>() : nullptr;
    auto data = iAnswer.message->get_data();
    data.set("file", iFile ? Value(iFile) : Value::null());
    data.set("fileArray", fileArray);
    savePathPrefs();
    finish(iAnswer.complete);
}

// Fills the same two fields as the other kinds do, with an array of one, so that a receiver can
// read all answers alike.
void NEBFileDialogHandler::completeSave(const NEBFilePtr& target) {
    // A new object: the caller's start file keeps naming what it named.
    iFile = target;
    Value fileArray = Value::array();
    fileArray.push(target);
    auto data = iAnswer.message->get_data();
    data.set("file", Value(target));
    data.set("fileArray", fileArray);
    savePathPrefs();
    finish(iAnswer.complete);
}

void NEBFileDialogHandler::finish(const std::string& state) {
    // Keeps this object alive to the end of the function, since deleting the module may drop the
    // last other reference to it.
    const auto self = sharedAs<NEBFileDialogHandler>();
    // Lowered first: a "dialogdone" message caused by stopModal then does not finish a second
    // time, and late replies are dropped.
    iDialogUp = false;
    if (iDialog) {
        iDialog->set_visible(false);
        iDialog->stopModal("");
    }
    iAnswer.message->set_state(state);
    // Sent once the dialog is hidden and out of its modal session, so a receiver that opens
    // another dialog at once does not find this one in its way.
    iAnswer.message->send();
    if (auto module = iModule) {
        // Cleared before the deletion, so that a call coming back here finds no module to delete a
        // second time.
        iModule = nullptr;
        module->deleteModule();
    }
    // The dialog's answer names this handler: let go of the views to end the cycle.
    iDialog = nullptr;
    iPathPopup = nullptr;
    iBackButton = nullptr;
    iVolumeListControl = nullptr;
    iShownPlace = nullptr;
    iFileListControl = nullptr;
    iFilenameTextfield = nullptr;
    iFilterPopup = nullptr;
    iNewFolderButton = nullptr;
    iCancelButton = nullptr;
    iOkButton = nullptr;
}

void NEBFileDialogHandler::showError(const std::string& code, const std::string& description) {
    // The alert's reply comes back as "onError", where stateMessage turns the OK button off.
    NEBAlert::info(sharedAs<NEBObject>(), "onError", code, description, "", "", NEBAlert::OK_TITLE);
}

// Converts the runtime's native user folder into the path form of the given file system. The
// directory flag is set without asking the disk; whether the folder is there only shows in the
// "exists" request made when it is opened.
NEBFilePtr NEBFileDialogHandler::homeFolder(NEBFileSystem& system) {
    auto folder = system.getNewFileObject();
    folder->set_pathname(system.fromNativePath(aeris::File::userDirectory()->nativePath()));
    folder->set_isDirectory(true);
    return folder;
}

void NEBFileDialogHandler::switchVolume() {
    // controlMessage calls this only when the volume list itself sent the message, so the control
    // is not null here.
    const auto& selection = iVolumeListControl->get_selection();
    if (selection.empty() || selection.front()->get_items().empty()) return;
    const auto chosen = selection.front();
    // Choosing the row already shown changes nothing, so the folder the user has browsed to is
    // kept.
    if (chosen == iShownPlace) return;
    iShownPlace = chosen;
    const std::string name = chosen->get_items()[0]->get_text();
    auto current = iTmpFile->get_fileSystem();
    // Notes the folder of the volume being left under that volume's id, before iTmpFile is
    // replaced below.
    if (current) iDialogPrefs[current->get_id()] = iTmpFile->serialize().toXMLString();
    if (auto place = chosen->get_refObject().asObject<NEBFile>()) {
        // A place opens its own folder, not where the user was on its volume.
        iTmpFile = place->clone();
        purgeFileList();
        purgePathPopup();
        startBusy();
        iTmpFile->exists(NEBFileRequest::to(sharedAs<NEBObject>(), "exists"));
        return;
    }
    for (const auto& system : NEBFileSystem::fileSystems()) {
        // The row holds just a name, so the first file system with that name is taken.
        if (system->get_name() != name) continue;
        NEBFilePtr folder;
        // From a place of the same volume, the volume's row opens its root.
        if (auto found = iDialogPrefs.find(system->get_id()); found != iDialogPrefs.end() && system != current) {
            try {
                folder = NEBFile::deserialize(aeris::XML::parse(found->second));
            } catch (...) {
                // A record that cannot be read counts as none, and the volume opens at its start
                // folder.
                folder = nullptr;
            }
        }
        iTmpFile = folder ? folder : system->getNewFileObject();
        break;
    }
    // Emptied at once, because the reply may take a while and the old rows would belong to the
    // volume just left.
    purgeFileList();
    purgePathPopup();
    // A volume's start folder may be gone (or never existed): check it like the first one.
    startBusy();
    iTmpFile->exists(NEBFileRequest::to(sharedAs<NEBObject>(), "exists"));
}

void NEBFileDialogHandler::fileSelectionChanged() {
    const auto& selection = iFileListControl->get_selection();
    if (selection.empty()) {
        // A save keeps its button, since the typed name is still there to be saved without a
        // selected row.
        if (iDialogType != SAVEASDIALOG) enableOk(false);
        return;
    }
    if (iDialogType == SAVEASDIALOG) {
        // Choosing a file takes over its name. Choosing a folder leaves the typed name alone, so
        // the user can open folders on the way and still save under it.
        if (iFilenameTextfield && !isFolderRow(0)) {
            const auto& items = selection.front()->get_items();
            iFilenameTextfield->set_text(items.size() > 1 ? items[1]->get_text() : std::string());
            redraw(iFilenameTextfield);
            enableOk(true);
        }
        return;
    }
    enableOk(true);
}

bool NEBFileDialogHandler::controlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    // OK and cancel can lead to finish, which deletes the module, so the handler holds on to
    // itself until the call is over.
    const auto self = sharedAs<NEBFileDialogHandler>();
    const std::string& selector = message->get_selector();
    if (selector == NEBDialog::RESPONSE_OK) {
        // In open and save dialogs a selected folder is entered, while in a folder dialog it is
        // the answer. Only the first selected row is looked at.
        if (iDialogType != SELECTDIRDIALOG && iFileListControl && isFolderRow(0))
            openFolder(fileOfRow(0));
        else
            sendCompleteMsg(false);
    } else if (selector == NEBDialog::RESPONSE_CANCEL) {
        savePathPrefs();
        finish(iAnswer.cancel);
    } else if (selector == "newFolder") {
        NEBSmallEdit::runSmallEdit(sharedAs<NEBObject>(), "createDir", "New Folder",
                                   "Name of new folder:", "untitled folder", "Create", "Cancel");
    } else if (selector == "back") {
        openFolder(iTmpFile->parent());
    } else if (selector == "setfilename") {
        if (iFilenameTextfield) {
            enableOk(!iFilenameTextfield->get_text().empty());
            // Typing a name takes the selection back. With a folder still selected, OK would enter
            // that folder instead of saving.
            if (iFileListControl) iFileListControl->clearSelection();
        }
    } else if (selector == "setpath") {
        const int steps = iPathPopup ? iPathPopup->get_selectedItem() : 0;
        // Example: with /a/b/c on show, index 2 climbs two parents and opens /a. Index 0 is the
        // folder on show and needs no work.
        if (steps > 0) {
            auto folder = iTmpFile;
            for (int i = 0; i < steps && folder; ++i) folder = folder->parent();
            openFolder(folder);
        }
    } else if (selector == "setfilter") {
        const int index = iFilterPopup ? iFilterPopup->get_selectedItem() : -1;
        // Choosing the same filter again does nothing. A new one lists the folder afresh, because
        // the filter is applied when setFileList builds the rows.
        if (index >= 0 && static_cast<std::size_t>(index) != iSelFilter) {
            iSelFilter = static_cast<std::size_t>(index);
            getDirectory();
        }
    } else if (selector == NEBListControl::SELECTOR_SELCHANGED) {
        // Both lists send the same selector, so the sender decides which of them changed.
        if (iVolumeListControl && message->get_sender() == iVolumeListControl)
            switchVolume();
        else if (iFileListControl)
            fileSelectionChanged();
    } else if (selector == NEBListControl::SELECTOR_SELDBLCLICKED) {
        if (iFileListControl && message->get_sender() == iFileListControl &&
            !iFileListControl->get_selection().empty()) {
            // A double click enters a folder in each kind of dialog, even in a folder dialog,
            // where OK would answer with it. That is how the user gets further down there.
            if (isFolderRow(0))
                openFolder(fileOfRow(0));
            else
                sendCompleteMsg(false);
        }
    } else {
        return false;
    }
    return true;
}

// Takes the replies of file requests, alerts and the modal session, told apart by selector and
// then by state. Each path returns false for "exists", also when the reply was acted on.
bool NEBFileDialogHandler::stateMessage(const std::shared_ptr<NEBStateMessage>& message) {
    const auto self = sharedAs<NEBFileDialogHandler>();
    const std::string& selector = message->get_selector();
    const std::string& state = message->get_state();
    const Value data = message->get_data();
    // Progress comes while a request still runs, so it must leave the busy count alone.
    if (state == NEBFile::STATE_PROGRESS) return selector != "exists";
    // A reply that arrives after the dialog ended has nothing left to drive.
    const bool fileReply = state == NEBFile::STATE_COMPLETE || state == NEBFile::STATE_ERROR;
    // Stands before the test of iDialogUp on purpose: a reply that comes too late must still give
    // back the count its request raised, or the application would stay busy.
    if (fileReply) endBusy();
    if (!iDialogUp && selector != "dialogdone") return selector != "exists";
    if (fileReply && state == NEBFile::STATE_ERROR) {
        // iTmpFile moves to the new folder only after success, so after a failure the dialog still
        // shows the old folder.
        if (selector == "createDir") iNewFolder = nullptr;
        showError(data["errorCode"].asString(), data["errorDescription"].asString());
        return selector != "exists";
    }
    if (selector == "exists") {
        if (state == NEBFile::STATE_COMPLETE) {
            if (!data["exists"].asBool()) {
                // The root itself: a file system's start folder may be the missing one.
                auto system = iTmpFile->get_fileSystem();
                iTmpFile = system->getNewFileObject();
                iTmpFile->set_pathname(system->get_id() + "/");
            }
            // The root is listed without a second "exists" request, so a missing root cannot send
            // this round in circles.
            getDirectory();
        }
        return false;
    }
    if (selector == "getDir") {
        if (state == NEBFile::STATE_COMPLETE) {
            NEBFileArray entries;
            const Value array = data["fileArray"];
            // Data without an array gives an empty list, and entries that are not files are
            // skipped.
            for (std::size_t i = 0; array.isArray() && i < array.size(); ++i)
                if (auto file = array[i].asObject<NEBFile>()) entries.push_back(file);
            setFileList(entries);
        }
    } else if (selector == "createDir") {
        // This selector arrives twice: first from the name dialog with RESPONSE_OK, then from the
        // file system with STATE_COMPLETE when the folder has been made. iNewFolder carries the
        // folder from the first to the second.
        if (state == NEBDialog::RESPONSE_OK) {
            const std::string name = data[NEBSmallEdit::RESULT_STRING].asString();
            const std::string problem = NEBFileDialogModel::newFolderNameProblem(name);
            // appendDir is tried only for a name without a reported problem. A problem as well as
            // a null result leads to the alert, and no request is sent.
            iNewFolder = problem.empty() ? iTmpFile->appendDir(name) : nullptr;
            if (!iNewFolder) {
                showError("-1", problem.empty() ? std::string("This name cannot name a folder here.") : problem);
            } else {
                startBusy();
                iNewFolder->createDirectory(NEBFileRequest::to(sharedAs<NEBObject>(), "createDir"));
            }
        } else if (state == NEBFile::STATE_COMPLETE && iNewFolder) {
            // The dialog moves into the folder just made and lists it.
            iTmpFile = iNewFolder;
            iNewFolder = nullptr;
            getDirectory();
        }
    } else if (selector == "overwriteCheck") {
        auto target = iSaveTarget;
        if (state == NEBFile::STATE_COMPLETE && target) {
            // The name was not among the rows on show, yet the file system knows it. The question
            // is the one sendCompleteMsg asks, and its reply arrives under the same "overwrite"
            // selector.
            if (data["exists"].asBool()) {
                NEBAlert::warning(sharedAs<NEBObject>(), "overwrite",
                                  "\"" + target->get_name() + "\"" + NEBLocale::getStringForKey(OVERWRITE_MAIN),
                                  NEBLocale::getStringForKey(OVERWRITE_SUB), "", NEBAlert::CANCEL_TITLE,
                                  NEBAlert::OK_TITLE);
            } else {
                completeSave(target);
            }
        }
    } else if (selector == "overwrite") {
        // With another button nothing is sent, and the dialog stays open with the name as typed.
        if (state == NEBDialog::RESPONSE_OK && iSaveTarget) completeSave(iSaveTarget);
    } else if (selector == "onError") {
        // The button stays off until the name is edited or a suitable row is chosen, so a failed
        // step is not simply repeated.
        enableOk(false);
    } else if (selector == "dialogdone") {
        // True only when the session ended by some way other than finish, which lowers the flag
        // first. Such an end counts as a cancel, so the caller still gets an answer.
        if (iDialogUp) finish(iAnswer.cancel);
    } else {
        return false;
    }
    return true;
}

}  // namespace neb
