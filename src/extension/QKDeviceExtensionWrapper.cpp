/*
 * Gathers the device modules behind one installed facade and mostly forwards each call with its
 * arguments and answer unchanged. It does work of its own where it picks a context by module name,
 * sizes pixel buffers, turns failed pixel writes into exceptions and edits shader text. Operations
 * on raw word blocks, and file copying and rearranging, go straight to the codec, but still refuse
 * when QKNEUtils is unavailable, so one condition governs both routes. Word blocks stay the
 * caller's: a view over one is made for a single call. Rectangles arrive as doubles and are made
 * whole and unsigned before the codec sees them.
 */
#include "extension/QKDeviceExtensionWrapper.h"

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/OnThreads.h"
#include "aeris/display/BitmapData.h"
#include "codec/BitmapFiles.h"
#include "extension/QKAM.h"
#include "extension/QKCamera.h"
#include "extension/QKCameraRoll.h"
#include "extension/QKGL.h"
#include "extension/QKImpExp.h"
#include "extension/QKMail.h"
#include "extension/QKSS.h"
#include "extension/native/NativeArgs.h"

namespace extension {

namespace {

// A rectangle as the natives take one: each number cut to a whole one, none below 0.
bool wholeRect(const aeris::Rectangle& r, codec::RectU32& out) {
    using native::wholeUint32;
    // The chain stops at the first number refused, so on false `out` may be half filled and must
    // be dropped, as the resamplers below do.
    return wholeUint32(r.x, out.x) && wholeUint32(r.y, out.y) && wholeUint32(r.width, out.width) &&
           wholeUint32(r.height, out.height);
}

}  // namespace

// The object handed to install() is the one returned, so the caller and the users of the installed
// facade share one instance.
std::shared_ptr<QKDeviceExtensionWrapper> QKDeviceExtensionWrapper::create() {
    auto facade = std::shared_ptr<QKDeviceExtensionWrapper>(new QKDeviceExtensionWrapper());
    install(facade);
    return facade;
}

// Maps a module name to the context its class keeps, and an unknown name to null. The lookup is
// not a plain read: classes such as QKCameraRoll make their context on first use, so asking can
// create it. The cameras are not reachable here, since each QKCamera has a context of its own.
std::shared_ptr<aeris::ExtensionContext> QKDeviceExtensionWrapper::getExtensionContext(const std::string& name) {
    if (name == EXT_MODULE_AM) return QKAM::getExtensionContext();
    if (name == EXT_MODULE_SS) return QKSS::getExtensionContext();
    if (name == EXT_MODULE_GL) return QKGL::getExtensionContext();
    if (name == EXT_MODULE_IMPEXP) return QKImpExp::getExtensionContext();
    if (name == EXT_MODULE_EMAIL) return QKMail::getExtensionContext();
    if (name == EXT_MODULE_UTILS) return QKNEUtils::getExtensionContext();
    if (name == EXT_MODULE_CAMERAROLL) return QKCameraRoll::getExtensionContext();
    if (name == EXT_MODULE_CAMERAUI) return QKCameraUI::getExtensionContext();
    if (name == EXT_MODULE_ACTIVITYUI) return QKActivityUI::getExtensionContext();
    return nullptr;
}

// Asks for the context itself, so the question can create it, and an unknown name is simply
// unavailable.
bool QKDeviceExtensionWrapper::isAvailable(const std::string& name) { return getExtensionContext(name) != nullptr; }

int QKDeviceExtensionWrapper::traceMessage(const std::string& message) { return QKNEUtils::traceMessage(message); }
std::string QKDeviceExtensionWrapper::getDeviceID() { return QKNEUtils::getDeviceID(); }
std::string QKDeviceExtensionWrapper::getDeviceName() { return QKNEUtils::getDeviceName(); }
double QKDeviceExtensionWrapper::getTimestamp() { return QKNEUtils::getTimestamp(); }

bool QKDeviceExtensionWrapper::alphaBlend(const BitmapDataPtr& below, const BitmapDataPtr& above,
                                          const BitmapDataPtr& mask, const std::optional<aeris::Rectangle>& rect,
                                          const BitmapDataPtr& target, bool copyOutside) {
    return QKNEUtils::alphaBlend(below, above, mask, rect, target, copyOutside);
}

int QKDeviceExtensionWrapper::isolateColor(int width, int height, const BitmapDataPtr& source,
                                           const BitmapDataPtr& target, int color, int tolerance, int fill) {
    return QKNEUtils::isolateColor(width, height, source, target, color, tolerance, fill);
}

int QKDeviceExtensionWrapper::AMInit(int width, int height, const BitmapDataPtr& image, const BitmapDataPtr& trimap) {
    return QKAM::init(width, height, image, trimap);
}
// The facade holds no state between these calls: it does not note whether AMInit() ran or
// succeeded. The returned number is QKAM's own, so a caller has to look at it before going on to
// the next step.
int QKDeviceExtensionWrapper::AMRun() { return QKAM::run(); }
int QKDeviceExtensionWrapper::AMGetProgress() { return QKAM::getProgress(); }
int QKDeviceExtensionWrapper::AMGetResult(const BitmapDataPtr& target) { return QKAM::getResult(target); }
int QKDeviceExtensionWrapper::AMRelease() { return QKAM::release(); }
int QKDeviceExtensionWrapper::SSInit() { return QKSS::init(); }
// The result bitmap is handed over here, at the start, which is why SSGetResult() takes no target
// while AMGetResult() does.
int QKDeviceExtensionWrapper::SSRun(int width, int height, const BitmapDataPtr& image, const BitmapDataPtr& result,
                                    const ByteArrayPtr& scribbles, int mode) {
    return QKSS::run(width, height, image, result, scribbles, mode);
}
int QKDeviceExtensionWrapper::SSGetProgress() { return QKSS::getProgress(); }
int QKDeviceExtensionWrapper::SSGetResult() { return QKSS::getResult(); }
int QKDeviceExtensionWrapper::SSRelease() { return QKSS::release(); }

void QKDeviceExtensionWrapper::CameraRollBrowseImages(const std::vector<std::string>& path, int index) {
    QKCameraRoll::browseImages(path, index);
}
void QKDeviceExtensionWrapper::CameraRollRequestThumbnail(const std::string& id) { QKCameraRoll::requestThumbnail(id); }
void QKDeviceExtensionWrapper::CameraRollCancelPendingRequests() { QKCameraRoll::cancelPendingRequests(); }
BitmapDataPtr QKDeviceExtensionWrapper::CameraRollGetThumbnail(const std::string& id) {
    return QKCameraRoll::getThumbnail(id);
}
BitmapDataPtr QKDeviceExtensionWrapper::CameraRollGetImage(const std::string& id) { return QKCameraRoll::getImage(id); }
// Leaves longerSide at its default of 0, so the extension is called without a size limit.
void QKDeviceExtensionWrapper::CameraRollRequestImage(const std::string& id, const std::string& extra) {
    QKCameraRoll::requestImage(id, extra);
}
// A longerSide of 0 or below makes the same call as CameraRollRequestImage(); only a positive one
// limits the picture.
void QKDeviceExtensionWrapper::CameraRollRequestImageWithin(const std::string& id, const std::string& extra,
                                                            int longerSide) {
    QKCameraRoll::requestImage(id, extra, longerSide);
}
// True says that the call was taken, not that a picture was chosen. The picture is fetched
// separately through CameraRollGetPickedImage().
bool QKDeviceExtensionWrapper::CameraRollPickImage(const std::optional<aeris::Rectangle>& origin, bool fromCamera) {
    return QKCameraRoll::pickImage(origin, fromCamera);
}
BitmapDataPtr QKDeviceExtensionWrapper::CameraRollGetPickedImage() { return QKCameraRoll::getPickedImage(); }
// The screen is offered only with a camera to show: without one it would end at once.
bool QKDeviceExtensionWrapper::CameraUIIsAvailable() {
    // The context is tested first because listing the cameras can be slow: it needs the media
    // framework, whose first start scans its plugins.
    if (!QKCameraUI::isAvailable()) return false;
    auto cameras = QKCamera::enumerateCameras();
    // The list is null without the camera extension and empty without cameras, so the pointer has
    // to be tested before empty() is called.
    return cameras && !cameras->empty();
}
// launch() gives no answer, so the context is tested here to have something to return. True means
// the request was passed on; how the screen ended comes later as a status event. Cameras are not
// counted here, which is the part of CameraUIIsAvailable().
bool QKDeviceExtensionWrapper::CameraUILaunch(const std::string& mediaType, bool landscapeLock) {
    if (!QKCameraUI::isAvailable()) return false;
    QKCameraUI::launch(mediaType, landscapeLock);
    return true;
}
BitmapDataPtr QKDeviceExtensionWrapper::CameraUIGetImage() { return QKCameraUI::getImage(); }
void QKDeviceExtensionWrapper::CameraRollAccessCheck() { QKCameraRoll::accessCheck(); }

bool QKDeviceExtensionWrapper::MailSendMail(const std::string& subject, const std::string& body,
                                            const std::string& mimeType, const std::vector<std::string>& attachments) {
    return QKMail::sendMail(subject, body, mimeType, attachments);
}
std::string QKDeviceExtensionWrapper::MailSaveFile(const ByteArrayPtr& bytes, const std::string& mimeType,
                                                   const std::string& name, double keepExisting) {
    return QKMail::saveFile(bytes, mimeType, name, keepExisting);
}
std::string QKDeviceExtensionWrapper::MailCopyFile(const std::string& sourcePath, const std::string& mimeType,
                                                   const std::string& name, double keepExisting) {
    return QKMail::copyFile(sourcePath, mimeType, name, keepExisting);
}
void QKDeviceExtensionWrapper::MailReleaseFile(const std::string& path) { QKMail::releaseFile(path); }

double QKDeviceExtensionWrapper::compressBitmapRLE(const ByteArrayPtr& source, double width, double height,
                                                   const ByteArrayPtr& target, double channel) {
    return QKNEUtils::compressBitmapRLE(source, width, height, target, channel);
}

namespace {
// The native call sizes an array it makes to the whole bitmap; the facade answers the
// rectangle's pixels only, as the plain facade does (a layer's part is saved by its length).
ByteArrayPtr rectBytes(const aeris::Rectangle& rect) {
    // Starts at length 0, and that empty array is what comes back when the rectangle is below one
    // pixel or too large.
    auto bytes = std::make_shared<aeris::ByteArray>();
    // The product is taken in double, so huge sides cannot wrap round to a small number and slip
    // under the limit. NaN fails the comparisons and leaves the array empty. Sides are then cut to
    // whole pixels: 10.7 by 5 gives 10 * 5 * 4 = 200 bytes.
    if (rect.width >= 1 && rect.height >= 1 && rect.width * rect.height * 4 <= double(aeris::ByteArray::kMaxLength))
        bytes->setLength(static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height) * 4);
    return bytes;
}
}  // namespace

