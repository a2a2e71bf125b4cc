/*
 * Provides the common base of file systems: a registry to find them by id, the making and
 * resolving of file objects, default operations, and the replies and queue of asynchronous work.
 * An operation that must run alone first calls deferIfBusy, which either takes the lock or queues
 * the command. It ends with sendCompleteMsg or sendErrorMsg, which deliver the answer, release the
 * lock and start the next queued command. File objects start in getNewFileObject, so their paths
 * begin with the file system's id. The default asynchronous operations mostly answer "not
 * implemented", while the synchronous ones raise.
 */
#include "neb/filesystem/NEBFileSystem.h"

#include <cmath>
#include <filesystem>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/io/FileErrors.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/resource/NEBLocale.h"

namespace neb {

namespace {

// A function-local static is built on first use, so it is ready even when called while other
// globals are being initialised. The shared pointers keep registered file systems alive until the
// list is cleared.
std::vector<NEBFileSystemPtr>& registry() {
    static std::vector<NEBFileSystemPtr> systems;
    return systems;
}

const aeris::ClassState::Entry kFileSystemClassState(&NEBFileSystem::resetForTesting);

// Quotes stay as they are, so the result suits element content but not attribute values.
std::string escapeXmlText(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// A missing child and an empty one both give an empty string.
std::string childText(const aeris::XML& element, std::string_view name) {
    auto list = element.child(name);
    return list.length() ? list[0].toString() : std::string();
}

// Always returns at least one part and keeps empty ones: "a//b" gives "a", "" and "b", and an
// empty text gives one empty part.
std::vector<std::string> splitOn(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        auto at = text.find(separator, start);
        // At the last part `at` is npos, and the huge count that results is cut by substr to the
        // end of the text.
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

}  // namespace

// Applies a relative path to the start components, which it treats as a floor: ".." can remove
// only what this path has added. From {"id"}, "a/../b" gives {"id", "b"}, while "../b" gives no
// result. Empty and "." components are ignored.
std::optional<std::vector<std::string>> resolveComponents(std::vector<std::string> start,
                                                          const std::string& relativePath) {
    const std::size_t floor = start.size();
    for (auto& part : splitOn(relativePath, '/')) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (start.size() <= floor) return std::nullopt;
            start.pop_back();
            continue;
        }
        start.push_back(part);
    }
    return start;
}

bool isSafeEntryName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length of 4 keeps the null character in the set; without it the view would end
    // before that character. A backslash is allowed here, and callers that refuse it test for it
    // themselves.
    return name.find_first_of(std::string_view("/\r\n\0", 4)) == std::string_view::npos;
}

NEBFileSystem::NEBFileSystem() = default;
NEBFileSystem::~NEBFileSystem() = default;

const std::vector<NEBFileSystemPtr>& NEBFileSystem::fileSystems() { return registry(); }

// Returns the first match, so of two file systems with one id the earlier registered is found.
NEBFileSystemPtr NEBFileSystem::findById(const std::string& id) {
    for (auto& system : registry())
        if (system->get_id() == id) return system;
    return nullptr;
}

namespace {
NEBFileSystem::AccountEntry& accountEntry() {
    static NEBFileSystem::AccountEntry entry;
    return entry;
}
}  // namespace

void NEBFileSystem::resetForTesting() {
    registry().clear();
    accountEntry() = nullptr;
}

void NEBFileSystem::installAccountEntry(AccountEntry entry) { accountEntry() = std::move(entry); }

// Without an installed dialog the request counts as cancelled. The answer goes through sendLater,
// so the caller can finish its own turn before it arrives.
void NEBFileSystem::runAccountDialog(const NEBStateMessagePtr& answer, const std::string& title,
                                     const std::string& text) {
    if (accountEntry()) return accountEntry()(answer, title, text);
    answer->set_state("responseCancel");
    answer->sendLater(0);
}

