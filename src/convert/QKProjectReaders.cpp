/*
 * Turns stored projects into layers, a packed record or a thumbnail. The two project readers share
 * QKProjectInput, which wraps a store path, a byte array or an open stream in a source and puts
 * one QKProjectReader on top. doConversion opens the input and reads the head, then a timer takes
 * one layer per tick until the list is done, and the next tick answers. A failure or a cancel seen
 * on a tick goes through fail(), which stops the timer and drops the partial output before it
 * answers. The thumbnail reader works from stream events instead and closes its stream before
 * answering.
 */
#include "convert/QKProjectReaders.h"

#include <cstring>
#include <string_view>

#include "aeris/core/ByteArray.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/display/BitmapData.h"
#include "aeris/io/File.h"
#include "aeris/io/FileMode.h"
#include "aeris/io/FileStream.h"
#include "convert/QKStoreFile.h"
#include "editor/app/QKLayer.h"
#include "neb/resource/NEBLocale.h"
#include "projectfile/QKProjectFile.h"
#include "projectfile/QKProjectReader.h"

namespace convert {

using editor::app::QKLayer;
using projectfile::QKProjectFile;
using projectfile::QKProjectLayer;
using projectfile::QKProjectReader;

namespace {

constexpr const char* kUnsupported = "$$$/QKConverterModel/UnsupportedFileFormat=Unsupported File Format";

constexpr const char* kModelCanceled = "$$$/QKConverterModel/Encoding canceled=Encoding canceled";
constexpr const char* kWrongFormat = "$$$/QKConverterThumbnail/Wrong Fileformat=Wrong Fileformat";

constexpr const char* kNotRead = "$$$/QKConverterModel/ProjectNotRead=The project cannot be read";

// The answer of a refused file carries the reader's reason, as the program's open says it:
// a project the reader found damaged is not a file of another format.
std::string withReason(const char* key, const std::string& reason) {
    // Compares the text, not the pointer. Only a refused file can carry a reason; a cancel passes
    // its own key and so gets its plain text, whatever the reason holds.
    if (std::string_view(key) == kUnsupported && !reason.empty())
        return neb::NEBLocale::getStringForKey(kNotRead) + ": " + reason;
    return neb::NEBLocale::getStringForKey(key);
}

// A file stream the caller opened, read at any offset on the script thread (the export's
// readers run there, one layer at a time).
class FileStreamProjectSource final : public projectfile::QKProjectSource {
public:
    explicit FileStreamProjectSource(std::shared_ptr<aeris::FileStream> stream) : stream_(std::move(stream)) {
        try {
            // From position 0 the bytes available are the whole length, wherever the caller had
            // left the stream. If this throws, size_ stays 0 and every read of one byte or more is
            // refused.
            stream_->setPosition(0);
            size_ = stream_->bytesAvailable();
        } catch (const std::exception&) {
            failed_ = true;
        }
    }
    std::uint64_t size() const override { return size_; }
    bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        // Subtracting after the first test cannot wrap, where offset plus length could. With a
        // size of 100 and an offset of 90, a read of 20 is refused since 20 > 10. Such a refusal
        // leaves failed_ alone: a range outside the file is the file's fault, not a read error.
        if (offset > size_ || out.size() > size_ - offset) return false;
        if (out.empty()) return true;
        try {
            stream_->setPosition(offset);
            aeris::ByteArray bytes;
            stream_->readBytes(bytes, 0, out.size());
            // A short read counts as a read error just as an exception does, so out is filled
            // completely or not used.
            if (bytes.length() == out.size()) {
                std::memcpy(out.data(), bytes.data(), out.size());
                return true;
            }
        } catch (const std::exception&) {}
        failed_ = true;
        return false;
    }

private:
    std::shared_ptr<aeris::FileStream> stream_;
    std::uint64_t size_ = 0;
};

}  // namespace

// ---- the input both readers share ----

QKProjectInput::QKProjectInput() = default;
// Defined here, where the reader and source types are complete; the header only declares them, and
// unique_ptr needs the full type to delete them.
QKProjectInput::~QKProjectInput() = default;
// The reader was built on a reference to the source. Moving the unique_ptr leaves the source at
// its heap address, so that reference holds in the moved object.
QKProjectInput::QKProjectInput(QKProjectInput&&) noexcept = default;
QKProjectInput& QKProjectInput::operator=(QKProjectInput&&) noexcept = default;

