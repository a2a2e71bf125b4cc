/*
 * Flattens layers into a bitmap, encodes a bitmap as PNG or JPEG, and loads a file into a byte
 * array, reporting results through conversionComplete and conversionError. The encoders prefer the
 * native extension: startNative listens on its context, and the finished event brings the size and
 * then the bytes. Without a context PNG is encoded within doConversion, while JPEG answers later
 * through stateMessage. File loads also end in stateMessage, whether the file object or the store
 * stream supplied the bytes. postConvert releases what a run held, including the input bitmap of
 * an encoder.
 */
#include "convert/QKImageConverters.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <span>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Date.h"
#include "aeris/core/ErrorEvent.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/RowsInOrder.h"
#include "aeris/ext/StatusEvent.h"
#include "aeris/io/File.h"
#include "aeris/io/FileMode.h"
#include "aeris/io/FileStream.h"
#include "convert/QKStoreFile.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerFlatten.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKImpExp.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKJPEGAsyncEncoder.h"
#include "utils/QKPNGEncoder.h"
#include "utils/QKUtils.h"

namespace convert {

using editor::app::QKLayer;
using extension::QKExtensionWrapper;

namespace {

std::string localised(const char* key) { return neb::NEBLocale::getStringForKey(key); }

// Null when the entry is not a QKLayer; canConvert rests on that, and the code after it uses the
// layers unchecked.
std::shared_ptr<QKLayer> layerAt(const aeris::Value& layers, std::size_t index) {
    return layers[index].asObject<QKLayer>();
}

// The result code of a "finished" event: a whole decimal number, else a failure.
int resultCode(const std::string& code) {
    if (code.empty()) return -1;
    char* end = nullptr;
    const long value = std::strtol(code.c_str(), &end, 10);
    // "-4" gives -4, while "abc" leaves end at the start of the text and gives -1, so text without
    // a number cannot pass for the success code 0.
    return end == code.c_str() ? -1 : int(value);
}

// Hands state messages on to a converter it does not own.
class Relay : public neb::NEBMessageHandler {
public:
    explicit Relay(const std::shared_ptr<QKConverter>& converter) : iConverter(converter) {}
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override {
        // Once the converter is gone the message counts as unhandled and is dropped, so a late
        // encoder answer reaches nobody.
        auto converter = iConverter.lock();
        return converter && converter->stateMessage(message);
    }

private:
    std::weak_ptr<QKConverter> iConverter;
};

}  // namespace

// ---- flattening ----

QKConverterBitmapData::QKConverterBitmapData() { iContentType = "bitmapdata"; }

bool QKConverterBitmapData::canConvert(const aeris::Value& data) {
    if (!data.isArray()) return false;
    for (std::size_t i = 0; i < data.size(); ++i)
        if (!layerAt(data, i)) return false;
    // An empty array passes here; doConversion answers it with its own "Model is empty" error.
    return true;
}

void QKConverterBitmapData::disposeDataInput() {
    if (!iDataToConvert.isArray()) return;
    // Walks the whole input, so it also reaches layers that a cancelled doConversion never sorted.
    // After a full run the same layers get releaseLayer a second time.
    for (std::size_t i = 0; i < iDataToConvert.size(); ++i)
        if (auto layer = layerAt(iDataToConvert, i)) layer->releaseLayer();
}

void QKConverterBitmapData::postConvert() {
    disposeDataInput();
    QKConverter::postConvert();
}

void QKConverterBitmapData::doConversion(const aeris::Value& data) {
    if (data.size() == 0) {
        conversionError(localised("$$$/QKConverterBitmapData/Model is empty=Model is empty"));
        return;
    }
    auto first = layerAt(data, 0);
    // The first layer sets the size of the picture even when it is hidden, and it is read before
    // any layer is released.
    const int width = first->bigDataWidth(), height = first->bigDataHeight();
    std::vector<std::shared_ptr<QKLayer>> visible, hidden;
    for (std::size_t i = 0; i < data.size() && !iCancelled; ++i) {
        auto layer = layerAt(data, i);
        (layer->visible() ? visible : hidden).push_back(layer);
    }
    // Hidden layers take no part in the flattening, so they are let go before it starts instead of
    // being held through it.
    for (const auto& layer : hidden) layer->releaseLayer();
    std::shared_ptr<aeris::BitmapData> bitmap;
    bool made = true;
    try {
        if (!iCancelled) bitmap = editor::app::flattenLayers(visible, width, height);
    } catch (const std::exception&) {
        // A layer's read out of memory: raised past the pipeline, the caller's answer never
        // came and the layers stayed held.
        made = false;
    }
    // Placed after the try block so that the layers are released on success, on an exception and
    // on a cancel alike.
    for (const auto& layer : visible) layer->releaseLayer();
    // The order of these checks picks the message: a cancel or an exception also leaves the bitmap
    // null, and testing for null first would report both as an unreadable layer.
    if (iCancelled) {
        if (bitmap) bitmap->dispose();
        conversionError(localised("$$$/QKConverterBitmapData/Encoding canceled=Encoding canceled"));
        return;
    }
    if (!made) {
        conversionError(localised("$$$/QKConverterBitmapData/Not made=The picture could not be made"));
        return;
    }
    if (!bitmap) {
        conversionError(localised("$$$/QKConverterBitmapData/Layer unreadable=A layer's pixels could not be read"));
        return;
    }
    conversionComplete(bitmap);
}

// ---- the encoders' shared part ----

QKEncodingConverter::QKEncodingConverter(const char* contentType, const char* failedKey, const char* canceledKey)
    : iFailedKey(failedKey), iCanceledKey(canceledKey) {
    iContentType = contentType;
}

bool QKEncodingConverter::canConvert(const aeris::Value& data) {
    return data.asObject<aeris::BitmapData>() != nullptr;
}

std::shared_ptr<aeris::BitmapData> QKEncodingConverter::inputBitmap() const {
    return iDataToConvert.asObject<aeris::BitmapData>();
}

void QKEncodingConverter::cancel() {
    QKConverter::cancel();
    // The base class marks this converter as cancelled; the request tells the native worker, whose
    // finished event then still has to arrive for the answer.
    QKExtensionWrapper::get_instance()->requestCancel();
}

void QKEncodingConverter::postConvert() {
    // Listening ends before the bitmap is disposed, so a late finished event cannot answer for a
    // run that is being torn down. The input bitmap is used up here: whoever passed it in must not
    // draw from it afterwards.
    stopListening();
    if (auto bitmap = inputBitmap()) bitmap->dispose();
    QKExtensionWrapper::get_instance()->clearEncodedData();
    QKConverter::postConvert();
}

bool QKEncodingConverter::startNative(const std::shared_ptr<aeris::ExtensionContext>& context,
                                      const std::function<bool()>& start) {
    stopListening();
    iContext = context;
    // The context holds the listener, so a shared pointer captured here would keep the converter
    // alive for as long as the listener stays registered.
    std::weak_ptr<QKEncodingConverter> weak = sharedAs<QKEncodingConverter>();
    iListener = context->addEventListener(aeris::StatusEvent::STATUS, [weak](const aeris::EventPtr& event) {
        if (auto self = weak.lock()) self->onEncodingStateEvent(event);
    });
    iListening = true;
    // The listener is already in place, so a status sent while start is still running is not
    // missed. When start refuses, the listener is removed and the caller must report the failure.
    if (start()) return true;
    stopListening();
    return false;
}

void QKEncodingConverter::stopListening() {
    // Makes repeated calls harmless: the finished event, a refused start and postConvert can all
    // come here for the same run.
    if (!iListening) return;
    iListening = false;
    if (auto context = iContext.lock()) context->removeEventListener(iListener);
    iContext.reset();
}

void QKEncodingConverter::onEncodingStateEvent(const aeris::EventPtr& event) {
    auto status = std::dynamic_pointer_cast<aeris::StatusEvent>(event);
    // Events of another level leave the listener in place, so the run goes on waiting for the
    // finished one.
    if (!status || status->level() != extension::QKImpExp::LEVEL_FINISHED) return;
    // Keeps the converter alive to the end of this method, since answering may make its owner let
    // go of it.
    auto protector = sharedAs<QKEncodingConverter>();
    // Done before any answer, so a later event on the shared context, perhaps from another encode,
    // is not taken for this run's.
    stopListening();
    const int code = resultCode(status->code());
    // -4 is reported as a cancel, 0 goes on to fetch the bytes, and anything else, such as the -1
    // for unreadable text, is a failure.
    if (code == -4) {
        conversionError(localised(iCanceledKey));
        return;
    }
    if (code != 0) {
        conversionError(localised(iFailedKey));
        return;
    }
    auto facade = QKExtensionWrapper::get_instance();
    const double size = facade->getEncodedDataSize();
    // Written as a negation so that NaN is refused together with zero and negative sizes.
    if (!(size > 0)) {
        conversionError(localised(iFailedKey));
        return;
    }
    // The worker writes every byte of the answer: its room is not cleared first (a JPEG
    // of a big picture is tens of megabytes on the main loop).
    auto bytes = std::make_shared<aeris::ByteArray>();
    if (!bytes->fillWith(std::size_t(size), [&](std::span<std::uint8_t>) { return facade->getEncodedData(bytes); })) {
        conversionError(localised(iFailedKey));
        return;
    }
    conversionComplete(bytes);
}

// ---- PNG ----

namespace {
constexpr const char* kPNGFailed = "$$$/QKConverterPNG/Encoding failed=Encoding failed";
constexpr const char* kPNGCanceled = "$$$/QKConverterPNG/Encoding canceled=Encoding canceled";
constexpr const char* kJPEGFailed = "$$$/QKFormatterJPEGNative/Encoding failed=Encoding failed";
constexpr const char* kJPEGCanceled = "$$$/QKFormatterJPEGNative/Encoding canceled=Encoding canceled";
}  // namespace

QKConverterPNG::QKConverterPNG() : QKEncodingConverter("png", kPNGFailed, kPNGCanceled) {}

void QKConverterPNG::doConversion(const aeris::Value& data) {
    auto bitmap = data.asObject<aeris::BitmapData>();
    auto facade = QKExtensionWrapper::get_instance();
    auto context = facade->getExtensionContext(QKExtensionWrapper::EXT_MODULE_IMPEXP);
    if (!context) {
        // No context means the encoding runs inside this call, and the answer is given before
        // doConversion returns.
        iEncoder = std::make_shared<utils::QKPNGEncoder>();
        std::shared_ptr<aeris::ByteArray> bytes;
        try {
            bytes = iEncoder->encode(bitmap);
        } catch (const std::exception&) {
            conversionError(localised(iFailedKey));
            return;
        }
        conversionComplete(bytes);
        return;
    }
    // startNative has removed its listener when it returns false, so this error is the only answer
    // of the run.
    if (!startNative(context, [&] { return facade->startEncodePNG(bitmap); }))
        conversionError(localised(iFailedKey));
}

// ---- JPEG ----

QKConverterJPEG::QKConverterJPEG() : QKEncodingConverter("jpeg", kJPEGFailed, kJPEGCanceled) {}

std::string QKConverterJPEG::exifDescription(const std::string& date) {
    // For tag 306 and a date D this gives "ifdtag":{"tag":306,"format":2,"comps":20,"data":"D"}.
    // Format 2 is EXIF text, and the count of 20 is fixed: 19 characters of date and time plus the
    // closing zero. The date goes in unescaped, so it must hold no quotes or backslashes.
    const auto entry = [&](const char* member, int tag) {
        return "\"" + std::string(member) + "\":{\"tag\":" + std::to_string(tag) +
               ",\"format\":2,\"comps\":20,\"data\":\"" + date + "\"}";
    };
    return "{" + entry("ifdtag", 306) + "," + entry("subtag", 36867) + "," + entry("subtag", 36868) + "}";
}

void QKConverterJPEG::doConversion(const aeris::Value& data) {
    auto bitmap = data.asObject<aeris::BitmapData>();
    auto facade = QKExtensionWrapper::get_instance();
    auto context = facade->getExtensionContext(QKExtensionWrapper::EXT_MODULE_IMPEXP);
    if (!context) {
        // The runtime's bitmaps do the flattening and the pixel read, so this path needs
        // no native context at all; rows still being drawn are waited for first.
        if (auto rows = aeris::ext::RowsInOrder::awaitFor(bitmap->row(0))) rows(std::uint32_t(bitmap->height()));
        // JPEG has no alpha, so the picture is drawn over opaque white: clear pixels turn white,
        // and black at half alpha comes out mid grey.
        auto flat = std::make_shared<aeris::BitmapData>(bitmap->width(), bitmap->height(), false, 0xFFFFFFFFu);
        flat->draw(bitmap);
        auto pixels = flat->getPixels(flat->rect());
        flat->dispose();
        // Rewound so that the encoder starts from the first pixel.
        pixels->setPosition(0);
        iEncoder = std::make_shared<utils::QKJPEGAsyncEncoder>(iImageQuality);
        // The encoder keeps its message, so the message reaches this converter through a
        // relay that does not own it.
        auto relay = std::make_shared<Relay>(sharedAs<QKConverterJPEG>());
        auto message = std::make_shared<neb::NEBStateMessage>("encode", relay);
        try {
            // The answer comes back later as an "encode" message through the relay to
            // stateMessage; only an exception thrown by the start itself is answered here.
            iEncoder->encodeByteArrayAsync(message, pixels, bitmap->width(), bitmap->height(), true);
        } catch (const std::exception&) {
            conversionError(localised(iFailedKey));
        }
        return;
    }
    // Only the native encoder is given the date; the other path passes no EXIF text.
    const std::string exif = exifDescription(utils::QKUtils::formatExifDateToString(aeris::Date()));
    if (!startNative(context,
                     [&] { return facade->startEncodeJPEG(bitmap, iImageQuality, 0xFFFFFFFFu, exif); }))
        conversionError(localised(iFailedKey));
}

bool QKConverterJPEG::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    if (!message || message->get_selector() != "encode") return false;
    const std::string& state = message->get_state();
    if (state == utils::QKJPEGAsyncEncoder::COMPLETE) {
        auto bytes = message->get_data()["encodedData"];
        // A complete message without the data still ends the run, with null as its result. States
        // other than complete and error are accepted without an answer.
        conversionComplete(bytes.isUndefined() ? aeris::Value(nullptr) : bytes);
    } else if (state == utils::QKJPEGAsyncEncoder::ERROR) {
        conversionError(localised(iFailedKey));
    }
    return true;
}