// Registration makes the file system visible to findById and the other searches of the registry.
// Each call adds an entry, without a check for an id already present.
void NEBFileSystem::construct(const aeris::XML& xml) {
    NEBMessageHandler::construct(xml);
    registry().push_back(sharedAs<NEBFileSystem>());
}

// An absent attribute leaves its setting as it was. Only the exact text "true" makes the file
// system read-only; any other value makes it writable.
void NEBFileSystem::readXML() {
    NEBMessageHandler::readXML();
    const auto& xml = get_xml();
    if (auto name = xml.attributeIfPresent("name")) iFSName = NEBLocale::getStringForKey(*name);
    if (auto readonly = xml.attributeIfPresent("readonly")) iReadOnly = *readonly == "true";
    if (auto timeout = xml.attributeIfPresent("timeout")) set_timeout(Value(*timeout).asNumber());
    if (auto threads = xml.attributeIfPresent("threads")) set_threadCount(Value(*threads).asNumber());
    if (auto auth = xml.attributeIfPresent("auth")) {
        // The login ends at the first comma and the password begins after the last, so "a,b" gives
        // "a" and "b". A value without a comma serves as both.
        auto first = auth->find(',');
        auto last = auth->rfind(',');
        if (first == std::string::npos) {
            setAccountInfo(*auth, *auth);
        } else {
            setAccountInfo(auth->substr(0, first), auth->substr(last + 1));
        }
    }
}

void NEBFileSystem::set_threadCount(double count) { iThreadCount = Value(count).asUInt(); }

void NEBFileSystem::setAccountInfo(const std::string& login, const std::string& password) {
    iAuth.iLogin = login;
    iAuth.iPassword = password;
    iAuth.iHasAccountInfo = true;
}

// Replacing the whole object also clears iHasAccountInfo, not just the two texts.
void NEBFileSystem::deleteAccountInfo() { iAuth = NEBAuth(); }

// --- file objects ---------------------------------------------------------------------

NEBFilePtr NEBFileSystem::getNewFileObject() {
    auto file = NEBObject::create<NEBFile>();
    file->set_fileSystem(sharedAs<NEBFileSystem>());
    file->set_isDirectory(true);
    file->set_pathArray({get_id()});
    return file;
}

// Copies location, kind and dates. Size, owner and content are not carried over, so a clone has to
// be loaded before its content can be used.
NEBFilePtr NEBFileSystem::cloneFile(const NEBFile& file) {
    auto copy = getNewFileObject();
    copy->set_isDirectory(file.get_isDirectory());
    copy->set_pathname(file.get_pathname());
    copy->set_creationDate(file.get_creationDate());
    copy->set_modificationDate(file.get_modificationDate());
    return copy;
}

NEBFilePtr NEBFileSystem::getParent(const NEBFile& file) {
    auto parent = getNewFileObject();
    parent->set_pathname(file.get_path());
    return parent;
}

std::string NEBFileSystem::getFilename(const NEBFile& file) { return file.get_name(); }

// The directory's full pathname becomes the path of the new entry: "id/a/" with the name "b" turns
// into the path array id, a, b. The entry is only described, not created in storage.
NEBFilePtr NEBFileSystem::appendDir(const NEBFile& directory, const std::string& name) {
    auto entry = getNewFileObject();
    entry->set_path(directory.get_pathname());
    entry->set_name(name);
    return entry;
}

NEBFilePtr NEBFileSystem::appendFile(const NEBFile& directory, const std::string& name) {
    auto entry = appendDir(directory, name);
    entry->set_isDirectory(false);
    return entry;
}