// Accepts the same three types that open() has a branch for; a new input type has to be added to
// both.
bool QKProjectInput::canRead(const aeris::Value& data) {
    return data.asObject<aeris::ByteArray>() || data.asObject<aeris::FileStream>() || data.asObject<QKStoreFile>();
}

bool QKProjectInput::open(const aeris::Value& data) {
    // Drops the previous run's input first. The error is cleared here and not in close(), so
    // readError() still has its text after postConvert has closed the input.
    close();
    iError.clear();
    if (auto file = data.asObject<QKStoreFile>()) {
        // A store file is opened from its path and leaves iInput null, so close() has no stream or
        // array of the caller's to deal with.
        auto source = std::make_unique<projectfile::QKFileProjectSource>(file->path());
        if (!source->isOpen()) {
            iError = "The project file could not be opened.";
            return false;
        }
        iSource = std::move(source);
    } else if (auto bytes = data.asObject<aeris::ByteArray>()) {
        // The span below does not own the bytes. iInput holds the array for the run, and the array
        // must not be resized while the reader is in use.
        iInput = bytes;
        iSource = std::make_unique<projectfile::QKMemoryProjectSource>(
            std::span<const std::uint8_t>(bytes->data(), bytes->length()));
    } else if (auto stream = data.asObject<aeris::FileStream>()) {
        iInput = stream;
        iSource = std::make_unique<FileStreamProjectSource>(stream);
    } else {
        iError = "The project cannot be read from this input.";
        return false;
    }
    iStream.initFromData(iInput);
    iReader = std::make_unique<QKProjectReader>(*iSource);
    // Opening counts only if the source had no read error on the way.
    if (iReader->open() && !iSource->failed()) return true;
    // A read error takes precedence over the reader's own reason, since missing bytes can make a
    // sound file look damaged.
    iError = iSource->failed() ? "The project file could not be read." : iReader->error();
    return false;
}

bool QKProjectInput::failLayer(std::size_t layer) {
    // Tells a failed read from bad pixel data: the first blames the file access, the second names
    // the layer.
    iError = iSource && iSource->failed() ? "The project file could not be read." : QKProjectReader::pixelsError(layer);
    return false;
}

void QKProjectInput::close() {
    // The reader goes before the source it refers to, and the source before the stream or array
    // beneath it.
    iReader.reset();
    iSource.reset();
    if (iInput) iStream.close();
    iInput.reset();
    iStream = QKDataStream();
}

// ---- the model reader ----

QKConverterModel::QKConverterModel() { iContentType = "model"; }

bool QKConverterModel::canConvert(const aeris::Value& data) { return QKProjectInput::canRead(data); }

void QKConverterModel::disposeDataOutput() {
    // Meant for layers that have not been handed on: fail() uses it to release those made before
    // the run broke off.
    for (auto& layer : iLayerList) layer->releaseLayer();
    iLayerList.clear();
}

void QKConverterModel::disposeDataInput() { iInput.close(); }

void QKConverterModel::postConvert() {
    iTimer.stop();
    disposeDataInput();
    // Lets go of the references without calling releaseLayer, unlike disposeDataOutput.
    iLayerList.clear();
    QKConverter::postConvert();
}

void QKConverterModel::fail(const char* key) {
    iTimer.stop();
    disposeDataOutput();
    conversionError(withReason(key, iInput.error()));
}

void QKConverterModel::doConversion(const aeris::Value& data) {
    iLayerIndex = 0;
    iLayerList.clear();
    // On false, fail() has already given the error answer, so the timer must not start.
    if (!readModelKLDX(data)) return;
    iTimer.start(20, sharedAs<QKConverterModel>(), &QKConverterModel::doTimer);
}

bool QKConverterModel::readModelKLDX(const aeris::Value& data) {
    if (iInput.open(data)) return true;
    fail(kUnsupported);
    return false;
}