// Differs from getPixels() only in the last flag, which is false here and true there.
// setPixelsRaw() and setPixels() differ in the same way, so a buffer should go back through the
// setter that matches its getter.
ByteArrayPtr QKDeviceExtensionWrapper::getPixelsRaw(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect) {
    return QKNEUtils::getPixelsEx(bitmap, rect, rectBytes(rect), false);
}

ByteArrayPtr QKDeviceExtensionWrapper::getPixels(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect) {
    return QKNEUtils::getPixelsEx(bitmap, rect, rectBytes(rect), true);
}

namespace {
// The setters return nothing, so a refused write would pass unnoticed if its false were not turned
// into an exception. The message names two causes because the bool does not tell them apart.
void requireWritten(bool written) {
    if (!written)
        throw aeris::RangeError("The pixels do not fit the bitmap, or the bytes run short.",
                                aeris::errorIds::OUT_OF_BOUNDS);
}
}  // namespace

void QKDeviceExtensionWrapper::setPixelsRaw(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect,
                                            const ByteArrayPtr& bytes) {
    requireWritten(QKNEUtils::setPixelsEx(bitmap, rect, bytes, false));
}

void QKDeviceExtensionWrapper::setPixels(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect,
                                         const ByteArrayPtr& bytes) {
    requireWritten(QKNEUtils::setPixelsEx(bitmap, rect, bytes, true));
}

