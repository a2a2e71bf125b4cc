#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/XML.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBStateMessage.h"

namespace neb {

class NEBFile;
using NEBFilePtr = std::shared_ptr<NEBFile>;
using NEBFileArray = std::vector<NEBFilePtr>;

// The account of a file system. The password is kept only in memory: it is never
// written to a log, a preference or a "<file/>" element.
struct NEBAuth {
    std::string iLogin;
    std::string iPassword;
    bool iHasAccountInfo = false;
};

// Where an asynchronous operation answers: the request's own state message and the
// state names for completion, progress and error.
struct NEBFileReply {
    NEBStateMessagePtr message;
    std::string complete = "fileComplete";
    std::string progress = "fileProgress";
    std::string error = "fileError";
};

// The base of every file system. Asynchronous operations answer through their reply
// with exactly one completion or error (progress may come before it); the reply goes
// out on a later timer turn unless said otherwise. A file system that is busy queues
// the call and runs it when the running one has answered. Operations the base does
// not implement answer "Not implemented !" (error code -1); their _sync twins raise
// IllegalOperationError.
//
// Framework paths are the file system's id, "/" and the native path without its
// leading slash; the root is the id and one slash.
class NEBFileSystem : public NEBMessageHandler {
public:
    static constexpr const char* NOT_IMPLEMENTED_ERROR_MSG =
        "$$$/nebfilesystem/errormessage/Not implemented !=Not implemented !";

    NEBFileSystem();
    ~NEBFileSystem() override;

    // Every file system in construction order (a file system registers itself when the
    // framework constructs it and stays registered).
    static const std::vector<std::shared_ptr<NEBFileSystem>>& fileSystems();
    static std::shared_ptr<NEBFileSystem> findById(const std::string& id);
    // The first local file system's createFilesFromNative, or an empty array.
    static NEBFileArray createNebFilesFromNative(const std::vector<std::string>& nativePaths);
    static void resetForTesting();

    void readXML() override;

    virtual const std::string& get_name() const { return iFSName; }
    virtual void set_name(const std::string& name) { iFSName = name; }
    virtual bool get_readonly() const { return iReadOnly; }
    virtual void set_readonly(bool readonly) { iReadOnly = readonly; }
    virtual bool get_hasDirectories() const { return iHasDirectories; }
    virtual std::string get_authlogin() const { return iAuth.iLogin; }
    virtual void set_authlogin(const std::string& login) { iAuth.iLogin = login; }
    virtual std::string get_authpassword() const { return iAuth.iPassword; }
    virtual void set_authpassword(const std::string& password) { iAuth.iPassword = password; }
    virtual bool get_hasAccountInfo() const { return iAuth.iHasAccountInfo; }
    virtual bool get_isLocal() const { return iIsLocal; }
    virtual double get_timeout() const { return iTimeout; }
    virtual void set_timeout(double timeout) { iTimeout = timeout; }
    virtual std::uint32_t get_threadCount() const { return iThreadCount; }
    // Converted as an unsigned 32-bit integer (fraction dropped, modulo 2^32, NaN 0).
    virtual void set_threadCount(double count);
    bool get_isLocked() const { return iIsLocked; }

    virtual void setAccountInfo(const std::string& login, const std::string& password);
    virtual void deleteAccountInfo();
    virtual bool hasFreeThreads() const { return !iIsLocked; }
    // Stops what the file system is doing where it can; the base does nothing.
    virtual void cancel() {}

    // --- file objects ------------------------------------------------------------------
    // A directory object at the root of this file system.
    virtual NEBFilePtr getNewFileObject();
    virtual NEBFilePtr cloneFile(const NEBFile& file);
    // The folder that holds the file; the parent of the root is the root.
    virtual NEBFilePtr getParent(const NEBFile& file);
    virtual std::string getFilename(const NEBFile& file);
    virtual NEBFilePtr appendDir(const NEBFile& directory, const std::string& name);
    virtual NEBFilePtr appendFile(const NEBFile& directory, const std::string& name);
    // The folder reached from `directory` (itself, not the folder that holds it) by the
    // relative path: "." and ".." are resolved and ".." never climbs above the root.
    // Null for a path that is absolute or names something outside.
    virtual NEBFilePtr resolvePath(const NEBFile& directory, const std::string& relativePath);
    virtual std::string fromNativePath(const std::string& nativePath) const;
    virtual std::string toNativePath(const std::string& pathname) const;
    virtual std::string getURL(const NEBFile& file);
    // "genericFolderIcon" or "genericFileIcon": the image resource id for the entry.
    virtual std::string imageIdForFile(const NEBFile& file) const;

    // The "<file/>" element of a file of this file system, and back (null when the
    // element names another file system).
    virtual aeris::XML serialize(const NEBFile& file);
    virtual NEBFilePtr deserialize(const aeris::XML& element);

