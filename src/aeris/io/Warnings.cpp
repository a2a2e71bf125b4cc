#include "aeris/io/Warnings.h"

#include <cstdlib>
#include <iostream>
#include <mutex>

namespace aeris {

void logWarning(std::string_view message) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cerr << "lumora: warning: " << message << std::endl;
}

void logDebug(std::string_view message) {
    static const bool on = std::getenv("LUMORA_DEBUG") && *std::getenv("LUMORA_DEBUG");
    if (!on) return;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cerr << "lumora: debug: " << message << std::endl;
}

}  // namespace aeris
