#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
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
// The cameras are not the facade's: QKCamera drives its own "camera" context.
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
    // QKNEUtils::alphaBlend and isolateColor; here false and -4001.
    virtual bool alphaBlend(const BitmapDataPtr& below, const BitmapDataPtr& above, const BitmapDataPtr& mask,
                            const std::optional<aeris::Rectangle>& rect = std::nullopt,
                            const BitmapDataPtr& target = nullptr, bool copyOutside = false);
    virtual int isolateColor(int width, int height, const BitmapDataPtr& source, const BitmapDataPtr& target, int color,
                             int tolerance, int fill);

    // Alpha matting and scribble selection (QKAM, QKSS): without the extension every call
    // answers -4001, the progress 0.
    virtual int AMInit(int width, int height, const BitmapDataPtr& image, const BitmapDataPtr& trimap);
    virtual int AMRun();
    virtual int AMGetProgress();
    virtual int AMGetResult(const BitmapDataPtr& target);
    virtual int AMRelease();
    virtual int SSInit();
    virtual int SSRun(int width, int height, const BitmapDataPtr& image, const BitmapDataPtr& result,
                      const ByteArrayPtr& scribbles, int mode);
    virtual int SSGetProgress();
    virtual int SSGetResult();
    virtual int SSRelease();

    // Photo library ("cameraroll", QKCameraRoll): answers come as StatusEvents on its
    // context; here nothing happens and the fetches answer null.
    virtual void CameraRollBrowseImages(const std::vector<std::string>& path, int index = 0);
    virtual void CameraRollRequestThumbnail(const std::string& id);
    virtual void CameraRollCancelPendingRequests();
    virtual BitmapDataPtr CameraRollGetThumbnail(const std::string& id);
    virtual BitmapDataPtr CameraRollGetImage(const std::string& id);
    virtual void CameraRollRequestImage(const std::string& id, const std::string& extra);
    // The same, read at most `longerSide` pixels on its longer side (0: the library's own
    // limit); a facade without it asks CameraRollRequestImage.
    virtual void CameraRollRequestImageWithin(const std::string& id, const std::string& extra, int longerSide);
    // False when no picker took the call: no "imagePickerPicked" or "imagePickerCanceled"
    // will come.
    virtual bool CameraRollPickImage(const std::optional<aeris::Rectangle>& origin, bool fromCamera = false);
    virtual BitmapDataPtr CameraRollGetPickedImage();
    virtual void CameraRollAccessCheck();
    // The camera screen ("cameraui"): whether a camera is there to show, the screen for
    // the media type (false when none opened: no "pictureAvailable" or "pictureCancelled"
    // will come) and the picture taken (null for none). Here false, false and null.
    virtual bool CameraUIIsAvailable();
    virtual bool CameraUILaunch(const std::string& mediaType, bool landscapeLock);
    virtual BitmapDataPtr CameraUIGetImage();

    // Mail ("email", QKMail): here false, the empty text and nothing.
    virtual bool MailSendMail(const std::string& subject, const std::string& body, const std::string& mimeType,
                              const std::vector<std::string>& attachments);
    virtual std::string MailSaveFile(const ByteArrayPtr& bytes, const std::string& mimeType, const std::string& name,
                                     double keepExisting);
    virtual std::string MailCopyFile(const std::string& sourcePath, const std::string& mimeType,
                                     const std::string& name, double keepExisting);
    virtual void MailReleaseFile(const std::string& path);

    // Pixels: the raw forms give native words on the device and ARGB bytes here.
    // setPixels/setPixelsRaw raise when the transfer fails.
    virtual ByteArrayPtr getPixelsRaw(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect);
    virtual void setPixelsRaw(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect, const ByteArrayPtr& bytes);
    virtual ByteArrayPtr getPixels(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect);
    virtual void setPixels(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect, const ByteArrayPtr& bytes);
    virtual void getPixelsBitmap(const BitmapDataPtr& source, const aeris::Rectangle& rect, const BitmapDataPtr& target,
                                 const std::optional<aeris::Point>& point = std::nullopt);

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
    // `rect` of a bitmap file as stored words straight into `words` (rows `wordsWidth`
    // words long, the block at (x, y)), for readers that need no bitmap. False where the
    // files are not of stored words; callers then read through a bitmap.
    virtual bool bitmapFileReadWords(const std::string& path, std::uint32_t* words, std::uint32_t wordsWidth,
                                     std::uint32_t wordsHeight, const aeris::Rectangle& rect, std::uint32_t x,
                                     std::uint32_t y);
    // `fileRect` of a bitmap file reduced (nearest pixel, as bitmapFileResample) into
    // `targetRect` of a block of stored words (`wordsWidth` × `wordsHeight`, rows packed).
    // Safe on any thread: it reads the file and writes the block, nothing else.
    using WordsResampler = std::function<bool(const std::string& path, std::uint32_t* words, std::uint32_t wordsWidth,
                                              std::uint32_t wordsHeight, const aeris::Rectangle& fileRect,
                                              const aeris::Rectangle& targetRect)>;
    // Asked on the main thread; null where the files are not of stored words.
    virtual WordsResampler bitmapFileWordsResampler();
    // The same for one file, opened here once for all its reads (a flatten's bands of a
    // layer) and closed with the last copy; safe on any thread. Null where the files are not
    // of stored words or this one does not open as a bitmap file.
    using FileWordsResampler =
        std::function<bool(std::uint32_t* words, std::uint32_t wordsWidth, std::uint32_t wordsHeight,
                           const aeris::Rectangle& fileRect, const aeris::Rectangle& targetRect)>;
    virtual FileWordsResampler bitmapFileWordsResamplerOf(const std::string& path);
    // The other way: a block of stored words (`width` × `height`, rows packed) into the
    // bitmap file at (x, y), unchanged. False where the files are not of stored words.
    virtual bool bitmapFileWriteWords(const std::string& path, const std::uint32_t* words, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t x, std::uint32_t y);
    // A whole bitmap file copied to `to` (replacing what is there) without a bitmap made:
    // the file system's clone or the kernel's copy. False where the files are not of stored
    // words, `from` is no bitmap file or the copy fails.
    virtual bool bitmapFileCopy(const std::string& from, const std::string& to);
    // Whole bitmap files turned or mirrored where they lie, several at once, each file's answer
    // at its place: pixel (u, v) after is pixel (x + u·ux + v·vx, y + u·uy + v·vy) before.
    // Mirrors and the half turn of any file, quarter turns of a square one; false, the file
    // untouched, for any other move, a file that cannot be changed in place, or where the
    // files are not of stored words.
    virtual std::vector<bool> bitmapFilesRearrange(const std::vector<std::string>& paths, int x, int y, int ux, int uy,
                                                   int vx, int vy);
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

    // ---- GL filter engine ("gl", QKGL): result codes, -4001 on the plain facade ----
    virtual int createContext();
    virtual int destroyContext();
    virtual int getLastGLErrorCode();
    virtual std::optional<std::string> getStringInfo(int key);
    virtual int createFilterEx(int width, int height, const std::optional<std::string>& vertexSource = std::nullopt,
                               const std::optional<std::string>& fragmentSource = std::nullopt);
    virtual int prepareTextureEmpty(int slot, std::uint32_t width, std::uint32_t height, int minification = 0,
                                    int magnification = 0);
    virtual int prepareTextureFromBitmapData(int slot, const BitmapDataPtr& bitmap, int minification = 0,
                                             int magnification = 0);
    virtual int updateTextureFromBitmapData(int slot, const BitmapDataPtr& bitmap,
                                            const std::optional<aeris::Rectangle>& source = std::nullopt,
                                            const std::optional<aeris::Point>& destination = std::nullopt);
    virtual int setParamFloat(const std::string& name, double value);
    virtual int setParamInt(const std::string& name, int value);
    virtual int setParamFloatMulti(const std::string& name, const std::vector<double>& values, int components);
    virtual int setParamIntMulti(const std::string& name, const std::vector<int>& values, int components);
    virtual int applyFilter(const BitmapDataPtr& target, int passes = 1, bool clear = true);
    virtual std::uint32_t getNumVertices();
    virtual int setNumVertices(std::uint32_t count);
    virtual int setVertexAttribDataFloat(std::uint32_t index, std::uint32_t components,
                                         const std::vector<double>& values);
    virtual int clearVertexAttribData(std::uint32_t index);
    virtual std::uint32_t getVertexAttribDataRangeStart();
    virtual std::uint32_t getVertexAttribDataRangeCount();
    virtual int setVertexAttribDataRange(std::uint32_t first, std::uint32_t count);
    virtual int setDrawMode(int mode);
    virtual int enableVertexAttrib(std::uint32_t index, bool enabled);
    virtual int destroyFilter();
    virtual int drawArrays(bool clear = true, std::uint32_t passes = 1);
    // The area (the filter's image by default) into the target at `to` (its top-left).
    virtual int readPixels(const BitmapDataPtr& target, const std::optional<aeris::Rectangle>& area = std::nullopt,
                           const std::optional<aeris::Point>& to = std::nullopt);
    virtual int clear(int mask = 1);
    virtual int setParamFloatMatrix(const std::string& name, const std::vector<double>& values, int dimension = 4,
                                    std::uint32_t count = 1);
    virtual std::string getShaderInfoLog();
    virtual int executeSequence(const ByteArrayPtr& commands);
    virtual int asyncExecuteSequence(const ByteArrayPtr& commands);
    virtual int asyncJoin();
    virtual int asyncInterrupt();
    virtual int asyncReadPixels(const BitmapDataPtr& target);
    virtual int shaderCreate(std::uint32_t slot, int type, const std::string& source);
    virtual int shaderDispose(std::uint32_t slot);
    virtual int programCreate(std::uint32_t program, std::uint32_t vertexShader, std::uint32_t fragmentShader);
    virtual int programDispose(std::uint32_t program);
    virtual int programUse(std::uint32_t program);

    // System services: without the extension false, −4001, "" or null.
    virtual bool canLaunchApp(const std::string& url, const std::string& extra);
    virtual int launchApp(const std::string& url, const std::string& extra);
    virtual void setStatusBarHidden(bool hidden, const std::string& animation);
    virtual bool clipboardHasFormat(const std::string& clipboard, const std::string& format);
    virtual void clipboardSetFormatData(const std::string& clipboard, const std::string& format,
                                        const aeris::Value& data);
    virtual void clipboardSetMultiData(const std::string& clipboard, const std::optional<std::string>& text,
                                       const BitmapDataPtr& bitmap, const ByteArrayPtr& bytes);
    virtual aeris::Value clipboardGetFormatData(const std::string& clipboard, const std::string& format);
    virtual std::optional<std::string> plistToXMLString(const ByteArrayPtr& bytes);
    virtual std::string getMemoryStats();
    virtual aeris::Value getSystemInfo(int id);
    // The native spinner ("activityui", QKActivityUI); always false.
    virtual bool activityUIShow(int id, int blockSize = 30, bool drawBack = false, double startDelay = -1,
                                const std::optional<aeris::Point>& position = std::nullopt);
    virtual bool activityUIHide(int id);
    virtual void startNetworkActivityIndicator();
    virtual void hideNetworkActivityIndicator(bool force = false);

    // Export encoders ("impexp", see QKImpExp): without the extension false, 0, and −4001
    // from waitFinishedEncoding.
    virtual bool startEncodeLz4(const ByteArrayPtr& data);
    virtual bool startEncodeZLib(const ByteArrayPtr& data);
    virtual bool startEncodeJPEG(const BitmapDataPtr& bitmap, double quality, std::uint32_t background = 0xFFFFFFFF,
                                 const std::string& exif = "");
    virtual bool startEncodePNG(const BitmapDataPtr& bitmap);
    virtual double getEncodingProgress();
    virtual double getEncodedDataSize();
    virtual bool getEncodedData(const ByteArrayPtr& target);
    virtual void requestCancel();
    virtual bool hasFinishedEncoding();
    virtual double waitFinishedEncoding();
    virtual bool clearEncodedData();

protected:
    QKExtensionWrapper() = default;
    static void install(std::shared_ptr<QKExtensionWrapper> facade);
};

}  // namespace extension
