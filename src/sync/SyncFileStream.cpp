/*
 * Remembers which item a stream was opened on and in which mode, and uses both at closing to
 * decide whether to report a change. An explicit close() and the stream's close event both end in
 * handleClose(), which acts once per opening.
 */
#include "sync/SyncFileStream.h"

#include "aeris/core/Errors.h"
#include "aeris/io/File.h"
#include "aeris/io/FileMode.h"
#include "sync/SyncFile.h"

namespace sv::sync {

void SyncFileStream::open(const aeris::File&, const std::string&) {
    throw aeris::IllegalOperationError("DEPRECATED: Please use openSyncFile()");
}
void SyncFileStream::openAsync(const aeris::File&, const std::string&) {
    throw aeris::IllegalOperationError("DEPRECATED: Please use openSyncFileAsync()");
}

void SyncFileStream::openSyncFile(const std::shared_ptr<SyncFile>& file, const std::string& mode) {
    openWith(file, mode, false);
}
void SyncFileStream::openSyncFileAsync(const std::shared_ptr<SyncFile>& file, const std::string& mode) {
    openWith(file, mode, true);
}

void SyncFileStream::openWith(const std::shared_ptr<SyncFile>& file, const std::string& mode, bool async) {
    if (!file) throw aeris::ArgumentError("File is null.");
    if (mode.empty()) throw aeris::ArgumentError("File mode is null.");
    // The stream holds its own listener, so a strong pointer in it would keep the stream alive for
    // good.
    std::weak_ptr<SyncFileStream> weak = std::static_pointer_cast<SyncFileStream>(shared_from_this());
    m_closeListener = addEventListener(aeris::Event::CLOSE, [weak](const std::shared_ptr<aeris::Event>&) {
        if (auto self = weak.lock()) self->handleClose();
    });
    m_file = file;
    m_fileMode = mode;
    try {
        if (async) FileStream::openAsync(*file->file(), mode);
        else FileStream::open(*file->file(), mode);
    } catch (...) {
        // Undoes the setup before rethrowing, so a later close() finds no file and reports
        // nothing.
        m_fileMode.clear();
        m_file.reset();
        removeEventListener(m_closeListener);
        m_closeListener = {};
        throw;
    }
}

void SyncFileStream::close() {
    FileStream::close();
    // If the base class already raised the close event, the file is cleared and this call returns
    // at once.
    handleClose();
}

void SyncFileStream::handleClose() {
    if (!m_file || m_fileMode.empty()) return;
    const std::string mode = m_fileMode;
    // File and mode are cleared before the report, so a close triggered by it cannot report again.
    // A stream opened only to read skips the report but still drops its listener.
    auto file = std::move(m_file);
    m_fileMode.clear();
    m_file.reset();
    if (mode == aeris::FileMode::APPEND || mode == aeris::FileMode::UPDATE || mode == aeris::FileMode::WRITE)
        file->notifyChanged();
    removeEventListener(m_closeListener);
    m_closeListener = {};
}

}  // namespace sv::sync
