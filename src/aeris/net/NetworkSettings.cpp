/*
 * Keeps one certificate file path for the whole process behind a mutex; the getter returns a copy
 * made under the lock, so later changes don't reach it.
 */
#include "aeris/net/NetworkSettings.h"

#include <mutex>

namespace aeris {

namespace {

struct Settings {
    std::mutex mutex;
    std::string caFile;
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

}  // namespace aeris
