#include "convert/QKProjectReaders.h"

#include <cmath>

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

namespace convert {

using editor::app::QKLayer;

namespace {

constexpr const char* kUnsupported = "$$$/QKConverterModel/UnsupportedFileFormat=Unsupported File Format";
constexpr const char* kModelCanceled = "$$$/QKConverterModel/Encoding canceled=Encoding canceled";
constexpr const char* kWrongFormat = "$$$/QKConverterThumbnail/Wrong Fileformat=Wrong Fileformat";
constexpr std::uint32_t kHeaderLength = 16;
constexpr std::uint32_t kMaxThumbnailSide = 4096;

// What a project reader reads: a store file opened for reading, else the bytes or stream
// given; null for a file that cannot be opened.
std::shared_ptr<aeris::Object> openInput(const aeris::Value& data) {
    auto file = data.asObject<QKStoreFile>();
    if (!file) return data.asObject<aeris::Object>();
    auto stream = std::make_shared<aeris::FileStream>();
    try {
        stream->open(aeris::File(file->path()), aeris::FileMode::READ);
    } catch (const std::exception&) {
        return nullptr;
    }
    return stream;
}

// A whole number from 0 to `limit` in the attribute, `fallback` when it is absent; false
// for anything else.
bool wholeAttribute(const aeris::XML& element, const char* name, int fallback, int limit, int& out) {
    if (!element.hasAttribute(name)) {
        out = fallback;
        return true;
    }
    const double value = aeris::Value(element.attribute(name)).asNumber();
    if (!std::isfinite(value) || value != std::floor(value) || value < 0 || value > limit) return false;
    out = int(value);
    return true;
}

// An empty layer has no rectangle to place, whatever its attributes say (as the program's
// own reader takes it).
bool outsideTheCanvas(int x, int y, int w, int h, int width, int height) {
    return w > 0 && h > 0 && (x + w > width || y + h > height);
}

aeris::XML layerElements(const aeris::XML& root, aeris::XMLList& out) {
    const auto layers = root.elements("layers");
    if (layers.length() > 0) out = layers[0].elements();
    return root;
}

}  // namespace

// ---- the model reader ----

QKConverterModel::QKConverterModel() { iContentType = "model"; }

bool QKConverterModel::canConvert(const aeris::Value& data) {
    return data.asObject<aeris::ByteArray>() || data.asObject<aeris::FileStream>() || data.asObject<QKStoreFile>();
}

void QKConverterModel::disposeDataOutput() {
    for (auto& layer : iLayerList) layer->releaseLayer();
    iLayerList.clear();
}

void QKConverterModel::disposeDataInput() {
    if (iInput) iStream.close();
    iInput.reset();
    iStream = QKDataStream();
}

void QKConverterModel::postConvert() {
    iTimer.stop();
    disposeDataInput();
    iLayerList.clear();
    QKConverter::postConvert();
}

void QKConverterModel::fail(const char* key) {
    iTimer.stop();
    disposeDataOutput();
    conversionError(neb::NEBLocale::getStringForKey(key));
}

void QKConverterModel::doConversion(const aeris::Value& data) {
    iLayerIndex = 0;
    iLayerList.clear();
    iStream = QKDataStream();
    iInput = openInput(data);
    if (!iInput) {
        fail(kUnsupported);
        return;
    }
    iStream.initFromData(iInput);
    if (!readModelKLDX()) return;
    iTimer.start(20, sharedAs<QKConverterModel>(), &QKConverterModel::doTimer);
}

bool QKConverterModel::readModelKLDX() {
    if (iStream.readFourByte() != "PRVL" || iStream.readLong() != kHeaderLength) {
        fail(kUnsupported);
        return false;
    }
    iStream.skipBytes(kHeaderLength);
    std::string tag = iStream.readFourByte();
    if (tag == "THMB") {
        iStream.skipBytes(iStream.readLong());
        tag = iStream.readFourByte();
    }
    const std::uint32_t infoLength = iStream.readLong();
    const std::string info = iStream.readUTFBytes(infoLength);
    if (!iStream.checkError()) {
        fail(kUnsupported);
        return false;
    }
    try {
        iDocXML = aeris::XML::parse(info);
    } catch (const std::exception&) {
        fail(kUnsupported);
        return false;
    }
    aeris::XMLList layers;
    layerElements(iDocXML, layers);
    if (iDocXML.isNull() || !wholeAttribute(iDocXML, "width", 100, MAX_SIDE, iWidth) ||
        !wholeAttribute(iDocXML, "height", 100, MAX_SIDE, iHeight) || iWidth < 1 || iHeight < 1 ||
        layers.length() > std::size_t(MAX_LAYERS)) {
        fail(kUnsupported);
        return false;
    }
    return true;
}

void QKConverterModel::doTimer(const std::shared_ptr<aeris::Event>&) {
    if (iCancelled) {
        fail(kModelCanceled);
        return;
    }
    aeris::XMLList layers;
    layerElements(iDocXML, layers);
    if (iLayerIndex < layers.length()) {
        if (createLayerFromKLDX(layers[iLayerIndex])) ++iLayerIndex;
        return;
    }
    iTimer.stop();
    std::vector<aeris::Value> items(iLayerList.begin(), iLayerList.end());
    iLayerList.clear();
    conversionComplete(aeris::Value::array(std::move(items)));
}

bool QKConverterModel::createLayerFromKLDX(const aeris::XML& element) {
    int w = 0, h = 0, x = 0, y = 0;
    if (!wholeAttribute(element, "width", iWidth, iWidth, w) || !wholeAttribute(element, "height", iHeight, iHeight, h) ||
        !wholeAttribute(element, "x", 0, iWidth, x) || !wholeAttribute(element, "y", 0, iHeight, y) ||
        outsideTheCanvas(x, y, w, h, iWidth, iHeight)) {
        fail(kUnsupported);
        return false;
    }
    auto bitmap = std::make_shared<aeris::BitmapData>(iWidth, iHeight, true, 0u);
    if (w > 0 && h > 0) {
        iStream.readFourByte();
        const std::uint32_t length = iStream.readLong();
        aeris::ByteArray pixels;
        iStream.readBytes(pixels, length);
        const std::size_t expected = std::size_t(w) * std::size_t(h) * 4;
        bool whole = iStream.checkError();
        if (whole) {
            try {
                pixels.uncompress(aeris::CompressionAlgorithm::ZLIB, expected);
                whole = pixels.length() == expected;
            } catch (const std::exception&) {
                whole = false;
            }
        }
        if (!whole) {
            bitmap->dispose();
            fail(kUnsupported);
            return false;
        }
        pixels.setPosition(0);
        bitmap->setPixels(aeris::Rectangle(x, y, w, h), pixels);
        pixels.clear();
    }
    auto layer = QKLayer::createLayerWithSize(iWidth, iHeight, bitmap);
    if (element.hasAttribute("name")) layer->setName(element.attribute("name"));
    if (element.hasAttribute("visible")) layer->setVisible(element.attribute("visible") == "true");
    if (element.hasAttribute("blendmode")) layer->setBlendMode(aeris::Value(element.attribute("blendmode")).asInt());
    if (element.hasAttribute("alpha")) {
        const double alpha = aeris::Value(element.attribute("alpha")).asNumber();
        if (alpha >= 0 && alpha <= 1) layer->setAlpha(alpha);
    }
    if (element.hasAttribute("quickMask")) layer->setQuickMask(element.attribute("quickMask") == "true");
    iLayerList.push_back(layer);
    return true;
}

// ---- the packed reader ----

namespace {
constexpr const char* kPackedCanceled = "$$$/QKConverterPackedModel/Encoding canceled=Encoding canceled";
}

QKConverterPackedModel::QKConverterPackedModel() { iContentType = "packedModel"; }

bool QKConverterPackedModel::canConvert(const aeris::Value& data) {
    return data.asObject<aeris::ByteArray>() || data.asObject<aeris::FileStream>() || data.asObject<QKStoreFile>();
}

void QKConverterPackedModel::disposeDataOutput() {
    if (!iModelObject.isMap()) return;
    if (auto thumb = iModelObject["thumbArray"].asObject<aeris::ByteArray>()) thumb->clear();
    const aeris::Value layers = iModelObject["layerList"];
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (auto bytes = layers[i]["bitmapArray"].asObject<aeris::ByteArray>()) bytes->clear();
    iModelObject = aeris::Value();
}

void QKConverterPackedModel::disposeDataInput() {
    if (iInput) iStream.close();
    iInput.reset();
    iStream = QKDataStream();
}

void QKConverterPackedModel::postConvert() {
    iTimer.stop();
    disposeDataInput();
    iModelObject = aeris::Value();
    QKConverter::postConvert();
}

void QKConverterPackedModel::fail(const char* key) {
    iTimer.stop();
    disposeDataOutput();
    conversionError(neb::NEBLocale::getStringForKey(key));
}

void QKConverterPackedModel::doConversion(const aeris::Value& data) {
    iLayerIndex = 0;
    iModelObject = aeris::Value::map({{"layerList", aeris::Value::array()}});
    iStream = QKDataStream();
    iInput = openInput(data);
    if (!iInput) {
        fail(kUnsupported);
        return;
    }
    iStream.initFromData(iInput);
    if (!readModel()) return;
    iTimer.start(20, sharedAs<QKConverterPackedModel>(), &QKConverterPackedModel::doTimer);
}

bool QKConverterPackedModel::readModel() {
    // The magic is checked: any file would otherwise be read as a project.
    if (iStream.readFourByte() != "PRVL" || iStream.readLong() != kHeaderLength) {
        fail(kUnsupported);
        return false;
    }
    iModelObject.set("pictogoFileVersion", iStream.readLong());
    iStream.skipBytes(12);
    std::string tag = iStream.readFourByte();
    if (tag == "THMB") {
        // A thumbnail whose sides do not fit its chunk is dropped, as the program's own
        // reader drops it: the layers do not need it.
        const std::uint32_t length = iStream.readLong();
        const std::uint32_t w = length >= 8 ? iStream.readLong() : 0;
        const std::uint32_t h = length >= 8 ? iStream.readLong() : 0;
        if (w <= kMaxThumbnailSide && h <= kMaxThumbnailSide && std::uint64_t(length) == 8 + std::uint64_t(w) * h * 4) {
            auto thumb = std::make_shared<aeris::ByteArray>();
            iStream.readBytes(*thumb, w * h * 4);
            iModelObject.set("thumbWidth", w);
            iModelObject.set("thumbHeight", h);
            iModelObject.set("thumbArray", thumb);
        } else {
            iStream.skipBytes(length >= 8 ? length - 8 : length);
        }
        tag = iStream.readFourByte();
    }
    const std::string info = iStream.readUTFBytes(iStream.readLong());
    if (!iStream.checkError()) {
        fail(kUnsupported);
        return false;
    }
    try {
        iDocXML = aeris::XML::parse(info);
    } catch (const std::exception&) {
        fail(kUnsupported);
        return false;
    }
    aeris::XMLList layers;
    layerElements(iDocXML, layers);
    if (iDocXML.isNull() || !wholeAttribute(iDocXML, "width", 100, QKConverterModel::MAX_SIDE, iWidth) ||
        !wholeAttribute(iDocXML, "height", 100, QKConverterModel::MAX_SIDE, iHeight) || iWidth < 1 || iHeight < 1 ||
        layers.length() > std::size_t(QKConverterModel::MAX_LAYERS)) {
        fail(kUnsupported);
        return false;
    }
    iModelObject.set("width", double(iWidth));
    iModelObject.set("height", double(iHeight));
    iModelObject.set("layerIndex", -1.0);
    return true;
}

void QKConverterPackedModel::doTimer(const std::shared_ptr<aeris::Event>&) {
    if (iCancelled) {
        fail(kPackedCanceled);
        return;
    }
    aeris::XMLList layers;
    layerElements(iDocXML, layers);
    if (iLayerIndex < layers.length()) {
        if (createModelLayer(layers[iLayerIndex])) ++iLayerIndex;
        return;
    }
    iTimer.stop();
    if (iDocXML.hasAttribute("selectedLayerIndex"))
        iModelObject.set("layerIndex", aeris::Value(iDocXML.attribute("selectedLayerIndex")).asNumber());
    aeris::Value record = iModelObject;
    conversionComplete(record);
}

bool QKConverterPackedModel::createModelLayer(const aeris::XML& element) {
    int w = 0, h = 0, x = 0, y = 0;
    if (!wholeAttribute(element, "width", iWidth, iWidth, w) || !wholeAttribute(element, "height", iHeight, iHeight, h) ||
        !wholeAttribute(element, "x", 0, iWidth, x) || !wholeAttribute(element, "y", 0, iHeight, y) ||
        outsideTheCanvas(x, y, w, h, iWidth, iHeight)) {
        fail(kUnsupported);
        return false;
    }
    aeris::Value layer = aeris::Value::map({{"bitmapArray", nullptr}});
    if (w > 0 && h > 0) {
        iStream.readFourByte();
        auto bytes = std::make_shared<aeris::ByteArray>();
        iStream.readBytes(*bytes, iStream.readLong());
        if (!iStream.checkError()) {
            fail(kUnsupported);
            return false;
        }
        if (iUncompressPixels) {
            try {
                bytes->uncompress(aeris::CompressionAlgorithm::ZLIB, std::size_t(w) * h * 4);
            } catch (const std::exception&) {
                fail(kUnsupported);
                return false;
            }
            bytes->setPosition(0);
        }
        layer.set("bitmapArray", bytes);
        layer.set("bitmapRect", aeris::Value::map({{"x", x}, {"y", y}, {"width", w}, {"height", h}}));
        layer.set("bitmapArrayCompression", iUncompressPixels ? COMPRESSION_NONE : COMPRESSION_ZLIB);
    } else {
        layer.set("bitmapRect", aeris::Value::map({{"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}}));
    }
    layer.set("layerName", element.hasAttribute("name") ? element.attribute("name") : std::string("Layer"));
    layer.set("visible", element.hasAttribute("visible") ? element.attribute("visible") == "true" : true);
    layer.set("alpha", element.hasAttribute("alpha") ? aeris::Value(element.attribute("alpha")).asNumber() : 1.0);
    layer.set("blendMode",
              element.hasAttribute("blendmode") ? aeris::Value(element.attribute("blendmode")).asNumber() : 0.0);
    layer.set("quickMask", element.hasAttribute("quickMask") && element.attribute("quickMask") == "true");
    aeris::Value list = iModelObject["layerList"];
    list.set(list.size(), layer);
    return true;
}

// ---- the thumbnail reader ----

QKConverterThumbnail::QKConverterThumbnail() { iContentType = "thumbnail"; }

bool QKConverterThumbnail::canConvert(const aeris::Value& data) { return data.asObject<QKStoreFile>() != nullptr; }

void QKConverterThumbnail::sendError() { conversionError(neb::NEBLocale::getStringForKey(kWrongFormat)); }

void QKConverterThumbnail::cancel() {
    QKConverter::cancel();
    closeStream();
}

void QKConverterThumbnail::closeStream() {
    if (iIsClosed) return;
    iIsClosed = true;
    auto stream = std::move(iSyncFileStream);
    iSyncFileStream = nullptr;
    if (!stream) return;
    for (auto id : iListeners) stream->removeEventListener(id);
    iListeners.clear();
    try {
        stream->close();
    } catch (const std::exception&) {
    }
}

void QKConverterThumbnail::doConversion(const aeris::Value& data) {
    closeStream();
    iWidth = iHeight = iChunkSize = 0;
    iIsClosed = false;
    auto file = data.asObject<QKStoreFile>();
    auto stream = std::make_shared<aeris::FileStream>();
    iSyncFileStream = stream;
    std::weak_ptr<QKConverterThumbnail> weak = sharedAs<QKConverterThumbnail>();
    const auto on = [&](const char* type, void (QKConverterThumbnail::*handler)(const aeris::EventPtr&)) {
        iListeners.push_back(stream->addEventListener(type, [weak, handler](const aeris::EventPtr& event) {
            if (auto self = weak.lock()) ((*self).*handler)(event);
        }));
    };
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
    auto protector = sharedAs<QKConverterThumbnail>();
    readWhatArrived();
}

void QKConverterThumbnail::onComplete(const aeris::EventPtr&) {
    if (iIsClosed) return;
    auto protector = sharedAs<QKConverterThumbnail>();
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
    auto stream = iSyncFileStream;
    // Head: the header chunk (24 bytes), then the thumbnail's tag, length and sides.
    constexpr std::size_t kHead = 24 + 16;
    try {
        if (iChunkSize == 0) {
            if (stream->bytesAvailable() < kHead) return false;
            const bool header = stream->readUTFBytes(4) == "PRVL" && stream->readUnsignedInt() == kHeaderLength;
            stream->setPosition(24);
            const bool thumbnail = header && stream->readUTFBytes(4) == "THMB";
            iChunkSize = thumbnail ? stream->readUnsignedInt() : 0;
            iWidth = thumbnail ? stream->readUnsignedInt() : 0;
            iHeight = thumbnail ? stream->readUnsignedInt() : 0;
            if (iWidth < 1 || iHeight < 1 || iWidth > kMaxThumbnailSide || iHeight > kMaxThumbnailSide ||
                std::uint64_t(iChunkSize) != 8 + std::uint64_t(iWidth) * iHeight * 4) {
                closeStream();
                sendError();
                return true;
            }
        }
        const std::size_t count = std::size_t(iWidth) * iHeight * 4;
        if (stream->bytesAvailable() < count) return false;
        aeris::ByteArray pixels;
        stream->readBytes(pixels, 0, count);
        auto bitmap = std::make_shared<aeris::BitmapData>(int(iWidth), int(iHeight), true, 0u);
        pixels.setPosition(0);
        bitmap->setPixels(bitmap->rect(), pixels);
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
