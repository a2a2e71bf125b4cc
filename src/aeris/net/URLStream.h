#pragma once

#include <memory>
#include <string>

#include "aeris/core/ByteArray.h"
#include "aeris/core/EventDispatcher.h"
#include "aeris/core/IDataInput.h"

namespace aeris {

class URLRequest;
namespace net {
class LoadSession;
enum class TransferOutcome;
}  // namespace net

// Downloads a URL and lets the caller read the bytes as they arrive. Same events, URL
// rules and end-event rule as URLLoader; after each PROGRESS the new bytes can be read.
// Reads beyond what has arrived raise EOFError (#2030) and read nothing. Bytes that
// arrived stay readable after the end event until close().
// Main thread only; the stream must be held by a std::shared_ptr.
class URLStream : public EventDispatcher, public IDataInput {
public:
    URLStream();
    ~URLStream() override;

    // True from load() until close() or a failed end (ioError, securityError).
    bool connected() const { return connected_; }

    void load(const URLRequest& request);
    // Ends the download and drops unread bytes; no further events. Does nothing when idle.
    void close();

    std::size_t bytesAvailable() const override { return buffer_.bytesAvailable(); }
    Endian endian() const override { return buffer_.endian(); }
    void setEndian(Endian endian) override { buffer_.setEndian(endian); }

    bool readBoolean() override { return buffer_.readBoolean(); }
    std::int32_t readByte() override { return buffer_.readByte(); }
    std::uint32_t readUnsignedByte() override { return buffer_.readUnsignedByte(); }
    std::int32_t readShort() override { return buffer_.readShort(); }
    std::uint32_t readUnsignedShort() override { return buffer_.readUnsignedShort(); }
    std::int32_t readInt() override { return buffer_.readInt(); }
    std::uint32_t readUnsignedInt() override { return buffer_.readUnsignedInt(); }
    float readFloat() override { return buffer_.readFloat(); }
    double readDouble() override { return buffer_.readDouble(); }
    void readBytes(ByteArray& bytes, std::size_t offset = 0, std::size_t length = 0) override;
    std::string readUTF() override { return buffer_.readUTF(); }
    std::string readUTFBytes(std::size_t length) override;
    std::string readMultiByte(std::size_t length, std::string_view charSet) override;

    std::string className() const override { return "URLStream"; }

private:
    void append(const std::string& bytes);
    void compact();
    void finish(net::TransferOutcome outcome, int status, bool reachedNetwork);

    ByteArray buffer_;
    double bytesLoaded_ = 0;
    bool connected_ = false;
    std::string url_;
    std::shared_ptr<net::LoadSession> session_;
};

}  // namespace aeris
