/*
 * Keeps the editor's selection as an ARGB mask bitmap in which a pixel that is wholly zero is
 * unselected, and changes it through undo messages. The editing methods only build a message and
 * pass its group to preSubmit; the mask work for do and undo sits in undoMessage, which ends by
 * refreshing the cached bounds and empty flag and telling the model and layer manager. Pixels
 * displaced by an edit travel in the message's data, in memory or in a cache file, until
 * undoDelete drops them. For big documents a reduced preview can stand in for the mask while the
 * full one is compressed.
 */
#include "editor/app/QKSelection.h"

#include <cmath>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/Errors.h"
#include "aeris/io/File.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "extension/QKExtensionWrapper.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBUndoMessage.h"
#include "utils/QKImageUtils.h"

namespace editor::app {

namespace {

// Length in pixels of the preview's longer side; setPreview scales the other side in proportion.
constexpr int kPreviewSide = 2048;

}  // namespace

// A missing rectangle is stored as null, which rectFromValue turns back into nullopt, so "no
// rectangle" stays distinct from an empty one.
aeris::Value rectToValue(const std::optional<aeris::Rectangle>& rect) {
    if (!rect) return aeris::Value::null();
    return aeris::Value::map({{"x", rect->x}, {"y", rect->y}, {"width", rect->width}, {"height", rect->height}});
}

// The key is nulled after the dispose so that a later run or a second delete does not find a dead
// bitmap.
void disposeUndoBitmap(aeris::Value& data, const char* key) {
    if (auto bitmap = data.get(key).asObject<aeris::BitmapData>()) bitmap->dispose();
    data.set(key, aeris::Value::null());
}

void deleteUndoFile(aeris::Value& data, const char* key) {
    if (auto file = data.get(key).asObject<aeris::File>()) {
        try {
            file->deleteFile();
        } catch (const aeris::Error&) {
            // already gone with the temporary folder
        }
    }
    // Reached also when the delete failed, so the message no longer points at the file in either
    // case.
    data.set(key, aeris::Value::null());
}

// Bounds of the pixels that differ from 0x00000000 in any channel. A transparent pixel with
// leftover colour would count as selected, which is why invertSelection zeroes the colour along
// with the alpha.
aeris::Rectangle nonZeroBounds(const aeris::BitmapData& bitmap) {
    return bitmap.getColorBoundsRect(0xFFFFFFFF, 0x00000000, false);
}

std::optional<aeris::Rectangle> rectFromValue(const aeris::Value& value) {
    if (value.isNullOrUndefined()) return std::nullopt;
    return aeris::Rectangle(value.get("x").asNumber(), value.get("y").asNumber(), value.get("width").asNumber(),
                            value.get("height").asNumber());
}

QKSelection::~QKSelection() { release(); }

// Without xml both links stay unset, and an object of another type casts to null; the other
// methods therefore lock each link and test it before use.
void QKSelection::postCreate() {
    auto xml = get_xml();
    if (!xml) return;
    iModel = std::dynamic_pointer_cast<QKModel>(neb::NEBCoreUtils::getObjectForID(xml.attribute("model")));
    iLayerManager =
        std::dynamic_pointer_cast<QKLayerManager>(neb::NEBCoreUtils::getObjectForID(xml.attribute("layerManager")));
}

bool QKSelection::controlMessage(const std::shared_ptr<neb::NEBControlMessage>&) { return false; }

// The preview wins while it exists, so bounds and pixel reads then refer to the reduced bitmap.
// The result is null before a mask is made and after release.
std::shared_ptr<aeris::BitmapData> QKSelection::bitmapData() const {
    if (iPreviewBitmapData) return iPreviewBitmapData;
    return iSelectionData ? iSelectionData->bitmapData() : nullptr;
}

void QKSelection::setup() { sizeChanged(); }

// Can run more than once, since each pointer is reset after its dispose.
void QKSelection::release() {
    if (iPreviewBitmapData) iPreviewBitmapData->dispose();
    iPreviewBitmapData.reset();
    if (iSelectionData) iSelectionData->dispose();
    iSelectionData.reset();
}

// Replaces the mask with a blank one of the model's size; old pixels are not carried over. With no
// model or a zero side there is no mask at all. Nobody is notified from here.
void QKSelection::sizeChanged() {
    if (iSelectionData) iSelectionData->dispose();
    iSelectionData.reset();
    if (auto model = iModel.lock(); model && model->width() > 0 && model->height() > 0) {
        iSelectionData = std::make_unique<QKBigData>(model->width(), model->height());
        iSelectionData->createLoaded(true, 0);
    }
    iEmpty = true;
}

// iRect and iEmpty are only a cache of this scan, so they go stale after any write to the mask
// until this runs. undoMessage relies on iEmpty to decide whether there are pixels to save.
void QKSelection::updateAttributes() {
    iEmpty = true;
    iRect = aeris::Rectangle();
    if (auto bitmap = bitmapData()) {
        iRect = nonZeroBounds(*bitmap);
        iEmpty = iRect.isEmpty();
    }
}

void QKSelection::update() {
    updateAttributes();
    notifyChanged();
}

void QKSelection::notifyChanged() {
    if (auto model = iModel.lock()) model->updateSelection();
    if (auto manager = iLayerManager.lock()) manager->updateSelection();
}

// Takes over the saved pixels: once they are in a file the bitmap is disposed, otherwise the
// message keeps it. The "cached" flag records which of the two holds, and applyToSelection reads
// it on its next run. Although data is passed by value, these writes have to reach the message, so
// the code counts on Value sharing its map.
void QKSelection::storeSaved(aeris::Value data, std::shared_ptr<aeris::BitmapData> saved) {
    auto model = iModel.lock();
    if (saved && model && model->useUndoFileCache()) {
        try {
            data.set("dataFile",
                     aeris::Value(model->bitmapDataToFile(saved, data.get("dataFile").asObject<aeris::File>())));
            saved->dispose();
            data.set("cached", true);
            data.set("data", aeris::Value::null());
            return;
        } catch (const aeris::Error&) {
            // No room for the file: keeping the pixels in memory still lets the step undo.
            deleteUndoFile(data, "dataFile");
        }
    }
    data.set("cached", false);
    data.set("data", saved ? aeris::Value(saved) : aeris::Value::null());
}

void QKSelection::selectAll(const neb::NEBUndoGroupPtr& group) {
    auto message = group->createMessage("selectAll", std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    aeris::Value data = message->get_data();
    data.set("rect", aeris::Value::null());
    data.set("data", aeris::Value::null());
    data.set("dataFile", aeris::Value::null());
    // Only the selected bounds are copied, not the whole mask. An empty selection saves nothing,
    // as blanking the mask is then the whole undo.
    if (!iEmpty) {
        data.set("rect", rectToValue(iRect));
        auto saved = std::make_shared<aeris::BitmapData>(static_cast<int>(iRect.width), static_cast<int>(iRect.height),
                                                         true, 0x00000000);
        saved->copyPixels(bitmapData(), iRect, aeris::Point(0, 0));
        storeSaved(data, saved);
    }
    group->preSubmit();
}

// No bitmap, no rectangle and no swap make undoMessage cut out everything and put nothing in its
// place.
void QKSelection::clear(const neb::NEBUndoGroupPtr& group, bool animate) {
    applyToSelection(nullptr, std::nullopt, false, group, false, animate);
}

// Needs no saved data, because inverting the mask again restores its alpha.
void QKSelection::invert(const neb::NEBUndoGroupPtr& group) {
    group->createMessage("invert", std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    group->preSubmit();
}

// Records only the sizes, the current one first and 0 when there is no mask. No pixels are kept,
// so the mask is blank after this message runs in either direction.
void QKSelection::resize(int width, int height, const neb::NEBUndoGroupPtr& group) {
    auto message = group->createMessage("resize", std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    auto mask = bitmapData();
    message->setValue("width", mask ? mask->width() : 0, width);
    message->setValue("height", mask ? mask->height() : 0, height);
    group->preSubmit();
}

// The bitmap is converted in place and handed to the message, and undoMessage disposes it after
// drawing it, so a caller must not go on using it. With swap set, rect alone is cut out and saved,
// so it has to cover the area the bitmap will be drawn on.
void QKSelection::applyToSelection(std::shared_ptr<aeris::BitmapData> bitmap, std::optional<aeris::Rectangle> rect,
                                   bool swap, const neb::NEBUndoGroupPtr& group, bool hard, bool animate) {
    auto message =
        group->createMessage("applyToSelection", std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    if (bitmap) {
        if (hard) {
            utils::QKImageUtils::makeHardSelection(bitmap);
        } else {
            utils::QKImageUtils::makeSelection(bitmap);
        }
    }
    aeris::Value data = message->get_data();
    data.set("data", bitmap ? aeris::Value(bitmap) : aeris::Value::null());
    data.set("rect", rectToValue(rect));
    data.set("cached", false);
    data.set("swap", swap);
    data.set("animate", animate);
    group->preSubmit();
}

void QKSelection::replace(std::shared_ptr<aeris::BitmapData> bitmap, std::optional<aeris::Rectangle> rect,
                          const neb::NEBUndoGroupPtr& group, bool hard) {
    applyToSelection(std::move(bitmap), rect, false, group, hard, true);
}

void QKSelection::swap(std::shared_ptr<aeris::BitmapData> bitmap, std::optional<aeris::Rectangle> rect,
                       const neb::NEBUndoGroupPtr& group, bool hard) {
    applyToSelection(std::move(bitmap), rect, true, group, hard, true);
}

void QKSelection::moveBy(const aeris::Point& offset, const neb::NEBUndoGroupPtr& group) {
    auto model = iModel.lock();
    auto mask = bitmapData();
    if (!model || !mask) return;
    // Shifting into a blank bitmap of the model's size crops what leaves the canvas: in a 100
    // pixel wide document, a selection over x 90 to 99 moved by 5 keeps x 95 to 99, so
    // bounds.width is 5.
    auto work = std::make_shared<aeris::BitmapData>(model->width(), model->height(), true, 0x00000000);
    work->copyPixels(mask, aeris::Rectangle(0, 0, mask->width(), mask->height()), offset);
    const aeris::Rectangle bounds = nonZeroBounds(*work);
    std::shared_ptr<aeris::BitmapData> piece;
    // When everything has moved off the canvas, piece stays null and the replace below simply
    // clears the selection.
    if (!bounds.isEmpty()) {
        piece = std::make_shared<aeris::BitmapData>(static_cast<int>(bounds.width), static_cast<int>(bounds.height),
                                                    true, 0x00000000);
        piece->copyPixels(work, bounds, aeris::Point(0, 0));
    }
    replace(piece, bounds, group);
    work->dispose();
}

// Runs a message in either direction. "invert" and "applyToSelection" undo themselves by running
// again, "selectAll" asks for the direction, and "resize" reads its size from the message. An
// unknown selector returns false before anything is changed or announced.
bool QKSelection::undoMessage(const std::shared_ptr<neb::NEBUndoMessage>& message) {
    const std::string& selector = message->get_selector();
    auto model = iModel.lock();
    aeris::Value data = message->get_data();
    // Set where the mask is transparent for certain: no scan of a whole mask for its bounds.
    bool knownEmpty = false;
    if (selector == "invert") {
        invertSelection(bitmapData());
    } else if (selector == "selectAll") {
        auto mask = bitmapData();
        const bool undo = message->get_isUndo();
        // On undo the blank fill has to come first, since the saved piece covers only its own
        // rectangle and the rest would stay selected.
        mask->fillRect(aeris::Rectangle(0, 0, mask->width(), mask->height()), undo ? 0x00000000 : 0xFFFFFFFF);
        if (undo) {
            auto saved = data.get("data").asObject<aeris::BitmapData>();
            std::shared_ptr<aeris::BitmapData> fromFile;
            if (!saved && model) fromFile = model->fileToBitmapData(data.get("dataFile").asObject<aeris::File>());
            if (auto pixels = saved ? saved : fromFile) {
                auto rect = rectFromValue(data.get("rect")).value_or(aeris::Rectangle());
                mask->copyPixels(pixels, aeris::Rectangle(0, 0, pixels->width(), pixels->height()),
                                 aeris::Point(rect.x, rect.y));
            }
            // Only the bitmap just read from the file is released; one held in the message is
            // needed again if the step is redone and undone once more.
            if (fromFile) fromFile->dispose();
        }
    } else if (selector == "applyToSelection") {
        auto mask = bitmapData();
        auto rect = rectFromValue(data.get("rect"));
        std::shared_ptr<aeris::BitmapData> incoming;
        if (data.get("cached").asBool()) {
            if (model) incoming = model->fileToBitmapData(data.get("dataFile").asObject<aeris::File>());
            if (!incoming) {
                // Thrown before the mask is touched, so a lost file leaves the current selection
                // intact rather than wiping it.
                throw aeris::IOError("The saved selection could not be read back.");
            }
        } else {
            incoming = data.get("data").asObject<aeris::BitmapData>();
        }
        std::shared_ptr<aeris::BitmapData> saved;
        std::optional<aeris::Rectangle> savedRect;
        // Without a swap the whole content is cut out below.
        knownEmpty = !incoming && (iEmpty || !data.get("swap").asBool());
        if (!iEmpty) {
            savedRect = data.get("swap").asBool() ? rect.value_or(aeris::Rectangle()) : nonZeroBounds(*mask);
            // The sides are kept at 1 or more because the rectangle may be empty, for instance a
            // swap without one.
            saved =
                std::make_shared<aeris::BitmapData>(std::max(1, static_cast<int>(savedRect->width)),
                                                    std::max(1, static_cast<int>(savedRect->height)), true, 0x00000000);
            // Copy, then blank, then draw the incoming pixels: in any other order the saved piece
            // would hold blank or new pixels.
            saved->copyPixels(mask, *savedRect, aeris::Point(0, 0));
            mask->fillRect(*savedRect, 0x00000000);
        }
        if (incoming) {
            const aeris::Rectangle at = rect.value_or(aeris::Rectangle());
            mask->copyPixels(incoming, aeris::Rectangle(0, 0, incoming->width(), incoming->height()),
                             aeris::Point(at.x, at.y));
            incoming->dispose();
        }
        data.set("data", aeris::Value::null());
        // Without swap the rectangle must now describe the pixels just saved, or null if there
        // were none; with swap the same area is exchanged each time and stays as it is.
        if (!data.get("swap").asBool()) data.set("rect", rectToValue(savedRect));
        storeSaved(data, saved);
    } else if (selector == "resize") {
        if (iSelectionData) iSelectionData->dispose();
        const int width = aeris::toInt32(message->getValue("width").asNumber());
        const int height = aeris::toInt32(message->getValue("height").asNumber());
        iSelectionData = std::make_unique<QKBigData>(static_cast<std::uint32_t>(std::max(width, 1)),
                                                     static_cast<std::uint32_t>(std::max(height, 1)));
        iSelectionData->createLoaded(true, 0);
        knownEmpty = true;
    } else {
        return false;
    }
    // Shortcut for a mask known to be blank: sets what updateAttributes would find and still
    // notifies.
    if (knownEmpty) {
        iEmpty = true;
        iRect = aeris::Rectangle();
        notifyChanged();
    } else {
        update();
    }
    return true;
}

// Frees what a discarded message holds. Only these two selectors store pixels; the others return
// false. The model, while alive, takes charge of deleting the file; without it the file is deleted
// at once.
bool QKSelection::undoDelete(const std::shared_ptr<neb::NEBUndoMessage>& message, bool) {
    const std::string& selector = message->get_selector();
    if (selector != "selectAll" && selector != "applyToSelection") return false;
    aeris::Value data = message->get_data();
    if (auto model = iModel.lock())
        model->deleteUndoFileLater(data, "dataFile");
    else
        deleteUndoFile(data, "dataFile");
    disposeUndoBitmap(data, "data");
    return true;
}

std::uint32_t QKSelection::getColorAtPoint(const aeris::Point& point) const {
    auto mask = bitmapData();
    if (!mask) return 0;
    return mask->getPixel32(aeris::toInt32(point.x), aeris::toInt32(point.y));
}

bool QKSelection::hasSelectionAtPoint(const aeris::Point& point) const {
    // Any alpha of 1 or more passes, since 0x01000000 is the first value above the limit; colour
    // alone does not.
    return !iEmpty && getColorAtPoint(point) > 0x00FFFFFFu;
}

// Compresses the full mask only when it is loaded; restoreSelection is the counterpart and accepts
// only the compressed state.
bool QKSelection::storeSelection() {
    if (!iSelectionData || iSelectionData->state() != QKBigData::STATE_LOADED) return false;
    return iSelectionData->compress();
}

bool QKSelection::restoreSelection() {
    if (!iSelectionData || iSelectionData->state() != QKBigData::STATE_COMPRESSED) return false;
    if (!iSelectionData->uncompress()) return false;
    update();
    return true;
}

void QKSelection::setPreview(bool on) {
    auto model = iModel.lock();
    if (!model || !model->isBigMode() || iEmpty) return;
    if (on) {
        if (iPreviewBitmapData || !iSelectionData || !iSelectionData->bitmapData()) return;
        const int width = model->width();
        const int height = model->height();
        // An 8192x4096 document gives 0.25 and a 2048x1024 preview. A very thin one, such as
        // 10000x2, would round down to height 0, hence the minimum of 1 below.
        const double scale = static_cast<double>(kPreviewSide) / std::max(width, height);
        auto preview =
            std::make_shared<aeris::BitmapData>(std::max(1, static_cast<int>(width * scale)),
                                                std::max(1, static_cast<int>(height * scale)), true, 0x00000000);
        extension::QKExtensionWrapper::get_instance()->bitmapDataResample(
            iSelectionData->bitmapData(), preview, aeris::Rectangle(0, 0, width, height),
            aeris::Rectangle(0, 0, preview->width(), preview->height()));
        iPreviewBitmapData = preview;
        // The full mask may be compressed only after the resampling has read its pixels. The
        // update that follows measures the preview, so iRect is in preview pixels from here on.
        storeSelection();
        update();
    } else if (iPreviewBitmapData) {
        iPreviewBitmapData->dispose();
        // Dropped before the restore, because the update inside restoreSelection would otherwise
        // measure the preview instead of the full mask.
        iPreviewBitmapData.reset();
        restoreSelection();
    }
}

void QKSelection::invertSelection(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    if (!bitmap) return;
    const aeris::Rectangle all(0, 0, bitmap->width(), bitmap->height());
    auto pixels = bitmap->getPixels(all);
    std::uint8_t* p = pixels->data();
    for (std::size_t i = 0; i + 3 < pixels->length(); i += 4) {
        // The first byte of each four is the alpha. Alpha 0 becomes 255 with white, 100 becomes
        // 155 with white, and 255 becomes 0 with the colour zeroed too, so that the pixel counts
        // as unselected.
        const std::uint8_t inverted = static_cast<std::uint8_t>(255 - p[i]);
        const std::uint8_t colour = inverted == 0 ? 0 : 0xFF;
        p[i] = inverted;
        p[i + 1] = p[i + 2] = p[i + 3] = colour;
    }
    // setPixels reads from the array's current position, so it is set back to the start.
    pixels->setPosition(0);
    bitmap->setPixels(all, *pixels);
}

}  // namespace editor::app
