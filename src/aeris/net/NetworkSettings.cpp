#include "aeris/net/NetworkSettings.h"

#include <filesystem>
#include <mutex>

namespace aeris {

namespace {

struct Settings {
    std::mutex mutex;
    std::string caFile;
    std::string appDir;
    bool appDirSet = false;
};

Settings& settings() {
    static Settings s;
    return s;
}

}  // namespace

void NetworkSettings::setCertificateAuthorityFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().caFile = path;
}

std::string NetworkSettings::certificateAuthorityFile() {
    std::lock_guard<std::mutex> lock(settings().mutex);
    return settings().caFile;
}

void NetworkSettings::setApplicationDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().appDir = path;
    settings().appDirSet = true;
}

std::string NetworkSettings::applicationDirectory() {
    std::lock_guard<std::mutex> lock(settings().mutex);
    Settings& s = settings();
    if (!s.appDirSet) {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        s.appDir = ec ? std::filesystem::current_path(ec).string() : exe.parent_path().string();
        s.appDirSet = true;
    }
    return s.appDir;
}

}  // namespace aeris
