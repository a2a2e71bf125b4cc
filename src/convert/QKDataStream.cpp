/*
 * Guards reads on one input: initFromData sets it, and the reading methods pass through fits
 * before touching it, so a short or missing input becomes a message in iError instead of an
 * exception. The same object is kept under two types, as iDataInput for reading and as iObject for
 * the moves and the close, which need the concrete class. A recorded error does not block later
 * calls; a later failure replaces the message, and nothing here clears it.
 */
#include "convert/QKDataStream.h"

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/io/FileStream.h"

namespace convert {

void QKDataStream::initFromData(const std::shared_ptr<aeris::Object>& input) {
    iObject = input;
    // Null when the object is not a data input, which the next read reports as "no input". The
    // pointer owns nothing; iObject keeps the object alive for it.
    iDataInput = dynamic_cast<aeris::IDataInput*>(input.get());
}

void QKDataStream::movePointer(std::uint64_t position) {
    if (auto bytes = std::dynamic_pointer_cast<aeris::ByteArray>(iObject)) {
        bytes->setPosition(std::size_t(position));
    } else if (auto stream = std::dynamic_pointer_cast<aeris::FileStream>(iObject)) {
        stream->setPosition(position);
    }
}

void QKDataStream::movePointerBy(std::uint64_t count) {
    if (auto bytes = std::dynamic_pointer_cast<aeris::ByteArray>(iObject)) {
        bytes->setPosition(bytes->position() + std::size_t(count));
    } else if (auto stream = std::dynamic_pointer_cast<aeris::FileStream>(iObject)) {
        stream->setPosition(stream->position() + count);
    }
}

void QKDataStream::skipBytes(std::uint64_t count) {
    if (!fits(count)) return;
    if (std::dynamic_pointer_cast<aeris::ByteArray>(iObject) || std::dynamic_pointer_cast<aeris::FileStream>(iObject)) {
        movePointerBy(count);
        return;
    }
    // Any other input cannot be repositioned, so the bytes are read into a throwaway array that
    // grows to the whole count.
    aeris::ByteArray scratch;
    readBytes(scratch, std::uint32_t(count));
}

std::size_t QKDataStream::bytesAvailable() const { return iDataInput ? iDataInput->bytesAvailable() : 0; }

bool QKDataStream::fits(std::uint64_t length) {
    if (!iDataInput) {
        iError = "no input";
        return false;
    }
    // Exactly what is left still passes: with 4 bytes available readLong goes ahead, with 3 it
    // fails and the position stays put.
    if (length > iDataInput->bytesAvailable()) {
        iError = "the data ends early";
        return false;
    }
    return true;
}

std::string QKDataStream::readUTFBytes(std::uint32_t length) {
    if (!fits(length)) return {};
    try {
        return iDataInput->readUTFBytes(length);
    } catch (const std::exception& e) {
        iError = e.what();
        return {};
    }
}

std::uint32_t QKDataStream::readLong() {
    if (!fits(4)) return 0;
    try {
        return iDataInput->readUnsignedInt();
    } catch (const std::exception& e) {
        iError = e.what();
        return 0;
    }
}

void QKDataStream::readBytes(aeris::ByteArray& bytes, std::uint32_t length, std::uint32_t offset) {
    if (!fits(length)) return;
    if (length == 0) return;  // a length of 0 would read everything
    try {
        iDataInput->readBytes(bytes, offset, length);
    } catch (const std::exception& e) {
        iError = e.what();
    }
}

aeris::ByteArray& QKDataStream::compressByteArray(aeris::ByteArray& bytes) {
    try {
        bytes.compress(aeris::CompressionAlgorithm::ZLIB);
    } catch (const std::exception& e) {
        iError = e.what();
    }
    return bytes;
}

aeris::ByteArray& QKDataStream::uncompressByteArray(aeris::ByteArray& bytes) {
    // The caller's own array comes back even after a failure, so only checkError tells whether it
    // was inflated.
    try {
        bytes.uncompress(aeris::CompressionAlgorithm::ZLIB);
    } catch (const std::exception& e) {
        iError = e.what();
    }
    return bytes;
}

void QKDataStream::close() {
    try {
        if (auto bytes = std::dynamic_pointer_cast<aeris::ByteArray>(iObject)) {
            bytes->clear();
        } else if (auto stream = std::dynamic_pointer_cast<aeris::FileStream>(iObject)) {
            stream->close();
        }
    } catch (const std::exception& e) {
        iError = e.what();
    }
}

}  // namespace convert
