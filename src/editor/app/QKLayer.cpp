/*
 * Holds one layer of the picture: its name, look, pixels, shown bitmap and thumbnail. The pixels
 * live either in iDisBitmapData itself, or, in big mode or once cached, in the store iBigData,
 * where iDisBitmapData is only a display-sized copy of the part in view. Readers and writers of
 * full pixels call lockBigBitmapData, then unlockBigBitmapData, then bitmapDataDidChange if they
 * changed something. That raises iPixelGeneration, and updatePanZoom compares it and other marks
 * with the record in iDisplayMade to decide whether the shown copy can stay. The preview, file
 * cache and mode switch methods move bitmaps between these places, so each must settle who owns a
 * bitmap before disposing of it.
 */
#include "editor/app/QKLayer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "aeris/core/ClassState.h"
#include "aeris/core/OnThreads.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/Matrix.h"
#include "editor/app/QKLayerBigData.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKLayerView.h"
#include "editor/app/QKModel.h"
#include "extension/QKExtensionWrapper.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKPackage.h"
#include "utils/QKUtils.h"

namespace editor::app {

namespace {

// The number for the next default layer name. Each constructor call takes it and moves it on, so
// new layers end in 1, 2, 3 and so on until the state entry below sets it back to 1.
int gQKLayerID = 1;
const aeris::ClassState::Entry kQKLayerState([] { gQKLayerID = 1; });

}  // namespace

// These three arrays run in parallel and are indexed by the blend mode number, so an entry must be
// added or moved in all of them at once: index 5 is "Linear Dodge (Add)" here and "add" in
// cBlendModeFlarion. writeXML saves the bare number, so a new order would change the look of saved
// layers.
const std::array<const char*, 9> QKLayer::cBlendModeIds = {
    "Normal", "Darken", "Multiply", "Lighten", "Screen", "Linear Dodge (Add)", "Overlay", "Difference", "Subtract"};
const std::array<const char*, 9> QKLayer::cBlendModeNames = {
    "$$$/BlendMode/Normal=Normal",     "$$$/BlendMode/Darken=Darken",
    "$$$/BlendMode/Multiply=Multiply", "$$$/BlendMode/Lighten=Lighten",
    "$$$/BlendMode/Screen=Screen",     "$$$/BlendMode/Linear Dodge (Add)=Linear Dodge (Add)",
    "$$$/BlendMode/Overlay=Overlay",   "$$$/BlendMode/Difference=Difference",
    "$$$/BlendMode/Subtract=Subtract"};
const std::array<const char*, 9> QKLayer::cBlendModeFlarion = {"normal", "darken",  "multiply",   "lighten", "screen",
                                                               "add",    "overlay", "difference", "subtract"};

// Returns null for a number outside 0 to 8. setBlendMode relies on that null as its test for a
// valid mode.
const char* QKLayer::blendModeFlarion(int id) {
    if (id < 0 || id >= static_cast<int>(cBlendModeFlarion.size())) return nullptr;
    return cBlendModeFlarion[static_cast<std::size_t>(id)];
}

// Looks the name up on each call rather than keeping it, and gives an empty string for an unknown
// mode.
std::string QKLayer::blendModeName(int id) {
    if (id < 0 || id >= static_cast<int>(cBlendModeNames.size())) return {};
    return neb::NEBLocale::getStringForKey(cBlendModeNames[static_cast<std::size_t>(id)]);
}

std::shared_ptr<QKLayer> QKLayer::createLayerWithSize(int width, int height,
                                                      std::shared_ptr<aeris::BitmapData> bitmap) {
    auto layer = neb::NEBObject::create<QKLayer>();
    layer->initWithSize(width, height, std::move(bitmap));
    return layer;
}

// The sprite carries visibility, alpha and blend mode, while the bitmap inside it carries pixels,
// scale and position. This lets updatePanZoom move and swap the bitmap without touching the
// layer's look.
QKLayer::QKLayer() : iSprite(std::make_shared<aeris::Sprite>()), iBitmap(std::make_shared<aeris::Bitmap>()) {
    iSprite->addChild(iBitmap);
    iName = neb::NEBLocale::getStringForKey("$$$/QKLayer/Layer=Layer ");
    iName += std::to_string(gQKLayerID++);
}

// Takes the bitmap over. If its size differs from the one asked for, it is drawn into a new
// transparent bitmap of the right size and disposed, so the caller must not go on using it. A null
// bitmap gives an empty, fully transparent layer.
void QKLayer::initWithSize(int width, int height, std::shared_ptr<aeris::BitmapData> bitmap) {
    if (bitmap && (bitmap->width() != width || bitmap->height() != height)) {
        auto sized = std::make_shared<aeris::BitmapData>(width, height, true, 0x00000000);
        sized->draw(bitmap, std::nullopt, std::nullopt, "", std::nullopt, true);
        bitmap->dispose();
        bitmap = sized;
    }
    iAlpha = 1;
    setBlendMode(BLEND_MODE_NORMAL);
    if (!bitmap) bitmap = std::make_shared<aeris::BitmapData>(width, height, true, 0x00000000);
    iDisBitmapData = std::move(bitmap);
    iDisplayMade.reset();
    iBitmap->setBitmapData(iDisBitmapData);
}

// Turns the layer into one backed by a store. The old display and the parked one go before
// iBigData is replaced, because both dispose helpers ask the current store whether the bitmap
// belongs to it. Nothing is shown until updatePanZoom runs.
void QKLayer::initWithBigData(std::shared_ptr<QKLayerBigData> data) {
    iAlpha = 1;
    setBlendMode(BLEND_MODE_NORMAL);
    disposeDisBitmapData();
    dropParkedDisplay();
    iBitmap->setBitmapData(nullptr);
    iBigData = std::move(data);
    iDisplayMade.reset();
}

void QKLayer::setVisible(bool visible) {
    iVisible = visible;
    iSprite->setVisible(visible);
}

void QKLayer::setAlpha(double alpha) {
    iAlpha = alpha;
    iSprite->setAlpha(alpha);
}

// An unknown mode returns false and leaves both iBlendMode and the sprite as they were, so the two
// stay in step.
bool QKLayer::setBlendMode(int mode) {
    const char* flarion = blendModeFlarion(mode);
    if (!flarion) return false;
    iBlendMode = mode;
    iSprite->setBlendMode(flarion);
    return true;
}

// The manager is held as a plain pointer and is not owned. It has to be set before isBigMode is
// asked, since the mode is read through it. A layer joining a big model hands its bitmap to a
// store right here.
void QKLayer::setLayerManager(QKLayerManager* manager) {
    iLayerManager = manager;
    if (isBigMode()) bigModeChanged();
}

// A layer without a manager, or whose manager has no model, counts as not big, even if it holds a
// store.
bool QKLayer::isBigMode() const {
    if (!iLayerManager) return false;
    auto model = iLayerManager->model();
    return model && model->isBigMode();
}

// Gives -1 when there is no store, which keeps that case apart from a store that nobody has
// locked, which gives 0.
int QKLayer::bigDataLockCount() const { return iBigData ? iBigData->lockCount() : -1; }

bool QKLayer::bigDataIsDirty() const { return iBigData && iBigData->isDirty(); }

// The store is asked first because with one present iDisBitmapData may have only the size of the
// view, not of the layer.
int QKLayer::bigDataWidth() const {
    if (iBigData) return static_cast<int>(iBigData->width());
    return iDisBitmapData ? iDisBitmapData->width() : 0;
}

int QKLayer::bigDataHeight() const {
    if (iBigData) return static_cast<int>(iBigData->height());
    return iDisBitmapData ? iDisBitmapData->height() : 0;
}

// Goes through the manager so that it knows who holds pixels. Each call needs a matching
// unlockBigBitmapData, with true if the pixels were written to. Without a manager the layer's own
// bitmap is returned and nothing is counted.
std::shared_ptr<aeris::BitmapData> QKLayer::lockBigBitmapData() {
    if (!iLayerManager) return iDisBitmapData;
    return iLayerManager->lockLayerBigBitmapData(*this);
}

bool QKLayer::unlockBigBitmapData(bool dirty) {
    if (!iLayerManager) return false;
    return iLayerManager->unlockLayerBigBitmapData(*this, dirty);
}

// Replaces the pixels and disposes of the old ones. Setting the bitmap that is already in place
// must not dispose of it, hence the comparison.
void QKLayer::setBigBitmapData(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    auto old = exchangeBigBitmapData(bitmap);
    if (old && old != bitmap) old->dispose();
}

// Swaps the pixels and gives the old bitmap to the caller, who then owns it. In big mode the swap
// happens inside the store, otherwise on the shown bitmap itself. A null bitmap is refused and
// also returns null. The thumbnail is not redrawn here.
std::shared_ptr<aeris::BitmapData> QKLayer::exchangeBigBitmapData(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    if (!bitmap) return nullptr;
    if (iBigData && isBigMode()) return iBigData->exchangeBitmapData(bitmap);
    auto old = std::move(iDisBitmapData);
    iDisBitmapData = bitmap;
    iDisplayMade.reset();
    iBitmap->setBitmapData(iDisBitmapData);
    return old;
}

// After the swap the parameter holds the former store, which goes back to the caller undisposed so
// that it can be put in again later. The records of what the display was made from are dropped, as
// they describe the other store. The thumbnail is redrawn at once, the display only at the next
// updatePanZoom.
std::shared_ptr<QKLayerBigData> QKLayer::exchangeBigData(std::shared_ptr<QKLayerBigData> data) {
    std::swap(iBigData, data);
    ++iPixelGeneration;
    iDisplayMade.reset();
    iBandMade.reset();
    updateThumbnail();
    return data;
}

// Moving out of the shared pointer leaves iBigData null, so the layer has no store afterwards and
// the caller holds it. The thumbnail keeps its old picture.
std::shared_ptr<QKLayerBigData> QKLayer::takeBigData() {
    ++iPixelGeneration;
    iDisplayMade.reset();
    iBandMade.reset();
    return std::move(iBigData);
}

// The single-layer form of the call below. The result has one entry per layer passed in, so
// front() is there even when nothing was moved.
bool QKLayer::rearrangeStoredPixels(int width, int height, const aeris::BitmapData::WholeSteps& steps) {
    return rearrangeAllStoredPixels({sharedAs<QKLayer>()}, width, height, steps).front();
}

// Rearranges the pixels of many layers inside their stores and then refreshes what is shown. The
// result lines up with the layers argument; false means the layer was skipped or its store did not
// move, and the caller has to handle it another way.
std::vector<bool> QKLayer::rearrangeAllStoredPixels(const std::vector<std::shared_ptr<QKLayer>>& layers, int width,
                                                    int height, const aeris::BitmapData::WholeSteps& steps) {
    std::vector<bool> done(layers.size(), false);
    if (width < 1 || height < 1) return done;
    std::vector<QKLayerBigData*> stores;
    // Maps a position in stores back to one in layers. With three layers of which the middle one
    // has no store, at is {0, 2}, so moved[1] is reported as done[2].
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (!layers[i]->iBigData || !layers[i]->isBigMode()) continue;
        stores.push_back(layers[i]->iBigData.get());
        at.push_back(i);
    }
    const std::vector<bool> moved =
        QKLayerBigData::rearrangeAllStored(stores, std::uint32_t(width), std::uint32_t(height), steps);
    std::vector<QKLayer*> changed;
    for (std::size_t k = 0; k < at.size(); ++k) {
        if (!moved[k]) continue;
        // The file holds the pixels as they are now: nothing in memory to write back.
        ++layers[at[k]]->iPixelGeneration;
        changed.push_back(layers[at[k]].get());
        done[at[k]] = true;
    }
    showAllStored(changed, width, height);
    return done;
}

