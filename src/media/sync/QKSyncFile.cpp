/*
 * Describes entries of the project store as plain records, made either from a path text or from a
 * library item. A path goes through setPath, which derives name, base name and folder flag;
 * createSyncFile copies the library's own values instead. Parents are looked up late: ensureParent
 * fills a null parent when it is first needed, and the folder tests climb the tree through it.
 */
#include "media/sync/QKSyncFile.h"

#include "aeris/core/Date.h"
#include "sync/SyncFile.h"

namespace media {

namespace {
QKSyncFile::Date now() { return std::make_shared<double>(aeris::Date().getTime()); }
}  // namespace

QKSyncFile::QKSyncFile(const std::string& p) : path(p), creationDate(now()), modificationDate(now()) {
    if (!p.empty()) setPath(p);
}

void QKSyncFile::setPath(const std::string& p) {
    const auto slash = p.rfind('/');
    name = slash == std::string::npos ? p : p.substr(slash + 1);
    const auto dot = name.rfind('.');
    basename = dot == std::string::npos || dot == 0 ? std::string() : name.substr(0, dot);
    // "/a/b.txt" gives the name "b.txt", the base name "b" and the same path; "x" becomes "/x";
    // "/a/" has an empty name and stays "/a/", which makes it a folder.
    path = (slash == std::string::npos ? std::string() : p.substr(0, slash)) + "/" + name;
    isDirectory = !path.empty() && path.back() == '/';
}

std::string QKSyncFile::getBasePath() const {
    if (isDirectory) return path;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

QKSyncFilePtr QKSyncFile::clone() const {
    // Starts from the empty path so that nothing is derived: fields that came from the library
    // need not agree with setPath's rules.
    auto copy = std::make_shared<QKSyncFile>();
    copy->name = name;
    copy->basename = basename;
    copy->path = path;
    copy->status = status;
    copy->isDirectory = isDirectory;
    copy->parent = parent;
    copy->activity = activity;
    copy->modificationDate = modificationDate;
    copy->creationDate = creationDate;
    return copy;
}

bool QKSyncFile::isNestedFile(const QKSyncFile& folder, const QKSyncFile& file) {
    return folder.isDirectory && file.path.rfind(folder.path, 0) == 0;
}

QKSyncFilePtr QKSyncFile::createSyncFile(const std::shared_ptr<sv::sync::SyncFile>& syncFile) {
    if (!syncFile) return nullptr;
    auto record = std::make_shared<QKSyncFile>();
    record->basename = syncFile->basename();
    record->name = syncFile->name();
    record->path = syncFile->path();
    record->status = syncFile->status();
    record->isDirectory = syncFile->isDirectory();
    record->activity = syncFile->activity();
    // A missing item keeps the current time that the constructor gave both dates.
    if (exists(*record)) {
        record->modificationDate = std::make_shared<double>(syncFile->modificationDate());
        record->creationDate = std::make_shared<double>(syncFile->creationDate());
    }
    return record;
}

bool QKSyncFile::exists(const QKSyncFile& file) { return sv::sync::SyncFile::create(file.path)->exists(); }

QKSyncFilePtr QKSyncFile::ensureParent(const QKSyncFilePtr& file) {
    if (!file->parent) file->parent = createSyncFile(sv::sync::SyncFile::create(file->path)->parent());
    return file;
}

bool QKSyncFile::isFileInCurrentFolder(const QKSyncFilePtr& item, const QKSyncFile& folder) {
    ensureParent(item);
    if (item->isDirectory) {
        // For "/a/b" this leaves "/a"; for "/b" it leaves the empty text, which stands for the
        // root.
        std::string above = item->path.substr(0, item->path.rfind('/'));
        if (above.empty()) above = "/";
        return QKSyncFile(above).path == folder.path;
    }
    const QKSyncFilePtr holder = item->parent ? item->parent : std::make_shared<QKSyncFile>("/");
    return holder->path == folder.path;
}

QKSyncFilePtr QKSyncFile::getParentDirectoryForFolder(const QKSyncFile& folder, const QKSyncFilePtr& file) {
    ensureParent(file);
    // isFileInCurrentFolder fills the ancestor's parent before the loop steps to it, so the chain
    // grows as it is climbed.
    for (QKSyncFilePtr ancestor = file->parent; ancestor; ancestor = ancestor->parent)
        if (isFileInCurrentFolder(ancestor, folder)) return ancestor;
    return nullptr;
}

}  // namespace media
