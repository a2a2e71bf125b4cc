/*
 * Recognises a file format from its leading bytes, reads the pixel size out of JPEG, PNG and GIF
 * headers, and answers format requests for files through a message. The size lookup uses the
 * signature table to choose a header parser, and the parsers leave running out of data to their
 * caller, which turns the raised error into an empty result. For a file, the stream's listeners
 * share one request object, which sniffs the first bytes that arrive, sends the answer and closes
 * the stream. The message's own state doubles as the record of whether an answer has gone out, so
 * it has to be reset before the stream opens.
 */
#include <array>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Endian.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Event.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/io/File.h"
#include "aeris/io/FileMode.h"
#include "aeris/io/FileStream.h"
#include "neb/core/NEBStateMessage.h"
#include "utils/QKUtils.h"

namespace utils {

namespace {

// The view is built from a literal and ends at the first NUL, so a signature containing a zero
// byte would need an explicit length.
struct FormatSignature {
    std::string_view bytes;
    const char* name;
};

// Searched from the top, and the first match wins, so a signature that begins with another entry's
// bytes must stand before that entry. Two different signatures may share one name, as the last two
// do.
constexpr std::array<FormatSignature, 7> kFormatSignatures{{
    {"\xFF\xD8\xFF", "jpg"},
    {"\x89PNG\r\n\x1A\n", "png"},
    {"GIF", "gif"},
    {"BM", "bmp"},
    {"PRVL", "prvl"},
    {"CWS", "cmf"},
    {"FWS", "cmf"},
}};

// Saves a byte array's reading position and byte order and puts them back.
class ReadingStateGuard {
public:
    // Keeps a reference, so the byte array must outlive the guard.
    explicit ReadingStateGuard(aeris::ByteArray& data)
        : data_(data), position_(data.position()), endian_(data.endian()) {}
    ~ReadingStateGuard() {
        data_.setPosition(position_);
        data_.setEndian(endian_);
    }
    ReadingStateGuard(const ReadingStateGuard&) = delete;
    ReadingStateGuard& operator=(const ReadingStateGuard&) = delete;

private:
    aeris::ByteArray& data_;
    std::size_t position_;
    aeris::Endian endian_;
};

// A zero side counts as no size at all, so callers never receive an empty rectangle from here.
std::optional<aeris::Rectangle> sizeRect(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return std::nullopt;
    return aeris::Rectangle(0, 0, width, height);
}

// Walks the marker segments that follow the two opening bytes until a frame header gives the size.
// Truncated data ends the walk through the read error that sniffImageDimensions catches.
std::optional<aeris::Rectangle> jpegFrameSize(aeris::ByteArray& data) {
    data.setEndian(aeris::Endian::BIG);
    data.setPosition(2);
    for (;;) {
        if (data.readUnsignedByte() != 0xFF) return std::nullopt;
        const std::uint32_t marker = data.readUnsignedByte();
        if (marker == 0xD9) return std::nullopt;
        const std::uint32_t length = data.readUnsignedShort();
        // The length includes its own two bytes. A smaller value would move the position backwards
        // in the skip below and could keep the loop from ending.
        if (length < 2) return std::nullopt;
        // C4, C8 and CC lie inside the frame header range but do not start a frame, so their
        // contents must not be read as a size.
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            // One byte of sample precision comes before the size, and JPEG stores height ahead of
            // width.
            data.readUnsignedByte();
            const std::uint32_t height = data.readUnsignedShort();
            const std::uint32_t width = data.readUnsignedShort();
            if (auto rect = sizeRect(width, height)) return rect;
        } else {
            // The two length bytes are already read: a length of 16 leaves 14 bytes to skip.
            data.setPosition(data.position() + length - 2);
        }
    }
}

// Checks that the chunk right after the 8-byte signature has the expected type and enough data,
// then takes width and height from its first eight bytes.
std::optional<aeris::Rectangle> pngHeaderSize(aeris::ByteArray& data) {
    data.setEndian(aeris::Endian::BIG);
    data.setPosition(8);
    if (data.readUnsignedInt() < 13) return std::nullopt;
    if (data.readUnsignedInt() != 0x49484452) return std::nullopt;
    const std::uint32_t width = data.readUnsignedInt();
    const std::uint32_t height = data.readUnsignedInt();
    return sizeRect(width, height);
}

// Reads from the current position, unlike the other two parsers, so the caller must rewind first.
// GIF stores its sizes with the low byte first.
std::optional<aeris::Rectangle> gifScreenSize(aeris::ByteArray& data) {
    data.setEndian(aeris::Endian::LITTLE);
    if (data.readMultiByte(3, "us-ascii") != "GIF") return std::nullopt;
    const std::string version = data.readMultiByte(3, "us-ascii");
    if (version != "87a" && version != "89a") return std::nullopt;
    const std::uint32_t width = data.readUnsignedShort();
    const std::uint32_t height = data.readUnsignedShort();
    return sizeRect(width, height);
}

// One sniffFile request: alive from the open until the stream is closed.
struct SniffRequest : std::enable_shared_from_this<SniffRequest> {
    // Marks a message that has no answer yet. onProgress and onComplete both test for it.
    static constexpr const char* NOT_SENT = "notSent";