    // The framework's account dialog, which the dialog module installs: it asks for a
    // login and a password and answers `answer` with "responseOk" (data "login" and
    // "password") or another response. Without it the answer is "responseCancel" on a
    // later turn.
    using AccountEntry =
        std::function<void(const NEBStateMessagePtr& answer, const std::string& title, const std::string& text)>;
    static void installAccountEntry(AccountEntry entry);
    static void runAccountDialog(const NEBStateMessagePtr& answer, const std::string& title, const std::string& text);

    // --- asynchronous operations ---------------------------------------------------------
    virtual void exists(const NEBFilePtr& file, NEBFileReply reply);
    virtual void isDeletable(const NEBFilePtr& file, NEBFileReply reply);
    virtual void getDirectory(const NEBFilePtr& directory, NEBFileReply reply);
    virtual void getRootDirectories(NEBFileReply reply);
    virtual void loadFile(const NEBFilePtr& file, NEBFileReply reply);
    virtual void saveFile(const NEBFilePtr& file, NEBFileReply reply);
    virtual void deleteFile(const NEBFilePtr& file, NEBFileReply reply);
    virtual void deleteDirectory(const NEBFilePtr& directory, bool withContents, NEBFileReply reply);
    virtual void moveToTrash(const NEBFilePtr& file, NEBFileReply reply);
    virtual void moveFile(const NEBFilePtr& source, const NEBFilePtr& destination, NEBFileReply reply);
    virtual void copyFile(const NEBFilePtr& source, const NEBFilePtr& destination, NEBFileReply reply);
    virtual void createDirectory(const NEBFilePtr& directory, NEBFileReply reply);

    // --- synchronous twins: no lock, no queue, no reply; errors reach the caller --------
    virtual bool exists_sync(const NEBFile& file);
    virtual bool isDeletable_sync(const NEBFile& file);
    virtual NEBFileArray getDirectory_sync(const NEBFile& directory);
    virtual NEBFileArray getRootDirectories_sync();
    virtual void loadFile_sync(NEBFile& file);
    virtual void saveFile_sync(NEBFile& file);
    virtual void deleteFile_sync(const NEBFile& file);
    virtual void deleteDirectory_sync(const NEBFile& directory, bool withContents);
    virtual void moveToTrash_sync(const NEBFile& file);
    virtual void moveFile_sync(NEBFile& source, const NEBFile& destination);
    virtual void copyFile_sync(const NEBFile& source, const NEBFile& destination);
    virtual void createDirectory_sync(const NEBFile& directory);

    // --- replies -------------------------------------------------------------------------
    // Error: data "errorCode" and "errorDescription" (known platform ids get their
    // localised text), then unlock and start the next queued call.
    void sendErrorMsg(const NEBFileReply& reply, int errorId, const std::string& text, bool later);
    // Progress: data "bytesloaded" and "bytestotal", sent at once; nothing else changes.
    void sendProgressMsg(const NEBFileReply& reply, double loaded, double total);
    // Completion, then unlock and start the next queued call.
    void sendCompleteMsg(const NEBFileReply& reply, bool later);
    static std::string replaceErrorStringForKnownId(int errorId, const std::string& text);

    // The queue: a call deferred while the file system is busy.
    void addCommandToQueue(std::function<void()> command);
    void runNextCommandFromQueue();
    std::size_t queuedCommands() const { return iCommandQueue.size(); }

    std::string className() const override { return "NEBFileSystem"; }

protected:
    void construct(const aeris::XML& xml) override;
    // Queues `command` and returns true when the file system is busy; otherwise locks it.
    bool deferIfBusy(std::function<void()> command);
    [[noreturn]] void raiseNoSync() const;
    void answerNotImplemented(const NEBFileReply& reply);

    bool iHasDirectories = false;
    bool iReadOnly = false;
    NEBAuth iAuth;
    std::string iFSName;
    bool iIsLocal = false;
    double iTimeout = 0;
    bool iIsLocked = false;
    std::deque<std::function<void()>> iCommandQueue;
    std::uint32_t iThreadCount = 1;
};

using NEBFileSystemPtr = std::shared_ptr<NEBFileSystem>;

// Splits "dir/../a/./b" style text into components against a root: "." dropped, ".."
// removes the previous component and never climbs above the start. Empty components
// (repeated slashes) are dropped. Nullopt when ".." would leave the root.
std::optional<std::vector<std::string>> resolveComponents(std::vector<std::string> start,
                                                          const std::string& relativePath);

// A single name that names nothing outside its folder and cannot break a command line:
// not empty, not "." or "..", no "/", CR, LF or NUL.
bool isSafeEntryName(std::string_view name);

}  // namespace neb
