#include "aeris/io/Warnings.h"

#include <iostream>
#include <mutex>

namespace aeris {

void logWarning(std::string_view message) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cerr << "lumora: warning: " << message << std::endl;
}

}  // namespace aeris
