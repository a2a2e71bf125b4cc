/*
 * Keeps a model's layer stack, its current layer and the scratch bitmap that strokes and previews
 * draw in before they reach the layer. User commands open an undo group, record messages in it
 * through the methods ending in Undo and submit it; undoMessage then carries each message out,
 * forward or back, with the plain methods such as insertLayer and doSelectLayer. The scratch
 * bitmap lives in a small display tree that setupWorkingBitmap builds and embedWorkingLayer hangs
 * in the current layer's sprite, with the layer's own bitmap moved inside it. In big mode one
 * layer at a time may linger, its pixels still locked, and iPanZoom holds which part of the
 * document is shown and at what scale. Anything that tears the tree down must first hand the
 * layer's bitmap back to its own sprite.
 */
#include "editor/app/QKLayerManager.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/BlendMode.h"
#include "editor/app/QKColorMatcher.h"
#include "editor/app/QKLayerFlatten.h"
#include "editor/app/QKLayerView.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/app/QKSelection.h"
#include "extension/QKExtensionWrapper.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBUndoMessage.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKClipboard.h"

namespace editor::app {

using neb::NEBUndoGroupPtr;
using neb::NEBUndoMessage;

namespace {

// Null for a message without that entry as well as for one holding null; undoMessage takes that as
// not its own and undoDelete as nothing to release.
QKLayerPtr layerOf(const std::shared_ptr<NEBUndoMessage>& message, const char* key) {
    auto value = message->get_data().get(key);
    return value.isNullOrUndefined() ? nullptr : value.asObject<QKLayer>();
}

}  // namespace

QKLayerManager::QKLayerManager(const std::shared_ptr<QKModel>& model) : iModel(model) {}

// Without a model the answer is -1, the same "not in the list" that callers test for with < 0. The
// insert paths add 1 to the index, so -1 turns into 0, the bottom of the stack.
int QKLayerManager::getLayerIndex(const QKLayer* layer) const {
    auto m = model();
    return m ? m->getLayerIndex(layer) : -1;
}

void QKLayerManager::insertLayer(const QKLayerPtr& layer, int index) {
    auto m = model();
    if (!m || !layer) return;
    // The manager first: a new layer of a big document (its pixels already in their buffer)
    // is big from the start, and is not read back whole and stored again.
    layer->setLayerManager(this);
    // The counterpart of cacheBitmapToFile in removeLayer: a layer coming back through undo has
    // its bitmap in a file and needs it again before it joins the list.
    layer->uncacheBitmapFromFile();
    m->insertLayer(layer, index);
    if (iLayerView) iLayerView->updateItemList();
    layer->updatePanZoom();
}

// The layer object outlives its removal, since the history may put it back, so its bitmap goes to
// a file once it has left the list and the view.
void QKLayerManager::removeLayer(const QKLayerPtr& layer) {
    auto m = model();
    if (!m || !layer) return;
    m->removeLayer(layer);
    // Clears only the current layer and its sprite's flag; the working container stays where it
    // hangs until the next setCurrentLayer. Commands that remove the current layer therefore
    // select another one first.
    if (iCurrentLayer == layer) keepPictureBelow(nullptr);
    if (iLayerView) iLayerView->updateItemList();
    layer->cacheBitmapToFile();
}

// The order matters. The old layer's quick mask is hidden while it is still current, the working
// tree has to exist before embedWorkingLayer can move it, and showQuickMask comes last because it
// measures iWorkingLayer, whose size includes the new layer's bitmap only once that is embedded.
void QKLayerManager::setCurrentLayer(const QKLayerPtr& layer) {
    if (iCurrentLayer && iCurrentLayer->quickMask()) hideQuickMask();
    keepPictureBelow(layer);
    setupWorkingBitmap();
    embedWorkingLayer();
    if (layer && layer->quickMask()) showQuickMask();
}

// Moves the flag along with the current layer, so the sprite losing its place stops keeping a
// picture. Called with the layer that is already current, it sets the flag false and then true,
// which leaves it on.
void QKLayerManager::keepPictureBelow(const QKLayerPtr& current) {
    if (iCurrentLayer && iCurrentLayer->sprite()) iCurrentLayer->sprite()->setKeepsPictureBelow(false);
    iCurrentLayer = current;
    // A redraw of part of the layer painted composites the layers under it as one picture.
    if (iCurrentLayer && iCurrentLayer->sprite()) iCurrentLayer->sprite()->setKeepsPictureBelow(true);
}

// Moves the working tree from the sprite of the previous current layer to that of the new one.
// Afterwards iWorkingLayer holds the new layer's bitmap at index 0 and the stroke's sprite above
// it, so a stroke is blended onto the layer's pixels before the result meets the layers below.
void QKLayerManager::embedWorkingLayer() {
    if (!iWorkingContainer || !iWorkingLayer) return;
    if (auto parent = iWorkingContainer->parent()) {
        // The previous current layer's bitmap goes home first.
        auto previous = iWorkingLayer->numChildren() > 0 ? iWorkingLayer->getChildAt(0) : nullptr;
        // Child 0 is a layer's bitmap only while one is embedded. Otherwise it is
        // iWorkingSelectionLayer, which belongs to the tree and must not be handed to a layer's
        // sprite.
        if (previous && previous != iWorkingSelectionLayer) parent->addChild(previous);
    }
    // With nothing selected the tree hangs nowhere but is kept, ready to be embedded at the next
    // selection.
    if (!iCurrentLayer) {
        if (auto parent = iWorkingContainer->parent()) parent->removeChild(iWorkingContainer);
        return;
    }
    iWorkingLayer->addChildAt(iCurrentLayer->bitmap(), 0);
    iCurrentLayer->sprite()->addChild(iWorkingContainer);
}

// The half-transparent red lies below the working layer, which then erases it by its own alpha.
// Where the mask is opaque the red is gone, and where the mask is clear the full 50% red remains,
// so red marks what is not selected.
void QKLayerManager::showQuickMask() {
    iQuickMaskShown = true;
    if (!iQuickMaskLayer || !iWorkingLayer) return;
    auto& graphics = iQuickMaskLayer->graphics();
    graphics.clear();
    graphics.beginFill(0xFF0000, 0.5);
    graphics.drawRect(0, 0, iWorkingLayer->width(), iWorkingLayer->height());
    graphics.endFill();
    iWorkingLayer->setBlendMode(aeris::BlendMode::ERASE);
}

void QKLayerManager::hideQuickMask() {
    iQuickMaskShown = false;
    if (!iQuickMaskLayer || !iWorkingLayer) return;
    iQuickMaskLayer->graphics().clear();
    // Back to LAYER, or the next ordinary layer embedded here would go on erasing what lies under
    // it inside the container instead of being drawn.
    iWorkingLayer->setBlendMode(aeris::BlendMode::LAYER);
}

// Brings the mask over the working bitmap in line with the model's selection, for instance after
// the selection changed while the tree stands.
void QKLayerManager::updateSelection() {
    if (!iSelectionBitmap) return;
    auto m = model();
    auto selection = m ? m->selection() : nullptr;
    iSelectionBitmap->setBitmapData(selection ? selection->bitmapData() : nullptr);
    // An empty selection means no restriction, not that nothing may be painted: as an ALPHA mask
    // it would hide the whole stroke, so it is made invisible instead.
    iSelectionBitmap->setVisible(iUseSelection && selection && !selection->empty());
}

std::shared_ptr<aeris::BitmapData> QKLayerManager::lockLayerBigBitmapData(QKLayer& layer) {
    return layer.managedLockBigBitmapData();
}

// Gives back one lock on a layer's pixels. The count is read before anything is released, because
// a count of exactly 1 means the caller holds the last lock, and that is the one worth keeping
// when layers may linger.
bool QKLayerManager::unlockLayerBigBitmapData(QKLayer& layer, bool dirty) {
    const int count = layer.bigDataLockCount();
    auto m = model();
    const bool big = m && m->isBigMode();
    // The message is only traced. A count below 1 then takes the plain unlock path, as it differs
    // from 1.
    if (count < 1 && big) {
        std::string text = "QKLayerManager.unlockLayerBigBitmapData lock is less than 0! ";
        text += std::to_string(count);
        text += ' ';
        text += layer.name();
        extension::QKExtensionWrapper::get_instance()->traceMessage(text);
    }
    if (!iLetLayerLinger || count != 1) return layer.managedUnlockBigBitmapData(dirty);
    // The last lock: the stack keeps one, with the caller's dirt recorded.
    layer.managedLockBigBitmapData();
    layer.managedUnlockBigBitmapData(dirty);
    // Traced from a count of 1: the extra lock makes it 2, the caller's unlock brings it back to
    // 1, and that remaining lock now belongs to iLingeringLayer. lingeringLayer gives it up later
    // with dirty false, which is enough because the caller's dirty flag was passed on just above.
    lingeringLayer(&layer);
    return false;
}

// The layer whose data is made becomes the lingering one at once, and whichever layer lingered
// before gives up its lock. With lingering off the call leaves no layer lingering.
std::shared_ptr<QKLayerBigData> QKLayerManager::createBigData(const std::shared_ptr<aeris::BitmapData>& bitmap,
                                                              QKLayer& layer) {
    auto data = std::make_shared<QKLayerBigData>(bitmap);
    lingeringLayer(&layer);
    return data;
}

// Puts a new layer, or none, in the single lingering place. If A lingers and B comes in, B is held
// and A is unlocked; if A comes in again, nothing is unlocked, so its one kept lock is not given
// back twice. The member is set before the unlock, so code reached from the unlock already sees
// the new holder.
void QKLayerManager::lingeringLayer(QKLayer* layer) {
    QKLayerPtr old = std::move(iLingeringLayer);
    // A shared reference, so the lingering layer stays alive until it is replaced or dropped. With
    // lingering off, any layer passed in counts as none.
    iLingeringLayer = iLetLayerLinger && layer ? layer->sharedAs<QKLayer>() : nullptr;
    if (old && old != iLingeringLayer) old->managedUnlockBigBitmapData(false);
}

// Switching off gives the kept lock back at once. Switching on holds nothing yet; the next last
// unlock or createBigData fills the place.
void QKLayerManager::setLingerLayer(bool allow) {
    iLetLayerLinger = allow;
    if (!allow) lingeringLayer(nullptr);
}

void QKLayerManager::layerReleased(QKLayer& layer) {
    // Its pixels are about to go: nothing to write back.
    if (iLingeringLayer.get() == &layer) iLingeringLayer = nullptr;
}

// Only notes that the bitmap is clear, it clears nothing: the caller must have filled it with
// zeros just before. The note is a pointer together with a version, and endPreviewBitmap trusts it
// only if both still match.
void QKLayerManager::workingBitmapIsClear() {
    // Every change moves the version on, so a later drawing is noticed.
    iWorkingClearBitmap = iWorkingBitmapData.get();
    iWorkingClearVersion = iWorkingBitmapData ? iWorkingBitmapData->version() : 0;
}

// Makes the working bitmap fit the document, or the reduced size of a big preview, and builds the
// display tree at the first call. Calling it again with nothing changed keeps the bitmap and its
// pixels and only sets the scale anew.
void QKLayerManager::setupWorkingBitmap() {
    auto m = model();
    if (!m || m->width() < 1 || m->height() < 1) return;
    double s = 1;
    // The longer side becomes the preview size: for 8000 x 6000 and a size of 1000, s is 0.125,
    // the bitmap is 1000 x 750 and iWorkingScale is 8.
    if (m->bigPreviewMode()) s = m->bigPreviewSize() / static_cast<double>(std::max(m->width(), m->height()));
    // The cut to an integer can reach 0 on a very thin picture: 10000 x 4 at s = 0.1 has a height
    // of 0.4. At least one pixel is kept.
    const int width = std::max(1, static_cast<int>(m->width() * s));
    const int height = std::max(1, static_cast<int>(m->height() * s));
    bool made = false;
    if (!iWorkingBitmapData || iWorkingBitmapData->width() != width || iWorkingBitmapData->height() != height) {
        const bool full = width == m->width() && height == m->height();
        // Going from full size to a preview, the full bitmap is put aside rather than freed, so
        // that the end of the preview can take it back without a new allocation. In the other size
        // changes the old bitmap is disposed of.
        if (iWorkingBitmapData && !full && !iWorkingAside && iWorkingBitmapData->width() == m->width() &&
            iWorkingBitmapData->height() == m->height()) {
            // Clear only if nothing drew in it while it was aside either.
            iWorkingAsideClearVersion = iWorkingBitmapData.get() == iWorkingClearBitmap
                                            ? std::optional<std::uint64_t>(iWorkingClearVersion)
                                            : std::nullopt;
            iWorkingAside = std::move(iWorkingBitmapData);
        } else if (iWorkingBitmapData) {
            iWorkingBitmapData->dispose();
        }
        iWorkingBitmapData = nullptr;
        // A bitmap put aside for another document size is of no use any more and is freed here,
        // before the next test could bring it back.
        if (iWorkingAside && (iWorkingAside->width() != m->width() || iWorkingAside->height() != m->height())) {
            iWorkingAside->dispose();
            iWorkingAside = nullptr;
        }
        if (full && iWorkingAside) {
            iWorkingBitmapData = std::move(iWorkingAside);
            // An empty iWorkingAsideClearVersion, meaning it was not known clear when put aside,
            // differs from every version and so leads to a fill. An equal version means that
            // nothing was drawn since it was last clear, and the fill is skipped.
            if (iWorkingAsideClearVersion != iWorkingBitmapData->version())
                iWorkingBitmapData->fillRect(iWorkingBitmapData->rect(), 0x00000000);
        } else {
            iWorkingBitmapData = std::make_shared<aeris::BitmapData>(width, height, true, 0x00000000);
        }
        made = true;
        // Clear now: the preview's end has no 64 MB to clear again before an apply.
        workingBitmapIsClear();
    }
    iWorkingScale = 1 / s;
    auto selection = m->selection();
    // The tree is built once and then kept. A later change of size only swaps the data inside the
    // two bitmaps, so the tree stays embedded in the current layer's sprite.
    if (!iWorkingBitmap) {
        iWorkingBitmap = std::make_shared<aeris::Bitmap>(iWorkingBitmapData);
        iSelectionBitmap = std::make_shared<aeris::Bitmap>(selection ? selection->bitmapData() : nullptr);
        // ALPHA multiplies what is already drawn in the same group by the selection's alpha. It
        // therefore has to come after the working bitmap and inside a sprite of blend mode LAYER,
        // which confines the effect to the stroke.
        iSelectionBitmap->setBlendMode(aeris::BlendMode::ALPHA);
        iSelectionBitmap->setVisible(iUseSelection && selection && !selection->empty());
        iWorkingSelectionLayer = std::make_shared<aeris::Sprite>();
        iWorkingSelectionLayer->setBlendMode(aeris::BlendMode::LAYER);
        iWorkingSelectionLayer->addChild(iWorkingBitmap);
        iWorkingSelectionLayer->addChild(iSelectionBitmap);
        iWorkingLayer = std::make_shared<aeris::Sprite>();
        iWorkingLayer->setBlendMode(aeris::BlendMode::LAYER);
        iWorkingLayer->addChild(iWorkingSelectionLayer);
        iQuickMaskLayer = std::make_shared<aeris::Sprite>();
        iWorkingContainer = std::make_shared<aeris::Sprite>();
        iWorkingContainer->setBlendMode(aeris::BlendMode::LAYER);
        // First child, so it lies under iWorkingLayer: showQuickMask relies on the working layer
        // erasing what is below it in this container.
        iWorkingContainer->addChild(iQuickMaskLayer);
        iWorkingContainer->addChild(iWorkingLayer);
    } else if (made) {
        iWorkingBitmap->setBitmapData(iWorkingBitmapData);
        iSelectionBitmap->setBitmapData(selection ? selection->bitmapData() : nullptr);
    }
    // Stretches a reduced working bitmap over the document's size again: 1000 x 750 at a scale of
    // 8 covers 8000 x 6000. At full size the scale is 1.
    iWorkingSelectionLayer->setScaleX(iWorkingScale);
    iWorkingSelectionLayer->setScaleY(iWorkingScale);
}

// Has the working bitmap's memory touched ahead of its use, once for each bitmap and block of
// memory; repeated calls cost only the comparison.
void QKLayerManager::readyWorkingBitmap() {
    if (!iWorkingBitmapData || iWorkingBitmapData->disposed()) return;
    // By its memory too: an apply swaps the working pixels into the layer and leaves fresh
    // ones, which the next apply would otherwise fault in as it writes.
    const std::uint32_t* memory = iWorkingBitmapData->row(0);
    // Both have to match. The remembered bitmap is locked from a reference that does not keep it
    // alive, so a new bitmap that happens to lie at an old one's address is not mistaken for it,
    // and the row pointer shows when the same bitmap has received other memory.
    if (iWorkingReadied.lock() == iWorkingBitmapData && iWorkingReadiedMemory == memory) return;
    iWorkingReadied = iWorkingBitmapData;
    iWorkingReadiedMemory = memory;
    iWorkingBitmapData->touchAhead();
}

// Prepares the scratch bitmap for a stroke and returns it for drawing, or null when there is no
// current layer or no working bitmap can be made. The alpha goes on the bitmap and the blend mode
// on the sprite around it and the selection, so the stroke is cut by the selection first and then
// blended as one piece.
std::shared_ptr<aeris::Bitmap> QKLayerManager::beginWorkingBitmap(double alpha, const std::string& blendMode,
                                                                  bool useSelection) {
    if (!iCurrentLayer) return nullptr;
    if (!iWorkingBitmap) {
        // Taken down by a save: editing goes on.
        setupWorkingBitmap();
        embedWorkingLayer();
        if (!iWorkingBitmap) return nullptr;
    }
    // The stroke's stamps write it frame by frame: its memory is made ready meanwhile (asked
    // for at the press, not when it is made, so an open does not hold it all).
    if (iWorkingBitmapData) iWorkingBitmapData->touchAhead();
    iWorkingBitmap->setAlpha(alpha);
    iWorkingSelectionLayer->setBlendMode(blendMode);
    // Remembered beyond this call, so that updateSelection, if the selection changes during the
    // stroke, keeps to the same choice. endWorkingBitmap sets it back to true.
    iUseSelection = useSelection;
    auto m = model();
    auto selection = m ? m->selection() : nullptr;
    iSelectionBitmap->setVisible(useSelection && selection && !selection->empty());
    return iWorkingBitmap;
}

// Ends what beginWorkingBitmap began. Only the given rectangle is cleared, so it has to cover all
// that the stroke drew; without one the pixels stay in the bitmap.
void QKLayerManager::endWorkingBitmap(const std::optional<aeris::Rectangle>& rect) {
    // Set again unchanged, the blend mode redrew the whole canvas (13 ms of 20 layers in the
    // frame that ends a big-mode stroke's commit).
    if (iWorkingSelectionLayer && iWorkingSelectionLayer->blendMode() != aeris::BlendMode::LAYER)
        iWorkingSelectionLayer->setBlendMode(aeris::BlendMode::LAYER);
    if (rect && iWorkingBitmapData) iWorkingBitmapData->fillRect(*rect, 0x00000000);
    iUseSelection = true;
}

// Shows a copy of the current layer in place of the layer itself and returns that copy for a
// filter to draw on. Null means there is no layer or no working bitmap; otherwise endPreviewBitmap
// must follow, since the layer's own bitmap stays hidden until then.
std::shared_ptr<aeris::BitmapData> QKLayerManager::beginPreviewBitmap(bool bigPreview, int size) {
    auto m = model();
    if (!m || !iCurrentLayer) return nullptr;
    // Before the working bitmap is looked at, because setupWorkingBitmap takes its size from the
    // model's preview mode.
    if (m->isBigMode() && bigPreview) m->setBigPreviewMode(true, size);
    if (!iWorkingBitmap) {
        setupWorkingBitmap();
        embedWorkingLayer();
        if (!iWorkingBitmap) return nullptr;
    }
    iWorkingBitmap->setAlpha(iCurrentLayer->alpha());
    const char* blend = QKLayer::blendModeFlarion(iCurrentLayer->blendMode());
    iWorkingBitmap->setBlendMode(blend ? blend : aeris::BlendMode::NORMAL);
    // The copy is of the layer as a whole, so the selection must not cut it: outside the selection
    // the picture would show a hole.
    iSelectionBitmap->setVisible(false);
    iCurrentLayer->copyPixelBitmapData(iWorkingBitmapData, aeris::Point(0, 0));
    iCurrentLayer->setBitmapVisible(false);
    return iWorkingBitmapData;
}

// Undoes beginPreviewBitmap; the rectangle passed in is not used. The preview mode is ended first,
// so the clearing below acts on whichever working bitmap is in place after that.
void QKLayerManager::endPreviewBitmap(const std::optional<aeris::Rectangle>&) {
    auto m = model();
    if (!m) return;
    if (m->bigPreviewMode()) m->setBigPreviewMode(false, QKModel::DEFAULT_BIG_PREVIEW_SIZE);
    m->setupWorkingRect();
    // The whole bitmap: a preview may have drawn anywhere.
    const bool clear = iWorkingBitmapData && iWorkingBitmapData.get() == iWorkingClearBitmap &&
                       iWorkingBitmapData->version() == iWorkingClearVersion;
    // The fill itself moves the version on, which is why workingBitmapIsClear is called after it
    // and not before: a note taken earlier would already be out of date.
    if (iWorkingBitmapData && !clear) {
        iWorkingBitmapData->fillRect(aeris::Rectangle(0, 0, iWorkingBitmapData->width(), iWorkingBitmapData->height()),
                                     0x00000000);
    }
    // Known clear from here until something draws in it: the next big preview's end, giving
    // it back, need not clear 64 MB again.
    workingBitmapIsClear();
    if (iCurrentLayer) iCurrentLayer->setBitmapVisible(true);
}

// Frees the pixels but leaves the display tree standing. The next setupWorkingBitmap finds no
// data, makes a new bitmap and puts it into the same tree.
void QKLayerManager::disposeWorkingBitmap() {
    if (iWorkingAside) iWorkingAside->dispose();
    iWorkingAside = nullptr;
    if (!iWorkingBitmapData) return;
    iWorkingBitmapData->dispose();
    iWorkingBitmapData = nullptr;
    if (iWorkingBitmap) iWorkingBitmap->setBitmapData(nullptr);
}

// Tells whether a fill of the layer, or of the current one if none is given, would change nothing
// to be seen. It stacks the visible normal layers above over the area to be filled and looks for a
// pixel that is not fully opaque. Nothing to fill, such as a hidden layer or an empty area, counts
// as hidden too.
bool QKLayerManager::fillWillBeHidden(const QKLayerPtr& which) {
    auto m = model();
    const QKLayerPtr layer = which ? which : iCurrentLayer;
    if (!m || !layer || !layer->visible()) return true;
    auto selection = m->selection();
    const aeris::Rectangle area =
        selection && !selection->empty() ? selection->getRect() : aeris::Rectangle(0, 0, m->width(), m->height());
    if (!(area.width > 0) || !(area.height > 0)) return true;
    const int index = getLayerIndex(layer.get());
    const auto& list = m->layerList();
    if (index < 0) return true;
    // The top layer has nothing over it, so its fill shows.
    if (index + 1 >= static_cast<int>(list.size())) return false;
    auto cover = std::make_shared<aeris::BitmapData>(static_cast<int>(std::ceil(area.width)),
                                                     static_cast<int>(std::ceil(area.height)), true, 0x00000000);
    // Moves the area's corner to the cover's origin: with the area at (100, 50), document pixel
    // (100, 50) is drawn at (0, 0). The cover thus needs only the size of the area.
    const aeris::Matrix shift(1, 0, 0, 1, -area.x, -area.y);
    for (std::size_t i = static_cast<std::size_t>(index) + 1; i < list.size(); ++i) {
        const auto& above = list[i];
        // With other blend modes the pixels below still influence the result, so such a layer
        // cannot count as a cover. Leaving it out can only turn the answer towards "visible".
        if (!above->visible() || above->blendMode() != QKLayer::BLEND_MODE_NORMAL) continue;
        above->drawBitmapData(cover, shift, aeris::ColorTransform(1, 1, 1, above->alpha()));
    }
    // Bounds of the pixels whose alpha is not 255; empty means covered everywhere. Two opaque
    // layers above at alpha 0.5 add up to only 0.75, so the fill would still show through.
    const aeris::Rectangle open = cover->getColorBoundsRect(0xFF000000, 0xFF000000, false);
    cover->dispose();
    return open.isEmpty();
}

// Takes the pan and zoom from the editor view, or an unscrolled view at zoom 1 if there is none.
// Outside big mode iPanZoom is left as it was.
void QKLayerManager::setupPanZoomParams() {
    auto m = model();
    if (!m || !m->isBigMode()) return;
    if (auto view = m->editorView()) {
        setPanZoomParams(view->scrollOffset, view->zoomFactor, view->interfaceZoom);
    } else {
        setPanZoomParams(aeris::Point(0, 0), 1, 1);
    }
}

void QKLayerManager::sizeChanged() {
    auto m = model();
    if (!m) return;
    // Stored even during a preview, where the method stops just below: endBigLayersForPreview then
    // computes the view's pan and zoom with the new size.
    if (auto view = m->editorView()) setDisplaySize(view->width, view->height);
    // A big document's preview shows the whole picture at a scale of its own, whatever the
    // view's size: that pan and zoom and the layers' pictures stay, and the view's own are
    // taken again as the preview ends.
    if (iPanZoomBeforePreview) return;
    setupPanZoomParams();
    for (const auto& layer : m->layerList()) layer->sizeChanged();
}

// Takes the layers from one mode to the other. iPanZoom is set first, so that it is already valid
// for the layers as they change over.
void QKLayerManager::bigModeChanged() {
    auto m = model();
    if (!m) return;
    setupPanZoomParams();
    // No lock may be kept over the change, as it would hold one layer's pixels while its storage
    // switches. Lingering comes back after the loop, in big mode only.
    setLingerLayer(false);
    // A copy: a layer's change never reorders the list, but keep the walk independent.
    const auto layers = m->layerList();
    for (const auto& layer : layers) layer->bigModeChanged();
    setLingerLayer(m->isBigMode());
    updateLayerPanZoom();
}

void QKLayerManager::updateLayerPanZoom() {
    auto m = model();
    if (!m) return;
    for (const auto& layer : m->layerList()) layer->updatePanZoom();
}

// Puts all layers into the reduced picture of a big preview. The whole document is mapped to it:
// 8000 x 6000 with a preview size of 1000 gives a display rectangle of 1000 x 750 at a scale of
// 0.125.
void QKLayerManager::setupBigLayersForPreview() {
    auto m = model();
    if (!m || !m->isBigMode()) return;
    const double s = m->bigPreviewSize() / static_cast<double>(std::max(m->width(), m->height()));
    // Besides keeping the values for the way back, a filled iPanZoomBeforePreview is what tells
    // sizeChanged that a preview is running.
    iPanZoomBeforePreview = iPanZoom;
    iPanZoom.bigRect = aeris::Rectangle(0, 0, m->width(), m->height());
    iPanZoom.displayRect = aeris::Rectangle(0, 0, static_cast<int>(m->width() * s), static_cast<int>(m->height() * s));
    iPanZoom.scale = s;
    for (const auto& layer : m->layerList()) layer->setupForBigPreview();
    setupWorkingBitmap();
}

void QKLayerManager::endBigLayersForPreview() {
    auto m = model();
    if (!m || !m->isBigMode()) return;
    // The view's pan and zoom again; without a view, those from before the preview.
    if (m->editorView() || !iPanZoomBeforePreview)
        setupPanZoomParams();
    else
        iPanZoom = *iPanZoomBeforePreview;
    // From here on sizeChanged reaches the layers again.
    iPanZoomBeforePreview.reset();
    for (const auto& layer : m->layerList()) layer->endBigPreview();
    // Once the model's preview mode is off, this is where the full-size bitmap that was put aside
    // comes back.
    setupWorkingBitmap();
}

// Turns the selection into a layer that can be painted on: a copy of its bitmap goes on top as the
// mask and becomes current, and the selection itself is cleared. All of it is one group, hence one
// undo step. Without a selection bitmap nothing happens.
void QKLayerManager::enterQuickMaskMode() {
    auto m = model();
    if (!m || isQuickMaskMode() || !m->selection() || !m->selection()->bitmapData()) return;
    iLastLayerBeforeQuickMask = iCurrentLayer;
    auto group = newGroup("$$$/QKLayerManager/Enter Quick Mask Mode=Enter Quick Mask Mode");
    // A clone, so that neither painting on the mask nor the clearing of the selection further down
    // touches the other's pixels.
    auto mask = QKLayer::createLayerWithSize(m->width(), m->height(), m->selection()->bitmapData()->clone());
    mask->setQuickMask(true);
    insertLayerUndo(mask, static_cast<int>(m->layerList().size()), group);
    selectLayerUndo(mask, group);
    m->selection()->clear(group);
    group->submit();
}

void QKLayerManager::exitQuickMaskMode() {
    auto m = model();
    if (!m || !isQuickMaskMode()) return;
    auto group = newGroup("$$$/QKLayerManager/Exit Quick Mask Mode=Exit Quick Mask Mode");
    auto mask = iCurrentLayer;
    // First of all, while the mask is still current and in the list: once removed, its bitmap goes
    // to a file.
    selectPixels(mask, group);
    // The layer to return to may have gone meanwhile (deleted through undo): then the top
    // layer below the mask.
    QKLayerPtr back = iLastLayerBeforeQuickMask;
    if (!back || getLayerIndex(back.get()) < 0 || back == mask) {
        back = nullptr;
        // The list runs from bottom to top, so the last layer that is not the mask is the topmost
        // one. With no other layer, back stays null and nothing is selected.
        for (const auto& layer : m->layerList())
            if (layer != mask) back = layer;
    }
    selectLayerUndo(back, group);
    removeLayerUndo(mask, group);
    group->submit();
    iLastLayerBeforeQuickMask = nullptr;
}

// Brings the document into a plain state for saving: the mask layer becomes a selection again, no
// lock lingers and the layers' sprites hold their own bitmaps. The working tree is not rebuilt
// here; beginWorkingBitmap and beginPreviewBitmap do that when they find it gone.
void QKLayerManager::modelWillSave() {
    if (isQuickMaskMode()) exitQuickMaskMode();
    setLingerLayer(false);
    iOldTransformLayer = nullptr;
    // Before the teardown, or the layer's bitmap would stay inside iWorkingLayer and its sprite
    // would have nothing to draw.
    if (iCurrentLayer && iCurrentLayer->bitmap()) iCurrentLayer->sprite()->addChild(iCurrentLayer->bitmap());
    takeDownWorkingStructure();
}

// Detaches and drops the whole tree with both working bitmaps. The members have to end up null,
// since a null iWorkingBitmap is what makes setupWorkingBitmap build the tree anew.
void QKLayerManager::takeDownWorkingStructure() {
    if (iWorkingContainer) {
        if (auto parent = iWorkingContainer->parent()) parent->removeChild(iWorkingContainer);
    }
    if (iWorkingBitmap) {
        if (auto parent = iWorkingBitmap->parent()) parent->removeChild(iWorkingBitmap);
        iWorkingBitmap->setBitmapData(nullptr);
    }
    if (iWorkingBitmapData) iWorkingBitmapData->dispose();
    iWorkingBitmapData = nullptr;
    if (iWorkingAside) iWorkingAside->dispose();
    iWorkingAside = nullptr;
    iWorkingBitmap = nullptr;
    iSelectionBitmap = nullptr;
    iWorkingSelectionLayer = nullptr;
    iWorkingLayer = nullptr;
    iQuickMaskLayer = nullptr;
    iWorkingContainer = nullptr;
}

// Works out the part of the document in view, bigRect, and the size and scale it is drawn at. For
// 4000 x 3000 in a display of 1000 x 800, with offset (-200, -100), zoom 0.5 and interface zoom 1,
// bigRect is (400, 200, 2000, 1600), the display rectangle 1000 x 800 and the scale 0.5.
QKLayerManager::PanZoom QKLayerManager::computePanZoom(int width, int height, double displayWidth, double displayHeight,
                                                       const aeris::Point& offset, double zoom, double interfaceZoom) {
    PanZoom out;
    // Below an interface zoom of 1 the whole-number rule would give a scale of 0.
    const double whole = interfaceZoom >= 1 ? std::floor(interfaceZoom) / interfaceZoom : 1;
    // An interface zoom of 2.5 makes whole 2 / 2.5 = 0.8, so a zoom of 0.5 gives b = 0.4; with a
    // whole-number interface zoom b is simply the zoom.
    const double b = whole * zoom;
    // Written as !(b > 0) so that NaN is caught as well. The result is then a default PanZoom, and
    // none of the divisions below is reached.
    if (!(b > 0) || !std::isfinite(b) || width < 1 || height < 1) return out;
    double u = 1;
    // A picture that fits whole is drawn at the scale that fills the display, whatever the zoom:
    // 4000 x 3000 at 0.2 in 1000 x 800 gets u = min(0.25, 0.267) = 0.25. Larger than the display
    // and below 1, u follows the zoom; from 1 upwards it stays 1, as the document has no finer
    // pixels to offer.
    if (width * b <= displayWidth && height * b <= displayHeight) {
        u = std::min(displayWidth / width, displayHeight / height);
    } else if (b < 1) {
        u = b;
    }
    aeris::Rectangle& big = out.bigRect;
    // A negative offset means the picture is scrolled past the display's edge. Rounding the
    // negative quotient up and turning the sign starts at the pixel that is partly in view: offset
    // -3 at zoom 2 gives -ceil(-1.5) = 1.
    big.x = offset.x < 0 ? -std::ceil(offset.x / zoom) : 0;
    big.y = offset.y < 0 ? -std::ceil(offset.y / zoom) : 0;
    big.width = std::ceil(displayWidth / b);
    big.height = std::ceil(displayHeight / b);
    // The view may reach past the picture's right or bottom edge; bigRect ends at the picture.
    if (big.x + big.width > width) big.width = width - big.x;
    if (big.y + big.height > height) big.height = height - big.y;
    out.displayRect = aeris::Rectangle(0, 0, std::min(std::ceil(big.width * u), displayWidth),
                                       std::min(std::ceil(big.height * u), displayHeight));
    out.scale = u;
    return out;
}

// Only stores the size. It takes effect when setPanZoomParams next computes the pan and zoom.
void QKLayerManager::setDisplaySize(double width, double height) {
    iDisplayWidth = width;
    iDisplayHeight = height;
}

void QKLayerManager::setPanZoomParams(const aeris::Point& offset, double zoom, double interfaceZoom) {
    auto m = model();
    if (!m) return;
    iPanZoom = computePanZoom(m->width(), m->height(), iDisplayWidth, iDisplayHeight, offset, zoom, interfaceZoom);
}

// Maps document coordinates to the display's, with bigRect's corner landing on the origin. A side
// is scaled so that first pixel meets first and last meets last: from 2000 to 1000 it is 999 /
// 1999, which takes pixel 1999 to 999, where a plain 0.5 would give 999.5.
aeris::Matrix QKLayerManager::bigToDisplayMatrix() const {
    const aeris::Rectangle& big = iPanZoom.bigRect;
    const aeris::Rectangle& display = iPanZoom.displayRect;
    double a = iPanZoom.scale, d = iPanZoom.scale;
    // A side of a single pixel would divide by zero or shrink to nothing, so there the plain ratio
    // is used. If a rectangle is empty, the code below keeps iPanZoom.scale instead.
    auto side = [](double from, double to) { return from > 1 && to > 1 ? (to - 1) / (from - 1) : to / from; };
    if (big.width >= 1 && big.height >= 1 && display.width >= 1 && display.height >= 1) {
        a = side(big.width, display.width);
        d = side(big.height, display.height);
    }
    return aeris::Matrix(a, 0, 0, d, -big.x * a, -big.y * d);
}

// The layer's bitmap is brought back from its file before setCurrentLayer, which embeds that
// bitmap in the working tree. Null is allowed and leaves no layer current.
void QKLayerManager::doSelectLayer(const QKLayerPtr& layer) {
    if (layer) layer->uncacheBitmapFromFile();
    setCurrentLayer(layer);
    if (iLayerView) iLayerView->updateItemSelection();
    layerChanged();
}

// Works on the model's list directly: removeLayer of this class would send the bitmap to a file
// and drop the current layer. The index counts after the removal, so moving A from 0 to 2 in A, B,
// C gives B, C, A, and moving it back to 0 restores the order.
void QKLayerManager::doSortLayer(const QKLayerPtr& layer, int index) {
    auto m = model();
    if (!m || !m->removeLayer(layer)) return;
    m->insertLayer(layer, index);
    if (iLayerView) iLayerView->updateItemList();
}

void QKLayerManager::doShowLayer(const QKLayerPtr& layer, bool show) {
    layer->setVisible(show);
    if (iLayerView) iLayerView->updateItemShowHide();
}

void QKLayerManager::doSetLayerName(const QKLayerPtr& layer, const std::string& name) { layer->setName(name); }

void QKLayerManager::doSetLayerAlpha(const QKLayerPtr& layer, double alpha) {
    layer->setAlpha(alpha);
    if (iLayerView) iLayerView->updateLayerAlpha(layer);
}

void QKLayerManager::doSetLayerBlendMode(const QKLayerPtr& layer, int mode) {
    layer->setBlendMode(mode);
    if (iLayerView) iLayerView->updateLayerBlendMode(layer);
}

void QKLayerManager::setup() {
    if (iLayerView) iLayerView->setup(*this);
}

void QKLayerManager::layerChanged() {
    if (onLayerChanged) onLayerChanged();
}

// With a limit of 10, the tenth layer is still allowed and the eleventh refused. The source name
// is only passed on to onLayerLimit.
bool QKLayerManager::canCreateNewLayer(const std::string& source, bool showWarning) {
    auto m = model();
    if (!m) return false;
    if (static_cast<int>(m->layerList().size()) < m->maxLayers(1)) return true;
    if (showWarning && onLayerLimit) onLayerLimit(source);
    return false;
}

// Uses the model unchecked, so the model must be alive when a command opens a group.
NEBUndoGroupPtr QKLayerManager::newGroup(const char* key) {
    return model()->undoManager()->createGroup(neb::NEBLocale::getStringForKey(key));
}

// The message is addressed to this manager, which is how it comes back to undoMessage. The "layer"
// entry is the one that undoMessage and undoDelete read, so a message made without this method
// must be handled before they ask for it.
std::shared_ptr<NEBUndoMessage> QKLayerManager::newMessage(const char* selector, const QKLayerPtr& layer,
                                                           const NEBUndoGroupPtr& group) {
    auto message = group->createMessage(selector, std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    auto data = message->get_data();
    data.set("layer", aeris::Value(layer));
    return message;
}

// The layer is stored as an old and a new value, as undo and redo select different ones, and
// either may be null. The old one is iCurrentLayer at the time of the call, so record the
// selection before anything else changes it.
void QKLayerManager::selectLayerUndo(const QKLayerPtr& layer, const NEBUndoGroupPtr& group) {
    auto message = group->createMessage("selectLayer", std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    message->setValue("layer", iCurrentLayer ? aeris::Value(iCurrentLayer) : aeris::Value::null(),
                      layer ? aeris::Value(layer) : aeris::Value::null());
    group->preSubmit();
}

void QKLayerManager::insertLayerUndo(const QKLayerPtr& layer, int index, const NEBUndoGroupPtr& group) {
    auto message = newMessage("insertLayer", layer, group);
    message->get_data().set("idx", index);
    group->preSubmit();
    if (iLayerView) iLayerView->scrollItemVisible(layer);
}

// The index is read before the layer leaves, because undo puts it back at exactly that place.
void QKLayerManager::removeLayerUndo(const QKLayerPtr& layer, const NEBUndoGroupPtr& group) {
    auto message = newMessage("removeLayer", layer, group);
    message->get_data().set("idx", getLayerIndex(layer.get()));
    group->preSubmit();
}

void QKLayerManager::sortLayerUndo(const QKLayerPtr& layer, int index, const NEBUndoGroupPtr& group) {
    auto message = newMessage("sortLayer", layer, group);
    message->get_data().set("oldIdx", getLayerIndex(layer.get()));
    message->get_data().set("newIdx", index);
    group->preSubmit();
}

// setValue takes the old value first and then the new one; undoMessage asks with getValue and gets
// the one that suits the direction. The setters for name, alpha and blend mode below work the same
// way.
void QKLayerManager::showLayerUndo(const QKLayerPtr& layer, bool show, const NEBUndoGroupPtr& group) {
    newMessage("showLayer", layer, group)->setValue("show", layer->visible(), show);
    group->preSubmit();
}

void QKLayerManager::setLayerNameUndo(const QKLayerPtr& layer, const std::string& name, const NEBUndoGroupPtr& group) {
    newMessage("setLayerName", layer, group)->setValue("name", layer->name(), name);
    group->preSubmit();
}

void QKLayerManager::setLayerAlphaUndo(const QKLayerPtr& layer, double alpha, const NEBUndoGroupPtr& group) {
    newMessage("setLayerAlpha", layer, group)->setValue("alpha", layer->alpha(), alpha);
    group->preSubmit();
}

void QKLayerManager::setLayerBlendModeUndo(const QKLayerPtr& layer, int mode, const NEBUndoGroupPtr& group) {
    newMessage("setLayerBlendMode", layer, group)->setValue("blendMode", layer->blendMode(), mode);
    group->preSubmit();
}

// Puts the layer directly above the current one and selects it, both in one undo step. With the
// current layer at index 2 the new one goes to 3.
bool QKLayerManager::addNewLayer(const QKLayerPtr& layer, const char* titleKey) {
    auto group = newGroup(titleKey);
    insertLayerUndo(layer, getLayerIndex(iCurrentLayer.get()) + 1, group);
    selectLayerUndo(layer, group);
    group->submit();
    return true;
}

bool QKLayerManager::addLayer() {
    auto m = model();
    if (!m || !canCreateNewLayer("addLayer")) return false;
    return addNewLayer(QKLayer::createLayerWithSize(m->width(), m->height()), "$$$/QKLayerManager/New Layer=New Layer");
}

bool QKLayerManager::addPhotoLayer(std::shared_ptr<aeris::BitmapData> bitmap) {
    auto m = model();
    if (!m || !bitmap || !canCreateNewLayer("addPhotoLayer")) return false;
    return addNewLayer(QKLayer::createLayerWithSize(m->width(), m->height(), std::move(bitmap)),
                       "$$$/QKLayerManager/New Photo Layer=New Photo Layer");
}

// Puts an empty layer in for the user to place the picture on, without any undo message: until
// submitTransformPhotoLayer or cancelTransformPhotoLayer it is provisional. If the transform
// processor cannot place photos, the picture is added as an ordinary photo layer.
bool QKLayerManager::addTransformPhotoLayer(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    auto m = model();
    if (!m || !bitmap || !canCreateNewLayer("addPhotoLayer")) return false;
    auto services = QKModelServices::instance();
    auto processor = services->getProcessorForID("transformProcessor", "QKTransformProcessor");
    auto placement = std::dynamic_pointer_cast<QKPhotoPlacement>(processor);
    if (!placement) return addPhotoLayer(bitmap);
    auto layer = QKLayer::createLayerWithSize(m->width(), m->height());
    // Both ways out of the placing select this layer again first.
    iOldTransformLayer = iCurrentLayer;
    insertLayer(layer, getLayerIndex(iCurrentLayer.get()) + 1);
    doSelectLayer(layer);
    layerChanged();
    m->setupWorkingRect();
    placement->set_customData(bitmap);
    services->startUIFilter(*m, processor);
    return true;
}

// Takes the provisional layer out and adds it once more through the history. The old layer is
// selected first so that the recorded step starts from the state before the placing: undo goes
// back to the old layer, and the index is counted from it.
void QKLayerManager::submitTransformPhotoLayer() {
    auto m = model();
    auto placed = iCurrentLayer;
    if (!m || !placed) return;
    doSelectLayer(iOldTransformLayer);
    layerChanged();
    placed->bitmapDataDidChange();
    removeLayer(placed);
    auto group = newGroup("$$$/QKLayerManager/New Layer=New Layer");
    insertLayerUndo(placed, getLayerIndex(iCurrentLayer.get()) + 1, group);
    selectLayerUndo(placed, group);
    if (m->selection()) m->selection()->clear(group);
    group->submit();
}

// The provisional layer was never recorded in the history, so no later undoDelete would release
// it; that is done here.
void QKLayerManager::cancelTransformPhotoLayer() {
    auto placed = iCurrentLayer;
    if (!placed) return;
    doSelectLayer(iOldTransformLayer);
    layerChanged();
    removeLayer(placed);
    placed->releaseLayer();
}

// In big mode the copy is made from file to file where possible; otherwise the pixels are cloned
// in memory. The lock is given back even if no pixels came, as lock and unlock go in pairs.
bool QKLayerManager::duplicateLayer() {
    auto m = model();
    if (!m || !iCurrentLayer || !canCreateNewLayer("duplicateLayer")) return false;
    auto layer = copiedInFile(iCurrentLayer);
    if (!layer) {
        auto pixels = iCurrentLayer->lockBigBitmapData();
        auto copy = pixels ? pixels->clone() : nullptr;
        iCurrentLayer->unlockBigBitmapData(false);
        // Unreadable pixels: no duplicate rather than a clear one.
        if (!copy) {
            m->tellLayerUnreadable("$$$/QKLayerManager/NotDuplicated=The layer could not be duplicated.");
            return false;
        }
        layer = QKLayer::createLayerWithSize(m->width(), m->height(), copy);
    }
    // Neither way of copying is handed the source's blend mode and alpha, so they are carried over
    // here.
    layer->setBlendMode(iCurrentLayer->blendMode());
    layer->setAlpha(iCurrentLayer->alpha());
    return addNewLayer(layer, "$$$/QKLayerManager/Duplicate Layer=Duplicate Layer");
}

// The last layer cannot be deleted. The layer above becomes current, or the one below if the top
// goes: of three layers, deleting index 1 selects 2, and deleting 2 selects 1.
bool QKLayerManager::deleteLayer() {
    auto m = model();
    if (!m || !iCurrentLayer || m->layerList().size() < 2) return false;
    int index = getLayerIndex(iCurrentLayer.get());
    const auto& list = m->layerList();
    QKLayerPtr next = static_cast<std::size_t>(index + 1) < list.size() ? list[static_cast<std::size_t>(index + 1)]
                                                                        : list[static_cast<std::size_t>(index - 1)];
    auto group = newGroup("$$$/QKLayerManager/Delete Layer=Delete Layer");
    // Selecting the next layer changes iCurrentLayer, so the layer to remove is held separately.
    // It is selected away first so that removal does not leave the document without a current
    // layer.
    auto doomed = iCurrentLayer;
    selectLayerUndo(next, group);
    removeLayerUndo(doomed, group);
    group->submit();
    return true;
}

// Null means that the caller should copy in memory instead: not in big mode, no big data, or the
// store could not be made or filled.
QKLayerPtr QKLayerManager::copiedInFile(const QKLayerPtr& layer) {
    auto m = model();
    const auto& source = layer->bigData();
    if (!m || !m->isBigMode() || !source) return nullptr;
    // A stroke still committing finishes first: the copy is of the whole layer.
    m->finishPendingWork();
    // A lingering working bitmap goes back to its file first, as the next layer's lock
    // would send it: the copy is of the file.
    if (!source->storedFile() && iLingeringLayer == layer) lingeringLayer(nullptr);
    auto data = std::make_shared<QKLayerBigData>(source->width(), source->height());
    if (data->state() == QKBigData::STATE_EMPTY || !data->storeCopyOf(*source)) {
        data->dispose();
        return nullptr;
    }
    auto copy = neb::NEBObject::create<QKLayer>();
    copy->initWithBigData(std::move(data));
    return copy;
}

// Null sends the caller to the merge in memory. The model is used unchecked, as in mergedLayer, so
// callers test it before.
QKLayerPtr QKLayerManager::mergedInFile(const std::vector<QKLayerPtr>& layers) const {
    auto m = model();
    if (!m->isBigMode()) return nullptr;
    // As for a merge in memory: a stroke still committing is in the merge, not a step after it.
    m->finishPendingWork();
    auto data = std::make_shared<QKLayerBigData>(std::uint32_t(m->width()), std::uint32_t(m->height()));
    bool made = false;
    try {
        made = data->state() != QKBigData::STATE_EMPTY && flattenLayersIntoStore(layers, *data);
    } catch (...) {
        // A partly written store is given up before the exception goes on to the caller.
        data->dispose();
        throw;
    }
    if (made) {
        auto merged = neb::NEBObject::create<QKLayer>();
        merged->initWithBigData(std::move(data));
        return merged;
    }
    data->dispose();
    return nullptr;
}

QKLayerPtr QKLayerManager::mergedLayer(const std::vector<QKLayerPtr>& layers) const {
    auto m = model();
    // A stroke still committing is partly in the tool's working bitmap; left to finish, it
    // would land as its own step on a layer the merge has just taken out.
    m->finishPendingWork();
    auto pixels = flattenLayers(layers, m->width(), m->height());
    return pixels ? QKLayer::createLayerWithSize(m->width(), m->height(), pixels) : nullptr;
}

// Copies the selected pixels to a new layer at the same place, cut by the selection's alpha so
// that soft edges stay soft. Without a selection the new layer is clear; unreadable pixels stop
// the command before any undo group is opened.
bool QKLayerManager::addSelectionLayer() {
    auto m = model();
    if (!m || !iCurrentLayer || !canCreateNewLayer("addSelectionLayer")) return false;
    auto selection = m->selection();
    auto bitmap = std::make_shared<aeris::BitmapData>(m->width(), m->height(), true, 0x00000000);
    if (selection && !selection->empty()) {
        const aeris::Rectangle r = selection->getRect();
        auto pixels = iCurrentLayer->lockBigBitmapData();
        if (pixels)
            bitmap->copyPixels(pixels, r, aeris::Point(r.x, r.y), selection->bitmapData(), aeris::Point(r.x, r.y),
                               false);
        iCurrentLayer->unlockBigBitmapData(false);
        if (!pixels) {
            bitmap->dispose();
            m->tellLayerUnreadable("$$$/QKLayerManager/NotCopiedToLayer=The selection could not be copied to a layer.");
            return false;
        }
    }
    return addNewLayer(QKLayer::createLayerWithSize(m->width(), m->height(), bitmap),
                       "$$$/QKLayerManager/New Photo Layer=New Photo Layer");
}

// Merging happens before the group is opened, so a failed merge leaves neither a layer nor an undo
// step behind.
bool QKLayerManager::mergeVisibleLayers() {
    auto m = model();
    if (!m) return false;
    const auto visible = visibleLayers(m->layerList());
    if (visible.size() < 2) return false;
    QKLayerPtr merged;
    if (!m->flattenForCommand("mergeVisibleLayers", [&] { return (merged = mergedLayer(visible)) != nullptr; }))
        return false;
    // The merged layer goes in and becomes current before the others leave, so undoing
    // the step makes the old current layer current again once it is back in the list.
    auto group = newGroup("$$$/QKLayerManager/Merge Visible Layers=Merge Visible Layers");
    // Above the topmost visible layer, so hidden layers keep their side of it: with visible 0 and
    // 2 and hidden 1 and 3, the merged layer goes in at 3, and after the removals the order is old
    // 1, merged, old 3.
    insertLayerUndo(merged, getLayerIndex(visible.back().get()) + 1, group);
    selectLayerUndo(merged, group);
    for (const auto& layer : visible) removeLayerUndo(layer, group);
    group->submit();
    return true;
}

// The bottom layer has nothing to merge into, hence the test for an index below 1. Both ways of
// merging receive the layers from bottom to top.
bool QKLayerManager::mergeDownLayer() {
    auto m = model();
    if (!m || !iCurrentLayer) return false;
    const int index = getLayerIndex(iCurrentLayer.get());
    if (index < 1) return false;
    auto below = m->layerList()[static_cast<std::size_t>(index - 1)];
    // Two layers' merge goes to its new layer's file band by band: the result is never whole
    // in memory. Merges of many layers stay in memory, lingering: the write of the result
    // took Flatten Image of 20 layers from 0.8 to 1.8 times the read pass of their files.
    QKLayerPtr merged;
    const auto merge = [&] {
        merged = mergedInFile({below, iCurrentLayer});
        if (!merged) merged = mergedLayer({below, iCurrentLayer});
        return merged != nullptr;
    };
    if (!m->flattenForCommand("mergeDownLayer", merge)) return false;
    // The merged layer takes the lower one's place over the rest of the stack, so it has to blend
    // with it as that one did.
    merged->setBlendMode(below->blendMode());
    auto group = newGroup("$$$/QKLayerManager/Merge Down=Merge Down");
    // Held here because selectLayerUndo replaces iCurrentLayer with the merged layer before the
    // old one is removed.
    auto upper = iCurrentLayer;
    insertLayerUndo(merged, index + 1, group);
    selectLayerUndo(merged, group);
    removeLayerUndo(upper, group);
    removeLayerUndo(below, group);
    group->submit();
    return true;
}

bool QKLayerManager::flattenImage() {
    auto m = model();
    if (!m || m->layerList().size() < 2) return false;
    // A copy, since the removals at the end change the model's list while this loop walks through
    // the layers.
    const auto list = m->layerList();
    const auto visible = visibleLayers(list);
    QKLayerPtr merged;
    // The hidden layers leave with the flatten, undrawn: one whose file cannot be read would
    // be gone unnoticed, so it stops the flatten as a visible one does.
    const auto flatten = [&] {
        return layerFilesReadable(list, m->width(), m->height()) && (merged = mergedLayer(visible)) != nullptr;
    };
    if (!m->flattenForCommand("flattenImage", flatten)) return false;
    auto group = newGroup("$$$/QKLayerManager/Merge Visible Layers=Merge Visible Layers");
    // On top of all: of five layers the merged one gets index 5, and the five below it then leave.
    insertLayerUndo(merged, static_cast<int>(list.size()), group);
    selectLayerUndo(merged, group);
    for (const auto& layer : list) removeLayerUndo(layer, group);
    group->submit();
    return true;
}

// Replaces the selection with the layer's pixels, recorded in the caller's group, which the caller
// submits. With colour bounds of 200 x 100 at (40, 30), the piece is 200 x 100, pixel (40, 30)
// goes to its origin and r carries the position. A clear layer gives a null piece. The lock is
// held until the end, as both the bounds and the copy need the pixels.
void QKLayerManager::selectPixels(const QKLayerPtr& layer, const NEBUndoGroupPtr& group) {
    auto m = model();
    if (!m || !layer || !m->selection()) return;
    auto pixels = layer->lockBigBitmapData();
    if (!pixels) {
        layer->unlockBigBitmapData(false);
        return;
    }
    const aeris::Rectangle r = layer->getBigDataColorBounds();
    std::shared_ptr<aeris::BitmapData> piece;
    if (r.width > 0 && r.height > 0) {
        piece = std::make_shared<aeris::BitmapData>(static_cast<int>(r.width), static_cast<int>(r.height), true,
                                                    0x00000000);
        piece->copyPixels(pixels, r, aeris::Point(0, 0));
    }
    m->selection()->replace(piece, r, group);
    layer->unlockBigBitmapData(false);
}

// For each axis, finds the scale and offset that map e's range and centre to f's. With e from 20
// to 120 around 70 and f from 50 to 100 around 80, the scale is 0.5 and the offset 80 - 35 = 45,
// so 70 becomes 80.
std::array<double, 9> QKLayerManager::matchColorWeights(const ColorStats& e, const ColorStats& f) {
    auto axis = [](double eMax, double eMin, double eCenter, double fMax, double fMin, double fCenter) {
        const double eRange = eMax - eMin;
        const double fRange = fMax - fMin;
        // A flat layer has no range to map: scaling by 0 or infinity would wipe or blow
        // out its colours, so that axis is left as it is.
        if (!(eRange > 0) || !(fRange > 0) || !std::isfinite(eRange) || !std::isfinite(fRange))
            return std::array<double, 2>{1, 0};
        const double scale = fRange / eRange;
        return std::array<double, 2>{scale, fCenter - scale * eCenter};
    };
    const auto lum = axis(e.maxLum, e.minLum, e.centerLum, f.maxLum, f.minLum, f.centerLum);
    const auto x = axis(e.maxX, e.minX, e.centerX, f.maxX, f.minX, f.centerX);
    const auto y = axis(e.maxY, e.minY, e.centerY, f.maxY, f.minY, f.centerY);
    // Three numbers for each axis, luminance first: the scale, then the offset twice.
    return {lum[0], lum[1], lum[1], x[0], x[1], x[1], y[0], y[1], y[1]};
}

bool QKLayerManager::canMatchColor() const { return iCurrentLayer && getLayerIndex(iCurrentLayer.get()) >= 1; }

// Fits the current layer's colours to the layer directly below. The weights are set on the
// processor before its filter starts. Each layer is locked only while it is measured, one after
// the other.
void QKLayerManager::matchColor() {
    auto m = model();
    if (!m || !canMatchColor()) return;
    auto services = QKModelServices::instance();
    auto processor = services->getProcessorForID("matchColorProcessor", "QKMatchColorProcessor");
    auto matcher = std::dynamic_pointer_cast<QKColorMatcher>(processor);
    if (!matcher) return;
    auto measure = [&](const QKLayerPtr& layer) {
        auto pixels = layer->lockBigBitmapData();
        const ColorStats stats = matcher->colorStatsForBitmap(pixels);
        layer->unlockBigBitmapData(false);
        return stats;
    };
    const auto& layers = m->layerList();
    const int index = getLayerIndex(iCurrentLayer.get());
    const ColorStats current = measure(iCurrentLayer);
    const ColorStats below = measure(layers[static_cast<std::size_t>(index - 1)]);
    matcher->setMatchWeights(matchColorWeights(current, below));
    services->startUIFilter(*m, processor);
}

// This and the commands below wrap one recorded change in a group of its own, so each is a
// separate undo step. To join several changes in one step, call the Undo methods with a shared
// group.
void QKLayerManager::selectLayer(const QKLayerPtr& layer) {
    auto group = newGroup("$$$/QKLayerManager/Select Layer=Select Layer");
    selectLayerUndo(layer, group);
    group->submit();
}

void QKLayerManager::sortLayer(const QKLayerPtr& layer, int index) {
    auto m = model();
    if (!m || getLayerIndex(layer.get()) < 0) return;
    // The layer was found in the list above, so the list is not empty and the upper bound is at
    // least 0, as clamp requires. An index of 9 among four layers becomes 3.
    index = std::clamp(index, 0, static_cast<int>(m->layerList().size()) - 1);
    auto group = newGroup("$$$/QKLayerManager/Move Layer=Move Layer");
    sortLayerUndo(layer, index, group);
    group->submit();
}

void QKLayerManager::showLayer(const QKLayerPtr& layer, bool show) {
    auto group = newGroup("$$$/QKLayerManager/Show Layer=Show Layer");
    showLayerUndo(layer, show, group);
    group->submit();
}

void QKLayerManager::setLayerName(const QKLayerPtr& layer, const std::string& name) {
    auto group = newGroup("$$$/QKLayerManager/Set Layer Name=Set Layer Name");
    setLayerNameUndo(layer, name, group);
    group->submit();
}

void QKLayerManager::setLayerAlpha(const QKLayerPtr& layer, double alpha) {
    // clamp would let NaN through, as it compares false with both bounds. Other values are brought
    // into range: 1.7 becomes 1.
    if (std::isnan(alpha)) return;
    auto group = newGroup("$$$/QKLayerManager/Set Layer Alpha=Set Layer Alpha");
    setLayerAlphaUndo(layer, std::clamp(alpha, 0.0, 1.0), group);
    group->submit();
}

void QKLayerManager::setLayerBlendMode(const QKLayerPtr& layer, int mode) {
    // A mode without a display name is refused before it can enter the history.
    if (!QKLayer::blendModeFlarion(mode)) return;
    auto group = newGroup("$$$/QKLayerManager/Set Layer Blend Mode=Set Layer Blend Mode");
    setLayerBlendModeUndo(layer, mode, group);
    group->submit();
}

// Carries out one recorded message in either direction. An insertion undone is a removal and the
// other way round. False means the selector or its layer is not known here.
bool QKLayerManager::undoMessage(const std::shared_ptr<NEBUndoMessage>& message) {
    const std::string& selector = message->get_selector();
    auto data = message->get_data();
    bool undo = message->get_isUndo();
    if (selector == "selectLayer") {
        auto value = message->getValue("layer");
        // Handled before the general layer test, since null is a valid value for a selection.
        // doSelectLayer calls layerChanged itself, hence the early return.
        doSelectLayer(value.isNullOrUndefined() ? nullptr : value.asObject<QKLayer>());
        return true;
    }
    auto layer = layerOf(message, "layer");
    if (!layer) return false;
    if (selector == "insertLayer") {
        if (undo) {
            removeLayer(layer);
        } else {
            insertLayer(layer, data.get("idx").asInt());
        }
    } else if (selector == "removeLayer") {
        if (undo) {
            insertLayer(layer, data.get("idx").asInt());
        } else {
            removeLayer(layer);
        }
    } else if (selector == "sortLayer") {
        doSortLayer(layer, data.get(undo ? "oldIdx" : "newIdx").asInt());
    } else if (selector == "showLayer") {
        doShowLayer(layer, message->getValue("show").asBool());
    } else if (selector == "setLayerName") {
        doSetLayerName(layer, message->getValue("name").asString());
        // Returns early, so a new name does not call layerChanged.
        return true;
    } else if (selector == "setLayerAlpha") {
        doSetLayerAlpha(layer, message->getValue("alpha").asNumber());
    } else if (selector == "setLayerBlendMode") {
        doSetLayerBlendMode(layer, message->getValue("blendMode").asInt());
    } else {
        return false;
    }
    layerChanged();
    return true;
}

// Releases a layer when the history drops the message that held it. With forward true the step
// stands as done, so a removed layer is out of the document; with forward false it stands undone,
// so an inserted one is out. The index test spares a layer that is in the list all the same.
bool QKLayerManager::undoDelete(const std::shared_ptr<NEBUndoMessage>& message, bool forward) {
    const std::string& selector = message->get_selector();
    if (selector != "insertLayer" && selector != "removeLayer") return false;
    // The history lets go of a layer that is out of the document: nobody else holds it.
    bool outOfDocument = (selector == "insertLayer") != forward;
    auto layer = layerOf(message, "layer");
    if (outOfDocument && layer && getLayerIndex(layer.get()) < 0) layer->releaseLayer();
    return true;
}

const neb::NEBDispatchTable& QKLayerManager::layerMessages() {
    using T = neb::NEBDispatchTable;
    using M = QKLayerManager;
    // Built at the first call and shared by all managers: the entries are member functions, and
    // controlMessage supplies the object.
    static const T table(nullptr, {
                                      T::entry("canAddNewLayer", &M::onCanAddNewLayer),
                                      T::entry("addPhotoLayer", &M::onAddPhotoLayer),
                                      T::entry("newFromCameraRoll", &M::onNewFromCameraRoll),
                                      T::entry("newFromCamera", &M::onNewFromCamera),
                                      T::entry("newFromClipboard", &M::onNewFromClipboard),
                                      T::entry("addClipboardLayer", &M::onAddClipboardLayer),
                                      T::entry("addLayer", &M::onAddLayer),
                                      T::entry("duplicateLayer", &M::onDuplicateLayer),
                                      T::entry("deleteLayer", &M::onDeleteLayer),
                                      T::entry("addSelectionLayer", &M::onAddSelectionLayer),
                                      T::entry("mergeVisibleLayers", &M::onMergeVisibleLayers),
                                      T::entry("mergeDownLayer", &M::onMergeDownLayer),
                                      T::entry("flattenImage", &M::onFlattenImage),
                                      T::entry("matchColor", &M::onMatchColor),
                                      T::entry("selectPixels", &M::onSelectPixels),
                                  });
    return table;
}

// False for a selector that is not in the table; otherwise the handler's own answer is passed on.
bool QKLayerManager::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (auto handler = layerMessages().find(message->get_selector())) return (*handler)(*this, message);
    return false;
}

// Here the result is the answer itself, and a refusal also calls onLayerLimit. The other handlers
// return true for "message handled", even if the command did nothing.
bool QKLayerManager::onCanAddNewLayer(const std::shared_ptr<neb::NEBControlMessage>&) {
    return canCreateNewLayer("newLayer", true);
}

// A photo layer from the library, the camera or the clipboard: the application's document
// commands add the picture to this document.
void QKLayerManager::addPhotoLayerFrom(const char* command, bool offerSources) {
    if (!canCreateNewLayer("addPhotoLayer")) return;
    // "addPhotoLayer" offers the sources first; without a layers view to open them, the
    // library is the source.
    if (!offerSources || !iLayerView || !iLayerView->openPhotoSources())
        QKModelServices::instance()->runDocumentCommand(command);
    QKModelServices::instance()->trackAppSpecific("Add Layer: Photo");
}

bool QKLayerManager::onAddPhotoLayer(const std::shared_ptr<neb::NEBControlMessage>&) {
    addPhotoLayerFrom("QKDocumentOpenFromCameraRoll", true);
    return true;
}

bool QKLayerManager::onNewFromCameraRoll(const std::shared_ptr<neb::NEBControlMessage>&) {
    addPhotoLayerFrom("QKDocumentOpenFromCameraRoll", false);
    return true;
}

bool QKLayerManager::onNewFromCamera(const std::shared_ptr<neb::NEBControlMessage>&) {
    addPhotoLayerFrom("QKDocumentOpenFromCamera", false);
    return true;
}

bool QKLayerManager::onNewFromClipboard(const std::shared_ptr<neb::NEBControlMessage>&) {
    addPhotoLayerFrom("QKDocumentOpenFromClipboard", false);
    return true;
}

bool QKLayerManager::onAddClipboardLayer(const std::shared_ptr<neb::NEBControlMessage>&) {
    // Through the model's paste: a picture larger than a document may be is shrunk before
    // it is placed.
    auto m = model();
    // An alert takes the place of the paste, and the early return keeps it from being tracked as
    // an added layer.
    if (m && !m->canPasteFromClipboard()) {
        QKModelServices::instance()->showAlert(
            *m, neb::NEBLocale::getStringForKey(utils::QKClipboard::NO_PICTURE_TITLE),
            neb::NEBLocale::getStringForKey(utils::QKClipboard::NO_PICTURE), "", "OK_TITLE");
        return true;
    }
    if (m) m->pasteFromClipboardTransform();
    QKModelServices::instance()->trackAppSpecific("Add Layer: Clipboard");
    return true;
}

bool QKLayerManager::onAddLayer(const std::shared_ptr<neb::NEBControlMessage>&) {
    addLayer();
    return true;
}

bool QKLayerManager::onDuplicateLayer(const std::shared_ptr<neb::NEBControlMessage>&) {
    duplicateLayer();
    return true;
}

bool QKLayerManager::onDeleteLayer(const std::shared_ptr<neb::NEBControlMessage>&) {
    deleteLayer();
    return true;
}

bool QKLayerManager::onAddSelectionLayer(const std::shared_ptr<neb::NEBControlMessage>&) {
    addSelectionLayer();
    return true;
}

bool QKLayerManager::onMergeVisibleLayers(const std::shared_ptr<neb::NEBControlMessage>&) {
    mergeVisibleLayers();
    return true;
}

bool QKLayerManager::onMergeDownLayer(const std::shared_ptr<neb::NEBControlMessage>&) {
    mergeDownLayer();
    return true;
}

bool QKLayerManager::onFlattenImage(const std::shared_ptr<neb::NEBControlMessage>&) {
    flattenImage();
    return true;
}

bool QKLayerManager::onMatchColor(const std::shared_ptr<neb::NEBControlMessage>&) {
    matchColor();
    return true;
}

bool QKLayerManager::onSelectPixels(const std::shared_ptr<neb::NEBControlMessage>&) {
    // With no layer selected the message still counts as handled, and no empty undo step is made.
    if (!iCurrentLayer) return true;
    auto group = newGroup("$$$/QKLayerManager/Select Pixels=Select Pixels");
    selectPixels(iCurrentLayer, group);
    group->submit();
    return true;
}

// The reverse of the build-up: the kept lock is given back while its layer still exists, the
// current layer gets its bitmap back before the tree goes, and only then are the layers released.
void QKLayerManager::releaseLayerManager() {
    setLingerLayer(false);
    if (iCurrentLayer && iCurrentLayer->bitmap()) iCurrentLayer->sprite()->addChild(iCurrentLayer->bitmap());
    keepPictureBelow(nullptr);
    takeDownWorkingStructure();
    auto m = model();
    // Top layer first, each released for good.
    while (m && !m->layerList().empty()) {
        auto top = m->layerList().back();
        // Removes through the model and not through removeLayer of this class, which would write
        // each bitmap to a file just before its release. If the model does not remove the layer,
        // the loop ends, as it would otherwise meet the same top layer for ever.
        if (!m->removeLayer(top)) break;
        top->releaseLayer();
    }
}

}  // namespace editor::app
