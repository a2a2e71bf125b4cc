/*
 * Holds the base behaviour of a conversion step: it registers with its manager, keeps the input
 * while a run lasts and passes the outcome back to the manager. A run goes from convert() to
 * doConversion(), and from there a subclass reports completion or an error.
 */
#include "convert/QKConverter.h"

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "convert/QKConverterManager.h"
#include "extension/QKExtensionWrapper.h"
#include "neb/core/NEBCoreUtils.h"

namespace convert {

QKConverter::QKConverter() = default;

void QKConverter::postCreate() {
    neb::NEBMessageHandler::postCreate();
    auto manager = std::dynamic_pointer_cast<QKConverterManager>(
        neb::NEBCoreUtils::getObjectForID(get_xml().attribute("converterManager")));
    if (!manager) return;
    // Held weakly because the manager's list owns the converters; a strong pointer would form a
    // cycle and keep both alive.
    iConverterManager = manager;
    manager->registerConverter(sharedAs<QKConverter>());
}

// The base accepts nothing, so a subclass must override this to be chosen for a run.
bool QKConverter::canConvert(const aeris::Value&) { return false; }

void QKConverter::convert(const aeris::Value& data) {
    iDataToConvert = data;
    // Clears a cancel left from an earlier run, since the same converter object serves many runs.
    iCancelled = false;
    doConversion(data);
}

// Only sets the flag; a running doConversion() has to look at isCancelled() itself.
void QKConverter::cancel() { iCancelled = true; }

// The base reports no outcome, so an override has to end the run.
void QKConverter::doConversion(const aeris::Value&) {}

void QKConverter::postConvert() { iDataToConvert = nullptr; }

void QKConverter::conversionComplete(const aeris::Value& result) {
    auto self = sharedAs<QKConverter>();
    if (auto manager = iConverterManager.lock()) manager->conversionComplete(self, result);
}

void QKConverter::conversionError(const std::string& message) {
    auto self = sharedAs<QKConverter>();
    if (auto manager = iConverterManager.lock()) manager->conversionError(self, message);
}

std::shared_ptr<aeris::ByteArray> QKConverter::uncompressByteArray(const std::shared_ptr<aeris::ByteArray>& bytes,
                                                                   const std::string& compression, bool) {
    if (!bytes) return nullptr;
    if (compression == COMPRESSION_ZLIB) {
        bytes->uncompress(aeris::CompressionAlgorithm::ZLIB);
    } else if (compression == COMPRESSION_DEFLATE) {
        bytes->uncompress(aeris::CompressionAlgorithm::DEFLATE);
    } else if (compression == COMPRESSION_LZ4) {
        if (!extension::QKExtensionWrapper::get_instance()->lz4Inflate(bytes))
            throw aeris::IllegalOperationError("lz4 block could not be decompressed");
    }
    // Rewinds for the unknown and "none" names too, so a reader starts at the first byte in each
    // case.
    bytes->setPosition(0);
    return bytes;
}

}  // namespace convert
