#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/XML.h"
#include "aeris/io/FileFilter.h"
#include "neb/filesystem/NEBFileSystem.h"

namespace neb {

// The optional request arguments of a file object's asynchronous operation: a missing
// message is made from target and selector.
struct NEBFileRequest {
    NEBObjectPtr target;
    std::string selector;
    NEBStateMessagePtr message;
    std::string complete = "fileComplete";
    std::string progress = "fileProgress";
    std::string error = "fileError";

    static NEBFileRequest to(NEBObjectPtr target, std::string selector) {
        NEBFileRequest request;
        request.target = std::move(target);
        request.selector = std::move(selector);
        return request;
    }
};

// The choices of a browse operation: several files, the filters offered, the state of
// a cancel answer, local file systems only.
struct NEBFileBrowseOptions {
    bool multiple = false;
    std::vector<aeris::FileFilter> filters;
    std::string cancel = "fileCanceled";
    bool localOnly = false;
};

// One file or folder of one file system: a path array that begins with the file
// system's id, a name, a directory flag, dates (ms since 1970 UTC, NaN for none), size,
// owner and, after loading or before saving, the content.
//
// A file object is a description: changing it never touches the storage. Its
// operations check that it has a file system, that a changing operation does not meet
// a read-only one and that it is a file or folder as needed, then forward to the file
// system. The asynchronous ones answer through the request message on a later turn,
// a failed check included (error code -1); the _sync ones raise instead.
class NEBFile : public NEBMessageHandler {
public:
    static constexpr const char* STATE_COMPLETE = "fileComplete";
    static constexpr const char* STATE_PROGRESS = "fileProgress";
    static constexpr const char* STATE_ERROR = "fileError";
    static constexpr const char* STATE_CANCELED = "fileCanceled";
    static constexpr const char* PATH_ERROR_MSG = "$$$/NEBFile/Path must be absolute!=Path must be absolute!";
    static constexpr const char* NO_FS_ERROR_MSG = "$$$/NEBFile/No filesystem specified!=No filesystem specified!";
    static constexpr const char* RO_FS_ERROR_MSG = "$$$/NEBFile/Filesystem is readonly!=Filesystem is readonly!";
    static constexpr const char* IS_NOT_DIR_ERROR_MSG =
        "$$$/NEBFile/File is not a directory !=File is not a directory !";
    static constexpr const char* IS_NOT_FILE_ERROR_MSG = "$$$/NEBFile/File is a directory !=File is a directory !";

    NEBFile();

    double get_creationDate() const { return iCreationDate; }
    void set_creationDate(double time) { iCreationDate = time; }
    double get_modificationDate() const { return iModificationDate; }
    void set_modificationDate(double time) { iModificationDate = time; }
    double get_size() const { return iSize; }
    void set_size(double size) { iSize = size; }
    const std::string& get_owner() const { return iOwner; }
    void set_owner(const std::string& owner) { iOwner = owner; }
    std::vector<std::string> get_pathArray() const { return iPathArray; }
    void set_pathArray(std::vector<std::string> pathArray) { iPathArray = std::move(pathArray); }
    const std::string& get_name() const { return iName; }
    void set_name(const std::string& name) { iName = name; }
    // Null when there is no content (not even an empty one).
    std::shared_ptr<aeris::ByteArray> get_filedata() const { return iFileData; }
    void set_filedata(std::shared_ptr<aeris::ByteArray> data) { iFileData = std::move(data); }
    NEBFileSystemPtr get_fileSystem() const { return iFileSystem; }
    void set_fileSystem(const NEBFileSystemPtr& fileSystem) { iFileSystem = fileSystem; }
    bool get_isDirectory() const { return iIsDirectory; }
    void set_isDirectory(bool isDirectory) { iIsDirectory = isDirectory; }

    // The path array joined by "/" and followed by "/" ("/" when empty). Setting it
    // drops one leading and one trailing slash and splits at "/" only (a backslash is
    // part of a name); the name stays.
    std::string get_path() const;
    void set_path(const std::string& path);
    // path followed by name. Setting raises for a text that begins with a slash.
    std::string get_pathname() const;
    void set_pathname(const std::string& pathname);
    // The text after the name's last dot, when something other than a dot follows it.
    std::string get_extension() const;