void QKConverterModel::doTimer(const std::shared_ptr<aeris::Event>&) {
    // A cancel takes effect here, on the next tick, and is answered as an error; a layer being
    // read is finished first.
    if (iCancelled) {
        fail(kModelCanceled);
        return;
    }
    if (iLayerIndex < iInput.reader().head().layers.size()) {
        // With three layers, ticks one to three build them and tick four answers. When a layer
        // fails, fail() has already stopped the timer and answered, so the index stays and nothing
        // more is done.
        if (createLayerFromKLDX(iLayerIndex)) ++iLayerIndex;
        return;
    }
    iTimer.stop();
    // The items share the layers, so the list can be emptied before the answer; a later
    // disposeDataOutput then finds nothing to release in the receiver's hands.
    std::vector<aeris::Value> items(iLayerList.begin(), iLayerList.end());
    iLayerList.clear();
    conversionComplete(aeris::Value::array(std::move(items)));
}

bool QKConverterModel::createLayerFromKLDX(std::size_t index) {
    const QKProjectReader& reader = iInput.reader();
    const int width = reader.head().width;
    const int height = reader.head().height;
    const QKProjectLayer& record = reader.head().layers[index];
    std::vector<std::uint8_t> pixels;
    if (!reader.readLayer(index, pixels)) {
        iInput.failLayer(index);
        fail(kUnsupported);
        return false;
    }
    // Each layer gets a bitmap of the full canvas, clear at first. A stored rectangle of 100 by 50
    // at (10, 20) fills only that part, and a layer without pixels stays fully transparent.
    auto bitmap = std::make_shared<aeris::BitmapData>(width, height, true, 0u);
    if (!pixels.empty()) {
        aeris::ByteArray argb(std::span<const std::uint8_t>(pixels.data(), pixels.size()));
        pixels = {};
        bitmap->setPixels(aeris::Rectangle(record.x, record.y, record.width, record.height), argb);
    }
    auto layer = QKLayer::createLayerWithSize(width, height, bitmap);
    layer->setName(record.name);
    layer->setVisible(record.visible);
    layer->setBlendMode(record.blendMode);
    layer->setAlpha(record.alpha);
    layer->setQuickMask(record.quickMask);
    iLayerList.push_back(layer);
    return true;
}

// ---- the packed reader ----

namespace {
constexpr const char* kPackedCanceled = "$$$/QKConverterPackedModel/Encoding canceled=Encoding canceled";
}

QKConverterPackedModel::QKConverterPackedModel() { iContentType = "packedModel"; }

bool QKConverterPackedModel::canConvert(const aeris::Value& data) { return QKProjectInput::canRead(data); }

void QKConverterPackedModel::disposeDataOutput() {
    if (!iModelObject.isMap()) return;
    // Clearing empties the arrays themselves, so anyone else holding them sees them empty too. It
    // suits a record that was not delivered.
    if (auto thumb = iModelObject["thumbArray"].asObject<aeris::ByteArray>()) thumb->clear();
    const aeris::Value layers = iModelObject["layerList"];
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (auto bytes = layers[i]["bitmapArray"].asObject<aeris::ByteArray>()) bytes->clear();
    iModelObject = aeris::Value();
}

void QKConverterPackedModel::disposeDataInput() { iInput.close(); }

void QKConverterPackedModel::postConvert() {
    iTimer.stop();
    disposeDataInput();
    // Drops the record but does not clear its arrays, which the receiver of the answer may still
    // hold.
    iModelObject = aeris::Value();
    QKConverter::postConvert();
}

void QKConverterPackedModel::fail(const char* key) {
    iTimer.stop();
    disposeDataOutput();
    conversionError(withReason(key, iInput.error()));
}

void QKConverterPackedModel::doConversion(const aeris::Value& data) {
    iLayerIndex = 0;
    // The list must exist before the first tick, as createModelLayer appends to it.
    iModelObject = aeris::Value::map({{"layerList", aeris::Value::array()}});
    if (!readModel(data)) return;
    iTimer.start(20, sharedAs<QKConverterPackedModel>(), &QKConverterPackedModel::doTimer);
}

bool QKConverterPackedModel::readModel(const aeris::Value& data) {
    if (!iInput.open(data)) {
        fail(kUnsupported);
        return false;
    }
    const QKProjectReader& reader = iInput.reader();
    const projectfile::QKProjectData& head = reader.head();
    iModelObject.set("pictogoFileVersion", reader.version());
    // Only a thumbnail of the size the canvas gives, as the program keeps it.
    if (!head.thumbnail.empty()) {
        iModelObject.set("thumbWidth", head.thumbnailWidth);
        iModelObject.set("thumbHeight", head.thumbnailHeight);
        iModelObject.set("thumbArray",
                         std::make_shared<aeris::ByteArray>(std::span<const std::uint8_t>(head.thumbnail)));
    }
    iModelObject.set("width", double(head.width));
    iModelObject.set("height", double(head.height));
    iModelObject.set("layerIndex", double(head.selectedLayerIndex));
    return true;
}

