#pragma once

#include <memory>
#include <string>

#include "aeris/core/Object.h"

namespace sv::sync {
class SyncFile;
}

namespace media {

class QKSyncFile;
using QKSyncFilePtr = std::shared_ptr<QKSyncFile>;

// The record of one file or folder of the project store, named by a store path rooted in
// "/" ("/" the store's root, a path ending in "/" a folder). Plain public fields, no
// invariant kept between them; copies share `parent` and the two dates. Script thread only.
class QKSyncFile : public aeris::Object {
public:
    static constexpr const char* STATUS_SYNCHRONIZED = "synchronized";
    static constexpr const char* STATUS_UNSYNCHRONIZED_UPLOAD = "unsynchronized_upload";
    static constexpr const char* STATUS_UNSYNCHRONIZED_DOWNLOAD = "unsynchronized_download";
    static constexpr const char* STATUS_UNSYNCHRONIZED_CONFLICT = "unsynchronized_conflict";
    static constexpr const char* ACTIVITY_DOWNLOADING = "downloading";
    static constexpr const char* ACTIVITY_NONE = "none";
    static constexpr const char* ACTIVITY_UPLOADING = "uploading";

    // Milliseconds since 1970; shared between a record and its copies.
    using Date = std::shared_ptr<double>;

    // The empty path derives nothing; any other goes through setPath.
    explicit QKSyncFile(const std::string& path = "");
    std::string className() const override { return "QKSyncFile"; }

    // Name after the last "/", base name before the name's last "." (empty for none or a
    // leading one), a leading "/" added when there is none, the folder flag from a
    // trailing "/". Status, activity, parent and dates stay.
    void setPath(const std::string& path);
    // A folder's own path; a file's path up to and including its last "/".
    std::string getBasePath() const;
    QKSyncFilePtr clone() const;

    // Whether `file`'s path begins with `folder`'s (false when `folder` is no folder).
    static bool isNestedFile(const QKSyncFile& folder, const QKSyncFile& file);
    // The ancestor of `file` that lies directly in `folder`, or null.
    static QKSyncFilePtr getParentDirectoryForFolder(const QKSyncFile& folder, const QKSyncFilePtr& file);
    // A record of a library item (its own name rules), dates only when it exists; null for null.
    static QKSyncFilePtr createSyncFile(const std::shared_ptr<sv::sync::SyncFile>& syncFile);
    // Fills `parent` from the library when it is null; the record itself.
    static QKSyncFilePtr ensureParent(const QKSyncFilePtr& file);
    // Whether the store holds the path; the library's ArgumentError for a path it refuses.
    static bool exists(const QKSyncFile& file);
    static bool isFileInCurrentFolder(const QKSyncFilePtr& item, const QKSyncFile& folder);

    std::string name;
    std::string basename;
    std::string path;
    std::string status;
    bool isDirectory = false;
    QKSyncFilePtr parent;
    std::string activity = ACTIVITY_NONE;
    Date creationDate;
    Date modificationDate;
};

}  // namespace media
