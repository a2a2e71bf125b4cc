/*
 * Hands out shared objects for rooted store paths and carries out file operations through the
 * runtime file behind each. A path given by a caller, resolved from another item or cut from a
 * native listing goes through create(), which normalises it, asks the client's registry and only
 * then builds and registers a new object. Synchronous calls that alter the store act on the
 * runtime file first and report to the client afterwards; asynchronous ones attach a
 * SyncFileChangeNotifier before they start. Events of the runtime file reach this object's
 * listeners through m_forwards, which keeps one subscription per event type.
 */
#include "sync/SyncFile.h"

#include <filesystem>

#include "aeris/core/Errors.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/io/File.h"
#include "aeris/io/FileListEvent.h"
#include "sync/SyncConstants.h"
#include "sync/SyncEngine.h"
#include "sync/SyncEngineLogger.h"
#include "sync/SyncEvents.h"
#include "sync/SyncFileChangeNotifier.h"

namespace sv::sync {

namespace {

std::shared_ptr<SyncEngine> engine() { return SyncEngine::instance(); }

// Inside `root` once links are followed as far as the path exists.
bool staysInside(const std::filesystem::path& root, const std::filesystem::path& p) {
    std::error_code ec;
    // weakly_canonical accepts a path whose tail does not exist yet, so an item can be named
    // before it is created. An error on either path counts as outside, and create() then refuses
    // the path.
    const auto r = std::filesystem::weakly_canonical(root, ec);
    if (ec) return false;
    const auto c = std::filesystem::weakly_canonical(p, ec);
    if (ec) return false;
    // Whole components are compared, not characters: with root /d/files, the path /d/files2/a
    // fails at "files2", while /d/files/a matches up to the root's end and passes.
    auto ri = r.begin(), ci = c.begin();
    for (; ri != r.end(); ++ri, ++ci)
        if (ci == c.end() || *ri != *ci) return false;
    return true;
}

}  // namespace

std::string SyncFile::normalise(const std::string& path) {
    if (path.empty()) throw aeris::ArgumentError("Path is empty.");
    if (path[0] != '/') throw aeris::ArgumentError("Path is not rooted in /.");
    if (path.find('\0') != std::string::npos) throw aeris::ArgumentError("Path holds a NUL character.");
    // Rebuilds the path part by part: "/a//./b/" yields "", "a", "", ".", "b", of which "a" and
    // "b" are kept, giving "/a/b". Only a part that is exactly ".." is refused, so "/a..b" passes.
    // If nothing is kept, the result is "/".
    std::string out;
    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + at, end - at);
        if (part == "..") throw aeris::ArgumentError("Path leaves the store.");
        if (!part.empty() && part != ".") {
            out += '/';
            out += part;
        }
        at = end + 1;
    }
    return out.empty() ? "/" : out;
}

SyncFile::SyncFile(Passkey, std::string path, std::shared_ptr<aeris::File> file)
    : m_path(std::move(path)), m_file(std::move(file)) {}

SyncFilePtr SyncFile::create(const std::string& path) {
    auto client = engine();
    // Normalising comes before the lookup so that "/a/b" and "/a//b/" find the same registered
    // object.
    const std::string normal = normalise(path);
    auto found = client->findRegisteredFiles(normal);
    if (!found.empty()) return found.front();
    const std::string files = client->filesDirectory()->nativePath();
    // The normal form starts with "/", so it can be appended directly; the root is special because
    // appending "/" would leave a trailing separator on the native path.
    const std::string native = normal == "/" ? files : files + normal;
    if (!staysInside(files, native)) throw aeris::ArgumentError("Path leaves the store.");
    auto made = std::make_shared<SyncFile>(Passkey{}, normal, std::make_shared<aeris::File>(native));
    // The fields are filled directly rather than through the setters, so a new object starts with
    // the client's current values without logging or dispatching a change.
    made->m_status = client->getFileStatus(made);
    made->m_activity = client->getFileActivity(made);
    client->registerFile(made);
    return made;
}

