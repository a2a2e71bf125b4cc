#pragma once

// The "cameraroll" context's pieces that its tests and other contexts reach.

#include <filesystem>
#include <optional>
#include <vector>

#include "aeris/ext/NativeExtensions.h"

namespace extension::native {

class ImageMetadata;

std::vector<aeris::ext::NativeFunctionEntry> cameraRollFunctions();
void setUpCameraRollContext(aeris::ext::NativeContext& context, aeris::ext::ContextSetup& setup);

// Writes the image with its metadata into the folder under a new name (an unnamed file
// where the file system allows, linked into place once whole, never over another file);
// the file once it is complete, else none and, given `cause`, the file error id of what
// failed (aeris/core/Errors.h).
std::optional<std::filesystem::path> saveToFolder(const std::filesystem::path& folder,
                                                  const std::vector<std::uint8_t>& bytes, const ImageMetadata& metadata,
                                                  int* cause = nullptr);

// What killed saves left in the saved photos folder, for start-up: hidden temporaries, and
// the ".<stamp>-<pid>.part" files of earlier versions whose writer is gone.
void sweepSavedPhotos(const std::filesystem::path& folder);

}  // namespace extension::native
