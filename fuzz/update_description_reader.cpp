// The update description as a server sends it, on arbitrary text: read for this system's
// entry, whose version is compared with a running one both ways. It must never crash; a
// size it gives is within the package bound, and the two comparisons agree.
// fuzz-max-len: 1048576
// fuzz-link: neb_driver
// fuzz-cover: neb/driver/NEBAerisUpdater.cpp aeris/io/Updater.cpp

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string_view>

#include "aeris/io/Updater.h"
#include "neb/driver/NEBAerisUpdater.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > neb::NEBAerisUpdater::MAX_DESCRIPTION_BYTES) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<neb::NEBAerisUpdater::DescribedUpdate> update;
    try {
        update = neb::NEBAerisUpdater::parseDescription(text, "Linux");
    } catch (const std::exception&) {
        return 0;  // no XML
    }
    if (!update) return 0;
    if (update->size > neb::NEBAerisUpdater::MAX_PACKAGE_BYTES) std::abort();
    const auto newer = aeris::Updater::compareVersions(update->version, "2.0.0");
    const auto older = aeris::Updater::compareVersions("2.0.0", update->version);
    const auto sign = [](int n) { return (n > 0) - (n < 0); };
    if (newer.has_value() != older.has_value() || (newer && sign(*newer) != -sign(*older))) std::abort();
    return 0;
}