std::string SyncFile::toString() const {
    return "[SyncFile path=\"" + m_path + "\" status=\"" + m_status + "\" activity=\"" + m_activity + "\"]";
}

bool SyncFile::exists() const { return m_file->exists(); }
bool SyncFile::isDirectory() const { return m_file->isDirectory(); }
SyncFilePtr SyncFile::parent() const {
    if (isRoot()) return nullptr;
    // A normalised path other than "/" has a slash and does not end in one: "/a/b" gives "/a", and
    // "/a", whose only slash is at 0, gives "/".
    const std::size_t slash = m_path.rfind('/');
    return create(slash == 0 ? "/" : m_path.substr(0, slash));
}
std::string SyncFile::name() const { return m_file->name(); }
std::string SyncFile::basename() const {
    const std::string n = name();
    const std::size_t dot = n.rfind('.');
    return dot == std::string::npos ? n : n.substr(0, dot);
}
std::string SyncFile::extension() const { return m_file->extension(); }
double SyncFile::creationDate() const { return m_file->creationDate(); }
double SyncFile::modificationDate() const { return m_file->modificationDate(); }
double SyncFile::size() const { return m_file->size(); }

void SyncFile::setStatus(const std::string& status) {
    // An unchanged value ends here, so listeners hear real transitions only. The old value is
    // copied before the assignment because the event carries both, and the field is already
    // updated when listeners run.
    if (status == m_status) return;
    std::string old = m_status;
    SyncEngineLogger::debug({"SyncFile", "status", old, status, m_path});
    m_status = status;
    if (hasEventListener(PropertyChangeEvent::PROPERTY_CHANGE))
        dispatchEvent(std::make_shared<PropertyChangeEvent>("status", aeris::Value(old), aeris::Value(status)));
}

void SyncFile::setActivity(const std::string& activity) {
    if (activity == m_activity) return;
    std::string old = m_activity;
    SyncEngineLogger::debug({"SyncFile", "activity", old, activity, m_path});
    m_activity = activity;
    if (hasEventListener(PropertyChangeEvent::PROPERTY_CHANGE))
        dispatchEvent(std::make_shared<PropertyChangeEvent>("activity", aeris::Value(old), aeris::Value(activity)));
}

// shared_from_this() needs an object owned by a shared_ptr, which create() ensures; calling this
// from the constructor would throw.
void SyncFile::notifyChanged() { engine()->notifyChanged(std::static_pointer_cast<SyncFile>(shared_from_this())); }

void SyncFile::cancel() { m_file->cancel(); }

