#pragma once

#include "aeris/image/ImageFormat.h"

namespace aeris {

// What a picture's header says, read before any pixel is decoded.
struct ImageInfo {
    ImageFormat format = ImageFormat::Unknown;
    int width = 0;
    int height = 0;
    // The picture can hold pixels that are not fully opaque (an alpha channel, a
    // transparent colour).
    bool transparent = false;
};

}  // namespace aeris
