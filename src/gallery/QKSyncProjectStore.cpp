/*
 * Extends the local project store so that the sync client learns of what changes in the folder.
 * Saves go through a write object that opens a streamed save on the sync wrapper, feeds it blocks
 * and commits or drops it by its handle. The other changes are made by the local store first and
 * then reported path by path, provided the wrapper is initialised. The write object keeps a
 * reference to its store, so the store must outlive it.
 */
#include "gallery/QKSyncProjectStore.h"

#include <algorithm>
#include <initializer_list>

#include "media/sync/QKSyncEngine.h"
#include "media/sync/QKSyncFile.h"
#include "neb/core/NEBObject.h"
#include "aeris/core/Errors.h"
#include "sync/SyncEngine.h"
#include "sync/SyncFile.h"

namespace gallery {

namespace {

// Takes the wrapper's answers to one save.
class SaveAnswer : public neb::NEBObject {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        auto m = std::dynamic_pointer_cast<neb::NEBStateMessage>(message);
        if (!m) return false;
        state = m->get_state();
        const auto error = m->get_data()["error"];
        // A later message without an error string replaces the state but leaves the earlier text,
        // so the last reported reason can still be read.
        if (error.isString()) text = error.asString();
        return true;
    }
    std::string state;
    std::string text;
};

// One streamed save, used in the order open, append, commit. The handle marks the save as running:
// without it append and commit return false and guard does nothing. Success is judged from the
// wrapper's return values together with the state collected in iAnswer.
class WrapperWrite : public QKStoreWrite {
public:
    explicit WrapperWrite(const QKSyncProjectStore& store) : iStore(store) {}
    // Dropping the object without a commit abandons the save; after a commit the handle is already
    // empty and this does nothing.
    ~WrapperWrite() override { abort(); }

    bool open(const std::string& nativePath) override {
        const std::string path = iStore.storePath(nativePath);
        // An empty path or the root names no project file, so the save is refused before the
        // wrapper is asked for.
        if (path.empty() || path == "/") return fail("the project is not in the store");
        iWrapper = media::QKSyncEngine::get_instance();
        iHandle = iWrapper->startSaveSyncFileStream(std::make_shared<media::QKSyncFile>(path), message());
        // A state that arrived while the save was being started means it did not simply begin, so
        // open reports failure.
        return iAnswer->state.empty();
    }
    bool append(std::span<const std::uint8_t> block) override {
        return iHandle && iWrapper->progressSaveSyncFileStream(block, iHandle, message());
    }
    bool commit() override {
        if (!iHandle) return fail("the save was not opened");
        const bool done = iWrapper->completeSaveSyncFileStream(iHandle, message());
        // The diverted path and the identity are read from the handle, so both must be fetched
        // before it is reset. An empty diverted path leaves committedPath empty.
        const std::string saved = media::QKSyncEngine::divertedPath(iHandle);
        iSaved = saved.empty() ? std::string() : iStore.nativePath(saved);
        iSavedFile = media::QKSyncEngine::savedIdentity(iHandle);
        iHandle.reset();
        // Both are needed: the call has to return true and the last state has to be the complete
        // one.
        return done && iAnswer->state == media::QKSyncEngine::STATE_COMPLETE;
    }
    // The temporary goes with the handle; the project stays as it was.
    void abort() override { iHandle.reset(); }
    std::string error() const override { return iAnswer->text; }
    void guard(const editor::app::QKFileIdentity& expected, std::function<std::string()> divert) override {
        if (!iHandle) return;
        const QKSyncProjectStore& store = iStore;
        // The callback captures the store and not this object, so it does not depend on the write
        // still existing. It turns the native path that divert gives into a store path, the form
        // the wrapper works with.
        iWrapper->guardSaveSyncFileStream(iHandle, expected,
                                          [&store, divert = std::move(divert)] { return store.storePath(divert()); });
    }
    std::string committedPath() const override { return iSaved; }
    std::optional<editor::app::QKFileIdentity> committedIdentity() const override { return iSavedFile; }

private:
    // A new message for each wrapper call, all naming the same iAnswer, which therefore gathers
    // the state and error of the whole save.
    neb::NEBStateMessagePtr message() {
        auto m = std::make_shared<neb::NEBStateMessage>("saveFile", iAnswer);
        m->set_data(aeris::Value::map());
        return m;
    }
    bool fail(const std::string& why) {
        iAnswer->text = why;
        return false;
    }