// Refreshes displays and thumbnails of many layers at once. It first lists up to two reads per
// layer, runs them on several threads straight from the stored files, and then does the
// bookkeeping and the calls to views back on the calling thread.
void QKLayer::showAllStored(const std::vector<QKLayer*>& changed, int width, int height) {
    // What cannot be read so is read below as any change to a layer is.
    struct Read {
        QKLayer* layer;
        QKLayerBigData::StoredFile file;
        aeris::BitmapData* target;
        aeris::Rectangle from, to;
        bool display, made = false;
    };
    std::vector<Read> reads;
    const auto resample = extension::QKExtensionWrapper::get_instance()->bitmapFileWordsResampler();
    // The reader fills width times height words in one run from row 0, so a bitmap with padding
    // between its rows cannot be a target.
    const auto readable = [](const std::shared_ptr<aeris::BitmapData>& b) {
        return b && !b->disposed() && b->stride() == b->width() * 4;
    };
    for (QKLayer* layer : changed) {
        auto stored = layer->iBigData ? layer->iBigData->storedFile() : std::nullopt;
        auto* manager = layer->iLayerManager;
        // Layers passed over here get no read at all, and the last loop refreshes them through
        // updatePanZoom and updateThumbnail. In preview the shown bitmap has another size and must
        // be left alone.
        if (!resample || !stored || !manager || manager->model()->bigPreviewMode()) continue;
        const int dw = int(manager->displayWidth()), dh = int(manager->displayHeight());
        const aeris::Rectangle& big = manager->bigRect();
        const aeris::Rectangle& display = manager->displayRect();
        if (dw >= 1 && dh >= 1 && big.width >= 1 && big.height >= 1 && display.width >= 1 && display.height >= 1) {
            // A reference to the member, so a bitmap created here becomes the layer's own display.
            auto& shown = layer->iDisBitmapData;
            if (!shown) shown = std::make_shared<aeris::BitmapData>(dw, dh, true, 0u);
            if (shown->width() == dw && shown->height() == dh && readable(shown)) {
                // The record is dropped before the pixels are overwritten. If the read then fails,
                // updatePanZoom finds no record and makes the display again.
                layer->iDisplayMade.reset();
                reads.push_back({layer, *stored, shown.get(), big, display, true});
            }
        }
        int tw = 1, th = 1;
        // Uses the new width and height, which after a quarter turn are the old ones exchanged, so
        // the old thumbnail may no longer fit.
        thumbnailSize(width, height, tw, th);
        auto& thumbnail = layer->iThumbnailBitmapData;
        if (thumbnail && (thumbnail->width() != tw || thumbnail->height() != th)) {
            thumbnail->dispose();
            thumbnail = nullptr;
        }
        if (!thumbnail) thumbnail = std::make_shared<aeris::BitmapData>(tw, th, true, 0u);
        if (readable(thumbnail))
            reads.push_back({layer, *stored, thumbnail.get(), aeris::Rectangle(0, 0, width, height),
                             aeris::Rectangle(0, 0, tw, th), false});
        else
            thumbnail->fillRect(aeris::Rectangle(0, 0, tw, th), 0u);
    }
    std::vector<std::uint32_t*> words;
    // The addresses are collected before the threads start. The bitmaps must not be replaced or
    // resized until the threads are done.
    for (Read& read : reads) words.push_back(read.target->row(0));
    std::atomic<std::size_t> next{0};
    // Each target is cleared by the thread that reads into it: twenty displays of the
    // view's size cleared one after another on the caller's thread took 5 ms of a quarter
    // turn's 80.
    aeris::onThreads(std::clamp<unsigned>(aeris::usableCores(), 1, unsigned(std::max<std::size_t>(reads.size(), 1))),
                     [&](unsigned) {
                         // The shared counter gives each index to exactly one thread, so no two
                         // threads write to the same target. A thread that finishes early simply
                         // takes the next read.
                         for (std::size_t i; (i = next.fetch_add(1)) < reads.size();) {
                             Read& read = reads[i];
                             const auto w = std::uint32_t(read.target->width()),
                                        h = std::uint32_t(read.target->height());
                             std::fill_n(words[i], std::size_t(w) * h, 0u);
                             read.made = QKLayerBigData::resampleStored(read.file, resample, read.from, read.to,
                                                                        words[i], w, h);
                         }
                     });
    std::vector<QKLayer*> thumbnailed;
    for (const Read& read : reads) {
        // The words were written behind the bitmap's back, so it is told now, even after a failed
        // read, since the target was cleared anyway. This must come before version() is recorded
        // below, or the record would not match the bitmap.
        read.target->markChanged();
        if (!read.made) continue;
        QKLayer& layer = *read.layer;
        if (!read.display) {
            thumbnailed.push_back(&layer);
            continue;
        }
        // Records what the display was made from, in the form displayShows compares, so that the
        // updatePanZoom below can keep these pixels instead of reading the layer again.
        layer.iDisplayMade = DisplayMade{read.target,     read.target->version(), layer.iBigData.get(),
                                         read.file.stamp, layer.iPixelGeneration, read.from,
                                         read.to};
    }
    // updatePanZoom places the fresh display or remakes one that failed. A thumbnail that was read
    // needs only the notice to the view, while updateThumbnail both redraws a missing one and
    // sends that notice.
    for (QKLayer* layer : changed) {
        layer->updatePanZoom();
        if (std::find(thumbnailed.begin(), thumbnailed.end(), layer) == thumbnailed.end()) {
            layer->updateThumbnail();
        } else if (auto view = layer->iLayerManager ? layer->iLayerManager->layerView() : nullptr) {
            view->layerBitmapDataChanged(layer->sharedAs<QKLayer>());
        }
    }
}

