#pragma once

#include <memory>
#include <string>

#include "gallery/QKProjectStore.h"

namespace gallery {

// The project store over the sync wrapper: the same folder as the local store
// (<storage>/sync/files), listed without the sync engine's own data folder, and every save
// a streamed save of the wrapper (a temporary in the sync root's "tmp", renamed over the
// project and then marked for upload). Moves, copies, deletions, new folders and placed
// files are told to the sync client once the wrapper is initialised: the entries they make
// or change wait for upload and the next run takes them up. The wrapper is made on first use.
class QKSyncProjectStore : public QKLocalProjectStore {
public:
    explicit QKSyncProjectStore(std::function<std::string()> root);
    std::optional<std::vector<QKStoreEntry>> listFolder(const std::string& folder) override;
    std::unique_ptr<QKStoreWrite> newWrite() override;
    std::string moveEntry(const std::string& from, const std::string& to, bool replace) override;
    std::string copyEntry(const std::string& from, const std::string& to) override;
    std::string removeEntry(const std::string& path) override;
    std::string createFolder(const std::string& path) override;
    std::string importFile(const std::string& nativeSource, const std::string& to) override;
    // From the sync client once the wrapper is initialised.
    std::optional<std::pair<std::string, std::string>> syncState(const std::string& path) const override;
};

}  // namespace gallery
