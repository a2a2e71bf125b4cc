#include "utils/QKAsyncEncoder.h"

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NullReference.h"
#include "utils/QKNativeHost.h"

namespace utils {

using aeris::ByteArray;

void QKAsyncEncoder::encode(const std::shared_ptr<ByteArray>& data, bool async,
                            const std::shared_ptr<neb::NEBStateMessage>& msg) {
    iMsg = msg;
    iDone = false;
    iError = nullptr;
    iEncodedData = std::make_shared<ByteArray>();
    iInputLength = data ? data->length() : 0;
    bool useFallback = true;

    if (async) {
        iExtensionContext = QKNativeHost::get().context(QKNativeHost::Context::ImpExp);
        if (iExtensionContext) {
            iExtensionContext->addEventListener(aeris::StatusEvent::STATUS, this, &QKAsyncEncoder::onEncodeStatusEvent);
            if (onStartEncode(data))
                useFallback = false;
            else
                stopListening();
        }
    }

    iTick.start(kPollMs, sharedAs<QKAsyncEncoder>(), &QKAsyncEncoder::internalEncodeAsync);

    if (useFallback) fallback(data);
}

void QKAsyncEncoder::fallback(const std::shared_ptr<ByteArray>& data) {
    struct MarkDone {
        bool& done;
        ~MarkDone() { done = true; }
    } markDone{iDone};
    try {
        if (!data) neb::throwNullReference("the bytes to compress");
        onFallbackEncode(data);
        iEncodedData = data;
    } catch (const aeris::Error&) {
        iError = std::current_exception();
    }
}

bool QKAsyncEncoder::onStartEncode(const std::shared_ptr<ByteArray>&) {
    throw aeris::IllegalOperationError("onStartEncode() not implemented", 0);
}

void QKAsyncEncoder::onFallbackEncode(const std::shared_ptr<ByteArray>& data) { data->compress("zlib"); }

void QKAsyncEncoder::onEncodeStatusEvent(const std::shared_ptr<aeris::Event>& event) {
    auto status = std::dynamic_pointer_cast<aeris::StatusEvent>(event);
    if (!status || status->level() != "finished") return;

    auto& host = QKNativeHost::get();
    const double size = host.getEncodedDataSize();
    if (size > 0 && size <= double(ByteArray::kMaxLength)) {
        iEncodedData->setLength(std::size_t(size));
        if (!host.getEncodedData(iEncodedData)) {
            iEncodedData->setLength(0);
            iError = std::make_exception_ptr(
                aeris::IOError("The extension's encoder finished, but its result could not be fetched."));
        }
    } else if (iInputLength > 0) {
        iError = std::make_exception_ptr(aeris::IOError("The extension's encoder finished without a result."));
    }
    host.clearEncodedData();

    iExtensionContext = host.context(QKNativeHost::Context::ImpExp);
    stopListening();
    iDone = true;
}

void QKAsyncEncoder::stopListening() {
    if (iExtensionContext)
        iExtensionContext->removeEventListener(aeris::StatusEvent::STATUS, this, &QKAsyncEncoder::onEncodeStatusEvent);
}

void QKAsyncEncoder::internalEncodeAsync(const std::shared_ptr<aeris::Event>&) {
    if (iCanceled) {
        iTick.stop();
        return;
    }
    if (iDone) {
        iEncodedData->setPosition(0);
        // Stop first: a receiver may start the next encode from its handler.
        iTick.stop();
        if (iMsg) {
            auto msg = iMsg;
            msg->set_state(kCOMPLETE);
            msg->get_data().set("encodedData", iEncodedData);
            msg->send();
        }
        return;
    }
    if (iMsg) {
        auto msg = iMsg;
        msg->set_state(kPROGRESS);
        msg->send();
    }
}

bool QKZLibAsyncEncoder::onStartEncode(const std::shared_ptr<ByteArray>& data) {
    return QKNativeHost::get().startEncodeZLib(data);
}

bool QKLz4AsyncEncoder::onStartEncode(const std::shared_ptr<ByteArray>& data) {
    return QKNativeHost::get().startEncodeLz4(data);
}

void QKLz4AsyncEncoder::onFallbackEncode(const std::shared_ptr<ByteArray>& data) {
    if (!QKNativeHost::get().lz4Deflate(data))
        throw aeris::IllegalOperationError("The LZ4 container cannot be written without the application's extension.");
}

}  // namespace utils
