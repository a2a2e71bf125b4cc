/*
 * Holds the process-wide facade pointer and implements the plain facade, which answers native
 * requests with fixed failure values and does pixel, bitmap-file and decompression work in
 * software. Callers fetch the facade through get_instance, which creates a plain one when the
 * pointer is empty; install and InstanceScope replace it. The file methods share two layouts, so
 * each writer and its reader must change together. Bad arguments and runtime errors in the file
 * methods become false or null, whereas the direct pixel transfers throw.
 */
#include "extension/QKExtensionWrapper.h"

#include <chrono>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/PixelMath.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/io/File.h"
#include "aeris/io/FileMode.h"
#include "aeris/io/FileStream.h"
#include "extension/QKExtensionIDs.h"

namespace extension {

// The slot belongs to the caller and serves as the cache. Once filled, it is returned without
// another look at the context or at `type`, so each type needs a slot of its own, and a fresh
// context needs the slot emptied first.
std::shared_ptr<aeris::ExtensionContext> contextInSlot(std::shared_ptr<aeris::ExtensionContext>& slot,
                                                       const char* type) {
    if (!slot) {
        // Just aeris::Error is turned into a null answer; other exceptions pass through to the
        // caller.
        try {
            slot = aeris::ExtensionContext::createExtensionContext(native::kExtensionID, type);
        } catch (const aeris::Error&) {
            slot = nullptr;
        }
    }
    return slot;
}

using aeris::BitmapData;
using aeris::ByteArray;
using aeris::Rectangle;

namespace {

// A function-local static is built on first use, so the pointer is ready even when another file's
// static initialiser asks for the facade.
std::shared_ptr<QKExtensionWrapper>& installed() {
    static std::shared_ptr<QKExtensionWrapper> cInstance;
    return cInstance;
}

// A rectangle of whole, non-negative pixels inside a width × height area.
struct Area {
    // 64 bits, because byte counts outgrow 32: a 40000 × 40000 area holds 6,400,000,000 bytes.
    std::int64_t x = 0, y = 0, w = 0, h = 0;
};
// Checks stop at the first bad field, so after false the area may be partly filled and must not be
// used. Zero width or height passes here; callers that need pixels refuse it themselves.
bool wholeArea(const Rectangle& r, Area& a) {
    auto whole = [](double v, std::int64_t& out) {
        // Writing !(v >= 0) also refuses NaN, which v < 0 would let through. The 1e9 limit comes
        // before the cast because converting an out-of-range double to an integer is undefined.
        // 12.5 fails the last test, as it casts to 12.
        if (!(v >= 0) || v > 1e9 || v != std::int64_t(v)) return false;
        out = std::int64_t(v);
        return true;
    };
    return whole(r.x, a.x) && whole(r.y, a.y) && whole(r.width, a.w) && whole(r.height, a.h);
}
// Testing the far edges is enough since wholeArea has already ruled out negative values. In a
// width of 100, x 60 with w 40 fits (100 <= 100), and x 61 does not.
bool areaInside(const Area& a, std::int64_t width, std::int64_t height) {
    return a.x + a.w <= width && a.y + a.h <= height;
}

void requireBitmap(const BitmapDataPtr& bitmap) {
    if (!bitmap) throw aeris::ArgumentError("A bitmap is needed.", aeris::errorIds::NULL_PARAMETER);
}

// A fallback bitmap file opened with its header read and its length checked.
struct FallbackFile {
    std::shared_ptr<aeris::FileStream> stream = std::make_shared<aeris::FileStream>();
    std::int64_t width = 0, height = 0;
    // May return false with the stream already open; the destructor then closes it. The size test
    // wants an exact match: a 3 × 2 file must have 24 bytes left after its 8-byte header, so a
    // cut-off or overlong file is refused before a pixel is touched.
    bool open(const std::string& path, const char* mode) {
        aeris::File file(path);
        // A missing file is refused before the stream is opened, whatever the mode.
        if (!file.exists()) return false;
        stream->open(file, mode);
        if (stream->bytesAvailable() < 8) return false;
        width = stream->readInt();
        height = stream->readInt();
        return width > 0 && height > 0 && std::int64_t(stream->bytesAvailable()) == width * height * 4;
    }
    // Byte position of pixel (x, y): 8 header bytes, then four per pixel, row after row. In a file
    // 10 wide, pixel (3, 2) lies at 8 + 4 × 23 = 100.
    std::uint64_t offset(std::int64_t x, std::int64_t y) const { return std::uint64_t(8 + 4 * (x + width * y)); }
    // Covers the early returns and the errors thrown between open and the end of the caller's
    // block.
    ~FallbackFile() { stream->close(); }
};

// Called from the handlers of failed writers so that no half-written file remains. By then the
// writer's local stream has been destroyed, as it was declared inside the try block. Errors are
// swallowed here so that the writer can still answer false.
void deleteQuietly(const std::string& path) {
    try {
        aeris::File file(path);
        if (file.exists()) file.deleteFile();
    } catch (const aeris::Error&) {}
}

}  // namespace

// Hands out shared ownership: a caller that keeps the result keeps that facade alive, and keeps
// talking to it, after another is installed.
std::shared_ptr<QKExtensionWrapper> QKExtensionWrapper::get_instance() {
    if (!installed()) create();
    return installed();
}

// Replaces whatever facade is installed, not just an empty pointer. The explicit new is needed
// because the constructor is protected and std::make_shared cannot reach it.
std::shared_ptr<QKExtensionWrapper> QKExtensionWrapper::create() {
    auto facade = std::shared_ptr<QKExtensionWrapper>(new QKExtensionWrapper());
    install(facade);
    return facade;
}

void QKExtensionWrapper::install(std::shared_ptr<QKExtensionWrapper> facade) { installed() = std::move(facade); }

// The member initialiser saves the old pointer before the body overwrites it. Nested scopes must
// end in reverse order, or an outer facade comes back too early.
QKExtensionWrapper::InstanceScope::InstanceScope(std::shared_ptr<QKExtensionWrapper> facade) : previous_(installed()) {
    installed() = std::move(facade);
}
// Puts the saved pointer back even if something else was installed meanwhile. If none was
// installed before, null returns and the next get_instance makes a plain facade.
QKExtensionWrapper::InstanceScope::~InstanceScope() { installed() = std::move(previous_); }

std::shared_ptr<aeris::ExtensionContext> QKExtensionWrapper::getExtensionContext(const std::string&) { return nullptr; }
bool QKExtensionWrapper::isAvailable(const std::string&) { return false; }
int QKExtensionWrapper::traceMessage(const std::string&) { return 0; }
std::string QKExtensionWrapper::getDeviceID() { return ""; }
std::string QKExtensionWrapper::getDeviceName() { return "NOT A MOBILE DEVICE"; }

// Whole milliseconds since the system clock's epoch. That clock can be set back, so the difference
// of two readings may be negative.
double QKExtensionWrapper::getTimestamp() {
    return double(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

double QKExtensionWrapper::compressBitmapRLE(const ByteArrayPtr&, double, double, const ByteArrayPtr&, double) {
    return -1;
}

bool QKExtensionWrapper::alphaBlend(const BitmapDataPtr&, const BitmapDataPtr&, const BitmapDataPtr&,
                                    const std::optional<Rectangle>&, const BitmapDataPtr&, bool) {
    return false;
}

// The literal equals kECGLResultErrorCallerExtensionNotAvailable; a change to the constant has to
// be repeated here.
int QKExtensionWrapper::isolateColor(int, int, const BitmapDataPtr&, const BitmapDataPtr&, int, int, int) {
    return -4001;
}

int QKExtensionWrapper::AMInit(int, int, const BitmapDataPtr&, const BitmapDataPtr&) {
    return kECGLResultErrorCallerExtensionNotAvailable;
}
int QKExtensionWrapper::AMRun() { return kECGLResultErrorCallerExtensionNotAvailable; }
// This 0 never grows, so a caller learns that nothing is running from the -4001 of AMInit or
// AMRun, not by polling the progress.
int QKExtensionWrapper::AMGetProgress() { return 0; }
int QKExtensionWrapper::AMGetResult(const BitmapDataPtr&) { return kECGLResultErrorCallerExtensionNotAvailable; }
int QKExtensionWrapper::AMRelease() { return kECGLResultErrorCallerExtensionNotAvailable; }
int QKExtensionWrapper::SSInit() { return kECGLResultErrorCallerExtensionNotAvailable; }
int QKExtensionWrapper::SSRun(int, int, const BitmapDataPtr&, const BitmapDataPtr&, const ByteArrayPtr&, int) {
    return kECGLResultErrorCallerExtensionNotAvailable;
}
int QKExtensionWrapper::SSGetProgress() { return 0; }
int QKExtensionWrapper::SSGetResult() { return kECGLResultErrorCallerExtensionNotAvailable; }
int QKExtensionWrapper::SSRelease() { return kECGLResultErrorCallerExtensionNotAvailable; }

void QKExtensionWrapper::CameraRollBrowseImages(const std::vector<std::string>&, int) {}
void QKExtensionWrapper::CameraRollRequestThumbnail(const std::string&) {}
void QKExtensionWrapper::CameraRollCancelPendingRequests() {}
BitmapDataPtr QKExtensionWrapper::CameraRollGetThumbnail(const std::string&) { return nullptr; }
BitmapDataPtr QKExtensionWrapper::CameraRollGetImage(const std::string&) { return nullptr; }
void QKExtensionWrapper::CameraRollRequestImage(const std::string&, const std::string&) {}
// Drops the size limit and goes through the virtual call, so a derived facade that overrides
// CameraRollRequestImage alone still gets the request.
void QKExtensionWrapper::CameraRollRequestImageWithin(const std::string& id, const std::string& extra, int) {
    CameraRollRequestImage(id, extra);
}
bool QKExtensionWrapper::CameraRollPickImage(const std::optional<Rectangle>&, bool) { return false; }
bool QKExtensionWrapper::CameraUIIsAvailable() { return false; }
bool QKExtensionWrapper::CameraUILaunch(const std::string&, bool) { return false; }
BitmapDataPtr QKExtensionWrapper::CameraUIGetImage() { return nullptr; }
BitmapDataPtr QKExtensionWrapper::CameraRollGetPickedImage() { return nullptr; }
void QKExtensionWrapper::CameraRollAccessCheck() {}

bool QKExtensionWrapper::MailSendMail(const std::string&, const std::string&, const std::string&,
                                      const std::vector<std::string>&) {
    return false;
}
std::string QKExtensionWrapper::MailSaveFile(const ByteArrayPtr&, const std::string&, const std::string&, double) {
    return "";
}
std::string QKExtensionWrapper::MailCopyFile(const std::string&, const std::string&, const std::string&, double) {
    return "";
}
void QKExtensionWrapper::MailReleaseFile(const std::string&) {}

ByteArrayPtr QKExtensionWrapper::lz4Compress(const BitmapDataPtr&) { return nullptr; }
bool QKExtensionWrapper::lz4Uncompress(const ByteArrayPtr&, const BitmapDataPtr&) { return false; }
bool QKExtensionWrapper::lz4Deflate(const ByteArrayPtr&) { return false; }
bool QKExtensionWrapper::lz4Inflate(const ByteArrayPtr&) { return false; }
bool QKExtensionWrapper::bitmapDataCopy(const BitmapDataPtr&, const BitmapDataPtr&, const Rectangle&,
                                        const aeris::Point&) {
    return false;
}

// Raw and ordinary bytes are the same here. bitmapFileCreateFromBitmapData and bitmapDataToFile
// take their pixels through this virtual method, so an override that changes the byte form also
// changes what those files hold.
ByteArrayPtr QKExtensionWrapper::getPixelsRaw(const BitmapDataPtr& bitmap, const Rectangle& rect) {
    return getPixels(bitmap, rect);
}

void QKExtensionWrapper::setPixelsRaw(const BitmapDataPtr& bitmap, const Rectangle& rect, const ByteArrayPtr& bytes) {
    setPixels(bitmap, rect, bytes);
}

ByteArrayPtr QKExtensionWrapper::getPixels(const BitmapDataPtr& bitmap, const Rectangle& rect) {
    requireBitmap(bitmap);
    auto bytes = bitmap->getPixels(rect);
    // Rewound so that the caller reads from the first pixel.
    bytes->setPosition(0);
    return bytes;
}

void QKExtensionWrapper::setPixels(const BitmapDataPtr& bitmap, const Rectangle& rect, const ByteArrayPtr& bytes) {
    requireBitmap(bitmap);
    if (!bytes) throw aeris::ArgumentError("Pixel bytes are needed.", aeris::errorIds::NULL_PARAMETER);
    bitmap->setPixels(rect, *bytes);
}

void QKExtensionWrapper::getPixelsBitmap(const BitmapDataPtr& source, const Rectangle& rect,
                                         const BitmapDataPtr& target, const std::optional<aeris::Point>& point) {
    requireBitmap(source);
    requireBitmap(target);
    target->copyPixels(source, rect, point.value_or(aeris::Point(0, 0)));
}

bool QKExtensionWrapper::bitmapFileCreateEmpty(const std::string& path, std::uint32_t width, std::uint32_t height,
                                               std::uint32_t color) {
    // Sizes are stored as signed 32-bit integers and FallbackFile::open demands positive ones;
    // 0x80000000 would read back as negative.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
    try {
        aeris::FileStream stream;
        stream.open(aeris::File(path), aeris::FileMode::WRITE);
        stream.writeInt(std::int32_t(width));
        stream.writeInt(std::int32_t(height));
        // The colour is a stored word; the file holds straight ARGB bytes.
        const std::uint32_t straight = aeris::pixel::unpremultiply(color);
        // One row is built and written once per line, so memory grows with the width alone. A 1000
        // × 500 file takes a 4000-byte row written 500 times, 2,000,008 bytes with the header.
        ByteArray row;
        for (std::uint32_t x = 0; x < width; ++x) row.writeUnsignedInt(straight);
        for (std::uint32_t y = 0; y < height; ++y) stream.writeBytes(row);
        // Closing inside the try block lets an error raised by the close count as a failed write,
        // with the file removed.
        stream.close();
        return true;
    } catch (const aeris::Error&) {
        deleteQuietly(path);
        return false;
    }
}

// Width and height must come first and in this order, because FallbackFile::open checks the rest
// of the file against them.
bool QKExtensionWrapper::bitmapFileCreateFromBitmapData(const std::string& path, const BitmapDataPtr& bitmap) {
    if (!bitmap) return false;
    try {
        auto bytes = getPixelsRaw(bitmap, bitmap->rect());
        aeris::FileStream stream;
        stream.open(aeris::File(path), aeris::FileMode::WRITE);
        stream.writeInt(bitmap->width());
        stream.writeInt(bitmap->height());
        stream.writeBytes(*bytes);
        stream.close();
        bytes->clear();
        return true;
    } catch (const aeris::Error&) {
        deleteQuietly(path);
        return false;
    }
}

// `rect` selects pixels in the bitmap and `point` says where they land in the file. Nothing is
// clipped: a block that overhangs either side is refused before the first write.
bool QKExtensionWrapper::bitmapFileWrite(const std::string& path, const BitmapDataPtr& bitmap, const Rectangle& rect,
                                         const aeris::Point& point) {
    Area from, to;
    // The point is wrapped in a rectangle of the source's size so that wholeArea checks it too; a
    // point of (2.5, 0) gives false.
    if (!bitmap || !wholeArea(rect, from) || from.w == 0 || from.h == 0 ||
        !wholeArea(Rectangle(point.x, point.y, from.w, from.h), to) ||
        !areaInside(from, bitmap->width(), bitmap->height()))
        return false;
    try {
        FallbackFile file;
        // UPDATE keeps the existing contents, so pixels outside the block survive.
        if (!file.open(path, aeris::FileMode::UPDATE) || !areaInside(to, file.width, file.height)) return false;
        // Rows of a block are not adjacent in the file, hence a seek for each. A block at (4, 1)
        // in a file 10 wide starts its rows at bytes 64 and 104. After an error midway, the rows
        // already written stay.
        for (std::int64_t j = 0; j < from.h; ++j) {
            auto row = bitmap->getPixels(Rectangle(double(from.x), double(from.y + j), double(from.w), 1));
            file.stream->setPosition(file.offset(to.x, to.y + j));
            file.stream->writeBytes(*row);
        }
        // Closed here rather than left to the destructor, so that an error from the close can
        // still become false.
        file.stream->close();
        return true;
    } catch (const aeris::Error&) {
        return false;
    }
}

// The mirror of bitmapFileWrite: `rect` now lies in the file and `point` in the bitmap. An error
// midway can leave the upper rows of the bitmap already replaced.
bool QKExtensionWrapper::bitmapFileRead(const std::string& path, const BitmapDataPtr& bitmap, const Rectangle& rect,
                                        const aeris::Point& point) {
    Area from, to;
    if (!bitmap || !wholeArea(rect, from) || from.w == 0 || from.h == 0 ||
        !wholeArea(Rectangle(point.x, point.y, from.w, from.h), to) ||
        !areaInside(to, bitmap->width(), bitmap->height()))
        return false;
    try {
        FallbackFile file;
        if (!file.open(path, aeris::FileMode::READ) || !areaInside(from, file.width, file.height)) return false;
        ByteArray row;
        for (std::int64_t j = 0; j < from.h; ++j) {
            file.stream->setPosition(file.offset(from.x, from.y + j));
            // The buffer is reused for each row; clearing it first and rewinding it after the read
            // makes setPixels start at this row's first byte.
            row.clear();
            file.stream->readBytes(row, 0, std::size_t(from.w * 4));
            row.setPosition(0);
            bitmap->setPixels(Rectangle(double(to.x), double(to.y + j), double(from.w), 1), row);
        }
        return true;
    } catch (const aeris::Error&) {
        return false;
    }
}

// Reads the region into a temporary bitmap of its own size, then scales that onto the target.
// bitmapFileRead checks the region against the file, so here it need only be whole and non-empty.
bool QKExtensionWrapper::bitmapFileResample(const std::string& path, const BitmapDataPtr& target,
                                            const Rectangle& fileRect, const Rectangle& targetRect) {
    Area from;
    if (!target || !wholeArea(fileRect, from) || from.w == 0 || from.h == 0) return false;
    try {
        auto part = std::make_shared<BitmapData>(int(from.w), int(from.h), true, 0);
        // If the read fails, the resample is skipped and the target stays untouched.
        const bool ok = bitmapFileRead(path, part, fileRect, aeris::Point(0, 0)) &&
                        bitmapDataResample(part, target, part->rect(), targetRect);
        part->dispose();
        return ok;
    } catch (const aeris::Error&) {
        return false;
    }
}

bool QKExtensionWrapper::bitmapFileReadWords(const std::string&, std::uint32_t*, std::uint32_t, std::uint32_t,
                                             const Rectangle&, std::uint32_t, std::uint32_t) {
    return false;
}

QKExtensionWrapper::WordsResampler QKExtensionWrapper::bitmapFileWordsResampler() { return nullptr; }
QKExtensionWrapper::FileWordsResampler QKExtensionWrapper::bitmapFileWordsResamplerOf(const std::string&) {
    return nullptr;
}

bool QKExtensionWrapper::bitmapFileWriteWords(const std::string&, const std::uint32_t*, std::uint32_t, std::uint32_t,
                                              std::uint32_t, std::uint32_t) {
    return false;
}

bool QKExtensionWrapper::bitmapFileCopy(const std::string&, const std::string&) { return false; }

// One false per path, so callers can still match answers to paths by index; an empty list gives an
// empty answer.
std::vector<bool> QKExtensionWrapper::bitmapFilesRearrange(const std::vector<std::string>& paths, int, int, int, int,
                                                           int, int) {
    return std::vector<bool>(paths.size(), false);
}

bool QKExtensionWrapper::bitmapDataResample(const BitmapDataPtr& source, const BitmapDataPtr& target,
                                            const Rectangle& sourceRect, const Rectangle& targetRect) {
    // The negated comparisons also refuse NaN, and they keep the divisions below from dividing by
    // zero.
    if (!source || !target || !(sourceRect.width > 0) || !(sourceRect.height > 0)) return false;
    const double sx = targetRect.width / sourceRect.width;
    const double sy = targetRect.height / sourceRect.height;
    // The shift maps the source corner onto the target corner after scaling. From (10, 20, 100,
    // 50) to (0, 5, 50, 100) the factors are 0.5 and 2 and the shifts -5 and -35, so (10, 20)
    // lands on (0, 5) and (110, 70) on (50, 105).
    aeris::Matrix m(sx, 0, 0, sy, targetRect.x - sourceRect.x * sx, targetRect.y - sourceRect.y * sy);
    // draw takes the whole source bitmap, so the clip to targetRect is what keeps pixels outside
    // sourceRect from appearing. The final false turns smoothing off.
    target->draw(source, m, std::nullopt, "", targetRect, false);
    return true;
}

BitmapDataPtr QKExtensionWrapper::uncompressBitmapData(const ByteArrayPtr& data, int width, int height,
                                                       const Rectangle& rect) {
    Area area;
    if (!data || !wholeArea(rect, area) || area.w == 0 || area.h == 0 || !areaInside(area, width, height))
        return nullptr;
    try {
        // uncompress works in place, so it runs on a copy and the caller's compressed bytes
        // survive.
        ByteArray pixels;
        pixels.writeBytes(*data);
        const std::size_t expected = std::size_t(area.w * area.h * 4);
        pixels.uncompress(aeris::CompressionAlgorithm::ZLIB, expected);
        // Exact length is required: a 4 × 3 rectangle needs 48 bytes, and fewer or more give null.
        if (pixels.length() != expected) return nullptr;
        // The bitmap has the full width and height and starts transparent; just `rect` receives
        // pixels.
        auto bitmap = std::make_shared<BitmapData>(width, height, true, 0);
        bitmap->setPixels(rect, pixels);
        return bitmap;
    } catch (const aeris::Error&) {
        return nullptr;
    }
}

bool QKExtensionWrapper::bitmapDataToFile(const BitmapDataPtr& bitmap, const Rectangle& rect, const std::string& path) {
    if (!bitmap) return false;
    // Unlike the bitmap-file methods, this converts fractional values to integers instead of
    // refusing them.
    const std::int32_t x = aeris::toInt32(rect.x), y = aeris::toInt32(rect.y);
    const std::int32_t w = aeris::toInt32(rect.width), h = aeris::toInt32(rect.height);
    // An empty rectangle is valid: the file is then the 24-byte header alone, and
    // bitmapDataFromFile turns it into a transparent bitmap of the full size.
    const bool hasPixels = w > 0 && h > 0;
    // The sums are made in 64 bits, since x + w could overflow 32 when both are large.
    if (hasPixels &&
        (x < 0 || y < 0 || std::int64_t(x) + w > bitmap->width() || std::int64_t(y) + h > bitmap->height()))
        return false;
    try {
        ByteArrayPtr bytes = hasPixels ? getPixelsRaw(bitmap, Rectangle(x, y, w, h)) : nullptr;
        aeris::FileStream stream;
        stream.open(aeris::File(path), aeris::FileMode::WRITE);
        // bitmapDataFromFile reads these six values back by position, so their order is part of
        // the format.
        for (std::int32_t v : {bitmap->width(), bitmap->height(), x, y, w, h}) stream.writeInt(v);
        if (bytes) stream.writeBytes(*bytes);
        stream.close();
        if (bytes) bytes->clear();
        return true;
    } catch (const aeris::Error&) {
        deleteQuietly(path);
        return false;
    }
}

BitmapDataPtr QKExtensionWrapper::bitmapDataFromFile(const std::string& path) {
    try {
        aeris::File file(path);
        if (!file.exists()) return nullptr;
        aeris::FileStream stream;
        stream.open(file, aeris::FileMode::READ);
        // 24 bytes are the six 4-byte header integers; a shorter file is refused before reading
        // them.
        if (stream.bytesAvailable() < 24) return nullptr;
        std::int64_t head[6];
        for (auto& v : head) v = stream.readInt();
        const auto [W, H, x, y, w, h] = head;
        const bool hasPixels = w > 0 && h > 0;
        const std::int64_t expected = hasPixels ? w * h * 4 : 0;
        // With a 5 × 4 rectangle exactly 80 bytes must follow the header, and with an empty one
        // none.
        if (W <= 0 || H <= 0 || std::int64_t(stream.bytesAvailable()) != expected) return nullptr;
        if (hasPixels && (x < 0 || y < 0 || x + w > W || y + h > H)) return nullptr;
        auto bitmap = std::make_shared<BitmapData>(int(W), int(H), true, 0);
        if (hasPixels) {
            ByteArray bytes;
            stream.readBytes(bytes, 0, std::size_t(expected));
            // The read filled the buffer from its start; rewinding lets setPixels begin at the
            // first pixel.
            bytes.setPosition(0);
            bitmap->setPixels(Rectangle(double(x), double(y), double(w), double(h)), bytes);
        }
        stream.close();
        return bitmap;
    } catch (const aeris::Error&) {
        return nullptr;
    }
}

bool QKExtensionWrapper::canLaunchApp(const std::string&, const std::string&) { return false; }
int QKExtensionWrapper::launchApp(const std::string&, const std::string&) {
    return kECGLResultErrorCallerExtensionNotAvailable;
}
void QKExtensionWrapper::setStatusBarHidden(bool, const std::string&) {}
bool QKExtensionWrapper::clipboardHasFormat(const std::string&, const std::string&) { return false; }
void QKExtensionWrapper::clipboardSetFormatData(const std::string&, const std::string&, const aeris::Value&) {}
void QKExtensionWrapper::clipboardSetMultiData(const std::string&, const std::optional<std::string>&,
                                               const BitmapDataPtr&, const ByteArrayPtr&) {}
aeris::Value QKExtensionWrapper::clipboardGetFormatData(const std::string&, const std::string&) {
    return aeris::Value(nullptr);
}
std::optional<std::string> QKExtensionWrapper::plistToXMLString(const ByteArrayPtr&) { return std::nullopt; }
std::string QKExtensionWrapper::getMemoryStats() { return ""; }
aeris::Value QKExtensionWrapper::getSystemInfo(int) { return aeris::Value(nullptr); }
bool QKExtensionWrapper::activityUIShow(int, int, bool, double, const std::optional<aeris::Point>&) { return false; }
bool QKExtensionWrapper::activityUIHide(int) { return false; }
void QKExtensionWrapper::startNetworkActivityIndicator() {}
void QKExtensionWrapper::hideNetworkActivityIndicator(bool) {}

// The start calls refuse at once, and that false is the signal to stop: hasFinishedEncoding below
// stays false, so polling it would not end.
bool QKExtensionWrapper::startEncodeLz4(const ByteArrayPtr&) { return false; }
bool QKExtensionWrapper::startEncodeZLib(const ByteArrayPtr&) { return false; }
bool QKExtensionWrapper::startEncodeJPEG(const BitmapDataPtr&, double, std::uint32_t, const std::string&) {
    return false;
}
bool QKExtensionWrapper::startEncodePNG(const BitmapDataPtr&) { return false; }
double QKExtensionWrapper::getEncodingProgress() { return 0; }
double QKExtensionWrapper::getEncodedDataSize() { return 0; }
bool QKExtensionWrapper::getEncodedData(const ByteArrayPtr&) { return false; }
void QKExtensionWrapper::requestCancel() {}
bool QKExtensionWrapper::hasFinishedEncoding() { return false; }
// Returns immediately with the error code as a double, so a negative answer here is not a size or
// a duration.
double QKExtensionWrapper::waitFinishedEncoding() { return kECGLResultErrorCallerExtensionNotAvailable; }
bool QKExtensionWrapper::clearEncodedData() { return false; }

}  // namespace extension