// The lock itself, without the detour through the manager. Outside big mode the shown bitmap holds
// the full pixels and needs no counting.
std::shared_ptr<aeris::BitmapData> QKLayer::managedLockBigBitmapData() {
    if (iBigData && isBigMode()) return iBigData->lock();
    return iDisBitmapData;
}

// The dirty mark has to be set before the unlock, because the unlock is where pixels are written
// back and freed. Outside big mode there is no lock to give back, so the result is false even if
// the store was marked.
bool QKLayer::managedUnlockBigBitmapData(bool dirty) {
    if (!iBigData) return false;
    if (dirty) iBigData->dirty();
    return isBigMode() ? iBigData->unlock() : false;
}

// Finds the smallest rectangle around the pixels that are not 0, fully transparent black. An empty
// layer gives an empty rectangle. The scan needs the whole layer in memory, so it runs only if
// someone already holds the pixels or the layer is not big.
aeris::Rectangle QKLayer::getBigDataColorBounds() {
    if (iBigData && isBigMode()) {
        // What the last write-back found is still true while nobody holds the pixels.
        if (iBigData->lockCount() == 0) return iBigData->swapRect().value_or(aeris::Rectangle());
        auto pixels = lockBigBitmapData();
        aeris::Rectangle bounds =
            pixels ? pixels->getColorBoundsRect(0xFFFFFFFF, 0x00000000, false) : aeris::Rectangle();
        unlockBigBitmapData(false);
        return bounds;
    }
    if (!iDisBitmapData) return {};
    return iDisBitmapData->getColorBoundsRect(0xFFFFFFFF, 0x00000000, false);
}

