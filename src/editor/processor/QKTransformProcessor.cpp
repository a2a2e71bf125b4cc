/*
 * Lifts pixels off the working bitmap, or takes a supplied photo, shows them as a preview bitmap
 * under a live matrix, and draws them for good when the transform is applied. setupTransform fills
 * iTransformData and sets the starting rectangle, position and scale from which the base class
 * derives the matrix. Dragging changes only the preview's matrix, so the pixels are resampled
 * once, in doFinalTransform. That method also sets iCloseAction, which closePanel reads to keep or
 * drop a photo. It must run before closePanel, which disposes the pixels.
 */
#include "editor/processor/QKTransformProcessor.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/view/NEBView.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKPanelView.h"

namespace editor::processor {

using aeris::Point;
using aeris::Rectangle;

namespace {

// Draws the content smoothed through the matrix with a transparent pixel around it, so that
// its edge texels are interpolated with transparency like every other texel and not cut at
// the content's outline. Content too large for a bitmap with that border (a whole 4096-pixel
// layer) is drawn as it is.
void drawContent(aeris::BitmapData& target, const std::shared_ptr<aeris::BitmapData>& content, const aeris::Matrix& x) {
    // The sizes are 64-bit so that their product cannot overflow before it is compared with the
    // pixel limit.
    const std::int64_t w = content->width() + 2, h = content->height() + 2;
    if (w > aeris::BitmapData::MAX_SIDE || h > aeris::BitmapData::MAX_SIDE || w * h > aeris::BitmapData::MAX_PIXELS) {
        target.draw(content, x, std::nullopt, "normal", std::nullopt, true);
        return;
    }
    auto padded = std::make_shared<aeris::BitmapData>(content->width() + 2, content->height() + 2, true, 0x00000000);
    padded->copyPixels(content, content->rect(), Point(1, 1));
    // Undoes the border's offset before x is applied. The content's pixel (0, 0) lies at (1, 1) in
    // the padded bitmap, is shifted back to (0, 0) and then goes where x alone would have sent it.
    aeris::Matrix m(1, 0, 0, 1, -1, -1);
    m.concat(x);
    target.draw(padded, m, std::nullopt, "normal", std::nullopt, true);
    padded->dispose();
}

}  // namespace

QKTransformProcessor::QKTransformProcessor() {
    iSupportsFields = true;
    iPanelModuleName = "transformModule";
}

QKTransformProcessor::~QKTransformProcessor() = default;

// Prepares the pixels and the starting transform. Without a model, working bitmap or current layer
// it leaves the whole setup to the base class and lifts nothing.
void QKTransformProcessor::setupTransform() {
    auto model = iModel.lock();
    auto layers = model ? model->layerManager() : nullptr;
    auto working = layers ? layers->workingBitmapData() : nullptr;
    auto layer = layers ? layers->currentLayer() : nullptr;
    if (!model || !working || !layer) {
        QKBaseTransformProcessor::setupTransform();
        return;
    }
    // Apply sets it; any other way of closing drops a photo.
    iCloseAction = CLOSE_CANCEL;
    restoreExtendedView();
    auto selection = model->selection();
    const bool selected = selection && !selection->empty();
    Rectangle d;
    if (iCustomData) {
        d = Rectangle(0, 0, iCustomData->width(), iCustomData->height());
        // The photo is used as it is, not copied. Both members then point to the same bitmap, so
        // disposing iTransformData in closePanel disposes the photo too.
        iTransformData = iCustomData;
    } else {
        const Rectangle work = model->workingRect();
        // Searching for pixels that differ from transparent black gives the bounds of the drawn
        // content. An empty layer has no such bounds and falls back to the whole working
        // rectangle.
        d = work.intersection(working->getColorBoundsRect(0xFFFFFFFF, 0x00000000, false));
        if (d.width <= 0 || d.height <= 0) d = work;
        // Rounds outwards so that no partly covered pixel is lost: a span from 10.4 to 20.2
        // becomes 10 to 21, a width of 11.
        d = Rectangle(std::floor(d.x), std::floor(d.y), std::ceil(d.right()) - std::floor(d.x),
                      std::ceil(d.bottom()) - std::floor(d.y));
        iTransformData = std::make_shared<aeris::BitmapData>(std::max(1, int(d.width)), std::max(1, int(d.height)),
                                                             true, 0x00000000);
        // The last point is where reading starts in the selection's mask. It equals the source
        // corner, so mask and pixels stay aligned. A half-selected pixel is copied at half
        // strength.
        iTransformData->copyPixels(working, d, Point(0, 0), selected ? selection->bitmapData() : nullptr,
                                   Point(d.x, d.y), true);
    }
    iTransformBitmap = std::make_shared<aeris::Bitmap>(iTransformData, "auto", true);
    iTransformBitmap->setX(d.x);
    iTransformBitmap->setY(d.y);
    layer->sprite()->addChild(iTransformBitmap);
    // Takes the lifted pixels out of the working bitmap, which is possible only after the copy.
    // Erasing by the mask leaves in place the share of a soft edge that was not lifted. A photo
    // takes nothing from the layer.
    if (!iCustomData) {
        if (selected)
            working->draw(selection->bitmapData(), aeris::Matrix(), std::nullopt, "erase");
        else
            working->fillRect(d, 0x00000000);
    }
    iStartRect = d;
    if (iCustomData) {
        // Fits a photo into the document without enlarging it, and centres it. For a 2000 x 1000
        // photo in a 1000 x 1000 document m is 2, the scale 0.5 and the position (0, 250). A 400 x
        // 200 photo keeps scale 1 and starts at (300, 400).
        const double m = std::max({1.0, d.width / model->width(), d.height / model->height()});
        iScale = Point(1 / m, 1 / m);
        iPosition = Point((model->width() - d.width / m) / 2, (model->height() - d.height / m) / 2);
    } else {
        iPosition = Point(d.x, d.y);
        iScale = Point(1, 1);
    }
    iSkew = Point(0, 0);
    iRotation = 0;
}

void QKTransformProcessor::setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    if (module && module->get_refID() == "transformModule") iModule = module;
    QKBaseTransformProcessor::setupPanel(module);
}