// Gives null for an absolute path, a directory that does not start at this file system's id, or a
// path that climbs above the root.
NEBFilePtr NEBFileSystem::resolvePath(const NEBFile& directory, const std::string& relativePath) {
    if (!relativePath.empty() && relativePath[0] == '/') return nullptr;
    auto start = directory.get_pathArray();
    if (!directory.get_name().empty()) start.push_back(directory.get_name());
    if (start.empty() || start[0] != get_id()) return nullptr;
    // Components below the root may climb back only as far as the root itself.
    std::vector<std::string> below(start.begin() + 1, start.end());
    std::vector<std::string> root{get_id()};
    auto joined = std::string();
    for (auto& part : below) {
        joined += part;
        joined += '/';
    }
    joined += relativePath;
    // The directory's own components are part of the joined text, not of the start, because
    // resolveComponents never climbs above its start. For the folder "id/a/b" and "../c" the text
    // is "a/b/../c" and the result is id, a, c.
    auto resolved = resolveComponents(root, joined);
    if (!resolved) return nullptr;
    auto file = getNewFileObject();
    file->set_pathArray(*resolved);
    // The last component stays in the path array and the name is empty. The object is also still
    // marked as a directory, since the text alone does not tell files from folders.
    file->set_name("");
    return file;
}

// Puts the id in front and makes sure a slash separates the two: with the id "local", "/home/x"
// becomes "local/home/x" and "x" becomes "local/x".
std::string NEBFileSystem::fromNativePath(const std::string& nativePath) const {
    std::string result = get_id();
    if (nativePath.empty() || nativePath[0] != '/') result += '/';
    result += nativePath;
    return result;
}

// Cuts the id off again and keeps the slash behind it: "local/home/x" gives "/home/x". A text that
// does not begin with the id comes back unchanged.
std::string NEBFileSystem::toNativePath(const std::string& pathname) const {
    const auto& id = get_id();
    if (pathname.compare(0, id.size(), id) != 0) return pathname;
    return pathname.substr(id.size());
}

std::string NEBFileSystem::getURL(const NEBFile&) { return {}; }

std::string NEBFileSystem::imageIdForFile(const NEBFile& file) const {
    return file.get_isDirectory() ? "genericFolderIcon" : "genericFileIcon";
}

// Stores location and kind only, not dates, size or content. The pathname and id are escaped
// because a name may hold characters such as an ampersand, which would otherwise break the parse
// below. The element names must agree with those deserialize reads.
aeris::XML NEBFileSystem::serialize(const NEBFile& file) {
    std::string markup = "<file><pathname>";
    markup += escapeXmlText(file.get_pathname());
    markup += "</pathname><isDirectory>";
    markup += file.get_isDirectory() ? "true" : "false";
    markup += "</isDirectory><fileSystem>";
    markup += escapeXmlText(get_id());
    markup += "</fileSystem></file>";
    return aeris::XML::parse(markup);
}

NEBFilePtr NEBFileSystem::deserialize(const aeris::XML& element) {
    if (childText(element, "fileSystem") != get_id()) return nullptr;
    auto file = getNewFileObject();
    auto pathname = childText(element, "pathname");
    // A stored path of another file system, or one that climbs out, names nothing here.
    auto parts = splitOn(pathname, '/');
    if (parts.empty() || parts[0] != get_id()) return nullptr;
    // Only a component that is exactly ".." is refused; a name such as "a..b" passes.
    for (std::size_t i = 1; i < parts.size(); ++i)
        if (parts[i] == "..") return nullptr;
    file->set_pathname(pathname);
    // The flag must be set in both cases, as the new object starts out as a directory.
    file->set_isDirectory(childText(element, "isDirectory") == "true");
    return file;
}

// --- stubs ----------------------------------------------------------------------------

void NEBFileSystem::answerNotImplemented(const NEBFileReply& reply) {
    sendErrorMsg(reply, -1, NEBLocale::getStringForKey(NOT_IMPLEMENTED_ERROR_MSG), true);
}

// Always throws, which is why the synchronous defaults below need no return statement even where
// they have a result type.
void NEBFileSystem::raiseNoSync() const {
    std::string text = "Filesystem ";
    text += iFSName;
    text += " doesn't have synchronous file operations !";
    throw aeris::IllegalOperationError(text, 0);
}

