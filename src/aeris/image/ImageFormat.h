#pragma once

namespace aeris {

// The picture formats the runtime's image loading reads, told apart by their first bytes.
enum class ImageFormat { Unknown, PNG, JPEG, GIF, BMP };

inline const char* imageFormatName(ImageFormat format) {
    switch (format) {
        case ImageFormat::PNG: return "PNG";
        case ImageFormat::JPEG: return "JPEG";
        case ImageFormat::GIF: return "GIF";
        case ImageFormat::BMP: return "BMP";
        default: return "unknown";
    }
}

}  // namespace aeris