void QKDeviceExtensionWrapper::getPixelsBitmap(const BitmapDataPtr& source, const aeris::Rectangle& rect,
                                               const BitmapDataPtr& target, const std::optional<aeris::Point>& point) {
    QKNEUtils::getPixelsBitmapEx(source, rect, target, point, true);
}

ByteArrayPtr QKDeviceExtensionWrapper::lz4Compress(const BitmapDataPtr& bitmap) {
    return QKNEUtils::lz4Compress(bitmap);
}
bool QKDeviceExtensionWrapper::lz4Uncompress(const ByteArrayPtr& bytes, const BitmapDataPtr& bitmap) {
    return QKNEUtils::lz4Uncompress(bytes, bitmap);
}
bool QKDeviceExtensionWrapper::lz4Deflate(const ByteArrayPtr& bytes) { return QKNEUtils::lz4Deflate(bytes); }
bool QKDeviceExtensionWrapper::lz4Inflate(const ByteArrayPtr& bytes) { return QKNEUtils::lz4Inflate(bytes); }

bool QKDeviceExtensionWrapper::bitmapFileCreateEmpty(const std::string& path, std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t color) {
    return QKNEUtils::bitmapFileCreateEmpty(path, width, height, color);
}
bool QKDeviceExtensionWrapper::bitmapFileCreateFromBitmapData(const std::string& path, const BitmapDataPtr& bitmap) {
    return QKNEUtils::bitmapFileCreateFromBitmapData(path, bitmap);
}
bool QKDeviceExtensionWrapper::bitmapFileWrite(const std::string& path, const BitmapDataPtr& bitmap,
                                               const aeris::Rectangle& rect, const aeris::Point& point) {
    return QKNEUtils::bitmapFileWrite(path, bitmap, rect, point);
}
bool QKDeviceExtensionWrapper::bitmapFileRead(const std::string& path, const BitmapDataPtr& bitmap,
                                              const aeris::Rectangle& rect, const aeris::Point& point) {
    return QKNEUtils::bitmapFileRead(path, bitmap, rect, point);
}
// Copies a rectangle of the file into the caller's block, placed at x, y. The sides are tested as
// !(side >= 1) so that NaN is refused too, which side < 1 would let through. The far edges must
// not pass 0xFFFFFFFF, so that corner and size both fit the codec's 32-bit fields.
bool QKDeviceExtensionWrapper::bitmapFileReadWords(const std::string& path, std::uint32_t* words,
                                                   std::uint32_t wordsWidth, std::uint32_t wordsHeight,
                                                   const aeris::Rectangle& rect, std::uint32_t x, std::uint32_t y) {
    // The natives' files hold stored words: they go into the block unchanged.
    if (!QKNEUtils::isAvailable() || !words || rect.x < 0 || rect.y < 0 || !(rect.width >= 1) ||
        !(rect.height >= 1) || rect.x + rect.width > 0xFFFFFFFFu || rect.y + rect.height > 0xFFFFFFFFu)
        return false;
    // The view owns nothing and points into the caller's words. The last field is the row length
    // in bytes, four for each word; multiplying as size_t keeps a wide row from wrapping at 32
    // bits on a 64-bit system.
    const codec::PixelView view{reinterpret_cast<std::uint8_t*>(words), wordsWidth, wordsHeight,
                                std::size_t(wordsWidth) * 4};
    const codec::RectU32 from{std::uint32_t(rect.x), std::uint32_t(rect.y), std::uint32_t(rect.width),
                              std::uint32_t(rect.height)};
    // Comparing back refuses fractions: an x of 2.5 became 2 and no longer matches. The resamplers
    // below cut such numbers instead, but a copy without scaling has no use for a part of a pixel.
    if (from.x != rect.x || from.y != rect.y || from.width != rect.width || from.height != rect.height) return false;
    return codec::bitmapFileRead(path, view, from, codec::PointU32{x, y});
}
// Returns an empty function when QKNEUtils is unavailable, so test it before calling. Availability
// is looked at once, here, and not again on later calls. The function holds no state: the path
// comes with each call, which suits work over many files.
QKExtensionWrapper::WordsResampler QKDeviceExtensionWrapper::bitmapFileWordsResampler() {
    if (!QKNEUtils::isAvailable()) return nullptr;
    return [](const std::string& path, std::uint32_t* words, std::uint32_t wordsWidth, std::uint32_t wordsHeight,
              const aeris::Rectangle& fileRect, const aeris::Rectangle& targetRect) {
        codec::RectU32 from, to;
        // Both rectangles are converted before the view is made, so a null block or a number that
        // does not convert answers false without the codec being called.
        if (!words || !wholeRect(fileRect, from) || !wholeRect(targetRect, to)) return false;
        const codec::PixelView view{reinterpret_cast<std::uint8_t*>(words), wordsWidth, wordsHeight,
                                    std::size_t(wordsWidth) * 4};
        return codec::bitmapFileResample(path, view, from, to);
    };
}
// The variant for many reads of one file: the reader is built once and reused, where
// bitmapFileWordsResampler() hands the path to the codec each time. An empty function means that
// QKNEUtils is unavailable or that the file did not open.
QKExtensionWrapper::FileWordsResampler QKDeviceExtensionWrapper::bitmapFileWordsResamplerOf(const std::string& path) {
    if (!QKNEUtils::isAvailable()) return nullptr;
    auto reader = std::make_shared<const codec::BitmapFileReader>(path);
    if (!reader->opened()) return nullptr;
    // Capturing the shared pointer by value keeps the reader alive as long as a copy of the
    // function exists. All copies use the same reader, which goes away with the last of them.
    return [reader](std::uint32_t* words, std::uint32_t wordsWidth, std::uint32_t wordsHeight,
                    const aeris::Rectangle& fileRect, const aeris::Rectangle& targetRect) {
        codec::RectU32 from, to;
        if (!words || !wholeRect(fileRect, from) || !wholeRect(targetRect, to)) return false;
        const codec::PixelView view{reinterpret_cast<std::uint8_t*>(words), wordsWidth, wordsHeight,
                                    std::size_t(wordsWidth) * 4};
        return reader->resample(view, from, to);
    };
}
// Writes the whole block, width by height words, with its corner at x, y in the file. There is no
// source rectangle to choose a part of it. A null block or a zero side is refused before the codec
// is called.
bool QKDeviceExtensionWrapper::bitmapFileWriteWords(const std::string& path, const std::uint32_t* words,
                                                    std::uint32_t width, std::uint32_t height, std::uint32_t x,
                                                    std::uint32_t y) {
    if (!QKNEUtils::isAvailable() || !words || width == 0 || height == 0) return false;
    // Only read from: the view is the natives' way of naming a block.
    const codec::PixelView view{const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(words)), width, height,
                                std::size_t(width) * 4};
    return codec::bitmapFileWrite(path, view, codec::RectU32{0, 0, width, height}, codec::PointU32{x, y});
}
// The availability test stands first and cuts the expression short, so without QKNEUtils no file
// is touched.
bool QKDeviceExtensionWrapper::bitmapFileCopy(const std::string& from, const std::string& to) {
    return QKNEUtils::isAvailable() && codec::bitmapFileCopy(from, to);
}
// Answers one bool per path. The refusal keeps that shape: three paths without QKNEUtils give
// three times false, not an empty vector, so a caller may index the answer by path either way.
std::vector<bool> QKDeviceExtensionWrapper::bitmapFilesRearrange(const std::vector<std::string>& paths, int x, int y,
                                                                 int ux, int uy, int vx, int vy) {
    if (!QKNEUtils::isAvailable()) return std::vector<bool>(paths.size(), false);
    return codec::bitmapFilesRearrange(paths, codec::PixelSteps{x, y, ux, uy, vx, vy}, aeris::usableCores());
}
bool QKDeviceExtensionWrapper::bitmapFileResample(const std::string& path, const BitmapDataPtr& bitmap,
                                                  const aeris::Rectangle& fileRect,
                                                  const aeris::Rectangle& bitmapRect) {
    return QKNEUtils::bitmapFileResample(path, bitmap, fileRect, bitmapRect);
}
bool QKDeviceExtensionWrapper::bitmapDataCopy(const BitmapDataPtr& source, const BitmapDataPtr& target,
                                              const aeris::Rectangle& rect, const aeris::Point& point) {
    return QKNEUtils::bitmapDataCopy(source, target, rect, point);
}
bool QKDeviceExtensionWrapper::bitmapDataResample(const BitmapDataPtr& source, const BitmapDataPtr& target,
                                                  const aeris::Rectangle& sourceRect,
                                                  const aeris::Rectangle& targetRect) {
    return QKNEUtils::bitmapDataResample(source, target, sourceRect, targetRect);
}
BitmapDataPtr QKDeviceExtensionWrapper::uncompressBitmapData(const ByteArrayPtr& data, int width, int height,
                                                             const aeris::Rectangle& rect) {
    return QKNEUtils::uncompressBitmapData(data, width, height, rect);
}
bool QKDeviceExtensionWrapper::bitmapDataToFile(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect,
                                                const std::string& path) {
    return QKNEUtils::bitmapDataToFile(bitmap, rect, path);
}
BitmapDataPtr QKDeviceExtensionWrapper::bitmapDataFromFile(const std::string& path) {
    return QKNEUtils::bitmapDataFromFile(path);
}

