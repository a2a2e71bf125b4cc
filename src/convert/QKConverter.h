#pragma once

#include <memory>
#include <string>

#include "aeris/core/Value.h"
#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class ByteArray;
}

namespace convert {

class QKConverterManager;

// One step of a conversion path: produces one content type. The manager asks
// canConvert, then convert; the converter ends the run with exactly one of
// conversionComplete or conversionError (now or from a later event), after which the
// manager calls postConvert to release the input. Data travels as aeris::Value: a
// vector of layers is an array of QKLayer objects, bitmaps and byte arrays are objects.
class QKConverter : public neb::NEBMessageHandler {
public:
    static constexpr const char* COMPRESSION_NONE = "none";
    static constexpr const char* COMPRESSION_DEFLATE = "deflate";
    static constexpr const char* COMPRESSION_ZLIB = "zlib";
    static constexpr const char* COMPRESSION_LZ4 = "lz4";

    QKConverter();

    const std::string& contentType() const { return iContentType; }
    bool isCancelled() const { return iCancelled; }
    std::shared_ptr<QKConverterManager> converterManager() const { return iConverterManager.lock(); }

    // Registers with the manager its element's "converterManager" attribute names.
    void postCreate() override;
    virtual bool canConvert(const aeris::Value& data);
    virtual void convert(const aeris::Value& data);
    virtual void cancel();
    virtual void doConversion(const aeris::Value& data);
    virtual void postConvert();
    virtual void conversionComplete(const aeris::Value& result);
    virtual void conversionError(const std::string& message);

    // Inflates in place ("zlib", "deflate", "lz4"; any other name leaves the bytes) and
    // rewinds; null stays null. Damaged data raises the runtime's IOError; a failed lz4
    // container raises IllegalOperationError. Names are compared exactly.
    static std::shared_ptr<aeris::ByteArray> uncompressByteArray(const std::shared_ptr<aeris::ByteArray>& bytes,
                                                                 const std::string& compression = COMPRESSION_ZLIB,
                                                                 bool flag = true);

    std::string className() const override { return "QKConverter"; }

protected:
    std::weak_ptr<QKConverterManager> iConverterManager;
    aeris::Value iDataToConvert;
    std::string iContentType;
    bool iCancelled = false;
};

using QKConverterPtr = std::shared_ptr<QKConverter>;

}  // namespace convert