// Returns the bytes of a rectangle. Pixels that nobody holds are read as a small piece from the
// store, while held pixels may be newer than the store and are therefore taken from memory under a
// lock.
std::shared_ptr<aeris::ByteArray> QKLayer::bigDataGetPixels(const aeris::Rectangle& rect) {
    auto facade = extension::QKExtensionWrapper::get_instance();
    if (iBigData && isBigMode()) {
        const aeris::Rectangle inside =
            rect.intersection(aeris::Rectangle(0, 0, iBigData->width(), iBigData->height()));
        if (iBigData->lockCount() == 0 && inside.width >= 1 && inside.height >= 1) {
            // Only the rectangle comes into memory, not the whole layer.
            auto piece = std::make_shared<aeris::BitmapData>(static_cast<int>(inside.width),
                                                             static_cast<int>(inside.height), true, 0x00000000);
            const auto saved = iBigData->swapRect();
            // The store keeps only the saved rectangle, and the rest of the piece stays
            // transparent. With inside at (10, 10) sized 100 by 100 and saved at (50, 40) sized
            // 200 by 200, the overlap is (50, 40) sized 60 by 70 and lands at (40, 30) in the
            // piece.
            const aeris::Rectangle stored = saved ? saved->intersection(inside) : aeris::Rectangle();
            bool ok = true;
            if (stored.width >= 1 && stored.height >= 1) {
                ok = iBigData->getPixels(piece, stored, aeris::Point(stored.x - inside.x, stored.y - inside.y));
            }
            // A failed read gives null, so it can be told from a region that is merely empty, for
            // which ok stays true and transparent pixels are returned.
            auto bytes = ok ? facade->getPixels(piece, aeris::Rectangle(0, 0, inside.width, inside.height)) : nullptr;
            piece->dispose();
            return bytes;
        }
        auto pixels = lockBigBitmapData();
        auto bytes = pixels ? facade->getPixels(pixels, rect) : nullptr;
        unlockBigBitmapData(false);
        return bytes;
    }
    if (!iDisBitmapData) return std::make_shared<aeris::ByteArray>();
    return facade->getPixels(iDisBitmapData, rect);
}

// Fills targetRect of the target with a scaled sourceRect of the layer, from the store in big mode
// and from the bitmap otherwise. False means there was no source or the resample did not take
// place, and the caller has to find another way.
bool QKLayer::bigDataGetPixelsResampled(const std::shared_ptr<aeris::BitmapData>& target,
                                        const aeris::Rectangle& sourceRect, const aeris::Rectangle& targetRect) {
    if (iBigData && isBigMode()) return iBigData->getPixelsResampled(target, sourceRect, targetRect);
    if (!iDisBitmapData) return false;
    return extension::QKExtensionWrapper::get_instance()->bitmapDataResample(iDisBitmapData, target, sourceRect,
                                                                             targetRect);
}

// Draws the full pixels with the layer's blend mode. The layer's alpha is not applied; a caller
// who wants it has to put it into colorTransform. The pixels are only read, so the unlock passes
// false.
void QKLayer::drawBitmapData(const std::shared_ptr<aeris::BitmapData>& target,
                             const std::optional<aeris::Matrix>& matrix,
                             const std::optional<aeris::ColorTransform>& colorTransform,
                             const std::optional<aeris::Rectangle>& clip, bool smoothing) {
    if (!target) return;
    auto pixels = lockBigBitmapData();
    if (pixels) {
        const char* blend = blendModeFlarion(iBlendMode);
        target->draw(pixels, matrix, colorTransform, blend ? blend : "", clip, smoothing);
    }
    unlockBigBitmapData(false);
}

void QKLayer::copyPixelBitmapData(const std::shared_ptr<aeris::BitmapData>& target, const aeris::Point& destination) {
    if (!target) return;
    auto model = iLayerManager ? iLayerManager->model() : nullptr;
    // In preview the small display bitmap is copied instead of the full pixels, so the target must
    // be of preview size too.
    if (model && model->bigPreviewMode()) {
        if (iDisBitmapData) {
            target->copyPixels(iDisBitmapData,
                               aeris::Rectangle(0, 0, iDisBitmapData->width(), iDisBitmapData->height()), destination);
        }
        return;
    }
    auto pixels = lockBigBitmapData();
    if (pixels) target->copyPixels(pixels, aeris::Rectangle(0, 0, pixels->width(), pixels->height()), destination);
    unlockBigBitmapData(false);
}

void QKLayer::setBitmapVisible(bool visible) { iBitmap->setVisible(visible); }
bool QKLayer::bitmapVisible() const { return iBitmap->visible(); }

// Fits the layer into the thumbnail box with one scale for both sides, the smaller of the two
// ratios, so the shape is kept. A layer twice as wide as the box and just as high gets the scale
// 0.5. The lower limit of 1 keeps a very thin layer from ending with a side of 0.
void QKLayer::thumbnailSize(int width, int height, int& thumbWidth, int& thumbHeight) {
    if (width < 1 || height < 1) {
        thumbWidth = thumbHeight = 1;
        return;
    }
    const double s = std::min(double(THUMBNAIL_WIDTH) / width, double(THUMBNAIL_HEIGHT) / height);
    thumbWidth = static_cast<int>(std::max(width * s, 1.0));
    thumbHeight = static_cast<int>(std::max(height * s, 1.0));
}