// ---- file bytes ----

QKConverterByteArray::QKConverterByteArray() { iContentType = "bytearray"; }

bool QKConverterByteArray::canConvert(const aeris::Value& data) {
    return data.asObject<neb::NEBFile>() || data.asObject<QKStoreFile>();
}

void QKConverterByteArray::postConvert() {
    // Drops a store load that is still running together with its listeners, so it cannot answer
    // after the cleanup.
    closeStoreStream();
    iFile.reset();
    iDataToConvert = aeris::Value::null();
}

void QKConverterByteArray::doConversion(const aeris::Value& data) {
    if (auto file = data.asObject<neb::NEBFile>()) {
        // Kept before the load starts, because stateMessage takes the bytes from iFile and not
        // from the message.
        iFile = file;
        file->loadFile(neb::NEBFileRequest::to(sharedAs<neb::NEBObject>(), "loadFile"));
    } else if (auto storeFile = data.asObject<QKStoreFile>()) {
        loadStoreFile(storeFile->path());
    }
}

bool QKConverterByteArray::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& selector = message->get_selector();
    const std::string& state = message->get_state();
    const aeris::Value data = message->get_data();
    if (selector == "loadFile") {
        if (state == neb::NEBFile::STATE_COMPLETE) {
            // If postConvert has already dropped the file, the run completes with null instead of
            // reading through an empty pointer.
            auto bytes = iFile ? iFile->get_filedata() : nullptr;
            conversionComplete(bytes ? aeris::Value(bytes) : aeris::Value::null());
        } else if (state == neb::NEBFile::STATE_ERROR) {
            conversionError(data.get("errorDescription").asString());
        }
        return true;
    }
    if (selector == "loadSyncFile") {
        if (state == STORE_COMPLETE) {
            const aeris::Value& bytes = data.get("filedata");
            conversionComplete(bytes.isNullOrUndefined() ? aeris::Value::null() : bytes);
        } else if (state == STORE_ERROR) {
            conversionError(data.get("error").asString());
        }
        return true;
    }
    return QKConverter::stateMessage(message);
}

