#include "utils/QKClipboard.h"

#include <filesystem>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Endian.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/io/Clipboard.h"
#include "aeris/io/ClipboardFormats.h"
#include "aeris/io/ClipboardTransferMode.h"
#include "aeris/io/File.h"
#include "aeris/io/FileMode.h"
#include "aeris/io/FileStream.h"
#include "aeris/io/SharedObject.h"
#include "utils/QKNativeHost.h"
#include "utils/QKTempFileBag.h"

namespace utils {

namespace {

using aeris::ClipboardFormats;
namespace fs = std::filesystem;

constexpr const char* kKindText = "text";
constexpr const char* kKindImage = "image";
constexpr const char* kKindBinary = "binary";
constexpr std::size_t kImageHeaderBytes = 8;

std::shared_ptr<aeris::Clipboard> general() { return aeris::Clipboard::generalClipboard(); }

QKNativeHost* facade() { return &QKNativeHost::get(); }

// The path is one of the bag's own files: inside its folder, no link on the way.
bool insideTempBag(const std::string& path) {
    const auto bag = QKTempFileBag::get_instance();
    if (!bag || bag->rootPath().empty()) return false;
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(bag->rootPath(), ec);
    if (ec) return false;
    const fs::path candidate = fs::path(path).lexically_normal();
    if (candidate.parent_path() != root) return false;
    const auto status = fs::symlink_status(candidate, ec);
    return !ec && status.type() == fs::file_type::regular;
}

}  // namespace

std::shared_ptr<QKClipboard> QKClipboard::makeForOS(const std::string& os) {
    if (os == "NEBOSIOS") return std::make_shared<QKClipboardIOS>("general");
    if (os == "NEBOSAndroid") return std::make_shared<QKClipboardAndroid>();
    return std::make_shared<QKClipboard>();
}

// ---- the general clipboard ----

bool QKClipboard::hasText() {
    const auto clipboard = general();
    return clipboard->hasFormat(ClipboardFormats::TEXT_FORMAT) || clipboard->hasFormat(ClipboardFormats::HTML_FORMAT) ||
           clipboard->hasFormat(ClipboardFormats::URL_FORMAT);
}

void QKClipboard::setText(const std::string& text) { general()->setData(ClipboardFormats::TEXT_FORMAT, text, true); }

std::optional<std::string> QKClipboard::getText() {
    const aeris::Value data =
        general()->getData(ClipboardFormats::TEXT_FORMAT, aeris::ClipboardTransferMode::ORIGINAL_PREFERRED);
    if (!data.isString()) return std::nullopt;
    return data.asString();
}

bool QKClipboard::hasImage() { return general()->hasFormat(ClipboardFormats::BITMAP_FORMAT); }

void QKClipboard::setImage(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    general()->setData(ClipboardFormats::BITMAP_FORMAT, bitmap ? aeris::Value(bitmap) : aeris::Value(nullptr), true);
}

std::shared_ptr<aeris::BitmapData> QKClipboard::getImage() {
    return general()
        ->getData(ClipboardFormats::BITMAP_FORMAT, aeris::ClipboardTransferMode::ORIGINAL_PREFERRED)
        .asObject<aeris::BitmapData>();
}

bool QKClipboard::hasBinary() { return false; }

void QKClipboard::setBinary(const std::shared_ptr<aeris::ByteArray>&) {}

std::shared_ptr<aeris::ByteArray> QKClipboard::getBinary() { return nullptr; }

// ---- the iOS pasteboard ----

bool QKClipboardIOS::has(const char* kind) {
    const auto f = facade();
    return f->isAvailable(QKNativeHost::Context::Utils) && f->clipboardHasFormat(iClipboardName, kind);
}

void QKClipboardIOS::put(const char* kind, const aeris::Value& value) {
    const auto f = facade();
    if (f->isAvailable(QKNativeHost::Context::Utils)) f->clipboardSetFormatData(iClipboardName, kind, value);
}

bool QKClipboardIOS::hasText() { return has(kKindText); }

void QKClipboardIOS::setText(const std::string& text) { put(kKindText, text); }

std::optional<std::string> QKClipboardIOS::getText() {
    const aeris::Value data = facade()->clipboardGetFormatData(iClipboardName, kKindText);
    if (!data.isString()) return std::nullopt;
    return data.asString();
}

bool QKClipboardIOS::hasImage() { return has(kKindImage); }

void QKClipboardIOS::setImage(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    put(kKindImage, bitmap ? aeris::Value(bitmap) : aeris::Value(nullptr));
}

std::shared_ptr<aeris::BitmapData> QKClipboardIOS::getImage() {
    return facade()->clipboardGetFormatData(iClipboardName, kKindImage).asObject<aeris::BitmapData>();
}

bool QKClipboardIOS::hasBinary() { return has(kKindBinary); }

void QKClipboardIOS::setBinary(const std::shared_ptr<aeris::ByteArray>& bytes) {
    put(kKindBinary, bytes ? aeris::Value(bytes) : aeris::Value(nullptr));
}

std::shared_ptr<aeris::ByteArray> QKClipboardIOS::getBinary() {
    auto bytes = facade()->clipboardGetFormatData(iClipboardName, kKindBinary).asObject<aeris::ByteArray>();
    if (bytes) bytes->setPosition(0);
    return bytes;
}

// ---- the Android store ----

QKClipboardAndroid::QKClipboardAndroid()
    : iPersistentObject(aeris::SharedObject::getLocal(STORE_NAME)), iClipboardData(iPersistentObject->data()) {}

std::optional<std::string> QKClipboardAndroid::storedPath() const {
    const aeris::Value& path = iClipboardData.get(KEY_IMAGE_FILE_PATH);
    if (path.isNullOrUndefined()) return std::nullopt;
    return path.asString();
}

bool QKClipboardAndroid::hasImage() {
    const auto path = storedPath();
    return path && !path->empty() && insideTempBag(*path);
}

void QKClipboardAndroid::setImage(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    const auto file = bitmapDataToFile(bitmap, storedPath());
    if (!file) return;
    iClipboardData.set(KEY_IMAGE_FILE_PATH, file->nativePath());
    iPersistentObject->flush(0);
}

std::shared_ptr<aeris::BitmapData> QKClipboardAndroid::getImage() { return fileToBitmapData(storedPath()); }

std::shared_ptr<aeris::File> QKClipboardAndroid::bitmapDataToFile(const std::shared_ptr<aeris::BitmapData>& bitmap,
                                                                  const std::optional<std::string>& path) {
    if (!bitmap) return nullptr;
    std::shared_ptr<aeris::File> file;
    if (path && insideTempBag(*path)) file = std::make_shared<aeris::File>(*path);
    if (!file) {
        const auto bag = QKTempFileBag::get_instance();
        if (!bag) return nullptr;
        file = bag->createTempFile();
    }
    const aeris::Rectangle whole(0, 0, bitmap->width(), bitmap->height());
    const auto pixels = facade()->getPixelsRaw(bitmap, whole);
    aeris::FileStream stream;
    stream.open(*file, aeris::FileMode::WRITE);
    stream.writeInt(bitmap->width());
    stream.writeInt(bitmap->height());
    if (pixels) stream.writeBytes(*pixels);
    stream.close();
    return file;
}

std::shared_ptr<aeris::BitmapData> QKClipboardAndroid::fileToBitmapData(const std::optional<std::string>& path) {
    if (!path || !insideTempBag(*path)) return nullptr;
    const aeris::File file(*path);
    if (!file.exists()) return nullptr;
    try {
        aeris::FileStream stream;
        stream.open(file, aeris::FileMode::READ);
        const std::size_t length = stream.bytesAvailable();
        if (length < kImageHeaderBytes) {
            stream.close();
            return nullptr;
        }
        const std::int32_t width = stream.readInt();
        const std::int32_t height = stream.readInt();
        const bool sizeFits = width > 0 && height > 0 && width <= aeris::BitmapData::MAX_SIDE &&
                              height <= aeris::BitmapData::MAX_SIDE &&
                              std::int64_t{width} * height <= aeris::BitmapData::MAX_PIXELS &&
                              length - kImageHeaderBytes == static_cast<std::size_t>(width) * height * 4;
        if (!sizeFits) {
            stream.close();
            return nullptr;
        }
        auto pixels = std::make_shared<aeris::ByteArray>();
        stream.readBytes(*pixels, 0, length - kImageHeaderBytes);
        stream.close();
        auto bitmap = std::make_shared<aeris::BitmapData>(width, height, true, 0);
        facade()->setPixelsRaw(bitmap, aeris::Rectangle(0, 0, width, height), pixels);
        return bitmap;
    } catch (const aeris::Error&) {
        return nullptr;
    }
}

}  // namespace utils