void QKConverterPackedModel::doTimer(const std::shared_ptr<aeris::Event>&) {
    if (iCancelled) {
        fail(kPackedCanceled);
        return;
    }
    if (iLayerIndex < iInput.reader().head().layers.size()) {
        if (createModelLayer(iLayerIndex)) ++iLayerIndex;
        return;
    }
    iTimer.stop();
    // This handle keeps the record alive should iModelObject be reset while the answer is being
    // given.
    aeris::Value record = iModelObject;
    conversionComplete(record);
}

bool QKConverterPackedModel::createModelLayer(std::size_t index) {
    const QKProjectReader& reader = iInput.reader();
    const QKProjectLayer& record = reader.head().layers[index];
    // The null stays for a layer without pixels; such a layer also gets an all-zero rectangle and
    // no "bitmapArrayCompression" entry.
    aeris::Value layer = aeris::Value::map({{"bitmapArray", nullptr}});
    // A stored chunk goes to the writer as it stands, read straight into the array it is
    // handed in: the writer's own inflate refuses one that does not hold the rectangle
    // (checking it here as well cost the export half as long again).
    const bool stored = !iUncompressPixels && reader.version() == 1;
    auto array = std::make_shared<aeris::ByteArray>();
    bool read = true;
    // Version 1 chunks pass through unless setUncompressPixels(true) was called; in the other
    // cases readLayer supplies inflated pixels. The same flag picks the compression name below, so
    // the label matches the bytes.
    if (stored) {
        // Read into the array unzeroed: the zeros cost a pass over the whole project.
        read = array->fillWith(static_cast<std::size_t>(reader.storedLength(index)),
                               [&](std::span<std::uint8_t> room) { return reader.storedLayer(index, room); });
    } else {
        std::vector<std::uint8_t> pixels;
        read = reader.readLayer(index, pixels);
        if (read) array = std::make_shared<aeris::ByteArray>(std::span<const std::uint8_t>(pixels));
    }
    if (!read) {
        iInput.failLayer(index);
        fail(kUnsupported);
        return false;
    }
    if (reader.hasPixels(index)) {
        array->setPosition(0);
        layer.set("bitmapArray", array);
        layer.set(
            "bitmapRect",
            aeris::Value::map({{"x", record.x}, {"y", record.y}, {"width", record.width}, {"height", record.height}}));
        layer.set("bitmapArrayCompression", stored ? COMPRESSION_ZLIB : COMPRESSION_NONE);
    } else {
        layer.set("bitmapRect", aeris::Value::map({{"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}}));
    }
    layer.set("layerName", record.name);
    layer.set("visible", record.visible);
    layer.set("alpha", record.alpha);
    layer.set("blendMode", double(record.blendMode));
    layer.set("quickMask", record.quickMask);
    // The append counts on this Value sharing the array inside iModelObject; a separate copy would
    // lose the layer.
    aeris::Value list = iModelObject["layerList"];
    list.set(list.size(), layer);
    return true;
}

// ---- the thumbnail reader ----

QKConverterThumbnail::QKConverterThumbnail() { iContentType = "thumbnail"; }

bool QKConverterThumbnail::canConvert(const aeris::Value& data) { return data.asObject<QKStoreFile>() != nullptr; }

void QKConverterThumbnail::sendError() { conversionError(neb::NEBLocale::getStringForKey(kWrongFormat)); }

void QKConverterThumbnail::cancel() {
    // The stream is closed after the base class has noted the cancel; with its listeners gone, no
    // late event can answer.
    QKConverter::cancel();
    closeStream();
}

void QKConverterThumbnail::closeStream() {
    if (iIsClosed) return;
    // Set before anything else so that a nested call returns at once. The handlers test the same
    // flag.
    iIsClosed = true;
    auto stream = std::move(iSyncFileStream);
    iSyncFileStream = nullptr;
    if (!stream) return;
    // Listeners come off before close(), so nothing it raises can reach this converter.
    for (auto id : iListeners) stream->removeEventListener(id);
    iListeners.clear();
    try {
        stream->close();
    } catch (const std::exception&) {
    }
}

void QKConverterThumbnail::doConversion(const aeris::Value& data) {
    // Ends a read still under way before the state is reset; on a fresh converter iIsClosed is
    // true and this does nothing.
    closeStream();
    iWidth = iHeight = 0;
    iIsClosed = false;
    auto file = data.asObject<QKStoreFile>();
    auto stream = std::make_shared<aeris::FileStream>();
    iSyncFileStream = stream;
    // The converter owns the stream and the stream owns the listeners, so a strong pointer in them
    // would form a cycle and keep all of them alive.
    std::weak_ptr<QKConverterThumbnail> weak = sharedAs<QKConverterThumbnail>();
    const auto on = [&](const char* type, void (QKConverterThumbnail::*handler)(const aeris::EventPtr&)) {
        iListeners.push_back(stream->addEventListener(type, [weak, handler](const aeris::EventPtr& event) {
            if (auto self = weak.lock()) ((*self).*handler)(event);
        }));
    };
    // The listeners are in place before openAsync, so no event of the read is missed.
    on(aeris::Event::COMPLETE, &QKConverterThumbnail::onComplete);
    on(aeris::ProgressEvent::PROGRESS, &QKConverterThumbnail::onFileProgress);
    on(aeris::IOErrorEvent::IO_ERROR, &QKConverterThumbnail::onError);
    try {
        stream->openAsync(aeris::File(file->path()), aeris::FileMode::READ);
    } catch (const std::exception&) {
        closeStream();
        sendError();
    }
}

void QKConverterThumbnail::onFileProgress(const aeris::EventPtr&) {
    if (iIsClosed) return;
    // Holds the converter until the handler returns, since the answer may make its owner drop the
    // last other reference.
    auto protector = sharedAs<QKConverterThumbnail>();
    readWhatArrived();
}

void QKConverterThumbnail::onComplete(const aeris::EventPtr&) {
    if (iIsClosed) return;
    auto protector = sharedAs<QKConverterThumbnail>();
    // Bytes may have come in since the last progress event, so one more try is made. False now
    // means the file ended before the head or the pixels were complete.
    if (readWhatArrived()) return;
    closeStream();
    sendError();
}

void QKConverterThumbnail::onError(const aeris::EventPtr&) {
    if (iIsClosed) return;
    auto protector = sharedAs<QKConverterThumbnail>();
    closeStream();
    sendError();
}

bool QKConverterThumbnail::readWhatArrived() {
    // closeStream() empties the member, so this copy keeps the stream alive to the end of the
    // call.
    auto stream = iSyncFileStream;
    try {
        // The head is read once. If the pixels are not there yet, the next call skips this block
        // and carries on from the stream's position just behind the head.
        if (iWidth == 0) {
            if (stream->bytesAvailable() < QKProjectFile::THUMBNAIL_HEAD_LENGTH) return false;
            aeris::ByteArray head;
            stream->readBytes(head, 0, QKProjectFile::THUMBNAIL_HEAD_LENGTH);
            const auto sides = QKProjectFile::thumbnailHead(std::span<const std::uint8_t>(head.data(), head.length()));
            if (!sides) {
                closeStream();
                sendError();
                // True means an answer was given, an error included, which keeps onComplete from
                // sending a second one.
                return true;
            }
            iWidth = sides->width;
            iHeight = sides->height;
        }
        // Four bytes per pixel: 160 by 120 needs 76800 bytes. The sides are widened first so that
        // the product is not computed in int.
        const std::size_t count = std::size_t(iWidth) * std::size_t(iHeight) * 4;
        if (stream->bytesAvailable() < count) return false;
        aeris::ByteArray pixels;
        stream->readBytes(pixels, 0, count);
        auto bitmap = std::make_shared<aeris::BitmapData>(iWidth, iHeight, true, 0u);
        pixels.setPosition(0);
        bitmap->setPixels(bitmap->rect(), pixels);
        // Closed before the answer, so no further event of this read arrives while the receiver
        // handles it.
        closeStream();
        conversionComplete(bitmap);
        return true;
    } catch (const std::exception&) {
        closeStream();
        sendError();
        return true;
    }
}

}  // namespace convert