// Rewrites each SHIFTCOMPS(name) in a shader. With `swap`, SHIFTCOMPS(col) becomes "col.rgba =
// col.bgra;", which exchanges red and blue; without it the directive is removed. Text behind the
// closing bracket stays, including a semicolon.
std::string QKDeviceExtensionWrapper::filterShaderSource(const std::string& source, bool swap) {
    static const std::string directive = "SHIFTCOMPS(";
    std::string text = source;
    std::size_t p = 0;
    for (;;) {
        const std::size_t g = text.find(directive, p);
        if (g == std::string::npos) return text;
        // The name ends at the first closing bracket, so it cannot contain brackets itself. When
        // no bracket follows, the rest of the text is returned as it stands.
        const std::size_t u = text.find(')', g + 1);
        if (u == std::string::npos) return text;
        // For SHIFTCOMPS(col) at the start of the text, g is 0, the directive has 11 characters
        // and u is 14, so the name has 14 - 0 - 11 = 3 characters. Spaces inside the brackets are
        // kept.
        const std::string name = text.substr(g + directive.size(), u - g - directive.size());
        const std::string replacement = swap ? name + ".rgba = " + name + ".bgra;" : "";
        text = text.substr(0, g) + replacement + text.substr(u + 1);
        // The search goes on behind the inserted text, so that text is never scanned again and the
        // loop must end. For "col" the replacement has 20 characters and p becomes g + 20.
        p = g + replacement.size();
    }
}

