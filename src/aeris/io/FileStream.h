#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/EventDispatcher.h"
#include "aeris/core/IDataInput.h"
#include "aeris/core/IDataOutput.h"

namespace aeris {

class File;
class WorkQueue;

// Reads and writes a file, synchronously (open) or in the background (openAsync).
//
// Modes (FileMode): READ needs an existing file; WRITE creates or empties it; APPEND
// creates it if missing and writes at its end; UPDATE creates it if missing and reads
// and writes at the position.
//
// Synchronous: every call works on the file at once; small writes are gathered and
// written before any read, seek or close, so a write error (a full disk) may surface at
// the next such call. Errors raise IOError with the runtime's file ids (3003 missing,
// 3001 access denied, 3004 disk full, 2038 other); reading past the end raises EOFError
// (#2030) and leaves the position where it was.
//
// Asynchronous: the file is opened, read and written on a worker and the stream answers
// on the main loop, never inside a call. Reading mode: the file arrives in pieces, each
// announced by ProgressEvent::PROGRESS (bytesLoaded: bytes read from the start of the
// file so far, bytesTotal: its size), then Event::COMPLETE once it is all there; reads
// take what has arrived (bytesAvailable) and raise EOFError beyond it. readAhead bounds
// how far the stream reads beyond the position (in whole pages; unbounded by default);
// reading on resumes as the position moves up. Setting the position outside what has
// arrived restarts reading there. Writes are queued in order; close() answers with
// Event::CLOSE after they are done, and nothing else is announced after it. Failures
// answer with IOErrorEvent::IO_ERROR (errorID as above). A stream with work pending is
// kept alive until it has answered.
//
// Main thread only.
class FileStream : public EventDispatcher, public IDataInput, public IDataOutput {
public:
    FileStream();
    ~FileStream() override;

    std::string className() const override { return "FileStream"; }

    virtual void open(const File& file, const std::string& fileMode);
    virtual void openAsync(const File& file, const std::string& fileMode);
    // Writes what is pending and closes; a closed stream ignores it.
    virtual void close();

    std::uint64_t position() const { return position_; }
    void setPosition(std::uint64_t position);
    std::size_t bytesAvailable() const override;
    double readAhead() const { return readAhead_; }
    void setReadAhead(double bytes);
    // Cuts the file at the position (WRITE and UPDATE).
    void truncate();

    Endian endian() const override { return endian_; }
    void setEndian(Endian endian) override { endian_ = endian; }

    bool readBoolean() override;
    std::int32_t readByte() override;
    std::uint32_t readUnsignedByte() override;
    std::int32_t readShort() override;
    std::uint32_t readUnsignedShort() override;
    std::int32_t readInt() override;
    std::uint32_t readUnsignedInt() override;
    float readFloat() override;
    double readDouble() override;
    void readBytes(ByteArray& bytes, std::size_t offset = 0, std::size_t length = 0) override;
    std::string readUTF() override;
    std::string readUTFBytes(std::size_t length) override;
    std::string readMultiByte(std::size_t length, std::string_view charSet) override;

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

private:
    enum class Mode { CLOSED, READ, WRITE, APPEND, UPDATE };
    struct Shared;

    static Mode modeOf(const std::string& fileMode);
    bool readable() const { return mode_ == Mode::READ || mode_ == Mode::UPDATE; }
    bool writable() const { return mode_ == Mode::WRITE || mode_ == Mode::APPEND || mode_ == Mode::UPDATE; }
    void requireOpen() const;
    void requireReadable() const;
    void requireWritable() const;

    // Exactly n bytes from the position (which moves past them), or EOFError.
    const std::uint8_t* take(std::size_t n);
    void put(const void* data, std::size_t n);
    template <class T>
    T loadNumber();
    template <class T>
    void storeNumber(T value);

    // Synchronous side.
    void flushWrites();
    std::uint64_t syncFileSize() const;

    // Asynchronous side.
    std::shared_ptr<FileStream> self();
    void requestMore();
    void onChunk(std::uint64_t offset, std::vector<std::uint8_t> bytes, bool end, std::uint64_t fileSize);
    void failAsync(int errorId);
    void compactBuffer();

    Mode mode_ = Mode::CLOSED;
    bool async_ = false;
    Endian endian_ = Endian::BIG;
    std::uint64_t position_ = 0;
    double readAhead_ = std::numeric_limits<double>::infinity();

    // Synchronous: the descriptor, a read cache and gathered writes.
    int fd_ = -1;
    std::vector<std::uint8_t> cache_;
    std::uint64_t cacheStart_ = 0;
    std::vector<std::uint8_t> pending_;
    std::uint64_t pendingStart_ = 0;

    // Asynchronous: bytes that arrived, [bufferStart_, readEnd_).
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<WorkQueue> queue_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t bufferStart_ = 0;
    std::uint64_t readEnd_ = 0;
    std::uint64_t fileSize_ = 0;
    // Bumped by open and close (answers of an earlier opening are dropped) and by a
    // restart of reading (chunks of the earlier read are dropped).
    std::uint64_t generation_ = 0;
    std::uint64_t readGeneration_ = 0;
    bool opened_ = false;
    bool reading_ = false;
    bool ended_ = false;
    bool failed_ = false;
};

}  // namespace aeris