SyncFilePtr SyncFile::resolvePath(const std::string& path) const {
    if (!path.empty() && path[0] == '/') return create(path);
    // Climbing is worked out here because create() refuses "..". The item's own name counts as a
    // folder: "/a/b" with "../c" builds [a, b], pops b, pushes c and gives "/a/c". A rooted
    // argument skips this step, so ".." in it is refused.
    std::vector<std::string> parts;
    auto split = [&parts](const std::string& p) {
        std::size_t at = 0;
        while (at <= p.size()) {
            std::size_t end = p.find('/', at);
            if (end == std::string::npos) end = p.size();
            const std::string part = p.substr(at, end - at);
            if (part == "..") {
                if (parts.empty()) throw aeris::ArgumentError("Path leaves the store.");
                parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            at = end + 1;
        }
    };
    split(m_path);
    split(path);
    std::string joined;
    for (const auto& p : parts) joined += "/" + p;
    return create(joined.empty() ? "/" : joined);
}

void SyncFile::refuseRoot(bool async, const char* message) {
    // A synchronous caller gets an exception; an asynchronous one gets the same message as an
    // ioError event on this object, since no operation starts on the runtime file.
    if (!async) throw aeris::IOError(message);
    dispatchEvent(std::make_shared<aeris::IOErrorEvent>(aeris::IOErrorEvent::IO_ERROR, false, false, message, 0));
}

void SyncFile::createDirectory() {
    if (isRoot()) throw aeris::IOError("Cannot create ROOT directory.");
    // A directory that is already there is left alone and not reported, as nothing changed.
    if (exists() && isDirectory()) return;
    m_file->createDirectory();
    notifyChanged();
}

void SyncFile::deleteDirectory(bool contents) {
    if (isRoot()) return refuseRoot(false, "Cannot delete ROOT directory.");
    // The report follows the operation, so an exception from the runtime file leaves the client
    // untold of a change that did not complete. The other synchronous operations keep the same
    // order.
    m_file->deleteDirectory(contents);
    notifyChanged();
}

void SyncFile::deleteDirectoryAsync(bool contents) {
    if (isRoot()) return refuseRoot(true, "Cannot delete ROOT directory.");
    // Attached before the operation starts so that its answer cannot be missed. No dispatcher is
    // passed: the events fire on m_file, and addEventListener() already forwards those to this
    // object's listeners.
    SyncFileChangeNotifier::attach(m_file, {std::static_pointer_cast<SyncFile>(shared_from_this())});
    m_file->deleteDirectoryAsync(contents);
}

void SyncFile::deleteFile() {
    if (isRoot()) return refuseRoot(false, "Cannot delete ROOT directory.");
    m_file->deleteFile();
    notifyChanged();
}

void SyncFile::deleteFileAsync() {
    if (isRoot()) return refuseRoot(true, "Cannot delete ROOT directory.");
    SyncFileChangeNotifier::attach(m_file, {std::static_pointer_cast<SyncFile>(shared_from_this())});
    m_file->deleteFileAsync();
}

std::vector<SyncFilePtr> SyncFile::convertFilesToSyncFiles(const std::vector<std::shared_ptr<aeris::File>>& files) {
    auto client = engine();
    const std::string prefix = client->filesDirectory()->nativePath();
    const std::string tsdata = client->tsDataDirectory()->nativePath();
    std::vector<SyncFilePtr> out;
    for (const auto& f : files) {
        const std::string& native = f->nativePath();
        // Entries outside the files folder are skipped. For the rest the folder's native path is
        // cut off: with "/d/files", the entry "/d/files/a/b.txt" becomes "/a/b.txt", which
        // create() turns into an item.
        if (native == tsdata || native.compare(0, prefix.size(), prefix) != 0) continue;
        out.push_back(create(native.substr(prefix.size())));
    }
    return out;
}

std::vector<SyncFilePtr> SyncFile::getDirectoryListing() const {
    return convertFilesToSyncFiles(m_file->getDirectoryListing());
}
// The result arrives as a directoryListing event on m_file; handleConvertFilesAndDispatch() turns
// its entries into items for listeners added here.
void SyncFile::getDirectoryListingAsync() { m_file->getDirectoryListingAsync(); }

// The target is a plain runtime file and this item stays as it is, so nothing is reported.
void SyncFile::copyTo(const aeris::File& to, bool overwrite) const { m_file->copyTo(to, overwrite); }
void SyncFile::copyToSyncFile(const SyncFilePtr& to, bool overwrite) {
    m_file->copyTo(*to->file(), overwrite);
    to->notifyChanged();
}
void SyncFile::copyToAsync(const std::shared_ptr<aeris::File>& to, bool overwrite) { m_file->copyToAsync(to, overwrite); }
void SyncFile::copyToSyncFileAsync(const SyncFilePtr& to, bool overwrite) {
    SyncFileChangeNotifier::attach(m_file, {to});
    m_file->copyToAsync(to->file(), overwrite);
}
void SyncFile::copyFrom(const aeris::File& source, bool overwrite) {
    source.copyTo(*m_file, overwrite);
    notifyChanged();
}
void SyncFile::copyFromAsync(const std::shared_ptr<aeris::File>& source, bool overwrite) {
    auto self = std::static_pointer_cast<SyncFile>(shared_from_this());
    // Here the events fire on the source, not on m_file, so forwarding would not catch them.
    // Passing this item as dispatcher lets its listeners hear how the operation ended.
    SyncFileChangeNotifier::attach(source, {self}, self);
    source->copyToAsync(m_file, overwrite);
}
void SyncFile::moveTo(const aeris::File& to, bool overwrite) {
    m_file->moveTo(to, overwrite);
    notifyChanged();
}
void SyncFile::moveToSyncFile(const SyncFilePtr& to, bool overwrite) {
    m_file->moveTo(*to->file(), overwrite);
    // A move alters both ends: the item goes from here and appears at the target, so both are
    // reported.
    notifyChanged();
    to->notifyChanged();
}
void SyncFile::moveToAsync(const std::shared_ptr<aeris::File>& to, bool overwrite) {
    SyncFileChangeNotifier::attach(m_file, {std::static_pointer_cast<SyncFile>(shared_from_this())});
    m_file->moveToAsync(to, overwrite);
}
void SyncFile::moveToSyncFileAsync(const SyncFilePtr& to, bool overwrite) {
    SyncFileChangeNotifier::attach(m_file, {to});
    m_file->moveToAsync(to->file(), overwrite);
}
void SyncFile::moveFrom(const aeris::File& source, bool overwrite) {
    source.moveTo(*m_file, overwrite);
    notifyChanged();
}
void SyncFile::moveFromAsync(const std::shared_ptr<aeris::File>& source, bool overwrite) {
    auto self = std::static_pointer_cast<SyncFile>(shared_from_this());
    SyncFileChangeNotifier::attach(source, {self}, self);
    source->moveToAsync(m_file, overwrite);
}

// --- forwarding --------------------------------------------------------------------------

aeris::ListenerId SyncFile::addEventListener(const std::string& type, Listener listener) {
    Forward& f = m_forwards[type];
    // Property changes are raised by this object itself, so they need no subscription on the file.
    // Other types subscribe once, when their first listener arrives.
    if (f.ours.empty() && type != PropertyChangeEvent::PROPERTY_CHANGE) {
        // A strong pointer would form a cycle, since this object owns m_file and m_file holds the
        // listener.
        std::weak_ptr<SyncFile> weak = std::static_pointer_cast<SyncFile>(shared_from_this());
        const bool listing = type == aeris::FileListEvent::DIRECTORY_LISTING;
        f.onFile = m_file->addEventListener(type, [weak, listing](const std::shared_ptr<aeris::Event>& e) {
            auto self = weak.lock();
            if (!self) return;
            if (listing) self->handleConvertFilesAndDispatch(e);
            else self->handleDispatch(e);
        });
    }
    const aeris::ListenerId id = EventDispatcher::addEventListener(type, std::move(listener));
    f.ours.push_back(id);
    return id;
}

bool SyncFile::removeEventListener(aeris::ListenerId id) {
    if (!EventDispatcher::removeEventListener(id)) return false;
    for (auto it = m_forwards.begin(); it != m_forwards.end(); ++it) {
        auto& ours = it->second.ours;
        if (std::erase(ours, id) == 0) continue;
        if (ours.empty()) {
            // onFile is unset for property changes, which have no subscription to remove.
            if (it->second.onFile) m_file->removeEventListener(it->second.onFile);
            // Erasing invalidates both the iterator and the reference to its list, so the loop
            // must end right after.
            m_forwards.erase(it);
        }
        break;
    }
    return true;
}

void SyncFile::handleDispatch(const std::shared_ptr<aeris::Event>& event) {
    // Listeners get a copy, and a preventDefault() on it is carried back so that the runtime file
    // sees their decision.
    auto copy = event->clone();
    dispatchEvent(copy);
    if (copy->isDefaultPrevented()) event->preventDefault();
}

void SyncFile::handleConvertFilesAndDispatch(const std::shared_ptr<aeris::Event>& event) {
    // The cast relies on addEventListener() choosing this handler for directoryListing only. The
    // event is rebuilt, not cloned, because its entries change from runtime files to items.
    auto listing = std::static_pointer_cast<aeris::FileListEvent>(event);
    auto files = convertFilesToSyncFiles(listing->files);
    auto out = std::make_shared<SyncFileListEvent>(event->type(), event->bubbles(), event->cancelable(), std::move(files));
    dispatchEvent(out);
    if (out->isDefaultPrevented()) event->preventDefault();
}

}  // namespace sv::sync
