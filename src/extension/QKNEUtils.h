#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"

namespace aeris {
class BitmapData;
class ByteArray;
class ExtensionContext;
}  // namespace aeris

namespace extension {

using BitmapDataPtr = std::shared_ptr<aeris::BitmapData>;
using ByteArrayPtr = std::shared_ptr<aeris::ByteArray>;

// The script side of the extension's "utils" context: one shared context, made on first
// use (a failed creation is tried again on the next call). Every operation calls the
// native function of its name and takes the answer only when it has the declared type;
// without a context it answers its fixed value (false, null, −1, −1000) and does nothing.
// Pixel formats: native words (premultiplied 0xAARRGGBB as the bitmap stores them) and
// ARGB bytes (A, R, G, B straight), tight rows. Main thread only.
class QKNEUtils {
public:
    QKNEUtils() = delete;

    static std::shared_ptr<aeris::ExtensionContext> getExtensionContext();
    static bool isAvailable();

    static double getTimestamp();  // without a context: the script clock's wall time
    static int traceMessage(const std::string& message);

    static ByteArrayPtr getPixelsEx(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect,
                                    const ByteArrayPtr& bytes = nullptr, bool unmultiply = true);
    static bool setPixelsEx(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect, const ByteArrayPtr& bytes,
                            bool premultiply = true);
    static void getPixelsBitmapEx(const BitmapDataPtr& source, const aeris::Rectangle& sourceRect,
                                  const BitmapDataPtr& target, const std::optional<aeris::Point>& targetPoint,
                                  bool flag = true);
    // `average`: a pixel or row taken at least halfway to the next is blended with it.
    static void getScaledPixels(const BitmapDataPtr& source, const aeris::Rectangle& sourceRect,
                                const BitmapDataPtr& target, const aeris::Rectangle& targetRect, bool average = false);
    static bool bitmapDataCopy(const BitmapDataPtr& source, const BitmapDataPtr& target,
                               const aeris::Rectangle& sourceRect, const aeris::Point& targetPoint);
    static bool bitmapDataResample(const BitmapDataPtr& source, const BitmapDataPtr& target,
                                   const aeris::Rectangle& sourceRect, const aeris::Rectangle& targetRect);
    static double compressBitmapRLE(const ByteArrayPtr& source, double width, double height, const ByteArrayPtr& target,
                                    double channel = 0);
    static ByteArrayPtr lz4Compress(const BitmapDataPtr& bitmap);
    static bool lz4Uncompress(const ByteArrayPtr& bytes, const BitmapDataPtr& bitmap);
    static bool lz4Deflate(const ByteArrayPtr& bytes);
    static bool lz4Inflate(const ByteArrayPtr& bytes);
    static BitmapDataPtr uncompressBitmapData(const ByteArrayPtr& bytes, int width, int height,
                                              const aeris::Rectangle& rect);
    static bool bitmapDataToFile(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect, const std::string& path);
    static BitmapDataPtr bitmapDataFromFile(const std::string& path);
    static bool bitmapFileCreateEmpty(const std::string& path, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t color = 0xFFFFFFFF);
    static bool bitmapFileCreateFromBitmapData(const std::string& path, const BitmapDataPtr& bitmap);
    static bool bitmapFileWrite(const std::string& path, const BitmapDataPtr& bitmap, const aeris::Rectangle& rect,
                                const aeris::Point& point);
    static bool bitmapFileRead(const std::string& path, const BitmapDataPtr& bitmap, const aeris::Rectangle& rect,
                               const aeris::Point& point);
    static bool bitmapFileResample(const std::string& path, const BitmapDataPtr& bitmap,
                                   const aeris::Rectangle& fileRect, const aeris::Rectangle& bitmapRect);

    // Tests: forgets the shared context so the next call makes a new one.
    static void resetForTesting();
};

}  // namespace extension