// Redraws the thumbnail without telling anyone; updateThumbnail adds the notice. The bitmap is
// kept while its size still fits, so holders of it see the new picture in the same object.
void QKLayer::createThumbnail() {
    int width = THUMBNAIL_WIDTH;
    int height = THUMBNAIL_HEIGHT;
    // Without a manager the size stays that of the thumbnail box, so the picture fills the box
    // whatever the layer's shape.
    if (iLayerManager) {
        width = bigDataWidth();
        height = bigDataHeight();
    }
    int tw = 1;
    int th = 1;
    thumbnailSize(width, height, tw, th);
    if (iThumbnailBitmapData && (iThumbnailBitmapData->width() != tw || iThumbnailBitmapData->height() != th)) {
        iThumbnailBitmapData->dispose();
        iThumbnailBitmapData = nullptr;
    }
    if (!iThumbnailBitmapData) {
        iThumbnailBitmapData = std::make_shared<aeris::BitmapData>(tw, th, true, 0x00000000);
    } else {
        // The old picture has to be wiped, since the new one may have transparent parts that would
        // leave it showing through.
        iThumbnailBitmapData->fillRect(aeris::Rectangle(0, 0, tw, th), 0x00000000);
    }
    const aeris::Rectangle target(0, 0, tw, th);
    if (iBigData && isBigMode()) {
        // Straight from the buffer: the whole layer never comes into memory for a thumbnail.
        iBigData->getPixelsResampled(iThumbnailBitmapData, aeris::Rectangle(0, 0, width, height), target);
        return;
    }
    auto pixels = lockBigBitmapData();
    if (pixels) {
        const aeris::Rectangle source(0, 0, pixels->width(), pixels->height());
        auto facade = extension::QKExtensionWrapper::get_instance();
        if (!facade->bitmapDataResample(pixels, iThumbnailBitmapData, source, target)) {
            // The native resample only shrinks: a small layer is enlarged here instead.
            const aeris::Matrix scale(tw / source.width, 0, 0, th / source.height, 0, 0);
            iThumbnailBitmapData->draw(pixels, scale, std::nullopt, "", target, false);
        }
    }
    unlockBigBitmapData(false);
}

// Gives the caller a copy to keep. A target of the right size is filled and returned, while any
// other target is disposed and a clone returned, so the caller must go on with the returned bitmap
// and drop the one passed in.
std::shared_ptr<aeris::BitmapData> QKLayer::requestThumbnail(const std::shared_ptr<aeris::BitmapData>& target) {
    if (!iThumbnailBitmapData) createThumbnail();
    const int tw = iThumbnailBitmapData->width();
    const int th = iThumbnailBitmapData->height();
    if (target && target->width() == tw && target->height() == th) {
        target->copyPixels(iThumbnailBitmapData, aeris::Rectangle(0, 0, tw, th), aeris::Point(0, 0));
        return target;
    }
    if (target) target->dispose();
    return iThumbnailBitmapData->clone();
}

void QKLayer::updateThumbnail() {
    createThumbnail();
    if (!iLayerManager) return;
    if (auto view = iLayerManager->layerView()) view->layerBitmapDataChanged(sharedAs<QKLayer>());
}

