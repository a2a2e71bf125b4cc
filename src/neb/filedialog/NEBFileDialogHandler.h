#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aeris/io/FileFilter.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBFileDialogModel.h"
#include "neb/view/NEBDialog.h"

namespace neb {

class NEBButton;
class NEBListControl;
class NEBListControlRow;
class NEBFileSystem;
class NEBModule;
class NEBPopup;
class NEBTextField;

// The file dialog's window: control messages of its controls go to its handler first,
// so that OK and Cancel are the handler's decisions, not the run's end.
class NEBFileDialog : public NEBDialog {
public:
    virtual void set_handler(const std::shared_ptr<NEBMessageHandler>& handler) { iHandler = handler; }
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override;
    std::string className() const override { return "NEBFileDialog"; }

protected:
    std::weak_ptr<NEBMessageHandler> iHandler;
};

// The modal file dialog: open (one or several files), save as (a folder and a typed
// name) and select directory, over every registered file system. Built from the module
// resources "nebOpenFileDialog", "nebSaveAsDialog" and "nebSelectDirectoryDialog", whose
// main object is this handler; it finds its controls by the ids "filedialog",
// "filedialog.ok", ".cancel", ".newfolder", ".filename", ".filelist.listcontrol",
// ".volumelist.listcontrol", ".path", ".backbutton" and ".filter" (each may be absent).
//
// The requester hears exactly one answer through its own message: the complete state
// with "file" and "fileArray", the cancel state, or - only when no file system exists -
// the error state with "errorCode" -1. Errors while browsing show an alert and keep the
// dialog open. The folder of each kind's last use is kept in "mainPrefs".
//
// Save as answers with a new file object (the caller's start file is never changed) and
// warns before replacing an entry the list shows (any letter case) or the file system
// reports, hidden ones included. A new folder's name is checked first; the current
// folder changes only once the folder exists. A start folder that is gone, also after a
// volume switch, falls back to its file system's root.
class NEBFileDialogHandler : public NEBMessageHandler {
public:
    static constexpr int OPENDIALOG = 1;
    static constexpr int SAVEASDIALOG = 2;
    static constexpr int SELECTDIRDIALOG = 3;
    static constexpr const char* DIR_STRING = "$$$/filedialog/filelist/DIR=DIR";
    // The row of the user's home folder among the volumes.
    static constexpr const char* HOME_PLACE = "$$$/filedialog/volumelist/Home=Home";
    static constexpr const char* OVERWRITE_MAIN =
        "$$$/saveasdialog/alert/ already exists! Do you want to replace it?= already exists! Do you want to replace "
        "it?";
    static constexpr const char* OVERWRITE_SUB =
        "$$$/saveasdialog/alert/A file or folder with the same name already exists. Replacing it will overwrite its "
        "current contents.=A file or folder with the same name already exists. Replacing it will overwrite its "
        "current contents.";

    // The requester's message and the names of its four states.
    struct Answer {
        NEBStateMessagePtr message;
        std::string complete = NEBFile::STATE_COMPLETE;
        std::string progress = NEBFile::STATE_PROGRESS;
        std::string error = NEBFile::STATE_ERROR;
        std::string cancel = NEBFile::STATE_CANCELED;
    };

    // Each returns before the user has chosen. The null-reference error (and no answer)
    // when the module resource is missing or its main object is no file dialog handler.
    static void runOpenFileDialog(const NEBFilePtr& start, bool multiple, const std::vector<aeris::FileFilter>& filters,
                                  const Answer& answer, bool localOnly = false);
    static void runSaveAsDialog(const std::string& suggestedName, const NEBFilePtr& start, const Answer& answer,
                                bool localOnly = false);
    static void runSelectDirectoryDialog(const NEBFilePtr& start, const Answer& answer, bool localOnly = false);
    // Lets NEBFile's browse operations open this dialog.
    static void installBrowseEntry();

    virtual void run(const std::shared_ptr<NEBModule>& module, int kind, const std::string& suggestedName,
                     const NEBFilePtr& start, bool multiple, const std::vector<aeris::FileFilter>& filters,
                     const Answer& answer, bool localOnly);
    virtual void getDirectory();
    virtual void setFileList(const NEBFileArray& entries);
    virtual void purgeFileList();
    virtual void purgePathPopup();
    virtual void savePathPrefs();
    virtual void sendCompleteMsg(bool confirmed = false);

    void postCreate() override;
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override;
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override;

    // The folder whose entries are shown.
    NEBFilePtr get_currentFolder() const { return iTmpFile; }
    std::shared_ptr<NEBDialog> get_dialog() const { return iDialog; }
    bool get_dialogUp() const { return iDialogUp; }

    std::string className() const override { return "NEBFileDialogHandler"; }

protected:
    NEBFileDialogModel::Kind modelKind() const;
    void startBusy();
    void endBusy();
    void showError(const std::string& code, const std::string& description);
    void enableOk(bool enabled);
    void openFolder(const NEBFilePtr& folder);
    void switchVolume();
    void fileSelectionChanged();
    // Answers the requester with the message as it stands, closes and deletes.
    void finish(const std::string& state);
    bool isFolderRow(std::size_t selectionIndex) const;
    NEBFilePtr fileOfRow(std::size_t selectionIndex) const;
    void completeSave(const NEBFilePtr& target);
    // The user's home folder as a folder of that (local) file system.
    static NEBFilePtr homeFolder(NEBFileSystem& system);

    std::shared_ptr<NEBModule> iModule;
    std::shared_ptr<NEBDialog> iDialog;
    std::shared_ptr<NEBPopup> iPathPopup;
    std::shared_ptr<NEBButton> iBackButton;
    std::shared_ptr<NEBListControl> iVolumeListControl;
    // The volume or place row whose folder is shown (a tap on it again changes nothing).
    std::shared_ptr<NEBListControlRow> iShownPlace;
    std::shared_ptr<NEBListControl> iFileListControl;
    std::shared_ptr<NEBTextField> iFilenameTextfield;
    std::shared_ptr<NEBPopup> iFilterPopup;
    std::shared_ptr<NEBButton> iNewFolderButton;
    std::shared_ptr<NEBButton> iCancelButton;
    std::shared_ptr<NEBButton> iOkButton;
    // Folder markup per file-system id, so that a volume switch returns where the user was.
    std::map<std::string, std::string> iDialogPrefs;
    int iDialogType = OPENDIALOG;
    Answer iAnswer;
    NEBFilePtr iFile;
    NEBFilePtr iTmpFile;
    // The folder being created; the current folder changes only once it exists.
    NEBFilePtr iNewFolder;
    // The file a save-as writes, while the overwrite check runs.
    NEBFilePtr iSaveTarget;
    std::vector<aeris::FileFilter> iFilter;
    std::size_t iSelFilter = 0;
    bool iMultiselect = false;
    std::string iDirString;
    bool iDialogUp = false;
};

}  // namespace neb
