#pragma once

// Reads one photo of the library into pixels: decoded (a JPEG at the smallest of its
// DCT scales that still covers the result), turned upright by its EXIF orientation (all
// eight forms), scaled by area averaging so that its longer side is at most the limit.
//
// Result sizes follow the library's rule: s = min(L / h, L / w) in single precision; when
// s is below 1 the sides become w·s and h·s cut toward zero; quarter-turned forms exchange
// them.
//
// Thumbnails go through the desktop's shared thumbnail cache
// ($XDG_CACHE_HOME/thumbnails/large, 256 pixels, upright): an entry is used when its
// Thumb::URI is the photo's URL and its Thumb::MTime the file's; otherwise it is made
// there (written beside, then renamed; folders 0700, files 0600).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "extension/native/PictureFolder.h"

namespace extension::native {

inline constexpr int kThumbnailCacheSide = 256;

// Premultiplied ARGB words in the runtime's layout, rows `width` words long.
struct PhotoPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> words;
};

struct PhotoRead {
    PhotoPixels pixels;
    int orientation = -1;  // the library's 0-7
    std::uint32_t storedWidth = 0, storedHeight = 0;  // the file's picture, before turning
};

// The result size of a w × h picture under `limit` (the rule above, before exchanging).
void photoResultSize(std::uint32_t w, std::uint32_t h, int limit, std::uint32_t& outW, std::uint32_t& outH);
// Quarter-turned library orientations (2, 3, 6, 7).
bool exchangesSides(int orientation);

// The whole picture upright under `limit`; a failure for a file that cannot be read.
std::optional<PhotoRead> readPhoto(const std::filesystem::path& file, int limit, PhotoFailure& failure);
// The thumbnail under `limit` (at most kThumbnailCacheSide), through the cache.
std::optional<PhotoRead> readThumbnail(const std::filesystem::path& file, const std::string& url, int limit,
                                       PhotoFailure& failure);

// The cache file of a URL (the MD5 of the URL in hex, ".png").
std::filesystem::path thumbnailCacheFile(const std::string& url);

// Area-averaged scaling of premultiplied words.
PhotoPixels scalePixels(const PhotoPixels& source, std::uint32_t width, std::uint32_t height);
// The pixels turned upright for an EXIF orientation 1-8.
PhotoPixels orientPixels(const PhotoPixels& source, int exifOrientation);

}  // namespace extension::native