// Runs the base class's closing for whichever module is passed, but releases the pixels only for
// this tool's own panel, so that closing another panel does not end the transform.
void QKTransformProcessor::closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    QKBaseTransformProcessor::closePanel(module);
    if (!module || module->get_refID() != iPanelModuleName) return;
    returnExtendedView(module);
    if (iTransformBitmap) {
        if (auto parent = iTransformBitmap->parent()) parent->removeChild(iTransformBitmap);
        // The preview lets go of its pixels before they are disposed, so it never refers to a dead
        // bitmap.
        iTransformBitmap->setBitmapData(nullptr);
    }
    if (iTransformData) iTransformData->dispose();
    iTransformData = nullptr;
    iTransformBitmap = nullptr;
    auto model = iModel.lock();
    if (iCustomData && model) {
        // Anything but a completed doFinalTransform leaves CLOSE_CANCEL here, so a panel closed in
        // some other way drops the photo layer.
        if (iCloseAction == CLOSE_OK)
            model->layerManager()->submitTransformPhotoLayer();
        else
            model->layerManager()->cancelTransformPhotoLayer();
    }
    // Forgetting the photo makes the next setupTransform lift layer pixels again.
    iCustomData = nullptr;
}

void QKTransformProcessor::doUpdateTransform(const aeris::Matrix& matrix) {
    if (iTransformBitmap) iTransformBitmap->setMatrix(matrix);
}

void QKTransformProcessor::startPointTracking(app::QKEditorView& view, const Point& point,
                                              const std::shared_ptr<neb::NEBEventMessage>& event) {
    // Sampling without smoothing is cheaper while the preview is redrawn during a drag.
    // endPointTracking turns it back on.
    if (iTransformBitmap) iTransformBitmap->setSmoothing(false);
    QKBaseTransformProcessor::startPointTracking(view, point, event);
}

void QKTransformProcessor::endPointTracking(app::QKEditorView& view, const Point& startPoint,
                                            const Point& currentPoint, const Point& previousPoint,
                                            const std::shared_ptr<neb::NEBEventMessage>& event) {
    if (iTransformBitmap) iTransformBitmap->setSmoothing(true);
    QKBaseTransformProcessor::endPointTracking(view, startPoint, currentPoint, previousPoint, event);
}

void QKTransformProcessor::doFinalTransform() {
    auto model = iModel.lock();
    if (!model || !iTransformData) return;
    auto layers = model->layerManager();
    auto layer = layers->currentLayer();
    const aeris::Matrix x = getTransformMatrix();
    if (iCustomData) {
        // Unlocked even when the lock gave no pixels. The flag tells the layer whether anything
        // was drawn.
        auto pixels = layer->lockBigBitmapData();
        if (pixels) drawContent(*pixels, iTransformData, x);
        layer->unlockBigBitmapData(pixels != nullptr);
    } else {
        auto working = layers->workingBitmapData();
        // The working bitmap already has the hole left by setupTransform, so the moved pixels are
        // drawn over the rest of the layer.
        drawContent(*working, iTransformData, x);
        auto group = model->undoManager()->createGroup("Apply Transform", "", nullptr);
        const Rectangle all(0, 0, model->width(), model->height());
        model->takeSimpleLayerBitmap(layer, working, all, group);
        auto selection = model->selection();
        if (selection && !selection->empty()) {
            // The mask is in document coordinates, while iTransformData starts at the corner of
            // iStartRect. With that corner at (50, 20), mask point (60, 30) becomes (10, 10), the
            // same local point as its pixel, and then follows the same matrix.
            aeris::Matrix m(1, 0, 0, 1, -iStartRect.x, -iStartRect.y);
            m.concat(x);
            auto mask = std::make_shared<aeris::BitmapData>(model->width(), model->height(), true, 0x00000000);
            // Smoothed like the pixels, so that the mask's soft edge stays on theirs.
            mask->draw(selection->bitmapData(), m, std::nullopt, "", std::nullopt, true);
            selection->replace(mask, all, group);
        }
        group->submit();
    }
    // Reached only after the pixels were handled. The early return above leaves CLOSE_CANCEL in
    // place.
    iCloseAction = CLOSE_OK;
}

void QKTransformProcessor::cancelTransform() {
    QKBaseTransformProcessor::cancelTransform();
    iCloseAction = CLOSE_CANCEL;
}

}  // namespace editor::processor
