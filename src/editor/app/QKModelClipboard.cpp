// The document model's clipboard commands (copy, copy merged, cut) and the erase commands
// (clear, extract), which erase the current layer by the selection or by its inverse.
#include <algorithm>
#include <exception>
#include <functional>

#include "aeris/core/Errors.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BlendMode.h"
#include "editor/app/QKLayerFlatten.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/app/QKSelection.h"
#include "neb/core/NEBObject.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKClipboard.h"

namespace editor::app {

namespace {

// Whether erasing the layer by the mask inside `rect` would change a pixel: a layer pixel
// that is not 0 where the mask has alpha.
bool erasesSomething(const QKLayerPtr& layer, const aeris::BitmapData& mask, const aeris::Rectangle& rect) {
    const aeris::Rectangle area = rect.intersection(layer->getBigDataColorBounds());
    if (area.isEmpty()) return false;
    auto pixels = layer->lockBigBitmapData();
    if (!pixels) {
        // Unreadable: left as it is, not erased on a guess.
        layer->unlockBigBitmapData(false);
        throw aeris::IOError(QKModel::LAYER_UNREAD);
    }
    bool found = false;
    const int x0 = static_cast<int>(area.x);
    const int y0 = static_cast<int>(area.y);
    const int x1 = std::min(static_cast<int>(area.x + area.width), std::min(pixels->width(), mask.width()));
    const int y1 = std::min(static_cast<int>(area.y + area.height), std::min(pixels->height(), mask.height()));
    for (int y = y0; y < y1 && !found; ++y) {
        const std::uint32_t* from = pixels->row(y);
        const std::uint32_t* by = mask.row(y);
        for (int x = x0; x < x1 && !found; ++x) found = from[x] != 0 && (by[x] >> 24) != 0;
    }
    layer->unlockBigBitmapData(false);
    return found;
}

}  // namespace

std::shared_ptr<utils::QKClipboard> QKModel::clipboard() {
    if (!iClipboard) iClipboard = neb::NEBObject::create<utils::QKClipboard>();
    return iClipboard;
}

bool QKModel::copyLayerToClipboard(const QKLayerPtr& layer) {
    if (!layer) return true;
    auto pixels = layer->lockBigBitmapData();
    if (!pixels) {
        layer->unlockBigBitmapData(false);
        return false;
    }
    try {
        copyToClipboard(pixels);
    } catch (...) {
        layer->unlockBigBitmapData(false);
        throw;
    }
    layer->unlockBigBitmapData(false);
    return true;
}

void QKModel::copyToClipboard(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    if (!bitmap) return;
    const bool whole = iSelection->empty();
    const aeris::Rectangle rect = whole ? aeris::Rectangle(0, 0, iWidth, iHeight) : iSelection->getRect();
    if (rect.isEmpty()) return;
    auto copy = std::make_shared<aeris::BitmapData>(static_cast<int>(rect.width), static_cast<int>(rect.height), true,
                                                    0x00000000);
    if (whole) {
        copy->copyPixels(bitmap, rect, aeris::Point(0, 0));
    } else {
        copy->copyPixels(bitmap, rect, aeris::Point(0, 0), iSelection->bitmapData(), rect.topLeft(), false);
    }
    clipboard()->setImage(copy);
    copy->dispose();
}

std::shared_ptr<aeris::BitmapData> QKModel::createMergedBitmapData(std::optional<std::uint32_t> under) {
    // A stroke still committing is partly in the working bitmap, which big mode's merge of
    // the layers leaves out.
    finishPendingWork();
    const auto shown = [this] {
        const auto& sprite = iEditorView ? iEditorView->layerSprite : nullptr;
        return sprite && std::all_of(iLayerList.begin(), iLayerList.end(),
                                     [&](const QKLayerPtr& layer) { return sprite->contains(layer->sprite()); });
    };
    if (!iBigMode && shown()) {
        // As the canvas shows the layers, at full size.
        auto merged = std::make_shared<aeris::BitmapData>(iWidth, iHeight, true, 0x00000000);
        merged->draw(iEditorView->layerSprite);
        if (!under) return merged;
        auto flat = std::make_shared<aeris::BitmapData>(iWidth, iHeight, false, *under);
        flat->draw(merged);
        merged->dispose();
        return flat;
    }
    return flattenLayers(visibleLayers(iLayerList), iWidth, iHeight, under);
}

std::shared_ptr<aeris::BitmapData> QKModel::createMergedBitmapData(
    std::uint32_t under, const std::function<void(const std::shared_ptr<aeris::BitmapData>&)>& work) {
    if (!iBigMode) {
        auto picture = createMergedBitmapData(std::optional<std::uint32_t>(under));
        if (picture) work(picture);
        return picture;
    }
    finishPendingWork();
    return flattenLayersAlongside(visibleLayers(iLayerList), iWidth, iHeight, under, work);
}

namespace {

// Erases the layer where the selection covers it (all of it without a selection).
void eraseBySelection(QKModel& model, const QKLayerPtr& layer, const neb::NEBUndoGroupPtr& group) {
    const auto& selection = model.selection();
    if (selection->empty()) {
        model.clearLayerBitmap(layer, group);
        return;
    }
    model.copyLayerBitmap(layer, std::make_shared<aeris::Bitmap>(selection->bitmapData()), std::nullopt,
                          aeris::BlendMode::ERASE, selection->getRect(), group, false);
}

neb::NEBUndoGroupPtr commandGroup(QKModel& model, const char* key) {
    return model.undoManager()->createGroup(neb::NEBLocale::getStringForKey(key), "", nullptr);
}

}  // namespace

void QKModel::cutCommand() {
    if (!checkLayerVisible()) return;
    // A layer without pixels leaves the clipboard as it was: there is nothing to cut.
    if (!checkPixelsAvailable()) return;
    const QKLayerPtr layer = iLayerManager->currentLayer();
    if (!copyLayerToClipboard(layer)) {
        tellLayerUnreadable("$$$/QKModel/NotCut=The layer could not be cut.");
        return;
    }
    auto group = commandGroup(*this, "$$$/QKModel/Cut=Cut");
    eraseBySelection(*this, layer, group);
    group->submit();
}

void QKModel::copyCommand() {
    if (!copyLayerToClipboard(iLayerManager->currentLayer()))
        tellLayerUnreadable("$$$/QKModel/NotCopied=The layer could not be copied.");
}

std::span<const QKModel::FlattenCommand> QKModel::flattenCommands() {
    static constexpr FlattenCommand kCommands[] = {
        {"flattenImage", "$$$/QKModel/NotFlattened=The layers could not be flattened."},
        {"mergeVisibleLayers", "$$$/QKModel/NotMerged=The layers could not be merged."},
        {"mergeDownLayer", "$$$/QKModel/NotMerged=The layers could not be merged."},
        {"actionCopyMerged", "$$$/QKModel/NotCopiedMerged=The merged picture could not be copied."},
    };
    return kCommands;
}

bool QKModel::flattenForCommand(std::string_view selector, const std::function<bool()>& flatten) {
    const auto commands = flattenCommands();
    const auto command =
        std::find_if(commands.begin(), commands.end(), [&](const FlattenCommand& c) { return c.selector == selector; });
    return flattenOrTell(command != commands.end() ? command->failedKey : nullptr, flatten);
}

bool QKModel::flattenOrTell(const char* failedKey, const std::function<bool()>& flatten) {
    bool made = false;
    try {
        made = flatten();
    } catch (const std::exception&) {
        // A read out of memory or a reader's file error: what the flatten made goes as it
        // unwinds, and the tap is answered as a failed read is.
    }
    if (made) return true;
    tellLayerUnreadable(failedKey);
    return false;
}

void QKModel::tellLayerUnreadable(const char* failedKey) {
    QKModelServices::instance()->showAlert(
        *this, neb::NEBLocale::getStringForKey("$$$/QKModel/LayerUnreadable=A Layer Could Not Be Read"),
        failedKey ? neb::NEBLocale::getStringForKey(failedKey) : std::string(), "", "OK_TITLE");
}

void QKModel::copyMergedCommand() {
    std::shared_ptr<aeris::BitmapData> merged;
    if (!flattenForCommand("actionCopyMerged", [&] { return (merged = createMergedBitmapData()) != nullptr; })) return;
    copyToClipboard(merged);
    merged->dispose();
}

// A layer whose lock cannot read it stops the step before it changes anything; the group,
// never submitted, goes.
void QKModel::eraseOrTell(const std::function<void()>& erase) {
    try {
        erase();
    } catch (const aeris::IOError&) {
        tellLayerUnreadable("$$$/QKModel/NotDrawn=Nothing can be drawn on the layer.");
    }
}

void QKModel::clearCommand() {
    if (!checkLayerVisible() || !checkPixelsAvailable() || !checkLayerReadable()) return;
    eraseOrTell([&] {
        auto group = commandGroup(*this, "$$$/QKModel/Clear=Clear");
        eraseBySelection(*this, iLayerManager->currentLayer(), group);
        group->submit();
    });
}

void QKModel::extractCommand() {
    if (!checkLayerVisible() || !checkPixelsAvailable() || !checkLayerReadable()) return;
    const QKLayerPtr layer = iLayerManager->currentLayer();
    auto inverted = iSelection->bitmapData()->clone();
    QKSelection::invertSelection(inverted);
    const aeris::Rectangle bounds = nonZeroBounds(*inverted);
    // Only a step that erases something is recorded: everything selected, or nothing of
    // the layer outside the selection, leaves the history as it was.
    eraseOrTell([&] {
        if (!erasesSomething(layer, *inverted, bounds)) return;
        auto group = commandGroup(*this, "$$$/QKModel/Extract=Extract");
        copyLayerBitmap(layer, std::make_shared<aeris::Bitmap>(inverted), std::nullopt, aeris::BlendMode::ERASE, bounds,
                        group, false);
        group->submit();
    });
    inverted->dispose();
}

}  // namespace editor::app