namespace {

// An attribute's number (blanks around ignored); nullopt for text that is none.
std::optional<double> layerNumberAttribute(const aeris::XML& element, const char* name) {
    auto text = element.attributeIfPresent(name);
    if (!text) return std::nullopt;
    const char* begin = text->c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    while (end && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')) ++end;
    // The whole text has to be a number: "0.5 " is accepted because trailing blanks were skipped,
    // "0.5x" fails on the leftover x, and "inf" fails the finite check.
    if (end == begin || !end || *end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

// Reads the attributes only, not the pixels. A missing or refused attribute leaves the present
// value alone, except the name, which becomes "Layer". For the two flags any text other than
// "true" means false.
void QKLayer::initFromXML(const aeris::XML& element) {
    iName = element.attributeIfPresent("name").value_or("Layer");
    if (auto visible = element.attributeIfPresent("visible")) setVisible(*visible == "true");
    // Outside input: an unknown mode or an opacity outside 0 to 1 is not taken.
    if (auto mode = layerNumberAttribute(element, "blendmode")) {
        // The range is checked while the value is still a double, because converting one too large
        // for an int is undefined. A value of 2.7 is cut to mode 2, and 9 is refused.
        const double whole = std::trunc(*mode);
        if (whole >= 0 && whole < static_cast<double>(cBlendModeFlarion.size())) setBlendMode(static_cast<int>(whole));
    }
    if (auto alpha = layerNumberAttribute(element, "alpha")) {
        if (*alpha >= 0 && *alpha <= 1) setAlpha(*alpha);
    }
    if (auto quickMask = element.attributeIfPresent("quickMask")) iQuickMask = *quickMask == "true";
}

// Writes the attributes that initFromXML reads, plus a data element with the bounds of the pixels.
// The pixels themselves go into the current package.
aeris::XML QKLayer::writeXML() {
    using utils::QKUtils;
    aeris::XML element = aeris::XML::element("layer");
    QKUtils::writeStringAttr("name", iName, std::string(), element);
    QKUtils::writeBooleanAttr("visible", iVisible, true, element);
    QKUtils::writeNumberAttr("alpha", iAlpha, 1, element);
    QKUtils::writeIntAttr("blendmode", iBlendMode, 0, element);
    QKUtils::writeBooleanAttr("quickMask", iQuickMask, false, element);

    // Held over the whole of the data part. The bounds and byte calls below then find the pixels
    // in memory and work on the same current state, instead of loading them again or using what
    // was last saved.
    auto pixels = lockBigBitmapData();
    const double fullWidth = pixels ? pixels->width() : 0;
    const double fullHeight = pixels ? pixels->height() : 0;
    const aeris::Rectangle rect = getBigDataColorBounds();
    auto bytes = bigDataGetPixels(rect);
    aeris::XML data = aeris::XML::element("data");
    QKUtils::writeNumberAttr("x", rect.x, 0, data);
    QKUtils::writeNumberAttr("y", rect.y, 0, data);
    QKUtils::writeNumberAttr("width", rect.width, fullWidth, data);
    QKUtils::writeNumberAttr("height", rect.height, fullHeight, data);
    if (bytes && bytes->length() > 0) {
        // The element keeps only the id that the package returns. The key ends in the layer's
        // index, such as "layerData3", or -1 without a manager. With no current package the bounds
        // are written but no pkgID.
        if (auto package = utils::QKPackage::currentPackage()) {
            const int index = iLayerManager ? iLayerManager->getLayerIndex(this) : -1;
            std::string key = "layerData";
            key += std::to_string(index);
            const std::string id = package->addData(key, bytes, utils::QKPackage::DATA_TYPE_BITMAP);
            data.setAttribute("pkgID", id);
        }
    }
    element.appendChild(data);
    unlockBigBitmapData(false);
    return element;
}

// To be called after the pixels were changed. The dirty mark and the new generation come first:
// without them updatePanZoom could take the old display for a valid one and keep it.
void QKLayer::bitmapDataDidChange() {
    if (iBigData) iBigData->dirty();
    ++iPixelGeneration;
    updatePanZoom();
    updateThumbnail();
}

// The same for a change inside one rectangle, given in layer coordinates. If the display is in
// place it is updated without being replaced, and during a run of edits, such as a brush stroke,
// only the affected rows are read again.
void QKLayer::bitmapDataDidChange(const aeris::Rectangle& rect) {
    auto model = iLayerManager && isBigMode() ? iLayerManager->model() : nullptr;
    const aeris::Rectangle& big = iLayerManager ? iLayerManager->bigRect() : rect;
    const aeris::Rectangle& display = iLayerManager ? iLayerManager->displayRect() : rect;
    const double a = iLayerManager ? iLayerManager->bigToDisplayMatrix().a : 0;
    const int dw = iLayerManager ? static_cast<int>(iLayerManager->displayWidth()) : 0;
    const int dh = iLayerManager ? static_cast<int>(iLayerManager->displayHeight()) : 0;
    // Anything but the display as the last updatePanZoom left it: all of it again.
    const bool inPlace = model && !model->bigPreviewMode() && iBigData && iDisBitmapData &&
                         iBitmap->bitmapData() == iDisBitmapData && iDisBitmapData->width() == dw &&
                         iDisBitmapData->height() == dh && big.width >= 1 && big.height >= 1 && display.width >= 1 &&
                         display.height >= 1 && a > 0 && iBitmap->scaleX() == displayScale().x &&
                         iBitmap->scaleY() == displayScale().y && iBitmap->x() == big.x && iBitmap->y() == big.y;
    if (!inPlace) {
        bitmapDataDidChange();
        return;
    }
    const auto rects = iBigData->resampledRects(big, display);
    // Rows can be patched only onto a display that the last such call left behind: same bitmap,
    // version, generation and mapping. The first change in a run therefore remakes the whole
    // display and records it in iBandMade, and the following ones redo rows only.
    const bool rowsOnly = rects && iBandMade && iBandMade->bitmap == iDisBitmapData.get() &&
                          iBandMade->version == iDisBitmapData->version() &&
                          iBandMade->generation == iPixelGeneration && iBandMade->rects == *rects;
    // The comparison above had to see the old generation, so the record is dropped and the counter
    // raised only now. The record kept by updatePanZoom no longer matches either, so its next call
    // reads the display anew.
    iBandMade.reset();
    iBigData->dirty();
    ++iPixelGeneration;
    // The display as updatePanZoom makes it (the same pixels): only the rows the rectangle's
    // rows land on when the resample's mapping is the one the display was made with, else
    // all of it; its viewers told of the part that shows the rectangle.
    const double sx = display.width / big.width, sy = display.height / big.height;
    // With big at (100, 50) sized 400 by 300 and display at (0, 0) sized 200 by 150, both scales
    // are 0.5. A change at (140, 90) sized 20 by 10 shows at (20, 20) sized 10 by 5. The margin of
    // 2 makes it (18, 18) sized 14 by 9, which covers pixels that the resample blends in from
    // beside it.
    aeris::Rectangle shown(display.x + (rect.x - big.x) * sx, display.y + (rect.y - big.y) * sy, rect.width * sx,
                           rect.height * sy);
    shown.inflate(2, 2);
    iDisBitmapData->lock();
    bool made = rowsOnly && iBigData->getRowsResampled(iDisBitmapData, *rects, rect.y, rect.y + rect.height);
    // Reached when rows could not be patched or that read failed. The display is cleared and
    // filled as a whole, so a half-done patch does not remain.
    if (!made) {
        iDisBitmapData->fillRect(aeris::Rectangle(0, 0, dw, dh), 0x00000000);
        made = iBigData->getPixelsResampled(iDisBitmapData, big, display);
    }
    iDisBitmapData->unlock(shown);
    // The version is read after the unlock so that it includes this very write. After a failed
    // read nothing is recorded, and the next change starts with a full remake.
    if (made && rects) iBandMade = BandMade{iDisBitmapData.get(), iDisBitmapData->version(), iPixelGeneration, *rects};
    iBitmap->setInkBounds(displayInk());
    updateThumbnail();
}

// Moves the pixels to where the new mode keeps them: into a store when the model has become big,
// back into a plain bitmap when it no longer is. A layer already in the right form is left with
// its pixels as they are.
void QKLayer::bigModeChanged() {
    if (isBigMode()) {
        auto bitmap = std::move(iDisBitmapData);
        iDisBitmapData = nullptr;
        iDisplayMade.reset();
        iBitmap->setBitmapData(nullptr);
        // The full bitmap becomes the content of a new store. The unlock that follows gives back
        // the hold the store starts with, so the pixels can be written out and leave memory.
        if (!iBigData && bitmap && iLayerManager) {
            iBigData = iLayerManager->createBigData(bitmap, *this);
            iDisplayMade.reset();
            unlockBigBitmapData(false);
        }
        return;
    }
    if (!iBigData) return;
    disposeDisBitmapData();
    // The order matters. The lock brings the pixels into memory, the exchange with null takes the
    // bitmap out of the store, and only then is the store disposed; otherwise it would take the
    // bitmap, now the layer's own, with it.
    iDisBitmapData = iBigData->lock();
    iDisplayMade.reset();
    iBigData->exchangeBitmapData(nullptr);
    iBigData->empty();
    iBitmap->setBitmapData(iDisBitmapData);
    iBigData->unlock();
    iBigData->dispose();
    iBigData = nullptr;
    iDisplayMade.reset();
    updatePanZoom();
}

// Tells where in the display there can be anything but transparency. No value means it is not
// known, while an empty rectangle means nothing of the layer is in view. It needs a manager and a
// big rectangle with a width and height above 0, as it divides by them.
std::optional<aeris::Rectangle> QKLayer::displayInk() const {
    const auto stored = iBigData ? iBigData->inkRect() : std::nullopt;
    if (!stored) return std::nullopt;
    const aeris::Rectangle& big = iLayerManager->bigRect();
    const aeris::Rectangle& display = iLayerManager->displayRect();
    const aeris::Rectangle inside = stored->intersection(big);
    if (inside.isEmpty()) return aeris::Rectangle();
    // The resample lands its part a pixel or so aside of the exact mapping.
    const double sx = display.width / big.width, sy = display.height / big.height;
    // With big 200 by 200 shown as 100 by 100, both at (0, 0), and stored ink at (150, 20) sized
    // 100 by 40, the visible part is 50 wide. It maps to (75, 10) sized 25 by 20, and the margin
    // makes that (73, 8) sized 29 by 24.
    aeris::Rectangle ink(display.x + (inside.x - big.x) * sx, display.y + (inside.y - big.y) * sy, inside.width * sx,
                         inside.height * sy);
    ink.inflate(2, 2);
    return ink;
}

// The inverse of the zoom: at a zoom of 0.25 the display bitmap is drawn at 4 times its size, so
// it covers the part of the layer it was made from. A factor of 0 or below gives 1 instead of a
// division by it.
aeris::Point QKLayer::displayScale() const {
    const aeris::Matrix m = iLayerManager->bigToDisplayMatrix();
    return aeris::Point(m.a > 0 ? 1 / m.a : 1, m.d > 0 ? 1 / m.d : 1);
}

// Brings the shown bitmap in line with the view's position and zoom. It reads from the store only
// if the present display does not already show the right pixels; otherwise it just sets the place
// and scale again. Outside big mode the bitmap is the layer itself and sits unscaled at the
// origin.
void QKLayer::updatePanZoom() {
    if (!isBigMode()) {
        iBitmap->setScaleX(1);
        iBitmap->setScaleY(1);
        iBitmap->setX(0);
        iBitmap->setY(0);
        return;
    }
    auto model = iLayerManager->model();
    // The preview has its own display from setupForBigPreview, which must stay until
    // endBigPreview.
    if (model->bigPreviewMode()) return;
    const int dw = static_cast<int>(iLayerManager->displayWidth());
    const int dh = static_cast<int>(iLayerManager->displayHeight());
    if (dw < 1 || dh < 1) {
        // No view to show the layer in yet.
        disposeDisBitmapData();
        iBitmap->setBitmapData(nullptr);
        return;
    }
    const aeris::Rectangle& big = iLayerManager->bigRect();
    const aeris::Rectangle& display = iLayerManager->displayRect();
    const bool drawn = iBigData && big.width >= 1 && big.height >= 1 && display.width >= 1 && display.height >= 1;
    // The size is checked besides the record because a resized view needs another bitmap even for
    // the same pixels.
    const bool shows = drawn && iDisBitmapData && iDisBitmapData->width() == dw && iDisBitmapData->height() == dh &&
                       displayShows(big, display);
    if (!shows) {
        iDisplayMade.reset();
        // One kept from before a window turn (a preview's end) is of the old size.
        if (iDisBitmapData && (iDisBitmapData->width() != dw || iDisBitmapData->height() != dh)) disposeDisBitmapData();
        if (!iDisBitmapData) {
            iDisBitmapData = std::make_shared<aeris::BitmapData>(dw, dh, true, 0x00000000);
        } else {
            iDisBitmapData->fillRect(aeris::Rectangle(0, 0, dw, dh), 0x00000000);
        }
    }
    // A record is kept only if the read succeeded and nobody could be changing the pixels
    // meanwhile. Without one, the next call reads again, which costs time but cannot leave an
    // outdated picture.
    if (drawn && !shows && iBigData->getPixelsResampled(iDisBitmapData, big, display) && pixelsSettled()) {
        const aeris::BitmapData* pixels = iBigData->pixelsInMemory();
        iDisplayMade = DisplayMade{iDisBitmapData.get(),
                                   iDisBitmapData->version(),
                                   iBigData.get(),
                                   iBigData->storeStamp(),
                                   iPixelGeneration,
                                   big,
                                   display,
                                   pixels,
                                   pixels ? pixels->version() : 0};
    }
    // The bitmap is placed in layer coordinates. For a big rectangle starting at (400, 200) and a
    // zoom of 0.5, it sits at (400, 200) with a scale of 2.
    const aeris::Point scale = displayScale();
    iBitmap->setBitmapData(iDisBitmapData);
    if (iBigData && big.width >= 1 && big.height >= 1 && display.width >= 1 && display.height >= 1)
        iBitmap->setInkBounds(displayInk());
    iBitmap->setScaleX(scale.x);
    iBitmap->setScaleY(scale.y);
    iBitmap->setX(big.x);
    iBitmap->setY(big.y);
    // The sprite joins the editor's view on the first update that finds one. The contains check
    // keeps later updates from adding it again, which could change its place among the layers.
    if (auto view = model->editorView()) {
        if (view->layerSprite && !view->layerSprite->contains(iSprite)) view->layerSprite->addChild(iSprite);
    }
}

bool QKLayer::pixelsSettled() const {
    // Pixels someone holds may change in memory without a word to the store. The manager's
    // lingering lock is no writer: every other lock moves the store's stamp on.
    if (!iBigData || iBigData->bitmapData()) return false;
    // With nothing in memory, no lock may be open. With pixels in memory, the one lock must be the
    // manager's lingering one for this very layer; a second holder could be a writer.
    if (!iBigData->pixelsInMemory()) return iBigData->lockCount() == 0;
    return iBigData->lockCount() == 1 && iLayerManager && iLayerManager->lingering() == this;
}

// Compares each mark in the record with the present state: the display bitmap and its version, the
// store and its stamp, the generation, both rectangles, and the pixels in memory with their
// version. One difference is enough to have the display read again.
bool QKLayer::displayShows(const aeris::Rectangle& big, const aeris::Rectangle& display) const {
    if (!iDisplayMade || !pixelsSettled()) return false;
    const DisplayMade& made = *iDisplayMade;
    const aeris::BitmapData* pixels = iBigData->pixelsInMemory();
    return made.bitmap == iDisBitmapData.get() && made.version == iDisBitmapData->version() &&
           made.data == iBigData.get() && made.store == iBigData->storeStamp() && made.generation == iPixelGeneration &&
           made.big == big && made.display == display && made.pixels == pixels &&
           (!pixels || made.pixelsVersion == pixels->version());
}

// Replaces the display of the visible part by a small picture of the whole layer. A display with a
// valid record is put aside rather than disposed, so that ending the preview need not read the
// layer again.
void QKLayer::setupForBigPreview() {
    if (!iBigData || !iLayerManager) return;
    auto model = iLayerManager->model();
    dropParkedDisplay();
    if (iDisplayMade && iDisBitmapData) {
        iParkedDisplay = std::move(iDisBitmapData);
        // The moved shared pointer is null afterwards, so the dispose call below cannot hit the
        // parked bitmap. A moved optional still counts as filled, though, and has to be reset by
        // hand.
        iParkedDisplayMade = std::move(iDisplayMade);
        iDisplayMade.reset();
    }
    disposeDisBitmapData();
    // Shown at 1 / scale like the working bitmap it stands beside in the preview.
    const double s = iLayerManager->bigScale();
    // For a model of 4000 by 3000 and a scale of 0.25 the preview bitmap is 1000 by 750, drawn at
    // 4 times its size from the origin.
    const int width = static_cast<int>(model->width() * s);
    const int height = static_cast<int>(model->height() * s);
    iBitmap->setBitmapData(nullptr);
    if (width < 1 || height < 1) return;
    iDisBitmapData = std::make_shared<aeris::BitmapData>(width, height, true, 0x00000000);
    iDisplayMade.reset();
    iBigData->getPixelsResampled(iDisBitmapData, aeris::Rectangle(0, 0, iBigData->width(), iBigData->height()),
                                 aeris::Rectangle(0, 0, width, height));
    iBitmap->setBitmapData(iDisBitmapData);
    iBitmap->setScaleX(1 / s);
    iBitmap->setScaleY(1 / s);
    iBitmap->setX(0);
    iBitmap->setY(0);
}

// The model must have left preview mode before this call, because updatePanZoom returns early
// while the mode is on. The preview bitmap is disposed before the parked display takes its place
// in iDisBitmapData.
void QKLayer::endBigPreview() {
    disposeDisBitmapData();
    // The display from before the preview, which updatePanZoom keeps if it still shows the
    // layer's pixels (their store, its stamp and generation unchanged) and remakes if not.
    if (iParkedDisplay) {
        iDisBitmapData = std::move(iParkedDisplay);
        iDisplayMade = std::move(iParkedDisplayMade);
        iParkedDisplayMade.reset();
    }
    updatePanZoom();
}

// Forgets the parked display. A bitmap that is also the store's own is only let go, not disposed,
// since the store still uses it.
void QKLayer::dropParkedDisplay() {
    if (iParkedDisplay && (!iBigData || iParkedDisplay != iBigData->bitmapData())) iParkedDisplay->dispose();
    iParkedDisplay = nullptr;
    iParkedDisplayMade.reset();
}

// Drops a display that no longer has the view's size, and leaves it to the next updatePanZoom to
// make a new one.
void QKLayer::sizeChanged() {
    if (!isBigMode()) return;
    // A display bitmap of the size stays: the editor tells its size again as it shows, and
    // every layer was read from its file again for the same picture.
    const auto model = iLayerManager->model();
    if (iDisBitmapData && model && !model->bigPreviewMode() &&
        iDisBitmapData->width() == static_cast<int>(iLayerManager->displayWidth()) &&
        iDisBitmapData->height() == static_cast<int>(iLayerManager->displayHeight()))
        return;
    disposeDisBitmapData();
}

// The one place to let go of the shown bitmap, as it spares a bitmap that belongs to the store.
// Call it while iBigData is still the store the bitmap may have come from; a later call could not
// tell.
void QKLayer::disposeDisBitmapData() {
    if (iDisBitmapData && (!iBigData || iDisBitmapData != iBigData->bitmapData())) iDisBitmapData->dispose();
    iDisBitmapData = nullptr;
    iDisplayMade.reset();
}

// Frees the memory of a layer by moving its pixels into a store, also outside big mode, where
// uncacheBitmapFromFile brings them back. With a store already present only the display is
// dropped.
void QKLayer::cacheBitmapToFile() {
    if (!iBigData && iDisBitmapData) {
        std::shared_ptr<QKLayerBigData> parked;
        // Creating the store may throw, for which the layer is prepared: it keeps its bitmap and
        // goes on being shown as before.
        try {
            parked = std::make_shared<QKLayerBigData>(iDisBitmapData);
        } catch (const std::exception&) {
            parked = nullptr;
        }
        // The unlock writes the pixels' colour bounds to the file and frees the bitmap.
        if (!parked || parked->state() == QKBigData::STATE_EMPTY || !parked->unlock()) {
            if (parked) {
                parked->exchangeBitmapData(nullptr);  // the bitmap stays the layer's
                parked->dispose();
            }
            return;
        }
        // Set to null without a dispose, because the successful unlock has already freed the
        // bitmap.
        iDisBitmapData = nullptr;
        iBigData = std::move(parked);
        iDisplayMade.reset();
    }
    disposeDisBitmapData();
    iBitmap->setBitmapData(nullptr);
}

// The way back from cacheBitmapToFile. In big mode it does nothing, since the store is then the
// regular home of the pixels.
void QKLayer::uncacheBitmapFromFile() {
    if (!iBigData || isBigMode()) return;
    const auto saved = iBigData->swapRect();
    auto bitmap = std::make_shared<aeris::BitmapData>(static_cast<int>(iBigData->width()),
                                                      static_cast<int>(iBigData->height()), true, 0x00000000);
    // Only the saved rectangle is read, to its own place in a transparent bitmap of full size. If
    // nothing was saved, the transparent bitmap is already right. On a failed read the store stays
    // with the layer, so the pixels are not given up and a later call can try again.
    if (saved && !saved->isEmpty() && !iBigData->getPixels(bitmap, *saved, saved->topLeft())) {
        bitmap->dispose();
        extension::QKExtensionWrapper::get_instance()->traceMessage(
            "QKLayer.uncacheBitmapFromFile: the parked pixels could not be read.");
        return;
    }
    // The store may go only now that its pixels are safely in the new bitmap.
    iBigData->dispose();
    iBigData = nullptr;
    disposeDisBitmapData();
    iDisBitmapData = std::move(bitmap);
    iDisplayMade.reset();
    iBitmap->setBitmapData(iDisBitmapData);
    updatePanZoom();
}

// Frees everything the layer holds. The manager is told first, while the layer still has its
// store. The two bitmap helpers come before the store is disposed, because they ask it which
// bitmaps are its own.
void QKLayer::releaseLayer() {
    if (iLayerManager) iLayerManager->layerReleased(*this);
    disposeDisBitmapData();
    dropParkedDisplay();
    if (iBigData) iBigData->dispose();
    iBigData = nullptr;
    iDisplayMade.reset();
    iBitmap->setBitmapData(nullptr);
    if (iThumbnailBitmapData) iThumbnailBitmapData->dispose();
    iThumbnailBitmapData = nullptr;
}

}  // namespace editor::app