// The store's load until the sync glue brings its own: the whole file read in the
// background, answered as the store answers.
void QKConverterByteArray::loadStoreFile(const std::string& path) {
    // There is room for one stream and one set of listeners, so an earlier load is dropped before
    // the new one takes its place.
    closeStoreStream();
    auto stream = std::make_shared<aeris::FileStream>();
    iStoreStream = stream;
    std::weak_ptr<QKConverterByteArray> weak = sharedAs<QKConverterByteArray>();
    iStoreListeners.push_back(stream->addEventListener(aeris::Event::COMPLETE, [weak](const aeris::EventPtr&) {
        auto self = weak.lock();
        // An empty iStoreStream means the load was closed in the meantime, and the event is
        // ignored.
        if (!self || !self->iStoreStream) return;
        auto bytes = std::make_shared<aeris::ByteArray>();
        try {
            self->iStoreStream->readBytes(*bytes, 0, self->iStoreStream->bytesAvailable());
        } catch (const std::exception& error) {
            self->closeStoreStream();
            self->answerStore(STORE_ERROR, aeris::Value::map({{"error", std::string(error.what())}}));
            return;
        }
        // Whoever receives the array can then read it from its first byte.
        bytes->setPosition(0);
        // Closed before answering: the answer may start another load on this converter, and
        // closing afterwards would shut down that new stream.
        self->closeStoreStream();
        self->answerStore(STORE_COMPLETE, aeris::Value::map({{"filedata", aeris::Value(bytes)}}));
    }));
    iStoreListeners.push_back(stream->addEventListener(aeris::IOErrorEvent::IO_ERROR, [weak](const aeris::EventPtr& event) {
        auto self = weak.lock();
        if (!self || !self->iStoreStream) return;
        auto error = std::dynamic_pointer_cast<aeris::ErrorEvent>(event);
        self->closeStoreStream();
        self->answerStore(STORE_ERROR, aeris::Value::map({{"error", error ? error->text() : event->type()}}));
    }));
    try {
        // An open that throws at once is answered in the catch below; a failure found later
        // arrives as the IO_ERROR event above.
        stream->openAsync(aeris::File(path), aeris::FileMode::READ);
    } catch (const std::exception& error) {
        closeStoreStream();
        answerStore(STORE_ERROR, aeris::Value::map({{"error", std::string(error.what())}}));
    }
}

void QKConverterByteArray::answerStore(const char* state, const aeris::Value& data) {
    auto protector = sharedAs<QKConverterByteArray>();
    // Wraps the outcome as a "loadSyncFile" message and feeds it to this converter's own
    // stateMessage, so the stream's result takes the same branch as a message from a store would.
    auto message = std::make_shared<neb::NEBStateMessage>("loadSyncFile", sharedAs<neb::NEBObject>());
    message->set_state(state);
    message->set_data(data);
    stateMessage(message);
}

void QKConverterByteArray::closeStoreStream() {
    // The member is emptied before the stream is closed, so a second call returns at once and a
    // listener reached during the close finds no stream. The local pointer keeps the stream alive
    // until its listeners are removed, even when one of them made this call.
    auto stream = std::move(iStoreStream);
    iStoreStream = nullptr;
    if (!stream) return;
    for (auto id : iStoreListeners) stream->removeEventListener(id);
    iStoreListeners.clear();
    stream->close();
}

}  // namespace convert
