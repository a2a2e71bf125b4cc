/*
 * Holds a file or folder as a list of path parts plus a name, and leaves the real work to the file
 * system object it belongs to. The operations from exists to getRootDirectory come in two forms.
 * The request form builds a reply, checks the preconditions and passes the reply on, so a failed
 * check reaches the requester as an error state. The _sync form runs the same kind of check but
 * throws, and returns its result directly. Browse requests need no file system here: they go to
 * one installed function shared by all files, which must be set before the first browse.
 */
#include "neb/filesystem/NEBFile.h"

#include <cmath>

#include "aeris/core/Date.h"
#include "aeris/core/Errors.h"
#include "neb/resource/NEBLocale.h"

namespace neb {

namespace {

// Keeps empty parts: "a//b" gives "a", "" and "b", and an empty text gives one empty part, not
// none. Callers that want an empty list must test for empty text themselves.
std::vector<std::string> splitAtSlashes(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        auto at = text.find('/', start);
        // For the last part, at is npos and the count becomes huge; substr cuts it at the end of
        // the text.
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

}  // namespace

NEBFile::NEBFile() {
    // The clock is read once so that both dates of a new file are exactly equal.
    const double now = aeris::Date().getTime();
    iCreationDate = now;
    iModificationDate = now;
}

// Always ends in a slash, so a name can be appended directly: the parts "a" and "b" give "a/b/",
// and an empty list gives "/".
std::string NEBFile::get_path() const {
    std::string path;
    for (std::size_t i = 0; i < iPathArray.size(); ++i) {
        if (i) path += '/';
        path += iPathArray[i];
    }
    path += '/';
    return path;
}

// Only "/" separates: on this platform a backslash is an ordinary character of a name, and
// reading it as a separator would let an entry named "..\\x" name a place elsewhere.
void NEBFile::set_path(const std::string& text) {
    std::string path = text;
    if (!path.empty() && path[0] == '/') path.erase(0, 1);
    // The emptiness test is repeated because the line before may have removed the only character,
    // as with "/".
    if (!path.empty() && path.back() == '/') path.pop_back();
    // An empty text must bypass the split, which would otherwise leave one empty part in the list.
    // "/a/b/" becomes "a" and "b"; only one slash is dropped at each end, so "//a" keeps an empty
    // first part.
    iPathArray = path.empty() ? std::vector<std::string>() : splitAtSlashes(path);
}

std::string NEBFile::get_pathname() const { return get_path() + iName; }

void NEBFile::set_pathname(const std::string& text) {
    // Thrown before any field is touched, so a rejected pathname leaves the file as it was.
    if (!text.empty() && text[0] == '/') throw aeris::ArgumentError(NEBLocale::getStringForKey(PATH_ERROR_MSG), -1);
    std::string path = text;
    if (!path.empty() && path.back() == '/') path.pop_back();
    auto parts = splitAtSlashes(path);
    // The last part becomes the name only if something stands before it. "vol/docs/x.txt" gives
    // the name "x.txt" and the path "vol", "docs"; "vol" or "vol/" gives an empty name and the
    // path "vol". The directory flag is not changed, even by a trailing slash.
    if (parts.size() >= 2) {
        iName = parts.back();
        parts.pop_back();
    } else {
        iName.clear();
    }
    iPathArray = std::move(parts);
}

// Returns the text after the last dot, without the dot: "a.tar.gz" gives "gz", ".profile" gives
// "profile", and "name." or a name without a dot gives an empty string.
std::string NEBFile::get_extension() const {
    auto dot = iName.rfind('.');
    if (dot == std::string::npos || dot + 1 == iName.size()) return {};
    return iName.substr(dot + 1);
}

// Without a file system, the calls that return a file yield null and those that return text yield
// an empty string, whereas cancel and serialize throw.
NEBFilePtr NEBFile::clone() { return iFileSystem ? iFileSystem->cloneFile(*this) : nullptr; }
NEBFilePtr NEBFile::parent() { return iFileSystem ? iFileSystem->getParent(*this) : nullptr; }

NEBFilePtr NEBFile::appendDir(const std::string& name) {
    // The name is checked before the file system sees it; an unsafe name gives null, just like a
    // missing file system or a file that is no directory, so callers must test the result.
    if (!iFileSystem || !iIsDirectory || !isSafeEntryName(name)) return nullptr;
    return iFileSystem->appendDir(*this, name);
}

NEBFilePtr NEBFile::appendFile(const std::string& name) {
    if (!iFileSystem || !iIsDirectory || !isSafeEntryName(name)) return nullptr;
    return iFileSystem->appendFile(*this, name);
}

NEBFilePtr NEBFile::resolvePath(const std::string& relativePath) {
    if (!iFileSystem || !iIsDirectory) return nullptr;
    return iFileSystem->resolvePath(*this, relativePath);
}

// Compares the joined pathname, letter case included, then the file system and the directory flag.
// A file and a folder with the same pathname are therefore different.
bool NEBFile::sameAs(const NEBFile& other) const {
    return get_pathname() == other.get_pathname() && iFileSystem == other.iFileSystem &&
           iIsDirectory == other.iIsDirectory;
}

void NEBFile::cancel() {
    if (!iFileSystem) throw aeris::IllegalOperationError(NEBLocale::getStringForKey(NO_FS_ERROR_MSG), -1);
    iFileSystem->cancel();
}

aeris::XML NEBFile::serialize() {
    if (!iFileSystem) throw aeris::IllegalOperationError(NEBLocale::getStringForKey(NO_FS_ERROR_MSG), -1);
    return iFileSystem->serialize(*this);
}

// The file system is found by the id stored in the element, so it must be registered before its
// files are read back. A missing "fileSystem" child or an unknown id gives null.
NEBFilePtr NEBFile::deserialize(const aeris::XML& element) {
    auto list = element.child("fileSystem");
    if (!list.length()) return nullptr;
    auto id = list[0].toString();
    for (auto& system : NEBFileSystem::fileSystems())
        if (system->get_id() == id) return system->deserialize(element);
    return nullptr;
}

std::string NEBFile::getURL() { return iFileSystem ? iFileSystem->getURL(*this) : std::string(); }

std::string NEBFile::getNativePath() { return iFileSystem ? iFileSystem->toNativePath(get_pathname()) : std::string(); }

void NEBFile::setNativePath(const std::string& nativePath) {
    // The converted text goes through set_pathname, so a result with a leading slash throws.
    // Without a file system the call changes nothing.
    if (iFileSystem) set_pathname(iFileSystem->fromNativePath(nativePath));
}

// --- checks and forwarding ------------------------------------------------------------

NEBFileReply NEBFile::replyFor(Request& request) {
    NEBFileReply reply;
    // A message supplied by the caller wins; selector and target are used only when there is none.
    reply.message =
        request.message ? request.message : std::make_shared<NEBStateMessage>(request.selector, request.target, "None");
    reply.message->set_sender(sharedAs<NEBObject>());
    reply.complete = request.complete;
    reply.progress = request.progress;
    reply.error = request.error;
    return reply;
}

void NEBFile::sendStateError(const NEBFileReply& reply, int errorId, const std::string& text) {
    reply.message->set_state(reply.error);
    auto data = reply.message->get_data();
    data.set("errorCode", errorId);
    data.set("errorDescription", text);
    reply.message->sendLater(0);
}

namespace {
// Returns the locale key of the first failed check, or null when all pass. The order decides which
// error is reported: saving a directory on a read-only file system gives the read-only error, not
// the "not a file" one. The null test must stay first because the next check dereferences the
// system.
const char* failedCheck(const NEBFile& file, bool testReadOnly, bool needDirectory, bool needFile) {
    auto system = file.get_fileSystem();
    if (!system) return NEBFile::NO_FS_ERROR_MSG;
    if (testReadOnly && system->get_readonly()) return NEBFile::RO_FS_ERROR_MSG;
    if (needDirectory && !file.get_isDirectory()) return NEBFile::IS_NOT_DIR_ERROR_MSG;
    if (needFile && file.get_isDirectory()) return NEBFile::IS_NOT_FILE_ERROR_MSG;
    return nullptr;
}
}  // namespace

// On failure the error has already been sent when this returns false. The caller must simply
// return, or the requester would be answered twice.
bool NEBFile::checkFSandRO(const NEBFileReply& reply, bool testReadOnly, bool needDirectory, bool needFile) {
    if (auto key = failedCheck(*this, testReadOnly, needDirectory, needFile)) {
        sendStateError(reply, -1, NEBLocale::getStringForKey(key));
        return false;
    }
    return true;
}

void NEBFile::checkFSandRO_sync(bool testReadOnly, bool needDirectory, bool needFile) const {
    if (auto key = failedCheck(*this, testReadOnly, needDirectory, needFile))
        throw aeris::IllegalOperationError(NEBLocale::getStringForKey(key), -1);
}

// Declares reply, leaves the calling method if a check fails, and ends in an unfinished call, so
// the argument list follows the macro at each use and can name reply. It expands to several
// statements and so must not be the body of an if without braces.
#define NEB_FILE_FORWARD(call, readOnly, directory, file)        \
    auto reply = replyFor(request);                              \
    if (!checkFSandRO(reply, readOnly, directory, file)) return; \
    iFileSystem->call

void NEBFile::exists(Request request) { NEB_FILE_FORWARD(exists, false, false, false)(sharedAs<NEBFile>(), reply); }
void NEBFile::isDeletable(Request request) {
    NEB_FILE_FORWARD(isDeletable, false, false, false)(sharedAs<NEBFile>(), reply);
}
void NEBFile::loadFile(Request request) { NEB_FILE_FORWARD(loadFile, false, false, true)(sharedAs<NEBFile>(), reply); }
void NEBFile::saveFile(Request request) { NEB_FILE_FORWARD(saveFile, true, false, true)(sharedAs<NEBFile>(), reply); }
void NEBFile::deleteFile(Request request) {
    NEB_FILE_FORWARD(deleteFile, true, false, true)(sharedAs<NEBFile>(), reply);
}
void NEBFile::deleteDirectory(bool withContents, Request request) {
    NEB_FILE_FORWARD(deleteDirectory, true, true, false)(sharedAs<NEBFile>(), withContents, reply);
}
void NEBFile::moveToTrash(Request request) {
    NEB_FILE_FORWARD(moveToTrash, true, false, false)(sharedAs<NEBFile>(), reply);
}
void NEBFile::moveFile(const NEBFilePtr& destination, Request request) {
    NEB_FILE_FORWARD(moveFile, true, false, true)(sharedAs<NEBFile>(), destination, reply);
}
void NEBFile::copyFile(const NEBFilePtr& destination, Request request) {
    NEB_FILE_FORWARD(copyFile, true, false, true)(sharedAs<NEBFile>(), destination, reply);
}
void NEBFile::createDirectory(Request request) {
    // The directory flag must already be set although the folder need not exist yet: this object
    // describes the folder to create.
    NEB_FILE_FORWARD(createDirectory, true, true, false)(sharedAs<NEBFile>(), reply);
}
void NEBFile::getDirectory(Request request) {
    NEB_FILE_FORWARD(getDirectory, false, true, false)(sharedAs<NEBFile>(), reply);
}
// Passes no file: this object only selects the file system and stands as the message's sender.
void NEBFile::getRootDirectory(Request request) { NEB_FILE_FORWARD(getRootDirectories, false, false, false)(reply); }

#undef NEB_FILE_FORWARD

bool NEBFile::exists_sync() {
    checkFSandRO_sync(false, false, false);
    return iFileSystem->exists_sync(*this);
}
bool NEBFile::isDeletable_sync() {
    checkFSandRO_sync(false, false, false);
    return iFileSystem->isDeletable_sync(*this);
}
void NEBFile::loadFile_sync() {
    checkFSandRO_sync(false, false, true);
    iFileSystem->loadFile_sync(*this);
}
void NEBFile::saveFile_sync() {
    checkFSandRO_sync(true, false, true);
    iFileSystem->saveFile_sync(*this);
}
void NEBFile::deleteFile_sync() {
    checkFSandRO_sync(true, false, true);
    iFileSystem->deleteFile_sync(*this);
}
void NEBFile::deleteDirectory_sync(bool withContents) {
    checkFSandRO_sync(true, true, false);
    iFileSystem->deleteDirectory_sync(*this, withContents);
}
void NEBFile::moveToTrash_sync() {
    checkFSandRO_sync(true, false, false);
    iFileSystem->moveToTrash_sync(*this);
}
void NEBFile::moveFile_sync(const NEBFilePtr& destination) {
    checkFSandRO_sync(true, false, false);
    // The destination must not be null, since it is dereferenced here.
    iFileSystem->moveFile_sync(*this, *destination);
}
void NEBFile::copyFile_sync(const NEBFilePtr& destination) {
    checkFSandRO_sync(true, false, true);
    iFileSystem->copyFile_sync(*this, *destination);
}
void NEBFile::createDirectory_sync() {
    checkFSandRO_sync(true, true, false);
    iFileSystem->createDirectory_sync(*this);
}
NEBFileArray NEBFile::getDirectory_sync() {
    checkFSandRO_sync(false, true, false);
    return iFileSystem->getDirectory_sync(*this);
}
NEBFileArray NEBFile::getRootDirectory_sync() {
    checkFSandRO_sync(false, false, false);
    return iFileSystem->getRootDirectories_sync();
}

}  // namespace neb

namespace neb {

namespace {
// Installed once by the dialog module; the file system layer itself holds no UI.
NEBFile::BrowseEntry gBrowseEntry = nullptr;
}  // namespace

// One pointer serves the whole program: a later call replaces the earlier entry, and null puts
// browse back to answering with an error.
void NEBFile::installBrowseEntry(BrowseEntry entry) { gBrowseEntry = entry; }

void NEBFile::browse(BrowseKind kind, const std::string& suggestedName, const NEBFilePtr& start, Request& request,
                     const BrowseOptions& options) {
    NEBFileReply reply;
    reply.message =
        request.message ? request.message : std::make_shared<NEBStateMessage>(request.selector, request.target, "None");
    // With no start file the message keeps the sender it has. That is also why the reply is built
    // here and not by replyFor, which names this file as sender.
    if (start) reply.message->set_sender(start);
    reply.complete = request.complete;
    reply.progress = request.progress;
    reply.error = request.error;
    // With no dialog installed the requester still gets an answer, the error state with code -1,
    // and the return below keeps the null pointer from being called.
    if (!gBrowseEntry) {
        reply.message->set_state(reply.error);
        auto data = reply.message->get_data();
        data.set("errorCode", -1);
        data.set("errorDescription", NEBLocale::getStringForKey(NO_DIALOG_ERROR_MSG));
        reply.message->sendLater(0);
        return;
    }
    // The name of the cancel state travels as its own argument, beside the reply's complete,
    // progress and error names.
    gBrowseEntry(kind, suggestedName, start, reply, options.cancel, options);
}

// This file is the start of the dialog and the sender of the answer; the browseFor variants that
// pass null have neither.
void NEBFile::fileBrowseForOpen(Request request, BrowseOptions options) {
    browse(BrowseKind::OPEN, "", sharedAs<NEBFile>(), request, options);
}

void NEBFile::filebrowseForSave(Request request, BrowseOptions options) {
    browse(BrowseKind::SAVE_AS, "", sharedAs<NEBFile>(), request, options);
}

void NEBFile::browseForDirectory(Request request, BrowseOptions options) {
    browse(BrowseKind::SELECT_DIRECTORY, "", sharedAs<NEBFile>(), request, options);
}

void NEBFile::browseForOpen(Request request, BrowseOptions options) {
    browse(BrowseKind::OPEN, "", nullptr, request, options);
}

void NEBFile::browseForSave(const std::string& suggestedName, Request request, BrowseOptions options) {
    browse(BrowseKind::SAVE_AS, suggestedName, nullptr, request, options);
}

void NEBFile::browseForDirectoryWithoutStart(Request request, BrowseOptions options) {
    browse(BrowseKind::SELECT_DIRECTORY, "", nullptr, request, options);
}

}  // namespace neb