void NEBFileSystem::exists(const NEBFilePtr&, NEBFileReply reply) { answerNotImplemented(reply); }
void NEBFileSystem::isDeletable(const NEBFilePtr&, NEBFileReply reply) { answerNotImplemented(reply); }
void NEBFileSystem::getDirectory(const NEBFilePtr&, NEBFileReply reply) { answerNotImplemented(reply); }
void NEBFileSystem::getRootDirectories(NEBFileReply reply) { answerNotImplemented(reply); }
void NEBFileSystem::loadFile(const NEBFilePtr&, NEBFileReply reply) { answerNotImplemented(reply); }
void NEBFileSystem::saveFile(const NEBFilePtr&, NEBFileReply reply) { answerNotImplemented(reply); }
void NEBFileSystem::deleteFile(const NEBFilePtr&, NEBFileReply reply) { answerNotImplemented(reply); }
void NEBFileSystem::deleteDirectory(const NEBFilePtr&, bool, NEBFileReply reply) { answerNotImplemented(reply); }
// Unlike its neighbours this default does real work: a folder is deleted with its contents, and
// anything else, a null file included, goes to deleteFile. A file system that implements only
// those two therefore deletes the entry for good. The synchronous form has no such fallback and
// raises.
void NEBFileSystem::moveToTrash(const NEBFilePtr& file, NEBFileReply reply) {
    if (file && file->get_isDirectory())
        deleteDirectory(file, true, std::move(reply));
    else
        deleteFile(file, std::move(reply));
}
void NEBFileSystem::moveFile(const NEBFilePtr&, const NEBFilePtr&, NEBFileReply reply) { answerNotImplemented(reply); }
void NEBFileSystem::copyFile(const NEBFilePtr&, const NEBFilePtr&, NEBFileReply reply) { answerNotImplemented(reply); }
void NEBFileSystem::createDirectory(const NEBFilePtr&, NEBFileReply reply) { answerNotImplemented(reply); }

bool NEBFileSystem::exists_sync(const NEBFile&) { raiseNoSync(); }
bool NEBFileSystem::isDeletable_sync(const NEBFile&) { raiseNoSync(); }
NEBFileArray NEBFileSystem::getDirectory_sync(const NEBFile&) { raiseNoSync(); }
NEBFileArray NEBFileSystem::getRootDirectories_sync() { raiseNoSync(); }
void NEBFileSystem::loadFile_sync(NEBFile&) { raiseNoSync(); }
void NEBFileSystem::saveFile_sync(NEBFile&) { raiseNoSync(); }
void NEBFileSystem::deleteFile_sync(const NEBFile&) { raiseNoSync(); }
void NEBFileSystem::deleteDirectory_sync(const NEBFile&, bool) { raiseNoSync(); }
void NEBFileSystem::moveToTrash_sync(const NEBFile&) { raiseNoSync(); }
void NEBFileSystem::moveFile_sync(NEBFile&, const NEBFile&) { raiseNoSync(); }
void NEBFileSystem::copyFile_sync(const NEBFile&, const NEBFile&) { raiseNoSync(); }
void NEBFileSystem::createDirectory_sync(const NEBFile&) { raiseNoSync(); }

// --- replies and queue ----------------------------------------------------------------

std::string NEBFileSystem::replaceErrorStringForKnownId(int errorId, const std::string& text) {
    namespace ids = aeris::errorIds;
    // For the listed ids the caller's text is dropped in favour of a localised one, whose key ends
    // in the id and carries the runtime's words after the equals sign. Any other id keeps the
    // caller's text.
    switch (errorId) {
        case ids::FILE_IO:
        case ids::ILLEGAL_PATH:
        case ids::ACCESS_DENIED:
        case ids::FILE_EXISTS:
        case ids::FILE_NOT_FOUND:
        case ids::NO_SPACE:
        case ids::NO_RESOURCES:
        case ids::NOT_A_FILE:
        case ids::NOT_A_DIRECTORY:
        case ids::READ_ONLY:
        case ids::CROSS_DEVICE:
        case ids::DIRECTORY_NOT_EMPTY:
        case ids::DESTINATION_EXISTS:
        case ids::CANNOT_DELETE:
        case ids::IN_USE:
        case ids::OVERWRITES_CONTAINER:
        case ids::NO_APPLICATION:
        case ids::FILE_TOO_LARGE:
            // The runtime's words for the cause, which the program's other failed writes say
            // too: a full disk reads the same from Save As Picture as from an export.
            return NEBLocale::getStringForKey("$$$/nebfilesystem/errormessage/" + std::to_string(errorId) + "=" +
                                              aeris::fileErrors::textForId(errorId));
        default: return text;
    }
}

