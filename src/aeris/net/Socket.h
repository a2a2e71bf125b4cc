#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "aeris/core/ByteArray.h"
#include "aeris/core/EventDispatcher.h"
#include "aeris/core/IDataInput.h"
#include "aeris/core/IDataOutput.h"
#include "aeris/core/MainLoop.h"

namespace aeris {

// A TCP connection on POSIX sockets, served by a worker thread of its own.
//
// connect() returns at once; the outcome arrives as CONNECT, or IO_ERROR (#2031) when the
// host cannot be resolved or reached or `timeout` ms pass first. While connected, bytes
// that arrive are announced by SOCKET_DATA (a ProgressEvent whose bytesLoaded is the count
// that just arrived) and can then be read; CLOSE tells that the peer closed, IO_ERROR
// that the connection failed. close() from this side sends no event.
//
// Writes collect in an output buffer that flush() hands to the connection; as the peer
// acknowledges flushed bytes, OUTPUT_PROGRESS (bytesLoaded: the count since the last one)
// tells that room was made, so a writer can keep bytesUnsent() bounded. Reading more
// than has arrived raises EOFError (#2030); writing, flushing or closing a socket that
// is not connected raises IOError (#2002). Bytes that arrived before the peer closed stay
// readable.
//
// A socket given a file (setReceiveFile) or an array (setReceiveArray) before connect()
// hands what arrives straight to it on its worker, in large blocks: nothing is held for
// reading, a file makes no memory grow, and the main thread only learns the counts
// (SOCKET_DATA, receivedDirectly()). A write that fails ends the connection with
// IO_ERROR, directReceiveError() telling why.
// Main thread only; the socket must be held by a std::shared_ptr.
class Socket : public EventDispatcher, public IDataInput, public IDataOutput {
public:
    Socket();
    ~Socket() override;

    // Connects to host:port, closing any earlier connection first. A port outside
    // 1..65535 raises SecurityError (#2003).
    void connect(const std::string& host, int port);
    void close();
    bool connected() const { return state_ == State::Connected; }
    bool connecting() const { return state_ == State::Connecting; }

    // Milliseconds a connection attempt may take, 20000 by default.
    double timeout() const { return timeout_; }
    void setTimeout(double ms);

    // Bytes written but not yet flushed.
    std::size_t bytesPending() const { return output_.length(); }
    // Bytes written that the peer has not acknowledged yet, flushed or not.
    std::size_t bytesUnsent() const;
    void flush();
    // Flushes, and ends this side of the connection once every byte has been sent (the
    // peer reads its end; reading goes on until the peer closes, then CLOSE).
    void endOutput();

    // The descriptor stays the caller's: open and not written by anyone else until the
    // connection has ended; -1 goes back to reading.
    void setReceiveFile(int fd) { receiveFile_ = fd; }
    // Bytes are appended at the array's position. It belongs to the worker until the
    // connection has ended (CLOSE, IO_ERROR or close()): not to be touched before.
    void setReceiveArray(std::shared_ptr<ByteArray> bytes) { receiveArray_ = std::move(bytes); }
    // Bytes handed to the receive file or array so far (as far as this thread has heard).
    std::uint64_t receivedDirectly() const { return receivedDirectly_; }
    // The errno of the receive file's failed write (ENOMEM: the array's), else 0.
    int directReceiveError() const { return directReceiveError_; }
    // The same as the worker knows it now, before its failure has reached this thread (the
    // peer may answer the broken connection first).
    int receiveErrorNow() const;

    std::size_t bytesAvailable() const override { return input_.bytesAvailable(); }
    Endian endian() const override { return input_.endian(); }
    void setEndian(Endian endian) override;

    bool readBoolean() override { return input_.readBoolean(); }
    std::int32_t readByte() override { return input_.readByte(); }
    std::uint32_t readUnsignedByte() override { return input_.readUnsignedByte(); }
    std::int32_t readShort() override { return input_.readShort(); }
    std::uint32_t readUnsignedShort() override { return input_.readUnsignedShort(); }
    std::int32_t readInt() override { return input_.readInt(); }
    std::uint32_t readUnsignedInt() override { return input_.readUnsignedInt(); }
    float readFloat() override { return input_.readFloat(); }
    double readDouble() override { return input_.readDouble(); }
    void readBytes(ByteArray& bytes, std::size_t offset = 0, std::size_t length = 0) override;
    std::string readUTF() override { return input_.readUTF(); }
    std::string readUTFBytes(std::size_t length) override { return input_.readUTFBytes(length); }
    std::string readMultiByte(std::size_t length, std::string_view charSet) override {
        return input_.readMultiByte(length, charSet);
    }

    void writeBoolean(bool value) override;
    void writeByte(std::int32_t value) override;
    void writeShort(std::int32_t value) override;
    void writeInt(std::int32_t value) override;
    void writeUnsignedInt(std::uint32_t value) override;
    void writeFloat(double value) override;
    void writeDouble(double value) override;
    void writeBytes(const ByteArray& bytes, std::size_t offset = 0, std::size_t length = 0) override;
    void writeUTF(std::string_view value) override;
    void writeUTFBytes(std::string_view value) override;
    void writeMultiByte(std::string_view value, std::string_view charSet) override;

    std::string className() const override { return "Socket"; }

    struct Core;

private:
    enum class State { Idle, Connecting, Connected };

    ByteArray& writable();
    void stopWorker();
    // Called through the worker's posts, on the main thread.
    void drainInput();
    void reportOutput();
    void failed();
    void peerClosed();
    void connectedNow();
    void compactInput();

    State state_ = State::Idle;
    double timeout_ = 20000;
    std::string host_;
    ByteArray input_;
    ByteArray output_;
    std::string received_;  // the worker's last delivery; its room is handed back
    int receiveFile_ = -1;
    std::shared_ptr<ByteArray> receiveArray_;
    std::uint64_t receivedDirectly_ = 0;
    int directReceiveError_ = 0;
    std::shared_ptr<Core> core_;
    MainLoop::TaskId timeoutTask_ = 0;
};

}  // namespace aeris
