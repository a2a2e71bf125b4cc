#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"
#include "utils/RepeatingTick.h"

namespace aeris {
class ByteArray;
class Event;
class ExtensionContext;
}  // namespace aeris
namespace neb {
class NEBStateMessage;
}

namespace utils {

// Compresses one byte array without blocking: the extension's export-encoder context
// ("impexp") does the work on its worker and says "finished" by a status event; without
// it (or when it refuses, or async is false) the encoder compresses at once, in place.
// A repeating 20 ms timer polls `done` and reports through the caller's message:
// "progress" on every tick before the result, then "complete" once with `encodedData`
// (position 0) in the message's data, also when `error` holds an error.
//
// - A native encode that ends with no result for non-empty input sets `error`; so does a
//   result that cannot be fetched.
// - The fallback is the subclass's own format (onFallbackEncode), never another format
//   handed back as if it were this one.
// - The running timer keeps the encoder alive until it has reported. A new encode on
//   the same object ends the poll of the one before. Run one encoder at a time, as the
//   context holds one result.
class QKAsyncEncoder : public neb::NEBMessageHandler {
public:
    static constexpr const char* kCOMPLETE = "complete";
    static constexpr const char* kERROR = "error";  // declared; "complete" carries errors
    static constexpr const char* kPROGRESS = "progress";
    static constexpr double kPollMs = 20;

    void encode(const std::shared_ptr<aeris::ByteArray>& data, bool async = true,
                const std::shared_ptr<neb::NEBStateMessage>& msg = nullptr);

    bool done() const { return iDone; }
    const std::shared_ptr<aeris::ByteArray>& encodedData() const { return iEncodedData; }
    // The error that ended the encode (rethrow to inspect it), or null.
    std::exception_ptr error() const { return iError; }

    std::string className() const override { return "QKAsyncEncoder"; }

protected:
    // Hands the bytes to the native worker; true when it took them. The base raises
    // IllegalOperationError: a subclass names its worker.
    virtual bool onStartEncode(const std::shared_ptr<aeris::ByteArray>& data);
    // Compresses the bytes in place, at once, when the worker is not used.
    virtual void onFallbackEncode(const std::shared_ptr<aeris::ByteArray>& data);

    void onEncodeStatusEvent(const std::shared_ptr<aeris::Event>& event);
    void internalEncodeAsync(const std::shared_ptr<aeris::Event>& event);

    bool iCanceled = false;

private:
    void fallback(const std::shared_ptr<aeris::ByteArray>& data);
    void stopListening();

    std::shared_ptr<neb::NEBStateMessage> iMsg;
    bool iDone = false;
    std::exception_ptr iError;
    std::shared_ptr<aeris::ByteArray> iEncodedData;
    std::shared_ptr<aeris::ExtensionContext> iExtensionContext;
    std::size_t iInputLength = 0;
    RepeatingTick iTick;
};

// The native zlib worker; the fallback is the runtime's zlib stream.
class QKZLibAsyncEncoder : public QKAsyncEncoder {
public:
    std::string className() const override { return "QKZLibAsyncEncoder"; }

protected:
    bool onStartEncode(const std::shared_ptr<aeris::ByteArray>& data) override;
};

// The native LZ4 worker; the fallback is the utilities context's LZ4 container, and
// without that context the encode ends with an error (no zlib stream in its place).
class QKLz4AsyncEncoder : public QKAsyncEncoder {
public:
    std::string className() const override { return "QKLz4AsyncEncoder"; }

protected:
    bool onStartEncode(const std::shared_ptr<aeris::ByteArray>& data) override;
    void onFallbackEncode(const std::shared_ptr<aeris::ByteArray>& data) override;
};

}  // namespace utils