// Puts a line "#define QK_<os>" into a shader. GLSL wants #version ahead of other directives, so
// the line goes below it when the source begins with one, and to the very top otherwise.
std::string QKDeviceExtensionWrapper::prefixShaderSource(const std::string& source, const std::string& os) {
    const std::string prefix = "\n#define QK_" + os + "\n";
    // Leading blanks and line breaks are stepped over only to look for #version; they stay in the
    // output. A source of nothing but blanks gives npos and takes the last return.
    const std::size_t start = source.find_first_not_of(" \t\r\n");
    if (start != std::string::npos && source.compare(start, 8, "#version") == 0) {
        const std::size_t end = source.find('\n', start);
        // The version line is the whole source and has no line break; the prefix brings its own.
        if (end == std::string::npos) return source + prefix;
        // The prefix begins with a line break, so the one at `end` is left out. With os "GL",
        // "#version 100", break, "void" becomes "#version 100", "#define QK_GL", "void" on three
        // lines, and later lines move down by one.
        return source.substr(0, end) + prefix + source.substr(end + 1);
    }
    // Here the prefix's first line break makes an empty line, so the source moves down by two
    // lines. Keep that in mind when reading line numbers in a shader compiler's messages.
    return prefix + source;
}

bool QKDeviceExtensionWrapper::canLaunchApp(const std::string& url, const std::string& extra) {
    return QKNEUtils::canLaunchApp(url, extra);
}
int QKDeviceExtensionWrapper::launchApp(const std::string& url, const std::string& extra) {
    return QKNEUtils::launchApp(url, extra);
}
void QKDeviceExtensionWrapper::setStatusBarHidden(bool hidden, const std::string& animation) {
    QKNEUtils::setStatusBarHidden(hidden, animation);
}
bool QKDeviceExtensionWrapper::clipboardHasFormat(const std::string& clipboard, const std::string& format) {
    return QKNEUtils::clipboardHasFormat(clipboard, format);
}
void QKDeviceExtensionWrapper::clipboardSetFormatData(const std::string& clipboard, const std::string& format,
                                                      const aeris::Value& data) {
    QKNEUtils::clipboardSetFormatData(clipboard, format, data);
}
// An absent text is passed on as nullopt, not as an empty string, so the two remain different for
// QKNEUtils.
void QKDeviceExtensionWrapper::clipboardSetMultiData(const std::string& clipboard,
                                                     const std::optional<std::string>& text,
                                                     const BitmapDataPtr& bitmap, const ByteArrayPtr& bytes) {
    QKNEUtils::clipboardSetMultiData(clipboard, text, bitmap, bytes);
}
aeris::Value QKDeviceExtensionWrapper::clipboardGetFormatData(const std::string& clipboard, const std::string& format) {
    return QKNEUtils::clipboardGetFormatData(clipboard, format);
}
std::optional<std::string> QKDeviceExtensionWrapper::plistToXMLString(const ByteArrayPtr& bytes) {
    return QKNEUtils::plistToXMLString(bytes);
}
std::string QKDeviceExtensionWrapper::getMemoryStats() { return QKNEUtils::getMemoryStats(); }
aeris::Value QKDeviceExtensionWrapper::getSystemInfo(int id) { return QKNEUtils::getSystemInfo(id); }
bool QKDeviceExtensionWrapper::activityUIShow(int id, int blockSize, bool drawBack, double startDelay,
                                              const std::optional<aeris::Point>& position) {
    return QKActivityUI::showActivityUI(id, blockSize, drawBack, startDelay, position);
}
bool QKDeviceExtensionWrapper::activityUIHide(int id) { return QKActivityUI::hideActivityUI(id); }
void QKDeviceExtensionWrapper::startNetworkActivityIndicator() { QKNEUtils::startNetworkActivityIndicator(); }
void QKDeviceExtensionWrapper::hideNetworkActivityIndicator(bool force) {
    QKNEUtils::hideNetworkActivityIndicator(force);
}

