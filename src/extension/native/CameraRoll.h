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

// Writes the image with its metadata into the folder under a new name (beside first, then
// linked into place, never over another file); the file once it is complete, else none
// and, given `cause`, the errno of what failed.
std::optional<std::filesystem::path> saveToFolder(const std::filesystem::path& folder,
                                                  const std::vector<std::uint8_t>& bytes, const ImageMetadata& metadata,
                                                  int* cause = nullptr);

}  // namespace extension::native
