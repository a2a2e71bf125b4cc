#pragma once

#include <memory>
#include <string>

#include "aeris/io/FileStream.h"

namespace sv::sync {

class SyncFile;

// A file stream on a store item: closing a stream opened to write, update or append
// reports the item changed (once), which marks it for upload.
class SyncFileStream : public aeris::FileStream {
public:
    std::string className() const override { return "SyncFileStream"; }

    // Refused (IllegalOperationError): a stream of the store opens on a SyncFile.
    void open(const aeris::File& file, const std::string& fileMode) override;
    void openAsync(const aeris::File& file, const std::string& fileMode) override;

    // ArgumentError "File is null." / "File mode is null."; a failed open leaves the
    // stream closed and raises the runtime's error.
    void openSyncFile(const std::shared_ptr<SyncFile>& file, const std::string& fileMode);
    void openSyncFileAsync(const std::shared_ptr<SyncFile>& file, const std::string& fileMode);
    void close() override;

private:
    void openWith(const std::shared_ptr<SyncFile>& file, const std::string& fileMode, bool async);
    void handleClose();

    std::shared_ptr<SyncFile> m_file;
    std::string m_fileMode;
    aeris::ListenerId m_closeListener;
};

}  // namespace sv::sync
