#include "gallery/QKProjectStore.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <system_error>

#include "editor/app/QKProjectFileSink.h"

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kExtension = ".kldx";

double millis(const struct statx_timestamp& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6; }

// Birth time where the file system keeps one, else the modification time.
void readTimes(const fs::path& path, QKStoreEntry& entry) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) {
        entry.creationTime = entry.modificationTime = std::nan("");
        return;
    }
    entry.modificationTime = millis(info.stx_mtime);
    entry.creationTime = (info.stx_mask & STATX_BTIME) ? millis(info.stx_btime) : entry.modificationTime;
}

class SinkWrite : public QKStoreWrite {
public:
    bool open(const std::string& nativePath) override { return iSink.open(nativePath); }
    bool append(std::span<const std::uint8_t> block) override { return iSink.append(block); }
    bool commit() override { return iSink.commit(); }
    void abort() override { iSink.abort(); }
    std::string error() const override { return iSink.error(); }

private:
    editor::app::QKProjectFileSink iSink;
};

}  // namespace

std::unique_ptr<QKStoreWrite> QKLocalProjectStore::newWrite() { return std::make_unique<SinkWrite>(); }

QKLocalProjectStore::QKLocalProjectStore(std::string root) : iRoot([root = std::move(root)] { return root; }) {}

QKLocalProjectStore::QKLocalProjectStore(std::function<std::string()> root) : iRoot(std::move(root)) {}

std::string QKLocalProjectStore::nativePath(const std::string& path) const {
    const fs::path relative = fs::path(path).relative_path().lexically_normal();
    for (const auto& part : relative)
        if (part == "..") return {};
    const std::string root = iRoot();
    return relative.empty() || relative == "." ? root : (fs::path(root) / relative).string();
}

std::string QKLocalProjectStore::storePath(const std::string& native) const {
    std::error_code error;
    const fs::path root = fs::weakly_canonical(iRoot(), error);
    const fs::path file = fs::weakly_canonical(native, error);
    const fs::path relative = file.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") return {};
    return relative == "." ? "/" : "/" + relative.generic_string();
}

std::optional<std::vector<QKStoreEntry>> QKLocalProjectStore::listFolder(const std::string& folder) {
    const std::string native = nativePath(folder);
    std::error_code error;
    if (native.empty() || !fs::is_directory(native, error)) return std::nullopt;
    fs::directory_iterator it(native, error);
    if (error) return std::nullopt;
    std::string prefix = folder.empty() || folder == "/" ? "/" : folder;
    if (prefix.back() != '/') prefix += '/';
    std::vector<QKStoreEntry> entries;
    for (const auto& found : it) {
        std::error_code kindError;
        const std::string name = found.path().filename().string();
        // Projects may be links (saves write through them); folders may not, so browsing
        // never leaves the store.
        QKStoreEntry entry;
        if (fs::is_directory(found.symlink_status(kindError))) {
            entry.isDirectory = true;
            entry.basename = name;
        } else if (fs::is_regular_file(found.status(kindError)) && found.path().extension() == kExtension) {
            entry.basename = found.path().stem().string();
        } else {
            continue;
        }
        if (name.front() == '.') continue;
        entry.path = prefix + name;
        readTimes(found.path(), entry);
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace app
