#pragma once

namespace utils {

// The side of the square an imported picture is shrunk into: "importPixelWidth2" of
// "mainPrefs", else DEFAULT_IMPORT_PIXEL_LIMIT (also for values below 1), at most the
// largest side a project file keeps.
class QKImportPixelWidth {
public:
    static constexpr int DEFAULT_IMPORT_PIXEL_LIMIT = 2048;

    static int get();
};

}  // namespace utils