    const QKSyncProjectStore& iStore;
    std::shared_ptr<SaveAnswer> iAnswer = neb::NEBObject::create<SaveAnswer>();
    std::shared_ptr<media::QKSyncEngine> iWrapper;
    media::QKSyncEngine::SaveHandlePtr iHandle;
    std::string iSaved;
    std::optional<editor::app::QKFileIdentity> iSavedFile;
};

}  // namespace

QKSyncProjectStore::QKSyncProjectStore(std::function<std::string()> root) : QKLocalProjectStore(std::move(root)) {}

std::optional<std::vector<QKStoreEntry>> QKSyncProjectStore::listFolder(const std::string& folder) {
    auto entries = QKLocalProjectStore::listFolder(folder);
    // Hidden at the top level only: a folder of the same name further down is listed, and so is a
    // plain file of that name. A failed listing passes through as nullopt.
    if (entries && (folder.empty() || folder == "/"))
        std::erase_if(*entries, [](const QKStoreEntry& e) {
            return e.isDirectory && e.basename == sv::sync::SyncEngine::SYNC_TSDATA_DIRECTORY;
        });
    return entries;
}

std::unique_ptr<QKStoreWrite> QKSyncProjectStore::newWrite() { return std::make_unique<WrapperWrite>(*this); }

namespace {

// A change made beside the sync client: each path it touched waits for upload and the
// client synchronises again. An answer that is not empty is the change's failure.
std::string told(std::string error, std::initializer_list<std::string> paths) {
    if (!error.empty() || !media::QKSyncEngine::get_instance()->get_isInitialized()) return error;
    for (const auto& path : paths) {
        // Caught per path, so a failure on the first path of a move still lets the second be
        // reported.
        try {
            sv::sync::SyncFile::create(path)->notifyChanged();
        } catch (const aeris::Error&) {
            // The change is made; the next full scan finds it.
        }
    }
    return error;
}

}  // namespace

std::string QKSyncProjectStore::moveEntry(const std::string& from, const std::string& to, bool replace) {
    // Both ends changed: the source is gone and the target is new or replaced. When the local move
    // fails, neither is reported.
    return told(QKLocalProjectStore::moveEntry(from, to, replace), {from, to});
}

std::string QKSyncProjectStore::copyEntry(const std::string& from, const std::string& to) {
    return told(QKLocalProjectStore::copyEntry(from, to), {to});
}

std::string QKSyncProjectStore::removeEntry(const std::string& path) {
    // A folder's delete that stops part way has still removed the rest: the engine hears of it.
    std::string error = QKLocalProjectStore::removeEntry(path);
    // The empty error makes the report go out even after a failed delete; the delete's own error
    // is what the caller gets.
    told({}, {path});
    return error;
}

std::string QKSyncProjectStore::createFolder(const std::string& path) {
    return told(QKLocalProjectStore::createFolder(path), {path});
}

std::string QKSyncProjectStore::importFile(const std::string& nativeSource, const std::string& to) {
    return told(QKLocalProjectStore::importFile(nativeSource, to), {to});
}

std::optional<std::pair<std::string, std::string>> QKSyncProjectStore::syncState(const std::string& path) const {
    // Nullopt covers both a wrapper that is not initialised and a path the client raises an error
    // for, so callers see one "not known" answer.
    if (!media::QKSyncEngine::get_instance()->get_isInitialized()) return std::nullopt;
    try {
        auto file = sv::sync::SyncFile::create(path);
        return std::pair{file->status(), file->activity()};
    } catch (const aeris::Error&) {
        return std::nullopt;
    }
}

}  // namespace gallery
