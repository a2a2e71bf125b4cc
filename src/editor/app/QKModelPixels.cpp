// The document model's undoable pixel operations, pixel files and selection glue.
#include <cerrno>
#include <cmath>

#include "aeris/core/ByteArray.h"

#include "aeris/core/Errors.h"
#include "aeris/display/Matrix.h"
#include "aeris/io/File.h"
#include "aeris/io/FileErrors.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/app/QKSelection.h"
#include "editor/app/QKUndoFileWriter.h"
#include "extension/QKExtensionWrapper.h"
#include "neb/application/NEBInterfaceHooks.h"
#include "neb/core/NEBUndoMessage.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKTempFileBag.h"

namespace editor::app {

namespace {

// A rect of whole numbers comes back unchanged, so setSimpleLayerBitmap and takeSimpleLayerBitmap
// can compare the result with the rect they were given to learn whether it was whole.
aeris::Rectangle roundedOut(const aeris::Rectangle& rect) {
    return aeris::Rectangle(std::floor(rect.x), std::floor(rect.y), std::ceil(rect.width), std::ceil(rect.height));
}

// Each side is at least 1, so an empty rect still gives a real bitmap. A fractional side is cut,
// which is why callers pass rects already rounded.
std::shared_ptr<aeris::BitmapData> blankOfSize(const aeris::Rectangle& rect) {
    return std::make_shared<aeris::BitmapData>(std::max(1, static_cast<int>(rect.width)),
                                               std::max(1, static_cast<int>(rect.height)), true, 0x00000000);
}

// The result starts at (0, 0) whatever the rect's position, so the caller has to keep the rect to
// put the pixels back. Where the copy writes nothing, the result stays transparent.
std::shared_ptr<aeris::BitmapData> copyOf(const std::shared_ptr<aeris::BitmapData>& pixels,
                                          const aeris::Rectangle& rect) {
    auto out = blankOfSize(rect);
    out->copyPixels(pixels, rect, aeris::Point(0, 0));
    return out;
}

// Releases the layer's lock on every way out; a step that failed changed nothing.
class LayerLock {
public:
    // The layer must not be null. The locked pixels may be, so users of the lock test pixels()
    // before touching them.
    explicit LayerLock(QKLayerPtr layer) : layer_(std::move(layer)), pixels_(layer_->lockBigBitmapData()) {}
    ~LayerLock() {
        if (layer_) layer_->unlockBigBitmapData(changed_);
    }
    // A copy would unlock the same layer a second time.
    LayerLock(const LayerLock&) = delete;
    LayerLock& operator=(const LayerLock&) = delete;
    const std::shared_ptr<aeris::BitmapData>& pixels() const { return pixels_; }
    // Called last, after the pixels are written, so that an exception on the way unlocks the layer
    // as unchanged.
    void changed() { changed_ = true; }

private:
    // Declared before pixels_ because members are built in this order, and pixels_ is read through
    // layer_ after the parameter has been moved from.
    QKLayerPtr layer_;
    std::shared_ptr<aeris::BitmapData> pixels_;
    bool changed_ = false;
};

// A missing file is stored as null, which the undo code later answers with NO_UNDO_DATA.
aeris::Value fileValue(const std::shared_ptr<aeris::File>& file) {
    return file ? aeris::Value(file) : aeris::Value::null();
}

}  // namespace

// The whole mask at four bytes a pixel, or an empty vector when there is no mask or nothing is
// selected. setSelectionPixels takes the same layout back, and an empty vector clears the mask
// there.
std::vector<std::uint8_t> QKModel::selectionPixels() const {
    auto mask = iSelection ? iSelection->bitmapData() : nullptr;
    if (!mask || iSelection->empty()) return {};
    auto bytes = mask->getPixels(aeris::Rectangle(0, 0, mask->width(), mask->height()));
    return std::vector<std::uint8_t>(bytes->data(), bytes->data() + bytes->length());
}

void QKModel::setSelectionPixels(const std::vector<std::uint8_t>& pixels) {
    auto mask = iSelection ? iSelection->bitmapData() : nullptr;
    if (!mask) return;
    const aeris::Rectangle all(0, 0, mask->width(), mask->height());
    // Bytes that do not fit this mask clear the selection instead of being read at the wrong row
    // length. A mask of 100 by 50 needs exactly 20000 bytes.
    if (pixels.size() != static_cast<std::size_t>(mask->width()) * static_cast<std::size_t>(mask->height()) * 4) {
        mask->fillRect(all, 0x00000000);
    } else {
        aeris::ByteArray bytes(pixels);
        mask->setPixels(all, bytes);
    }
    // The mask was written directly, so the selection's attributes are brought up to date after
    // either branch.
    iSelection->updateAttributes();
}

// With a current tool, updateSelectionDisplay(true) leaves the display's own update to that tool,
// so the call on the last line is what brings the display in step.
void QKModel::updateSelection() {
    if (onSelectionChanged) onSelectionChanged();
    updateSelectionDisplay(true);
    if (auto tool = iToolManager ? iToolManager->currentTool() : nullptr) tool->updateSelection();
}

// The selection's bounds, or with no selection the whole document scaled by iBigPreviewScale.
void QKModel::setupWorkingRect() {
    if (iSelection && !iSelection->empty()) {
        iWorkingRect = iSelection->getRect();
    } else {
        iWorkingRect = aeris::Rectangle(0, 0, iWidth * iBigPreviewScale, iHeight * iBigPreviewScale);
    }
}

// Writes the bitmap to the given file, or to a new temporary one when none is given, and returns
// the file used. A null bitmap writes nothing and returns `file` as it came, possibly null.
// Failure is an IOError, which undoFileOrNone turns into an alert.
std::shared_ptr<aeris::File> QKModel::bitmapDataToFile(const std::shared_ptr<aeris::BitmapData>& bitmap,
                                                       const std::shared_ptr<aeris::File>& file) {
    if (!bitmap) return file;
    // The writer is told which part holds non-zero pixels.
    const aeris::Rectangle bounds = nonZeroBounds(*bitmap);
    std::shared_ptr<aeris::File> target = file;
    if (!target) {
        auto bag = utils::QKTempFileBag::get_instance();
        if (!bag) throw aeris::IOError("There is no temporary folder for undo data.");
        target = bag->createTempFile();
    }
    // Cleared first, so that a value left by some earlier call is not reported as the cause of
    // this failure.
    errno = 0;
    if (!extension::QKExtensionWrapper::get_instance()->bitmapDataToFile(bitmap, bounds, target->nativePath())) {
        // Kept before deleteFile and the message building below, which may change errno.
        const int cause = errno;
        // A file made here is removed again after a failure; one that came from the caller is left
        // to the caller.
        if (!file) {
            try {
                target->deleteFile();
            } catch (const aeris::Error&) {}
        }
        std::string text = "Undo data could not be written to the temporary folder.";
        if (cause != 0) text += " " + aeris::fileErrors::messageForId(aeris::fileErrors::idForErrno(cause));
        // With a system error number the exception carries the matching id, otherwise the general
        // FILE_IO.
        throw aeris::IOError(text, cause != 0 ? aeris::fileErrors::idForErrno(cause) : aeris::errorIds::FILE_IO);
    }
    return target;
}

namespace {

// Throws rather than returning null, so callers can use the result directly.
std::shared_ptr<utils::QKTempFileBag> undoBag() {
    auto bag = utils::QKTempFileBag::get_instance();
    if (!bag) throw aeris::IOError("There is no temporary folder for undo data.");
    return bag;
}

std::shared_ptr<aeris::File> newUndoFile() { return undoBag()->createTempFile(); }

constexpr const char* kUndoFileFailedTitle = "$$$/QKModel/UndoFileFailedTitle=Undo Not Possible";

// Said at once: the step stays done, but its undo will refuse. `cause` is the system's
// reason when known.
void showUndoFileFailed(QKModel& model, const std::string& cause = {}) {
    std::string text = neb::NEBLocale::getStringForKey(
        "$$$/QKModel/UndoFileFailedText=The pixels before the last change could not be saved (the device may be "
        "full). The change stays, but it cannot be undone.");
    if (!cause.empty()) text += "\n" + cause;
    neb::NEBInterfaceHooks::showAlert(neb::NEBInterfaceHooks::AlertKind::Warning, model.sharedAs<neb::NEBObject>(),
                                      "undoFileFailed", neb::NEBLocale::getStringForKey(kUndoFileFailedTitle), text, "",
                                      "", "OK_TITLE", nullptr);
}

// The system's words after the error number ("Error #3012: Not enough space on the disk.").
std::string causeOf(const aeris::Error& error) {
    const std::string text = error.what();
    const auto at = text.find("Error #");
    if (at == std::string::npos) return {};
    // The search begins at the error number, so a colon earlier in the text is not taken for the
    // separator. With no number or no colon the cause is empty and the alert leaves out its second
    // line.
    const auto colon = text.find(": ", at);
    return colon == std::string::npos ? std::string() : text.substr(colon + 2);
}

}  // namespace

// Null means the write failed and the user has been told. The step goes on with a null file, and
// its undo then throws NO_UNDO_DATA. Exceptions other than IOError still reach the caller.
std::shared_ptr<aeris::File> QKModel::undoFileOrNone(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    try {
        return bitmapDataToFile(bitmap);
    } catch (const aeris::IOError& error) {
        showUndoFileFailed(*this, causeOf(error));
        return nullptr;
    }
}

// Takes the bitmap over: the worker writes it after this returns, so the caller must not draw into
// it any more. The returned file may therefore not exist yet, and a reader has to go through
// waitForUndoFile first.
std::shared_ptr<aeris::File> QKModel::bitmapDataToFileLater(std::shared_ptr<aeris::BitmapData>&& owned,
                                                            std::shared_ptr<aeris::File> file, bool recycle) {
    // Named here and made by the worker: a band of a stroke's commit made its file in its
    // frame, which a busy disk held up to 7 ms.
    const bool make = !file;
    // A file passed in already has its name and place, so the worker is asked to create one only
    // when it was named here.
    if (make) file = undoBag()->nameTempFile();
    undoWriter().write(std::move(owned), file, recycle, make);
    return file;
}

// The writer is made at the first need, so code that only asks about pending work tests
// iUndoWriter instead of calling this.
QKUndoFileWriter& QKModel::undoWriter() {
    if (!iUndoWriter) {
        iUndoWriter = std::make_shared<QKUndoFileWriter>();
        // The model owns the writer and the writer owns this callback. A strong pointer here would
        // close a circle and keep both alive for good.
        std::weak_ptr<QKModel> weak = sharedAs<QKModel>();
        iUndoWriter->setOnFailed([weak](const std::shared_ptr<aeris::File>&) {
            if (auto self = weak.lock()) showUndoFileFailed(*self);
        });
    }
    return *iUndoWriter;
}

// The file goes through the writer even if it was written directly. The key is then set to null,
// so a second call for the same key finds nothing to delete.
void QKModel::deleteUndoFileLater(aeris::Value& data, const char* key) {
    if (auto file = data.get(key).asObject<aeris::File>()) undoWriter().remove(std::move(file));
    data.set(key, aeris::Value::null());
}

// Returns at once for a null file or when no writer was ever made; the caller's own check then
// deals with a null file. A file whose queued write failed ends in NO_UNDO_DATA.
void QKModel::waitForUndoFile(const std::shared_ptr<aeris::File>& file) {
    if (!file || !iUndoWriter || iUndoWriter->waitFor(*file)) return;
    throw aeris::IOError(QKModel::NO_UNDO_DATA);
}

void QKModel::finishUndoFiles() {
    // The cleared capture stays for the next whole-layer step: dropped, that step's fresh
    // 64 MB cost the main thread 4-5 ms unmapping the kept blocks it displaced.
    if (iUndoWriter) iUndoWriter->finish(true);
}

std::size_t QKModel::pendingUndoFiles() const { return iUndoWriter ? iUndoWriter->held() : 0; }

// Null in gives null out, and callers also treat a null result as a failed read.
std::shared_ptr<aeris::BitmapData> QKModel::fileToBitmapData(const std::shared_ptr<aeris::File>& file) {
    if (!file) return nullptr;
    return extension::QKExtensionWrapper::get_instance()->bitmapDataFromFile(file->nativePath());
}

namespace {

// One side over the limit is enough. A rect with both sides exactly UNDO_MEMORY_SIDE stays in
// memory.
bool undoUsesFiles(bool cacheOn, const aeris::Rectangle& rect) {
    return cacheOn && (rect.width > QKModel::UNDO_MEMORY_SIDE || rect.height > QKModel::UNDO_MEMORY_SIDE);
}

}  // namespace

// The four copy operations differ only in how the new pixels are made; `old` is the
// old-pixels file in file mode (written before anything else changes).
namespace {

// What one copy step needs before it becomes an undo message. `rect` is in layer coordinates,
// while `pixels` starts at (0, 0) and belongs at the rect's corner. A null oldFile is normal in
// memory mode; with useCache set it means the old pixels could not be saved.
struct CopyRecord {
    aeris::Rectangle rect;
    bool useCache = false;
    std::shared_ptr<aeris::File> oldFile;
    std::shared_ptr<aeris::BitmapData> pixels;
};

// Turns the record into the message that copyLayerBitmapUndo plays for do, undo and redo. Null
// pixels are allowed in file mode when the layer already holds the new ones.
void recordCopyMessage(QKModel& model, const QKLayerPtr& layer, const CopyRecord& record,
                       const neb::NEBUndoGroupPtr& group, bool mergeAlpha) {
    auto message =
        group->createMessage("copyLayerBitmap", std::static_pointer_cast<neb::NEBObject>(model.shared_from_this()));
    aeris::Value data = message->get_data();
    data.set("layer", aeris::Value(layer));
    data.set("mergeAlpha", mergeAlpha);
    data.set("rect", rectToValue(record.rect));
    data.set("useCache", record.useCache);
    data.set("bitmapData", aeris::Value(record.pixels));
    if (record.useCache) {
        data.set("bitmapFileOld", fileValue(record.oldFile));
        // Null marks that the new pixels have no file yet; the first undo saves them.
        data.set("bitmapFileNew", aeris::Value::null());
    }
    // Submitted last, when the message holds all that the do reads.
    group->preSubmit();
}

}  // namespace

namespace {

// The choice between file and memory uses the rounded rect, the same one that is stored in the
// message.
CopyRecord startCopyRecord(const aeris::Rectangle& rect, bool cacheOn) {
    CopyRecord record;
    record.rect = roundedOut(rect);
    record.useCache = undoUsesFiles(cacheOn, record.rect);
    return record;
}

// File mode: the old pixels of the rect go to the record's file; the record's bitmap is
// then cleared for the new ones.
void saveOldAndClear(QKModel& model, CopyRecord& record, const std::shared_ptr<aeris::BitmapData>& pixels) {
    record.pixels = copyOf(pixels, record.rect);
    record.oldFile = model.undoFileOrNone(record.pixels);
    record.pixels->fillRect(aeris::Rectangle(0, 0, record.pixels->width(), record.pixels->height()), 0x00000000);
}

}  // namespace

// Draws the source over a copy of the layer's own pixels, so the blend mode has them to mix with.
// The layer is not written here: the message carries the result to copyLayerBitmapUndo.
void QKModel::copyLayerBitmap(const QKLayerPtr& layer, const std::shared_ptr<aeris::Object>& source,
                              const std::optional<aeris::ColorTransform>& colorTransform, const std::string& blendMode,
                              const aeris::Rectangle& rect, const neb::NEBUndoGroupPtr& group, bool mergeAlpha,
                              bool oldPixelsLater) {
    LayerLock lock(layer);
    if (!lock.pixels()) throw aeris::IOError(QKModel::LAYER_UNREAD);
    CopyRecord record = startCopyRecord(rect, iUseUndoFileCache);
    record.pixels = copyOf(lock.pixels(), record.rect);
    // The background writer needs a bitmap of its own, as record.pixels is drawn on below while
    // the write may still be waiting.
    if (record.useCache && oldPixelsLater)
        record.oldFile =
            bitmapDataToFileLater(copyOf(record.pixels, aeris::Rectangle(0, 0, record.rect.width, record.rect.height)));
    else if (record.useCache)
        record.oldFile = undoFileOrNone(record.pixels);
    // The matrix moves the rect's corner to the bitmap's (0, 0). With a rect at (100, 40), the
    // layer point (120, 50) lands on (20, 10).
    record.pixels->draw(source, aeris::Matrix(1, 0, 0, 1, -record.rect.x, -record.rect.y), colorTransform, blendMode);
    recordCopyMessage(*this, layer, record, group, mergeAlpha);
}

// Unlike copyLayerBitmap, the source is drawn on clear pixels, so the old content of the rect does
// not show through in the result.
void QKModel::setLayerBitmap(const QKLayerPtr& layer, const std::shared_ptr<aeris::Object>& source,
                             const std::optional<aeris::ColorTransform>& colorTransform, const std::string& blendMode,
                             const aeris::Rectangle& rect, const neb::NEBUndoGroupPtr& group, bool mergeAlpha) {
    LayerLock lock(layer);
    if (!lock.pixels()) throw aeris::IOError(QKModel::LAYER_UNREAD);
    CopyRecord record = startCopyRecord(rect, iUseUndoFileCache);
    if (record.useCache) {
        saveOldAndClear(*this, record, lock.pixels());
    } else {
        record.pixels = blankOfSize(record.rect);
    }
    record.pixels->draw(source, aeris::Matrix(1, 0, 0, 1, -record.rect.x, -record.rect.y), colorTransform, blendMode);
    recordCopyMessage(*this, layer, record, group, mergeAlpha);
}

// Takes pixels from a bitmap without transform, colour change or blending. Parts of the rect that
// the bitmap does not cover become clear in the new pixels.
void QKModel::setSimpleLayerBitmap(const QKLayerPtr& layer, const std::shared_ptr<aeris::BitmapData>& bitmap,
                                   const aeris::Rectangle& rect, const neb::NEBUndoGroupPtr& group, bool mergeAlpha) {
    LayerLock lock(layer);
    if (!lock.pixels()) throw aeris::IOError(QKModel::LAYER_UNREAD);
    CopyRecord record = startCopyRecord(rect, iUseUndoFileCache);
    if (record.useCache) {
        if (record.rect.width == iWidth && record.rect.height == iHeight) {
            // The whole document: written straight from the layer, no full-size copy.
            record.oldFile = undoFileOrNone(lock.pixels());
            const aeris::Rectangle& r = record.rect;
            // The direct way needs a bitmap other than the layer itself, a rect that rounding left
            // alone, and a bitmap large enough to fill the rect. Otherwise the pixels go through a
            // blank bitmap below.
            if (bitmap != lock.pixels() && r.x == rect.x && r.y == rect.y && r.width == rect.width &&
                r.height == rect.height && bitmap->width() >= r.x + r.width && bitmap->height() >= r.y + r.height) {
                // The new pixels go straight into the layer too; the first do then has
                // nothing to write (a fresh full-size bitmap cost its page faults).
                lock.pixels()->copyPixels(bitmap, rect, r.topLeft(), nullptr, std::nullopt, mergeAlpha);
                // record.pixels is null here, so the do skips its write, but it still calls
                // bitmapDataDidChange and marks its own lock changed. Merging has already happened
                // in the copy above.
                recordCopyMessage(*this, layer, record, group, mergeAlpha);
                return;
            }
            record.pixels = blankOfSize(record.rect);
        } else {
            saveOldAndClear(*this, record, lock.pixels());
        }
    } else {
        record.pixels = blankOfSize(record.rect);
    }
    record.pixels->copyPixels(bitmap, rect, aeris::Point(0, 0));
    recordCopyMessage(*this, layer, record, group, mergeAlpha);
}

// True means the bitmap's pixels were swapped into the layer and the bitmap came back clear. False
// means they were copied by setSimpleLayerBitmap and the bitmap still holds them. A caller that
// reuses the bitmap has to look at the result.
bool QKModel::takeSimpleLayerBitmap(const QKLayerPtr& layer, const std::shared_ptr<aeris::BitmapData>& bitmap,
                                    const aeris::Rectangle& rect, const neb::NEBUndoGroupPtr& group) {
    {
        // The inner block ends this lock before the fallback below, which locks the layer itself.
        LayerLock lock(layer);
        const auto& pixels = lock.pixels();
        CopyRecord record = startCopyRecord(rect, iUseUndoFileCache);
        const aeris::Rectangle& r = record.rect;
        // Swapping exchanges whole bitmaps, so the rect, document and layer must agree exactly.
        // The step must also use undo files and reach iBackgroundUndoPixels.
        const bool whole = pixels && bitmap && bitmap != pixels && record.useCache && r.x == 0 && r.y == 0 &&
                           rect == r && r.width == iWidth && r.height == iHeight && pixels->width() == iWidth &&
                           pixels->height() == iHeight && r.width * r.height >= iBackgroundUndoPixels;
        if (whole) {
            // Made before any pixels move: if there is no temporary folder, this throws with the
            // layer untouched.
            auto file = newUndoFile();
            // The last step's capture, written and cleared; else fresh pixels, the kernel's
            // zero pages until written: no 64 MB fill here either way.
            const bool recycle = bitmap->transparent();
            std::shared_ptr<aeris::BitmapData> old = recycle && iUndoWriter ? iUndoWriter->takeSpare(iWidth, iHeight)
                                                                           : nullptr;
            if (!old) old = std::make_shared<aeris::BitmapData>(iWidth, iHeight, bitmap->transparent(), 0);
            // After this swap the layer has the new pixels and `bitmap` the old ones. The next
            // swap hands the old ones to `old` for the writer and leaves `bitmap` clear.
            if (pixels->swapPixels(*bitmap)) {
                bitmap->swapPixels(*old);  // the same size and kind, clear: cannot refuse
                if (iLayerManager && bitmap == iLayerManager->workingBitmapData()) iLayerManager->workingBitmapIsClear();
                record.oldFile = bitmapDataToFileLater(std::move(old), file, recycle);
                recordCopyMessage(*this, layer, record, group, false);
                return true;
            }
            // The swap was refused, so the file has no use. Failing to delete it does not stop the
            // step, which goes on by copying.
            try {
                file->deleteFile();
            } catch (const aeris::Error&) {}
        }
    }
    setSimpleLayerBitmap(layer, bitmap, rect, group, false);
    return false;
}

// Starts from the layer's pixels rather than clear ones, so where the bitmap does not reach into
// the rect the old pixels stay.
void QKModel::copySimpleLayerBitmap(const QKLayerPtr& layer, const std::shared_ptr<aeris::BitmapData>& bitmap,
                                    const aeris::Rectangle& rect, const neb::NEBUndoGroupPtr& group, bool mergeAlpha) {
    // The full-resolution pixels: in big mode the layer's own bitmap is only its display.
    LayerLock lock(layer);
    if (!lock.pixels()) throw aeris::IOError(QKModel::LAYER_UNREAD);
    CopyRecord record = startCopyRecord(rect, iUseUndoFileCache);
    record.pixels = copyOf(lock.pixels(), record.rect);
    if (record.useCache) record.oldFile = undoFileOrNone(record.pixels);
    record.pixels->copyPixels(bitmap, record.rect, aeris::Point(0, 0));
    recordCopyMessage(*this, layer, record, group, mergeAlpha);
}

// Records only the bounds of the non-zero pixels, which keeps the saved copy small. The clearing
// itself is done by clearLayerBitmapUndo.
void QKModel::clearLayerBitmap(const QKLayerPtr& layer, const neb::NEBUndoGroupPtr& group) {
    LayerLock lock(layer);
    if (!lock.pixels()) throw aeris::IOError(QKModel::LAYER_UNREAD);
    const aeris::Rectangle rect = nonZeroBounds(*lock.pixels());
    if (!(rect.width > 0 && rect.height > 0)) return;  // nothing to clear, nothing to undo
    const bool cache = undoUsesFiles(iUseUndoFileCache, rect);
    auto old = copyOf(lock.pixels(), rect);
    std::shared_ptr<aeris::File> file;
    // In file mode the copy is freed as soon as it is written, because do and redo need just the
    // rect to clear.
    if (cache) {
        file = undoFileOrNone(old);
        old->dispose();
        old.reset();
    }
    auto message =
        group->createMessage("clearLayerBitmap", std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    aeris::Value data = message->get_data();
    data.set("layer", aeris::Value(layer));
    data.set("rect", rectToValue(rect));
    data.set("useCache", cache);
    if (cache) {
        data.set("bitmapFile", fileValue(file));
    } else {
        data.set("bitmapData", aeris::Value(old));
    }
    group->preSubmit();
}

// Plays a copy step in each direction. In file mode the do writes the bitmap in the message, undo
// reads bitmapFileOld and redo reads bitmapFileNew. In memory mode a single bitmap changes places
// with the layer's pixels each time.
void QKModel::copyLayerBitmapUndo(const std::shared_ptr<neb::NEBUndoMessage>& message) {
    aeris::Value data = message->get_data();
    auto layer = data.get("layer").asObject<QKLayer>();
    const aeris::Rectangle rect = rectFromValue(data.get("rect")).value_or(aeris::Rectangle());
    const bool merge = data.get("mergeAlpha").asBool();
    LayerLock lock(layer);
    const auto& pixels = lock.pixels();
    if (!pixels) throw aeris::IOError(QKModel::LAYER_UNREAD);
    auto write = [&](const std::shared_ptr<aeris::BitmapData>& bitmap, bool mergeAlpha) {
        pixels->copyPixels(bitmap, aeris::Rectangle(0, 0, rect.width, rect.height), aeris::Point(rect.x, rect.y),
                           nullptr, std::nullopt, mergeAlpha);
    };
    auto readBack = [&](const char* key) {
        auto file = data.get(key).asObject<aeris::File>();
        // Thrown before the layer is written, so a step whose pixels were never saved leaves the
        // layer as it is.
        if (!file) throw aeris::IOError(QKModel::NO_UNDO_DATA);
        auto bitmap = fileToBitmapData(file);
        if (!bitmap) throw aeris::IOError("Undo data could not be read back from the temporary folder.");
        return bitmap;
    };
    if (data.get("useCache").asBool()) {
        if (message->get_isDo()) {
            auto fresh = data.get("bitmapData").asObject<aeris::BitmapData>();
            if (fresh) {
                write(fresh, merge);
                fresh->dispose();
            }
            // Later steps read from the files, so the message lets go of the bitmap after the do.
            data.set("bitmapData", aeris::Value::null());
        } else if (message->get_isUndo()) {
            // The old pixels may still be queued with the background writer, and reading the file
            // before it is complete would fail or give partial data.
            waitForUndoFile(data.get("bitmapFileOld").asObject<aeris::File>());
            auto old = readBack("bitmapFileOld");
            // Only the first undo saves the new pixels; a redo puts the same ones back, so later
            // undos keep the file.
            if (data.get("bitmapFileNew").isNullOrUndefined()) {
                auto now = copyOf(pixels, rect);
                // Saved before the old pixels overwrite them. If the write fails, both bitmaps are
                // freed and the exception leaves the layer unchanged.
                try {
                    data.set("bitmapFileNew", aeris::Value(bitmapDataToFile(now)));
                } catch (const aeris::Error&) {
                    now->dispose();
                    old->dispose();
                    throw;
                }
                now->dispose();
            }
            write(old, false);
            old->dispose();
        } else {
            // The file holds the pixels as the first do left them, merged already.
            auto fresh = readBack("bitmapFileNew");
            write(fresh, false);
            fresh->dispose();
        }
    } else {
        // Copied before the write, since it becomes the bitmap for the next step. With A in the
        // layer and B in the message, the do leaves B and A, undo leaves A and B, and redo leaves
        // B and A again.
        auto replaced = copyOf(pixels, rect);
        if (auto swapIn = data.get("bitmapData").asObject<aeris::BitmapData>()) {
            // Only the first do merges: a redo's pixels are what that do left.
            write(swapIn, message->get_isDo() ? merge : false);
            swapIn->dispose();
        }
        data.set("bitmapData", aeris::Value(replaced));
    }
    layer->bitmapDataDidChange(rect);
    lock.changed();
}

// Do and redo both just clear the rect; undo copies the saved pixels back. There is no wait for
// the file because clearLayerBitmap wrote it before making the message.
void QKModel::clearLayerBitmapUndo(const std::shared_ptr<neb::NEBUndoMessage>& message) {
    aeris::Value data = message->get_data();
    auto layer = data.get("layer").asObject<QKLayer>();
    const aeris::Rectangle rect = rectFromValue(data.get("rect")).value_or(aeris::Rectangle());
    LayerLock lock(layer);
    const auto& pixels = lock.pixels();
    if (!pixels) throw aeris::IOError(QKModel::LAYER_UNREAD);
    if (!message->get_isUndo()) {
        pixels->fillRect(rect, 0x00000000);
    } else if (data.get("useCache").asBool()) {
        auto file = data.get("bitmapFile").asObject<aeris::File>();
        if (!file) throw aeris::IOError(QKModel::NO_UNDO_DATA);
        auto old = fileToBitmapData(file);
        if (!old) throw aeris::IOError("Undo data could not be read back from the temporary folder.");
        pixels->copyPixels(old, aeris::Rectangle(0, 0, old->width(), old->height()), aeris::Point(rect.x, rect.y));
        old->dispose();
    } else if (auto old = data.get("bitmapData").asObject<aeris::BitmapData>()) {
        // Not disposed here: after a redo the next undo needs the same bitmap again. The file
        // branch can free its copy because the file remains.
        pixels->copyPixels(old, aeris::Rectangle(0, 0, old->width(), old->height()), aeris::Point(rect.x, rect.y));
    }
    layer->bitmapDataDidChange();
    lock.changed();
}

// Sends each message to its handler by selector. False means the selector is not one of these.
bool QKModel::undoMessage(const std::shared_ptr<neb::NEBUndoMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == "copyLayerBitmap") {
        copyLayerBitmapUndo(message);
        return true;
    }
    if (selector == "clearLayerBitmap") {
        clearLayerBitmapUndo(message);
        return true;
    }
    if (selector == "transform") {
        transformImageUndo(message);
        return true;
    }
    if (selector == "crop") {
        cropUndo(message);
        return true;
    }
    return false;
}

// Frees what a message holds once it is dropped from the undo history.
bool QKModel::undoDelete(const std::shared_ptr<neb::NEBUndoMessage>& message, bool) {
    const std::string& selector = message->get_selector();
    aeris::Value data = message->get_data();
    if (selector == "copyLayerBitmap") {
        if (data.get("useCache").asBool()) {
            // The worker deletes them after any write still queued.
            deleteUndoFileLater(data, "bitmapFileNew");
            deleteUndoFileLater(data, "bitmapFileOld");
        }
        // Called in both modes, because a file-mode message also carries a bitmap until its do has
        // run.
        disposeUndoBitmap(data, "bitmapData");
        return true;
    }
    if (selector == "clearLayerBitmap") {
        if (data.get("useCache").asBool()) deleteUndoFileLater(data, "bitmapFile");
        disposeUndoBitmap(data, "bitmapData");
        return true;
    }
    if (selector == "crop") {
        cropUndoDelete(message);
        return true;
    }
    return false;
}

}  // namespace editor::app