namespace {
void deliver(const NEBStateMessagePtr& message, bool later) {
    if (later)
        message->sendLater(0);
    else
        message->send();
}
}  // namespace

// Ends an operation with a failure. State and data are filled in before delivery, and the lock is
// released only afterwards, so a request made through deferIfBusy during the delivery is queued
// first and then started by the last line.
void NEBFileSystem::sendErrorMsg(const NEBFileReply& reply, int errorId, const std::string& text, bool later) {
    if (!reply.message) throw aeris::ArgumentError("A file operation needs its message.", 0);
    reply.message->set_state(reply.error);
    auto data = reply.message->get_data();
    data.set("errorCode", errorId);
    data.set("errorDescription", replaceErrorStringForKnownId(errorId, text));
    deliver(reply.message, later);
    // The lock must be open before the next command runs, or that command would find the file
    // system busy in deferIfBusy and queue itself again.
    iIsLocked = false;
    runNextCommandFromQueue();
}

// Leaves lock and queue alone, because the operation is still running. The same message object
// later carries the final answer, so its state and data are overwritten from one report to the
// next.
void NEBFileSystem::sendProgressMsg(const NEBFileReply& reply, double loaded, double total) {
    if (!reply.message) throw aeris::ArgumentError("A file operation needs its message.", 0);
    reply.message->set_state(reply.progress);
    auto data = reply.message->get_data();
    data.set("bytesloaded", loaded);
    data.set("bytestotal", total);
    reply.message->send();
}

// Ends an operation with success, in the same order as sendErrorMsg. Result data must already be
// in the message, as nothing is added here.
void NEBFileSystem::sendCompleteMsg(const NEBFileReply& reply, bool later) {
    if (!reply.message) throw aeris::ArgumentError("A file operation needs its message.", 0);
    reply.message->set_state(reply.complete);
    deliver(reply.message, later);
    iIsLocked = false;
    runNextCommandFromQueue();
}

void NEBFileSystem::addCommandToQueue(std::function<void()> command) { iCommandQueue.push_back(std::move(command)); }

void NEBFileSystem::runNextCommandFromQueue() {
    if (iCommandQueue.empty()) return;
    // The command is taken out of the queue before it runs, since it may add to or advance the
    // queue itself.
    auto command = std::move(iCommandQueue.front());
    iCommandQueue.pop_front();
    command();
}

// Returns true when the command was queued, and the caller must then return without doing the
// work. On false the caller holds the lock and has to finish through sendCompleteMsg or
// sendErrorMsg, as these release it and move the queue on.
bool NEBFileSystem::deferIfBusy(std::function<void()> command) {
    if (iIsLocked) {
        addCommandToQueue(std::move(command));
        return true;
    }
    iIsLocked = true;
    return false;
}

// The first local file system in the registry takes all the paths, and the files come back in the
// order given. Without a local one the result is empty, just as for an empty list.
NEBFileArray NEBFileSystem::createNebFilesFromNative(const std::vector<std::string>& nativePaths) {
    for (auto& system : registry()) {
        if (!system->get_isLocal()) continue;
        NEBFileArray files;
        for (auto& path : nativePaths) {
            auto file = system->getNewFileObject();
            file->set_pathname(system->fromNativePath(path));
            // Looks at the disk at the time of the call; a path that does not exist is marked as a
            // file.
            file->set_isDirectory(std::filesystem::is_directory(path));
            files.push_back(file);
        }
        return files;
    }
    return {};
}

}  // namespace neb
