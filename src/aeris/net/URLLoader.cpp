/*
 * Loads a URL and turns its body into text, a ByteArray or URL variables. load() opens a session
 * whose data handler gathers the chunks, in binary_ or body_ depending on the data format, and
 * dispatches progress. The done handler runs finish(), which converts what was gathered into data_
 * and dispatches the closing event. The accessors read data_, which load() empties, so they have
 * nothing to give until finish() has filled it.
 */
#include "aeris/net/URLLoader.h"

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/HTTPStatusEvent.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/net/LoadSession.h"
#include "aeris/net/URLLoaderDataFormat.h"
#include "aeris/net/URLRequest.h"
#include "aeris/net/URLVariables.h"

namespace aeris {

namespace {

// The bytes EF BB BF 61 become "a". One mark at the very start is removed; text shorter than three
// bytes comes back as it was.
std::string withoutByteOrderMark(std::string text) {
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        text.erase(0, 3);
    return text;
}

}  // namespace

URLLoader::URLLoader() = default;

URLLoader::~URLLoader() = default;

// A rejected value throws before the assignment, so the old format stays. A change during a load
// counts from the next chunk on and for the final conversion.
void URLLoader::setDataFormat(const std::string& format) {
    if (!URLLoaderDataFormat::isValid(format)) {
        throw ArgumentError("Error #2008: Parameter dataFormat has a value that is not allowed.",
                            errorIds::PARAMETER_NOT_ACCEPTED);
    }
    dataFormat_ = format;
}

std::string URLLoader::text() const {
    auto s = std::get_if<std::string>(&data_);
    return s ? *s : std::string();
}

std::shared_ptr<ByteArray> URLLoader::bytes() const {
    auto b = std::get_if<std::shared_ptr<ByteArray>>(&data_);
    return b ? *b : nullptr;
}

std::shared_ptr<URLVariables> URLLoader::variables() const {
    auto v = std::get_if<std::shared_ptr<URLVariables>>(&data_);
    return v ? *v : nullptr;
}

Value URLLoader::dataValue() const {
    if (auto s = std::get_if<std::string>(&data_)) return Value(*s);
    if (auto b = bytes()) return Value(b);
    if (auto v = variables()) return Value(v);
    return Value();
}

void URLLoader::load(const URLRequest& request) {
    auto self = weak_from_this().lock();
    if (!self) throw IllegalOperationError("a URLLoader must be held by a std::shared_ptr");
    // Prepared before close(), so that if this throws, the earlier load and its data are left as
    // they were.
    net::PreparedLoad prepared = net::prepareLoad(request);
    close();
    data_ = std::monostate{};
    body_.clear();
    binary_ = nullptr;
    bytesLoaded_ = 0;
    bytesTotal_ = 0;
    url_ = request.url();

    net::LoadHandlers handlers = net::handlersFor(*this);
    handlers.data = [this](std::string bytes, std::uint64_t total) {
        // One allocation for a body of known length instead of a copy at every doubling;
        // a claimed length past 256 MiB grows as it arrives.
        const bool reserve = total > bytes.size() && total <= (std::uint64_t{1} << 28);
        // Once chunks have begun to collect in body_, later ones follow them there even if the
        // format turns to BINARY. The bytes in binary_ thus come before those in body_, which
        // convertBody() relies on.
        if (dataFormat_ == URLLoaderDataFormat::BINARY && body_.empty()) {
            // Binary bodies go straight into the buffer handed over, with no copy at the end.
            if (!binary_) {
                binary_ = std::make_shared<ByteArray>();
                if (reserve) binary_->reserve(total);
            }
            binary_->writeBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
            bytesLoaded_ = static_cast<double>(binary_->length());
        } else {
            if (body_.empty() && reserve) body_.reserve(total);
            body_ += bytes;
            bytesLoaded_ = static_cast<double>(body_.size());
        }
        bytesTotal_ = static_cast<double>(total);
        dispatchEvent(
            std::make_shared<ProgressEvent>(ProgressEvent::PROGRESS, false, false, bytesLoaded_, bytesTotal_));
    };
    handlers.done = [this](net::TransferOutcome outcome, int status, bool reachedNetwork) {
        finish(outcome, status, reachedNetwork);
    };
    session_ = net::LoadSession::open(std::move(prepared), std::move(handlers), self);
}

void URLLoader::close() {
    if (session_) {
        // Moved out first, so that session_ is already null if cancel() leads back here.
        auto session = std::move(session_);
        session->cancel();
    }
}

bool URLLoader::convertBody() {
    if (binary_ && dataFormat_ == URLLoaderDataFormat::BINARY && body_.empty()) {
        // Writing left the position at the end; readers are to start from 0.
        binary_->setPosition(0);
        data_ = std::move(binary_);
        return true;
    }
    if (binary_) {
        // The format changed while loading: the bytes so far come first.
        body_.insert(0, reinterpret_cast<const char*>(binary_->data()), binary_->length());
        binary_ = nullptr;
    }
    if (dataFormat_ == URLLoaderDataFormat::BINARY) {
        data_ = std::make_shared<ByteArray>(std::string_view(body_));
        return true;
    }
    // Binary data has returned above, so a byte order mark is dropped from text and variables
    // only.
    std::string text = withoutByteOrderMark(body_);
    if (dataFormat_ == URLLoaderDataFormat::VARIABLES) {
        try {
            // text is passed without a move, as the catch block still needs it when parsing fails.
            data_ = std::make_shared<URLVariables>(text);
            return true;
        } catch (const Error&) {
            data_ = std::move(text);
            return false;
        }
    }
    data_ = std::move(text);
    return true;
}

void URLLoader::finish(net::TransferOutcome outcome, int status, bool reachedNetwork) {
    // Dropped before any event goes out, so a close() from a listener finds no session to cancel.
    session_.reset();
    if (reachedNetwork) {
        dispatchEvent(std::make_shared<HTTPStatusEvent>(HTTPStatusEvent::HTTP_STATUS, false, false, status));
    }
    if (outcome != net::TransferOutcome::Completed) {
        dispatchEvent(net::loadErrorEvent(outcome, status, url_));
        return;
    }
    // A body of unannounced length has total 0; the count that arrived becomes the total.
    if (bytesTotal_ == 0) bytesTotal_ = bytesLoaded_;
    bool decoded = convertBody();
    body_.clear();
    // A completed transfer can still carry a failing HTTP status. That error takes precedence over
    // a failed conversion, and only one closing event is sent.
    if (auto error = net::loadErrorEvent(outcome, status, url_)) {
        // The error body stays readable in data.
        dispatchEvent(error);
    } else if (!decoded) {
        dispatchEvent(std::make_shared<IOErrorEvent>(IOErrorEvent::IO_ERROR, false, false,
                                                     "Error #2101: URL variables must be name=value pairs "
                                                     "joined by '&'.",
                                                     errorIds::MALFORMED_URL_VARIABLES));
    } else {
        dispatchEvent(std::make_shared<Event>(Event::COMPLETE));
    }
}

}  // namespace aeris
