// The text tool's layout and rendering: the text element, its lines in the container
// sprite, and the commit into a new layer.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "aeris/display/BitmapData.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/ElementFormat.h"
#include "aeris/text/FontDescription.h"
#include "aeris/text/TextBlock.h"
#include "aeris/text/TextElement.h"
#include "aeris/text/TextLine.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/processor/QKTextProcessor.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/resource/NEBLocale.h"

namespace editor::processor {

using aeris::Rectangle;

namespace {

// Space added below each line before the next is placed. Two lines of height 20 get y = 20 and y =
// 42.
constexpr double kLineGap = 2;

}  // namespace

// Builds a fresh element from the current text, font, size and colour. Later changes of those
// fields do not reach an element already in the block, so callers put in a new one and lay the
// lines out again.
std::shared_ptr<aeris::TextElement> QKTextProcessor::createTextElement() const {
    // Upright: the tool has no italic choice (its face buttons change nothing).
    auto description = std::make_shared<aeris::FontDescription>(iFontName, aeris::FontDescription::WEIGHT_NORMAL,
                                                                aeris::FontDescription::POSTURE_NORMAL,
                                                                aeris::FontDescription::LOOKUP_DEVICE, "normal");
    auto format = std::make_shared<aeris::ElementFormat>(description, iFontSize, iFontFillColor, 1);
    return std::make_shared<aeris::TextElement>(iFontText, format);
}

// Takes the lines off the display first, then out of the block, so that the next layout starts
// from the block's beginning. With no lines there is nothing to release and the block is left
// alone.
void QKTextProcessor::clearTextBlock() {
    if (iTextLines.empty()) return;
    for (const auto& line : iTextLines)
        if (auto parent = line->parent()) parent->removeChild(line);
    iTextBlock->releaseLines(iTextBlock->firstLine(), iTextBlock->lastLine());
    iTextLines.clear();
}

// Lays the text out anew. With updateSelection false the container stays at the identity matrix
// set here, and the caller has to bring the current transform back.
void QKTextProcessor::createLines(bool updateSelection) {
    if (!iTextContainerSprite) return;
    iTextContainerSprite->setMatrix(aeris::Matrix());
    iTextContainerSprite->graphics().clear();
    if (iFontName.empty()) return;
    clearTextBlock();
    auto model = iModel.lock();
    // Lines wrap at the document's width. Without a model the width is so large that in practice
    // only breaks in the text end a line.
    const double lineWidth = model ? model->width() : 1000000;
    double yPos = 0;
    // A null previous line asks for the first line. Each later call continues after the line it is
    // given, and a null result ends the loop.
    auto line = iTextBlock->createTextLine(nullptr, lineWidth, 0, false);
    while (line) {
        // The height is added before the line is placed, because a text line's y is its baseline
        // and the glyphs rise above it. Otherwise the first line would stand above the container's
        // origin.
        yPos += line->height();
        iTextLines.push_back(line);
        line->setX(0);
        line->setY(yPos);
        if (iFontHorzSkew != 0) {
            aeris::Matrix skew = line->matrix();
            // The angle is in degrees, and y grows downwards, hence the minus sign. At 45 degrees
            // c is -1, so a point 10 above the baseline (y = -10) moves 10 to the right. Starting
            // from the line's own matrix keeps the position just set.
            skew.c = std::tan(2 * std::numbers::pi * -iFontHorzSkew / 360);
            line->setMatrix(skew);
        }
        yPos += kLineGap;
        iTextContainerSprite->addChild(line);
        line = iTextBlock->createTextLine(line, lineWidth, 0, false);
    }
    // Measured in the container's own coordinates, so the rectangle is the untransformed text.
    // Empty text has no height and borrows the last known one, which keeps a frame of usable
    // height around the cursor.
    iStartRect = iTextContainerSprite->getBounds(iTextContainerSprite);
    if (iStartRect.height == 0)
        iStartRect.height = iCursorHeight;
    else
        iCursorHeight = iStartRect.height;
    if (updateSelection) {
        updateTransform();
        // The parameter hides the method of the same name, so the call needs "this->". It follows
        // updateTransform so that the frame is drawn for the new matrix.
        this->updateSelection();
    }
}

void QKTextProcessor::doUpdateTransform(const aeris::Matrix& matrix) {
    if (iTextContainerSprite) iTextContainerSprite->setMatrix(matrix);
}

// doCreateText clears iTempWorkingLayer only when it has committed. A layer still set afterwards
// means that it returned early.
void QKTextProcessor::doFinalTransform() {
    doCreateText();
    // Nothing was committed: the temporary layer goes as on Cancel.
    if (iTempWorkingLayer) dropTempLayer();
}

// Draws the text through its current matrix into a document-sized bitmap and moves the temporary
// layer into the document as one undo group. Each early return comes before the first change, so
// the caller can still drop the layer.
void QKTextProcessor::doCreateText() {
    auto model = iModel.lock();
    auto layer = iTempWorkingLayer;
    if (!model || !layer || !iTextContainerSprite || !hasDrawnText()) return;
    const Rectangle bounds = iTextContainerSprite->getBounds(layer->sprite());
    if (bounds.width < 1 || bounds.height < 1) return;
    // Pixels outside the document are not kept.
    const Rectangle target = bounds.intersection(Rectangle(0, 0, model->width(), model->height()));
    if (target.width <= 0 || target.height <= 0) return;
    auto layers = model->layerManager();
    layers->endPreviewBitmap(model->workingRect());
    std::shared_ptr<aeris::BitmapData> work = layers->workingBitmapData();
    // The layer manager's working bitmap serves as scratch space when there is one. It is wiped
    // before use and again after the copy, so no text stays behind in it.
    if (!work) work = std::make_shared<aeris::BitmapData>(model->width(), model->height(), true, 0);
    work->fillRect(work->rect(), 0x00FFFFFF);
    work->draw(iTextContainerSprite, iTextContainerSprite->matrix(), std::nullopt, "normal", std::nullopt, false);
    auto group = model->undoManager()->createGroup(
        neb::NEBLocale::getStringForKey("$$$/TextProcessor/Create Text=CreateText"), "", nullptr);
    // Read before the temporary layer is removed. With the current layer at index 2 the text layer
    // goes in at 3, directly above it.
    const int index = model->getLayerIndex(layers->currentLayer().get());
    // The plain removal leaves no undo entry. The layer then comes back through the undoable
    // insert, so the group holds its insertion, its selection and its pixels, and one undo takes
    // back all three.
    model->removeLayer(layer);
    layers->insertLayerUndo(layer, index + 1, group);
    layers->selectLayerUndo(layer, group);
    model->copyLayerBitmap(layers->currentLayer(), work, std::nullopt, "normal", target, group, false);
    group->submit();
    work->fillRect(work->rect(), 0);
    // Tells doFinalTransform that the layer now belongs to the document and must not be dropped.
    iTempWorkingLayer = nullptr;
    app::QKModelServices::instance()->trackAppSpecific("Text: Use Font: " + iFontName);
}

}  // namespace editor::processor
