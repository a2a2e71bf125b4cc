#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "aeris/core/Value.h"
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

    // ---- system and device services

    static constexpr const char* NETWORK_STATE_UNKNOWN = "NetworkStateUnknown";
    static constexpr const char* NETWORK_STATE_WIFI = "NetworkStateWiFi";
    static constexpr const char* NETWORK_STATE_MOBILE = "NetworkStateMobile";
    static constexpr const char* NETWORK_STATE_OFFLINE = "NetworkStateOffline";
    static constexpr int SYSINFO_HW_MEMORY = 1;
    static constexpr int SYSINFO_HW_CPU_CORES = 2;
    static constexpr int SYSINFO_HW_GPU_FAMILY = 8;
    static constexpr int SYSINFO_OS_NAME = 16;
    static constexpr int SYSINFO_OS_VERSION_MAJOR = 17;
    static constexpr int SYSINFO_OS_VERSION_MINOR = 18;
    static constexpr int SYSINFO_OS_VERSION_PATCH = 19;
    static constexpr int SYSINFO_DEVICE_MANUFACTURER = 32;
    static constexpr int SYSINFO_DEVICE_MODEL = 33;
    static constexpr int SYSINFO_DEVICE_NAME = 34;
    static constexpr int SYSINFO_SCREEN_DENSITY = 35;
    static constexpr int SYSINFO_SCREEN_DPI_SQUARE = 36;
    static constexpr int REQUESTED_ORIENTATION_UNSPECIFIED = -1;
    static constexpr const char* OS_NAME_ANDROID = "android";
    static constexpr const char* OS_NAME_IOS = "ios";
    static constexpr const char* OS_NAME_LINUX = "linux";
    static constexpr int HW_GPU_FAMILY_UNKNOWN = 0;
    static constexpr const char* OS_NOTIFICATION_MEMORY_WARNING = "memoryWarning";
    static constexpr const char* STATUS_EVENT_LEVEL_NOTIFICATION = "notification";
    static constexpr const char* STATUS_EVENT_LEVEL_DOCUMENT_INTERACTION = "documentInteraction";
    static constexpr const char* STATUS_EVENT_LEVEL_DOCUMENT_SHARED_WITH = "documentSharedWith";
    static constexpr int WAKE_LOCK_NONE = 0;
    static constexpr int WAKE_LOCK_CPU = 1;

    // 32 lower-case hexadecimal digits, derived from the machine without revealing it;
    // "" without a context or an identity.
    static std::string getDeviceID();
    static std::string getDeviceName();  // the hardware's model name; "" when unknown
    // URLs go to the desktop's default application, as one argument, never a shell.
    static bool canLaunchApp(const std::string& url, const std::string& extra = "");
    static int launchApp(const std::string& url, const std::string& extra = "");
    static void setStatusBarHidden(bool hidden, const std::string& animation = "none");
    static bool leaveApp();
    static bool copyURIContentToFile(const std::string& uri, const std::string& path);
    static std::optional<std::string> resolveImageContentURI(const std::string& uri);
    static std::string getMemoryStats();        // {"used": u, "free": f, "total": t} in bytes
    static aeris::Value getSystemInfo(int id);  // int, Number or String; null for other ids
    static bool setWakeLock(int mode);
    static std::string getNetworkState();  // one of the NETWORK_STATE_ values
    static std::optional<std::string> getNetworkLocalIP(bool ipv4Only, bool wifiOnly);
    // Hands a "file://" URL to its default application; the outcome follows as the
    // "documentInteraction" status event of the context.
    static bool openPath(const std::string& url, const std::optional<aeris::Rectangle>& origin = std::nullopt);
    // Clipboards: "general" is the system's, any other name one of this application's,
    // made on first use. Formats "image" (BitmapData), "text" (String), "binary"
    // (ByteArray); values are copied in and out.
    static bool clipboardHasFormat(const std::string& clipboard, const std::string& format);
    // Replaces the clipboard's content; null clears that format only.
    static void clipboardSetFormatData(const std::string& clipboard, const std::string& format,
                                       const aeris::Value& data);
    // One item with each representation given; all three absent empties the clipboard.
    static void clipboardSetMultiData(const std::string& clipboard, const std::optional<std::string>& text,
                                      const BitmapDataPtr& bitmap, const ByteArrayPtr& bytes);
    static aeris::Value clipboardGetFormatData(const std::string& clipboard, const std::string& format);
    // A property list (binary or XML) as XML text; nothing when the bytes are not one.
    static std::optional<std::string> plistToXMLString(const ByteArrayPtr& bytes);
    static void setRequestedOrientation(int value);
    static int getRequestedOrientation();
    // A shared count of users, so nested users do not hide each other's indicator.
    static void startNetworkActivityIndicator();
    static void hideNetworkActivityIndicator(bool force = false);
    static int networkActivityCount();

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
    // Per channel of native words (below × (255 − m) + above × m) / 255, m the mask's alpha,
    // inside `rect` (the whole bitmap when none) into `target` (`above` when none); with
    // `copyOutside` the rest of the result first becomes `below`. False for bitmaps of
    // different sizes, a rectangle outside them, a missing bitmap or no context.
    static bool alphaBlend(const BitmapDataPtr& below, const BitmapDataPtr& above, const BitmapDataPtr& mask,
                           const std::optional<aeris::Rectangle>& rect = std::nullopt,
                           const BitmapDataPtr& target = nullptr, bool copyOutside = false);
    // Over width × height pixels (both bitmaps exactly that size), a source pixel with alpha
    // above 0 whose straight colour is within `tolerance` of `color` makes the target's
    // pixel `fill` (straight 0xAARRGGBB). The milliseconds taken; -1000 without a context
    // or for an argument the native side cannot read.
    static int isolateColor(int width, int height, const BitmapDataPtr& source, const BitmapDataPtr& target, int color,
                            int tolerance, int fill);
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

    // Tests: forgets the shared context and the indicator count.
    static void resetForTesting();
};

}  // namespace extension