    NEBFilePtr clone();
    NEBFilePtr parent();
    NEBFilePtr appendDir(const std::string& name);
    NEBFilePtr appendFile(const std::string& name);
    NEBFilePtr resolvePath(const std::string& relativePath);
    bool sameAs(const NEBFile& other) const;
    void cancel();
    aeris::XML serialize();
    // The file a "<file/>" element names, from the first registered file system with
    // its id; null without one.
    static NEBFilePtr deserialize(const aeris::XML& element);
    std::string getURL();
    std::string getNativePath();
    void setNativePath(const std::string& nativePath);

    using Request = NEBFileRequest;
    void exists(Request request = {});
    void isDeletable(Request request = {});
    void loadFile(Request request = {});
    void saveFile(Request request = {});
    void deleteFile(Request request = {});
    void deleteDirectory(bool withContents, Request request = {});
    void moveToTrash(Request request = {});
    void moveFile(const NEBFilePtr& destination, Request request = {});
    void copyFile(const NEBFilePtr& destination, Request request = {});
    void createDirectory(Request request = {});
    void getDirectory(Request request = {});
    void getRootDirectory(Request request = {});

    bool exists_sync();
    bool isDeletable_sync();
    void loadFile_sync();
    void saveFile_sync();
    void deleteFile_sync();
    void deleteDirectory_sync(bool withContents);
    void moveToTrash_sync();
    // Unlike moveFile, also moves a folder.
    void moveFile_sync(const NEBFilePtr& destination);
    void copyFile_sync(const NEBFilePtr& destination);
    void createDirectory_sync();
    NEBFileArray getDirectory_sync();
    NEBFileArray getRootDirectory_sync();

    // The file dialog, opened on this object (a folder to start in, or the file to
    // open or write) or, for the class forms, without one. The answer comes through the
    // request's message: its complete state with data "file" and "fileArray", the cancel
    // state, or its error state. Without an installed dialog the answer is that error
    // state on a later turn.
    using BrowseOptions = NEBFileBrowseOptions;
    void fileBrowseForOpen(Request request = {}, BrowseOptions options = {});
    void filebrowseForSave(Request request = {}, BrowseOptions options = {});
    void browseForDirectory(Request request = {}, BrowseOptions options = {});
    static void browseForOpen(Request request = {}, BrowseOptions options = {});
    static void browseForSave(const std::string& suggestedName, Request request = {}, BrowseOptions options = {});
    static void browseForDirectoryWithoutStart(Request request = {}, BrowseOptions options = {});

    enum class BrowseKind { OPEN, SAVE_AS, SELECT_DIRECTORY };
    // What the dialog module installs: opens a dialog of the kind (start may be null).
    using BrowseEntry = void (*)(BrowseKind kind, const std::string& suggestedName, const NEBFilePtr& start,
                                 const NEBFileReply& reply, const std::string& cancelState,
                                 const BrowseOptions& options);
    static void installBrowseEntry(BrowseEntry entry);
    static constexpr const char* NO_DIALOG_ERROR_MSG =
        "$$$/NEBFile/No file dialog is available!=No file dialog is available!";

    std::string className() const override { return "NEBFile"; }

protected:
    // The request's message with this object as sender, and the three states.
    NEBFileReply replyFor(Request& request);
    bool checkFSandRO(const NEBFileReply& reply, bool testReadOnly, bool needDirectory, bool needFile);
    void checkFSandRO_sync(bool testReadOnly, bool needDirectory, bool needFile) const;
    void sendStateError(const NEBFileReply& reply, int errorId, const std::string& text);
    static void browse(BrowseKind kind, const std::string& suggestedName, const NEBFilePtr& start, Request& request,
                       const BrowseOptions& options);

    double iCreationDate;
    double iModificationDate;
    double iSize = 0;
    std::string iOwner;
    std::vector<std::string> iPathArray;
    std::string iName;
    std::shared_ptr<aeris::ByteArray> iFileData;
    NEBFileSystemPtr iFileSystem;
    bool iIsDirectory = false;
};

}  // namespace neb
