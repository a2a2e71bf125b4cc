#include "utils/QKImportPixelWidth.h"

#include <algorithm>

#include "aeris/core/Errors.h"
#include "neb/resource/NEBPrefs.h"
#include "projectfile/QKProjectFile.h"

namespace utils {

int QKImportPixelWidth::get() {
    aeris::Value value;
    try {
        value = neb::NEBPrefs::prefs().get("importPixelWidth2");
    } catch (const aeris::Error&) {
        return DEFAULT_IMPORT_PIXEL_LIMIT;  // no preferences yet (no framework running)
    }
    if (value.isNullOrUndefined()) return DEFAULT_IMPORT_PIXEL_LIMIT;
    const double side = value.asNumber();
    // A damaged store must not make imports empty or unbounded.
    if (!(side >= 1)) return DEFAULT_IMPORT_PIXEL_LIMIT;
    return static_cast<int>(std::min<double>(side, projectfile::QKProjectFile::MAX_SIDE));
}

}  // namespace utils
