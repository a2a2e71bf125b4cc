/*
 * Moves one image's pixels between a bitmap in memory, compressed bytes and temporary files, with
 * iState telling which of them holds the pixels now. Compressing, uncompressing and swapping build
 * the new form inside guarded() and change iState only on success. The create functions start from
 * the empty state, and dispose() returns there. iDirtyRect marks where the loaded bitmap may
 * differ from the raw file: putPixels() grows it, flush() writes that part and clears it, and
 * purge() can then drop the bitmap because the file is up to date.
 */
#include "editor/app/QKBigData.h"

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "aeris/io/File.h"
#include "aeris/io/FileMode.h"
#include "aeris/io/FileStream.h"
#include "extension/QKBigDataExtension.h"
#include "extension/QKExtensionWrapper.h"
#include "utils/QKTempFileBag.h"

namespace editor::app {

using aeris::BitmapData;
using aeris::ByteArray;
using aeris::Rectangle;
using extension::QKExtensionWrapper;

namespace {

// The guarded block of every operation: any failure inside is the result false.
template <class Work>
bool guarded(Work&& work) {
    try {
        return work();
    } catch (const std::exception&) {
        return false;
    }
}

std::shared_ptr<QKExtensionWrapper> ext() { return QKExtensionWrapper::get_instance(); }

// Failing to delete a temporary file is ignored, since the callers are cleaning up and have
// nothing to undo.
void deleteQuietly(const std::shared_ptr<aeris::File>& file) {
    try {
        if (file->exists()) file->deleteFile();
    } catch (const aeris::Error&) {}
}

}  // namespace

QKBigData::QKBigData(std::uint32_t width, std::uint32_t height) : iWidth(width), iHeight(height) {}

// The helpers called here are not virtual, so they run the same for a derived class. A loaded
// bitmap is released without its dispose() being called, so someone who still holds it from
// bitmapData() keeps it usable; QKBigData::dispose() does dispose it.
QKBigData::~QKBigData() {
    disposeTempFile();
    disposeCompressedTempFile();
    disposeExtension();
}

bool QKBigData::setDirtyRect(const std::optional<Rectangle>& rect) {
    if (iState != STATE_LOADED) return false;
    iDirtyRect = rect;
    return true;
}

bool QKBigData::addToDirtyRect(const std::optional<Rectangle>& rect) {
    if (iState != STATE_LOADED || !rect) return false;
    // The result is the bounding box of both areas, so pixels between two distant strokes are
    // written again too. With no area yet, the new one is taken as it is.
    iDirtyRect = iDirtyRect ? iDirtyRect->union_(*rect) : *rect;
    return true;
}

bool QKBigData::clearDirtyRect() {
    if (iState != STATE_LOADED) return false;
    iDirtyRect.reset();
    return true;
}

// Makes the extension once and keeps it for later calls. A failure to create it may also arrive as
// an exception, which the callers turn into false because they call this inside guarded().
bool QKBigData::createExtension() {
    if (!iExtension) {
        iExtension = extension::QKBigDataExtension::create();
        // Its status events are not used; the listener only keeps the context's contract.
        if (iExtension->context())
            iExtensionListener =
                iExtension->context()->addEventListener(aeris::StatusEvent::STATUS, [](const aeris::EventPtr&) {});
    }
    return iExtension != nullptr;
}

void QKBigData::disposeExtension() {
    if (!iExtension) return;
    // The listener goes while the context is still there; after dispose() there may be none to
    // remove it from.
    if (iExtension->context() && iExtensionListener) iExtension->context()->removeEventListener(iExtensionListener);
    iExtensionListener = aeris::ListenerId{};
    iExtension->dispose();
    iExtension = nullptr;
}

void QKBigData::disposeCompressed() {
    if (iCompressed) iCompressed->clear();
    iCompressed = nullptr;
}

// Call this before iState leaves STATE_LOADED, as compress(), swapOut() and purge() do: the state
// test is what clears the dirty rectangle with the bitmap. Called in another state, to drop a
// half-made bitmap, it leaves the rectangle alone.
void QKBigData::disposeLoaded() {
    if (iLoaded) iLoaded->dispose();
    iLoaded = nullptr;
    if (iState == STATE_LOADED) iDirtyRect.reset();
}

namespace {
void makeTempFile(std::shared_ptr<aeris::File>& slot) {
    // A slot that already has a file keeps it, so a buffer swapped out repeatedly reuses one file.
    if (slot) return;
    auto bag = utils::QKTempFileBag::get_instance();
    if (!bag) throw aeris::IllegalOperationError("There is no temporary-file area.");
    slot = bag->createTempFile();
}
void dropTempFile(std::shared_ptr<aeris::File>& slot) {
    if (slot) deleteQuietly(slot);
    slot = nullptr;
}
}  // namespace

void QKBigData::createTempFile() { makeTempFile(iTempFile); }
void QKBigData::disposeTempFile() { dropTempFile(iTempFile); }
void QKBigData::createCompressedTempFile() { makeTempFile(iCompressedTempFile); }
void QKBigData::disposeCompressedTempFile() { dropTempFile(iCompressedTempFile); }

// Uses the transparency remembered from creation, so a buffer that was swapped or compressed comes
// back with the kind of bitmap it had.
std::shared_ptr<BitmapData> QKBigData::newBitmap() const {
    return std::make_shared<BitmapData>(int(iWidth), int(iHeight), iCreateWithTransparency);
}

std::string QKBigData::tempPath() const { return iTempFile ? iTempFile->nativePath() : std::string(); }

// The size is kept, so the same object can be filled again by one of the create functions.
void QKBigData::dispose() {
    disposeLoaded();
    disposeCompressed();
    disposeTempFile();
    disposeCompressedTempFile();
    iState = STATE_EMPTY;
    iCreateWithTransparency = true;
    iDirtyRect.reset();
    disposeExtension();
}

std::uint64_t QKBigData::getSystemMemoryUsage() const {
    // Widened before multiplying, so a large image does not overflow int. A 1200 x 900 bitmap
    // counts 4,320,000 bytes.
    if (iState == STATE_LOADED && iLoaded) return std::uint64_t(iLoaded->width()) * iLoaded->height() * 4;
    if (iState == STATE_COMPRESSED && iCompressed) return iCompressed->length();
    return 0;
}

bool QKBigData::createLoaded(bool transparent, std::uint32_t fillColor) {
    if (iState != STATE_EMPTY) return false;
    const bool ok = guarded([&] {
        if (!createExtension()) return false;
        iCreateWithTransparency = transparent;
        iLoaded = std::make_shared<BitmapData>(int(iWidth), int(iHeight), transparent, fillColor);
        // Read back from the bitmap, so newBitmap() later matches what was really made.
        iCreateWithTransparency = iLoaded->transparent();
        return true;
    });
    if (ok) {
        iState = STATE_LOADED;
        // There is no file yet, so the whole image counts as changed. iState must be set first,
        // because setDirtyRect() refuses in other states.
        setDirtyRect(Rectangle(0, 0, iWidth, iHeight));
    } else {
        disposeLoaded();
    }
    return ok;
}

bool QKBigData::createSwapped(bool transparent, std::uint32_t fillColor) {
    if (iState != STATE_EMPTY) return false;
    const bool ok = guarded([&] {
        if (!createExtension()) return false;
        iCreateWithTransparency = transparent;
        // The file must exist before tempPath() is asked for, which is empty without one. The
        // pixels are written straight to disk and no bitmap of the full size is made here.
        createTempFile();
        return ext()->bitmapFileCreateEmpty(tempPath(), iWidth, iHeight, fillColor);
    });
    if (ok)
        iState = STATE_SWAPPED;
    else
        disposeTempFile();
    return ok;
}

namespace {
void requireSource(const std::shared_ptr<BitmapData>& source) {
    if (!source) throw aeris::ArgumentError("A source bitmap is needed.", aeris::errorIds::NULL_PARAMETER);
}
}  // namespace

bool QKBigData::createLoadedFromBitmapData(const std::shared_ptr<BitmapData>& source, bool adopt) {
    // Outside guarded() on purpose of the contract: a null source raises to the caller, while a
    // wrong size or state answers false.
    requireSource(source);
    if (iState != STATE_EMPTY || std::uint32_t(source->width()) != iWidth || std::uint32_t(source->height()) != iHeight)
        return false;
    const bool ok = guarded([&] {
        if (!createExtension()) return false;
        // With adopt the caller's own bitmap becomes the buffer, so later changes through either
        // reference show in both, and disposeLoaded() will dispose it. Otherwise the buffer works
        // on a clone.
        iLoaded = adopt ? source : source->clone();
        iCreateWithTransparency = iLoaded->transparent();
        return true;
    });
    if (ok) {
        iState = STATE_LOADED;
        setDirtyRect(Rectangle(0, 0, iWidth, iHeight));
    } else {
        // Forgetting the pointer first keeps disposeLoaded() from disposing a bitmap that still
        // belongs to the caller.
        if (adopt) iLoaded = nullptr;  // not ours after all
        disposeLoaded();
    }
    return ok;
}

bool QKBigData::createSwappedFromBitmapData(const std::shared_ptr<BitmapData>& source) {
    requireSource(source);
    if (iState != STATE_EMPTY || std::uint32_t(source->width()) != iWidth || std::uint32_t(source->height()) != iHeight)
        return false;
    const bool ok = guarded([&] {
        if (!createExtension()) return false;
        iCreateWithTransparency = source->transparent();
        createTempFile();
        return ext()->bitmapFileCreateFromBitmapData(tempPath(), source);
    });
    if (ok)
        iState = STATE_SWAPPED;
    else
        disposeTempFile();
    return ok;
}

// The bitmap and its file are given up only once the compressed bytes exist. The bytes carry no
// mark of which of the two formats was used, so uncompress() relies on isAvailable() giving the
// same answer then as now.
bool QKBigData::compress() {
    if (iState != STATE_LOADED) return false;
    const bool ok = guarded([&] {
        if (ext()->isAvailable(QKExtensionWrapper::EXT_MODULE_UTILS)) {
            iCompressed = ext()->lz4Compress(iLoaded);
            return iCompressed != nullptr;
        }
        iCompressed = iLoaded->getPixels(iLoaded->rect());
        iCompressed->compress();
        return true;
    });
    if (ok) {
        disposeLoaded();
        disposeTempFile();
        iState = STATE_COMPRESSED;
    } else {
        disposeCompressed();
    }
    return ok;
}

bool QKBigData::uncompress() {
    if (iState != STATE_COMPRESSED) return false;
    const bool ok = guarded([&] {
        iLoaded = newBitmap();
        if (ext()->isAvailable(QKExtensionWrapper::EXT_MODULE_UTILS)) return ext()->lz4Uncompress(iCompressed, iLoaded);
        // Inflated in a copy, so failing keeps the compressed bytes as they were.
        ByteArray pixels;
        pixels.writeBytes(*iCompressed);
        // The expected size is four bytes a pixel, and a stream that inflates to another length is
        // refused before setPixels() reads it.
        pixels.uncompress(aeris::CompressionAlgorithm::ZLIB, std::size_t(iWidth) * iHeight * 4);
        if (pixels.length() != std::size_t(iWidth) * iHeight * 4) return false;
        pixels.setPosition(0);
        iLoaded->setPixels(iLoaded->rect(), pixels);
        return true;
    });
    if (ok) {
        // The compressed bytes go only now that the bitmap is complete; until here a failure
        // leaves them as the valid copy.
        disposeCompressed();
        iState = STATE_LOADED;
    } else {
        disposeLoaded();
    }
    return ok;
}

bool QKBigData::swapOut() {
    if (iState == STATE_LOADED) {
        bool created = false;
        const bool ok = guarded([&] {
            // An existing file gets the whole bitmap, whatever the dirty rectangle says.
            if (iTempFile) return ext()->bitmapFileWrite(tempPath(), iLoaded, iLoaded->rect(), aeris::Point(0, 0));
            // Set before the file is made, so a failure at either following step removes the new
            // file. A file that was there earlier is not deleted on failure.
            created = true;
            createTempFile();
            return ext()->bitmapFileCreateFromBitmapData(tempPath(), iLoaded);
        });
        if (ok) {
            disposeLoaded();
            iState = STATE_SWAPPED;
        } else if (created) {
            disposeTempFile();
        }
        return ok;
    }
    if (iState == STATE_COMPRESSED) {
        const bool ok = guarded([&] {
            // The file may remain from an earlier swap, since swapIn() does not delete it; opening
            // it for WRITE replaces its contents.
            createCompressedTempFile();
            aeris::FileStream stream;
            stream.open(*iCompressedTempFile, aeris::FileMode::WRITE);
            stream.writeBytes(*iCompressed);
            stream.close();
            return true;
        });
        if (ok) {
            disposeCompressed();
            iState = STATE_COMPRESSED_SWAPPED;
        } else {
            disposeCompressedTempFile();
        }
        return ok;
    }
    return false;
}

bool QKBigData::swapIn() {
    if (iState == STATE_SWAPPED) {
        const bool ok = guarded([&] {
            iLoaded = newBitmap();
            return ext()->bitmapFileRead(tempPath(), iLoaded, iLoaded->rect(), aeris::Point(0, 0));
        });
        if (ok) {
            iState = STATE_LOADED;
            // Bitmap and file are equal at this point. The file is kept, so a later flush() need
            // write only what changes from here on.
            iDirtyRect.reset();
        } else {
            disposeLoaded();
        }
        return ok;
    }
    if (iState == STATE_COMPRESSED_SWAPPED) {
        // Read into a local array, so a failed read leaves iCompressed unset and the file still
        // holding the bytes.
        auto bytes = std::make_shared<ByteArray>();
        const bool ok = guarded([&] {
            aeris::FileStream stream;
            stream.open(*iCompressedTempFile, aeris::FileMode::READ);
            stream.readBytes(*bytes, 0, stream.bytesAvailable());
            stream.close();
            return true;
        });
        if (ok) {
            iCompressed = bytes;
            iState = STATE_COMPRESSED;
        }
        return ok;
    }
    return false;
}

// Without a backing file there is nowhere to write and the answer is false; with one and no
// changes it is true without touching the disk.
bool QKBigData::flush() {
    if (iState != STATE_LOADED || !iTempFile) return false;
    if (!isDirty()) return true;
    const bool ok = guarded([&] {
        // The dirty area may reach past the bitmap, and a file write fails when its rectangle does
        // not fit. For a 100 x 100 image, a dirty area at (-5, 10) of 20 x 20 becomes (0, 10) of
        // 15 x 20. If nothing is left, the flush succeeds and the area is cleared.
        const Rectangle r = iLoaded->rect().intersection(*iDirtyRect);
        if (r.isEmpty()) return true;
        // The top left corner serves as the destination too, so the part lands at its own place in
        // the file.
        return ext()->bitmapFileWrite(tempPath(), iLoaded, r, r.topLeft());
    });
    if (ok) iDirtyRect.reset();
    return ok;
}

// Drops the bitmap and goes back to the file. If the flush fails the bitmap stays loaded; with
// flushFirst false, changes since the last write are discarded and the file's older pixels are
// what remain.
bool QKBigData::purge(bool flushFirst) {
    bool ok = iState == STATE_LOADED && iTempFile;
    if (ok && flushFirst) ok = flush();
    if (ok) {
        disposeLoaded();
        iState = STATE_SWAPPED;
    }
    return ok;
}

bool QKBigData::getPixels(const std::shared_ptr<BitmapData>& destination, const Rectangle& rect,
                          const aeris::Point& destPoint) {
    return guarded([&] {
        if (!destination) return false;
        if (iState == STATE_LOADED) {
            destination->copyPixels(iLoaded, rect, destPoint);
            return true;
        }
        if (iState == STATE_SWAPPED) return ext()->bitmapFileRead(tempPath(), destination, rect, destPoint);
        return false;
    });
}

bool QKBigData::putPixels(const std::shared_ptr<BitmapData>& source, const Rectangle& rect,
                          const aeris::Point& destPoint) {
    return guarded([&] {
        if (!source) return false;
        if (iState == STATE_LOADED) {
            iLoaded->copyPixels(source, rect, destPoint);
            // Recorded at the destination with the size asked for, without clipping; flush() cuts
            // it to the bitmap.
            addToDirtyRect(Rectangle(destPoint.x, destPoint.y, rect.width, rect.height));
            return true;
        }
        // A swapped buffer is written in its file directly, so there is no dirty area to keep.
        if (iState == STATE_SWAPPED) return ext()->bitmapFileWrite(tempPath(), source, rect, destPoint);
        return false;
    });
}

bool QKBigData::getPixelsResampled(const std::shared_ptr<BitmapData>& destination, const Rectangle& sourceRect,
                                   const Rectangle& destRect) {
    return guarded([&] {
        if (!destination) return false;
        // Both forms resample through the extension wrapper; unlike getPixels(), the loaded case
        // has no runtime path of its own.
        if (iState == STATE_LOADED) return ext()->bitmapDataResample(iLoaded, destination, sourceRect, destRect);
        if (iState == STATE_SWAPPED) return ext()->bitmapFileResample(tempPath(), destination, sourceRect, destRect);
        return false;
    });
}

}  // namespace editor::app
