#pragma once

#include <memory>
#include <string>
#include <variant>

#include "aeris/core/EventDispatcher.h"
#include "aeris/core/Value.h"

namespace aeris {

class ByteArray;
class URLRequest;
class URLVariables;
namespace net {
class LoadSession;
enum class TransferOutcome;
}  // namespace net

// Downloads one URL at a time on the network worker and keeps the whole reply.
//
// Events, on the main thread, in this order: OPEN when the transfer starts;
// HTTP_RESPONSE_STATUS (with headers) when the final response's headers are in;
// PROGRESS as body bytes arrive; HTTP_STATUS; then exactly one end event:
//  - COMPLETE when the server answered with a status below 400 (or a file was read);
//  - IO_ERROR (#2032) when no answer came (refused, reset, TLS refused, timeout) or the
//    status is 400 or more. For such a status `data` still holds the reply body, in the
//    data format, so callers can read a service's error document;
//  - SECURITY_ERROR (#2048) for a URL, or a redirect, to a scheme other than http, https
//    and file ("app:/" and relative URLs become file URLs beside the application), or
//    from https to http. A redirect to another host carries neither the request's
//    Authorization nor its Cookie header.
// An unreferenced loader keeps itself alive until its end event, as in the runtime.
// Main thread only; the loader must be held by a std::shared_ptr.
class URLLoader : public EventDispatcher {
public:
    using Data = std::variant<std::monostate, std::string, std::shared_ptr<ByteArray>, std::shared_ptr<URLVariables>>;

    URLLoader();
    ~URLLoader() override;

    // URLLoaderDataFormat: "text" (default), "binary" or "variables"; anything else is an
    // ArgumentError (#2008).
    const std::string& dataFormat() const { return dataFormat_; }
    void setDataFormat(const std::string& format);

    // The reply of the last load: text, ByteArray or URLVariables by the data format;
    // empty before a load has ended.
    const Data& data() const { return data_; }
    // The same as a script value: String, ByteArray or URLVariables; undefined when empty.
    Value dataValue() const;
    // The reply as text (empty when it is not text).
    std::string text() const;
    std::shared_ptr<ByteArray> bytes() const;
    std::shared_ptr<URLVariables> variables() const;

    double bytesLoaded() const { return bytesLoaded_; }
    // The announced size, 0 while unknown; the loaded size once the load completed.
    double bytesTotal() const { return bytesTotal_; }

    // Starts a load, ending any load in progress without events. A header that could
    // break the request's framing raises ArgumentError (#2096).
    void load(const URLRequest& request);
    // Ends the load in progress; no further events. Does nothing when idle.
    void close();

    std::string className() const override { return "URLLoader"; }

private:
    void finish(net::TransferOutcome outcome, int status, bool reachedNetwork);
    // Turns the body into data_ by the data format; false when it does not decode.
    bool convertBody();

    std::string dataFormat_ = "text";
    Data data_;
    std::string body_;
    std::shared_ptr<ByteArray> binary_;
    double bytesLoaded_ = 0;
    double bytesTotal_ = 0;
    std::string url_;
    std::shared_ptr<net::LoadSession> session_;
};

}  // namespace aeris
