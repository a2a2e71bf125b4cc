/*
 * Feeds the bytes of a running download into buffer_, from which the read methods take them. Each
 * chunk goes through append() before its PROGRESS event, so a listener can read it at once, and
 * finish() sends the closing events. load() goes through close(), which cancels the old session
 * and empties the buffer.
 */
#include "aeris/net/URLStream.h"

#include <cstring>

#include "aeris/core/Errors.h"
#include "aeris/core/HTTPStatusEvent.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/net/LoadSession.h"
#include "aeris/net/URLRequest.h"

namespace aeris {

URLStream::URLStream() = default;

URLStream::~URLStream() = default;

void URLStream::load(const URLRequest& request) {
    auto self = weak_from_this().lock();
    if (!self) throw IllegalOperationError("a URLStream must be held by a std::shared_ptr");
    // Prepared before close(), so a request that throws here leaves the running download and its
    // buffer untouched.
    net::PreparedLoad prepared = net::prepareLoad(request);
    close();
    url_ = request.url();
    bytesLoaded_ = 0;
    connected_ = true;

    net::LoadHandlers handlers = net::handlersFor(*this);
    handlers.data = [this](std::string bytes, std::uint64_t total) {
        append(bytes);
        bytesLoaded_ += static_cast<double>(bytes.size());
        dispatchEvent(std::make_shared<ProgressEvent>(ProgressEvent::PROGRESS, false, false, bytesLoaded_,
                                                      static_cast<double>(total)));
    };
    handlers.done = [this](net::TransferOutcome outcome, int status, bool reachedNetwork) {
        finish(outcome, status, reachedNetwork);
    };
    session_ = net::LoadSession::open(std::move(prepared), std::move(handlers), self);
}

void URLStream::close() {
    if (session_) {
        // Moved out first, so session_ is already empty if cancel() leads back into close().
        auto session = std::move(session_);
        session->cancel();
    }
    connected_ = false;
    buffer_.clear();
}

void URLStream::append(const std::string& bytes) {
    compact();
    std::size_t position = buffer_.position();
    // Reading and writing share one position, so it goes to the end for the new bytes and then
    // back to where the reader stood.
    buffer_.setPosition(buffer_.length());
    buffer_.writeBytes(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    buffer_.setPosition(position);
}

// Drops what has been read once it is most of the buffer, so a long download does not
// keep every byte it ever received.
void URLStream::compact() {
    std::size_t position = buffer_.position();
    // With 100 bytes held and 60 read, 60 is past 50, so the last 40 move to the front and reading
    // resumes at 0. With 30 read nothing moves, which avoids copying a large rest to gain little.
    if (position == 0 || position < buffer_.length() / 2) return;
    std::size_t rest = buffer_.length() - position;
    std::memmove(buffer_.data(), buffer_.data() + position, rest);
    buffer_.setLength(rest);
    buffer_.setPosition(0);
}

void URLStream::readBytes(ByteArray& bytes, std::size_t offset, std::size_t length) {
    buffer_.readBytes(bytes, offset, length);
}

std::string URLStream::readUTFBytes(std::size_t length) { return buffer_.readUTFBytes(length); }

std::string URLStream::readMultiByte(std::size_t length, std::string_view charSet) {
    return buffer_.readMultiByte(length, charSet);
}

void URLStream::finish(net::TransferOutcome outcome, int status, bool reachedNetwork) {
    // Dropped before any event, so a listener that calls close() finds no session to cancel.
    session_.reset();
    if (reachedNetwork) {
        dispatchEvent(std::make_shared<HTTPStatusEvent>(HTTPStatusEvent::HTTP_STATUS, false, false, status));
    }
    if (auto error = net::loadErrorEvent(outcome, status, url_)) {
        // Cleared before the event so a listener sees connected() false; buffer_ is kept, so bytes
        // that came before the failure can still be read.
        connected_ = false;
        dispatchEvent(error);
    } else {
        dispatchEvent(std::make_shared<Event>(Event::COMPLETE));
    }
}

}  // namespace aeris