    std::shared_ptr<neb::NEBStateMessage> message;
    // The request owns the stream while the stream's listeners own the request. This cycle keeps
    // both alive after sniffFile returns, until finish() breaks it.
    std::shared_ptr<aeris::FileStream> stream;
    std::vector<aeris::ListenerId> listeners;

    void answer(const std::string& state) {
        message->set_state(state);
        message->send();
    }
    // Closing drops the listeners, which hold this request.
    void finish() {
        // A second call finds no stream and does nothing, so the handlers need not know who
        // finished first.
        if (!stream) return;
        const auto closing = std::move(stream);
        for (const auto id : listeners) closing->removeEventListener(id);
        listeners.clear();
        closing->close();
    }
    void onProgress() {
        if (message->get_state() != NOT_SENT) return;
        aeris::ByteArray head;
        const std::size_t available = stream->bytesAvailable();
        // Leaves the state untouched, so a later event that does bring bytes can still answer.
        if (available == 0) return;
        stream->readBytes(head, 0, available);
        const auto format = QKUtils::sniffKnownFormats(head);
        answer(format ? *format : QKUtils::SNIFF_UNKNOWN);
        finish();
    }
    void onIOError() {
        answer("");
        finish();
    }
    void onComplete() {
        // Still unanswered here means no progress event brought bytes; the message then goes out
        // with its state left at NOT_SENT.
        if (message->get_state() == NOT_SENT) message->send();
        finish();
    }
};

}  // namespace

// Compares raw bytes and leaves the reading position at 0; callers who need their old position
// must save it themselves.
std::optional<std::string> QKUtils::sniffKnownFormats(aeris::ByteArray& data) {
    const auto bytes = data.bytes();
    data.setPosition(0);
    for (const auto& signature : kFormatSignatures) {
        // Shorter data cannot hold the signature; the runtime would raise at its end.
        if (bytes.size() < signature.bytes.size()) continue;
        if (std::equal(signature.bytes.begin(), signature.bytes.end(), bytes.begin(),
                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
            return std::string(signature.name);
    }
    return std::nullopt;
}

// A format passed in is taken as given and skips detection. Formats without a parser, such as
// "bmp", and data that ends too early both give no size.
std::optional<aeris::Rectangle> QKUtils::sniffImageDimensions(aeris::ByteArray& data,
                                                              std::optional<std::string> format) {
    // Declared outside the try block, so position and byte order are also restored after a caught
    // error.
    ReadingStateGuard keep(data);
    try {
        if (!format) format = sniffKnownFormats(data);
        data.setPosition(0);
        if (format == "jpg") return jpegFrameSize(data);
        if (format == "png") return pngHeaderSize(data);
        if (format == "gif") return gifScreenSize(data);
    } catch (const aeris::Error&) {}
    return std::nullopt;
}

void QKUtils::sniffFile(const std::string& path, const std::shared_ptr<neb::NEBStateMessage>& message) {
    auto request = std::make_shared<SniffRequest>();
    request->message = message;
    // Has to precede opening the stream, because onProgress ignores a message whose state is
    // anything else.
    message->set_state(SniffRequest::NOT_SENT);
    try {
        const aeris::File file(path);
        if (!file.exists()) {
            request->answer("");
            return;
        }
        request->stream = std::make_shared<aeris::FileStream>();
        auto& stream = *request->stream;
        stream.setReadAhead(256);
        // Registered before the stream opens, so no event can pass unheard; the ids are kept for
        // finish() to remove them.
        request->listeners = {
            stream.addEventListener(aeris::Event::COMPLETE, [request](auto&) { request->onComplete(); }),
            stream.addEventListener(aeris::ProgressEvent::PROGRESS, [request](auto&) { request->onProgress(); }),
            stream.addEventListener(aeris::IOErrorEvent::IO_ERROR, [request](auto&) { request->onIOError(); }),
        };
        stream.openAsync(file, aeris::FileMode::READ);
    } catch (const aeris::Error&) {
        // Detaches the listeners before answering, so no late stream event can answer again. If
        // the error came before the stream was made, this does nothing.
        request->finish();
        request->answer("");
    }
}

}  // namespace utils