// Neither the start calls nor the queries after them carry a job handle, so progress, size, data
// and cancelling all refer to whatever encoding QKImpExp holds at the time. The facade does not
// keep callers apart: two users of the encoder have to agree on who starts, fetches and clears.
bool QKDeviceExtensionWrapper::startEncodeLz4(const ByteArrayPtr& data) { return QKImpExp::startEncodeLz4(data); }
bool QKDeviceExtensionWrapper::startEncodeZLib(const ByteArrayPtr& data) { return QKImpExp::startEncodeZLib(data); }
bool QKDeviceExtensionWrapper::startEncodeJPEG(const BitmapDataPtr& bitmap, double quality, std::uint32_t background,
                                               const std::string& exif) {
    return QKImpExp::startEncodeJPEG(bitmap, quality, background, exif);
}
bool QKDeviceExtensionWrapper::startEncodePNG(const BitmapDataPtr& bitmap) { return QKImpExp::startEncodePNG(bitmap); }
double QKDeviceExtensionWrapper::getEncodingProgress() { return QKImpExp::getEncodingProgress(); }
double QKDeviceExtensionWrapper::getEncodedDataSize() { return QKImpExp::getEncodedDataSize(); }
// The bytes go into an array the caller supplies, and the bool says whether QKImpExp did so.
// Clearing is a separate call, clearEncodedData(), which nothing here makes on the caller's
// behalf.
bool QKDeviceExtensionWrapper::getEncodedData(const ByteArrayPtr& target) { return QKImpExp::getEncodedData(target); }
void QKDeviceExtensionWrapper::requestCancel() { QKImpExp::requestCancel(); }
bool QKDeviceExtensionWrapper::hasFinishedEncoding() { return QKImpExp::hasFinishedEncoding(); }
double QKDeviceExtensionWrapper::waitFinishedEncoding() { return QKImpExp::waitFinishedEncoding(); }
bool QKDeviceExtensionWrapper::clearEncodedData() { return QKImpExp::clearEncodedData(); }

}  // namespace extension
