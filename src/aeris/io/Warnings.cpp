/*
 * Writes each report as one prefixed line to standard error, under a mutex shared by all levels so
 * that lines from different threads do not mix.
 */
#include "aeris/io/Warnings.h"

#include <cstdlib>
#include <iostream>
#include <mutex>

namespace aeris {

namespace {

void logLine(const char* kind, std::string_view message) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cerr << "lumora: " << kind << ": " << message << std::endl;
}

}  // namespace

void logWarning(std::string_view message) { logLine("warning", message); }

void logError(std::string_view message) { logLine("error", message); }

void logDebug(std::string_view message) {
    // Read once, at the first call; later changes to the variable have no effect.
    static const bool on = std::getenv("LUMORA_DEBUG") && *std::getenv("LUMORA_DEBUG");
    if (on) logLine("debug", message);
}

}  // namespace aeris
