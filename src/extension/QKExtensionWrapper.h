#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "extension/QKNEUtils.h"
#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class ExtensionContext;
}

namespace extension {

// The one facade through which the application reaches native work. Callers read
// `get_instance()` each time. This class is the plain facade, in use until a
// QKDeviceExtensionWrapper is installed: fixed "not available" answers, and software
// paths for pixels, bitmap files, resampling, decompression and time built from the
// runtime's own bitmaps, byte arrays and file streams.
//
// Fallback formats (temporary files of one run, written and read through the same
// facade): pixel bytes are ARGB bytes, straight colour; files are big-endian.
//   bitmap file:    W | H | W·H ARGB pixels
//   rectangle file: W | H | x | y | w | h | w·h ARGB pixels
// Unlike the first fallbacks these honour rectangles and points, fill new files, resample
// each axis by its own factor clipped to the target rectangle, report damaged data with
// null or false and never change the caller's bytes.
//
// Operations of contexts not built yet (GL, matting, camera, mail) are not declared
// here; they arrive with their contexts.
class QKExtensionWrapper : public neb::NEBMessageHandler {
public:
    static constexpr const char* EXT_MODULE_GL = "gl";
    static constexpr const char* EXT_MODULE_IMPEXP = "impexp";
    static constexpr const char* EXT_MODULE_AM = "am";
    static constexpr const char* EXT_MODULE_SS = "ss";
    static constexpr const char* EXT_MODULE_EMAIL = "email";
    static constexpr const char* EXT_MODULE_UTILS = "utils";
    static constexpr const char* EXT_MODULE_CAMERAROLL = "cameraroll";
    static constexpr const char* EXT_MODULE_CAMERAUI = "cameraui";
    static constexpr const char* EXT_MODULE_ACTIVITYUI = "activityui";

    // The installed facade; a plain one is installed when none is.
    static std::shared_ptr<QKExtensionWrapper> get_instance();
    // Makes a plain facade and installs it.
    static std::shared_ptr<QKExtensionWrapper> create();

    // Tests: installs a facade for the scope's lifetime and restores the previous one.
    class InstanceScope {
    public:
        explicit InstanceScope(std::shared_ptr<QKExtensionWrapper> facade);
        ~InstanceScope();
        InstanceScope(const InstanceScope&) = delete;
        InstanceScope& operator=(const InstanceScope&) = delete;

    private:
        std::shared_ptr<QKExtensionWrapper> previous_;
    };

    virtual std::shared_ptr<aeris::ExtensionContext> getExtensionContext(const std::string& name);
    virtual bool isAvailable(const std::string& name = EXT_MODULE_GL);

    virtual int traceMessage(const std::string& message);
    virtual std::string getDeviceID();
    virtual std::string getDeviceName();
    virtual double getTimestamp();
    virtual double compressBitmapRLE(const ByteArrayPtr& source, double width, double height,
                                     const ByteArrayPtr& target, double channel = 0);

    // Pixels: the raw forms give native words on the device and ARGB bytes here.
    // setPixels/setPixelsRaw raise when the transfer fails.
    virtual ByteArrayPtr getPixelsRaw(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect);
    virtual void setPixelsRaw(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect, const ByteArrayPtr& bytes);
    virtual ByteArrayPtr getPixels(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect);
    virtual void setPixels(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect, const ByteArrayPtr& bytes);
    virtual void getPixelsBitmap(const BitmapDataPtr& source, const aeris::Rectangle& rect, const BitmapDataPtr& target,
                                 const std::optional<aeris::Point>& point = std::nullopt);

    // The export-encoder context ("impexp"): one background encode at a time, whose
    // result waits until it is fetched or the next start. Without the context the starts
    // answer false, the size -1, the fetch and the clear false.
    virtual bool startEncodeZLib(const ByteArrayPtr& bytes);
    virtual bool startEncodeLz4(const ByteArrayPtr& bytes);
    virtual double getEncodedDataSize();
    // Copies the finished result into `bytes`, whose length must equal its size.
    virtual bool getEncodedData(const ByteArrayPtr& bytes);
    virtual bool clearEncodedData();

    virtual ByteArrayPtr lz4Compress(const BitmapDataPtr& bitmap);
    virtual bool lz4Uncompress(const ByteArrayPtr& bytes, const BitmapDataPtr& bitmap);
    virtual bool lz4Deflate(const ByteArrayPtr& bytes);
    virtual bool lz4Inflate(const ByteArrayPtr& bytes);

    virtual bool bitmapFileCreateEmpty(const std::string& path, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t color = 0xFFFFFFFF);
    virtual bool bitmapFileCreateFromBitmapData(const std::string& path, const BitmapDataPtr& bitmap);
    virtual bool bitmapFileWrite(const std::string& path, const BitmapDataPtr& bitmap, const aeris::Rectangle& rect,
                                 const aeris::Point& point);
    virtual bool bitmapFileRead(const std::string& path, const BitmapDataPtr& bitmap, const aeris::Rectangle& rect,
                                const aeris::Point& point);
    virtual bool bitmapFileResample(const std::string& path, const BitmapDataPtr& bitmap,
                                    const aeris::Rectangle& fileRect, const aeris::Rectangle& bitmapRect);
    virtual bool bitmapDataCopy(const BitmapDataPtr& source, const BitmapDataPtr& target, const aeris::Rectangle& rect,
                                const aeris::Point& point);
    virtual bool bitmapDataResample(const BitmapDataPtr& source, const BitmapDataPtr& target,
                                    const aeris::Rectangle& sourceRect, const aeris::Rectangle& targetRect);
    // Null when the data is not a zlib stream of exactly rect.w × rect.h ARGB pixels or
    // the rectangle does not fit; the caller's bytes stay as they are.
    virtual BitmapDataPtr uncompressBitmapData(const ByteArrayPtr& data, int width, int height,
                                               const aeris::Rectangle& rect);
    virtual bool bitmapDataToFile(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect, const std::string& path);
    virtual BitmapDataPtr bitmapDataFromFile(const std::string& path);

protected:
    QKExtensionWrapper() = default;
    static void install(std::shared_ptr<QKExtensionWrapper> facade);
};

}  // namespace extension
