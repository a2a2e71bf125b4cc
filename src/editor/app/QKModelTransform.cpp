// The document model's whole-document steps: quarter turns and flips, crop and resample,
// with their undo, and the limits a new size must keep.
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Matrix.h"
#include "aeris/io/File.h"
#include "editor/app/QKCanvasGeometry.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKLayerView.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "neb/application/NEBInterfaceHooks.h"
#include "neb/core/NEBUndoMessage.h"
#include "neb/resource/NEBLocale.h"

namespace editor::app {

namespace {

// Without bars, the top of the editor view a top bar would cover: a cropped document is centred below it.
constexpr double kCropTopMargin = 50;

// One layer's full-resolution pixels locked for a step; released on every way out.
class TransformLock {
public:
    explicit TransformLock(QKLayerPtr layer) : layer_(std::move(layer)), pixels_(layer_->lockBigBitmapData()) {}
    ~TransformLock() { layer_->unlockBigBitmapData(changed_); }
    TransformLock(const TransformLock&) = delete;
    TransformLock& operator=(const TransformLock&) = delete;
    const std::shared_ptr<aeris::BitmapData>& pixels() const { return pixels_; }
    // The bitmap becomes the layer's pixels (the old ones are disposed).
    void replace(const std::shared_ptr<aeris::BitmapData>& bitmap) {
        layer_->setBigBitmapData(bitmap);
        pixels_ = bitmap;
        layer_->bitmapDataDidChange();
        changed_ = true;
    }
    // The same, the old pixels handed back undisposed.
    std::shared_ptr<aeris::BitmapData> exchange(const std::shared_ptr<aeris::BitmapData>& bitmap) {
        auto old = layer_->exchangeBigBitmapData(bitmap);
        pixels_ = bitmap;
        layer_->bitmapDataDidChange();
        changed_ = true;
        return old;
    }

private:
    QKLayerPtr layer_;
    std::shared_ptr<aeris::BitmapData> pixels_;
    bool changed_ = false;
};

// The bitmap becomes the layer's pixels; the old ones go to a new pixel file, on the worker
// when nothing else holds them, else at once. The file, null for a layer without pixels.
// Nothing changes when the file cannot be made or written at once (IOError).
aeris::Value handOverPixels(QKModel& model, TransformLock& lock, const std::shared_ptr<aeris::BitmapData>& bitmap) {
    auto previous = lock.exchange(bitmap);
    if (!previous) return aeris::Value::null();
    try {
        if (previous.use_count() == 1) return aeris::Value(model.bitmapDataToFileLater(std::move(previous)));
        auto file = model.bitmapDataToFile(previous);
        previous->dispose();
        return aeris::Value(file);
    } catch (...) {
        lock.exchange(previous);
        throw;
    }
}

aeris::Value matrixToValue(const aeris::Matrix& m) {
    return aeris::Value::map({{"a", m.a}, {"b", m.b}, {"c", m.c}, {"d", m.d}, {"tx", m.tx}, {"ty", m.ty}});
}

aeris::Matrix matrixFromValue(const aeris::Value& v) {
    return aeris::Matrix(v.get("a").asNumber(), v.get("b").asNumber(), v.get("c").asNumber(), v.get("d").asNumber(),
                         v.get("tx").asNumber(), v.get("ty").asNumber());
}

// Each target pixel takes the source pixel whose centre the matrix maps onto the target
// pixel's centre: quarter turns and flips move whole premultiplied words, so undo is exact.
// Along a target row the source position moves by the inverse matrix's (a, b), a whole step
// for every quarter turn and flip; any other matrix maps each pixel on its own.
// The whole steps of a quarter turn or flip, the source pixel of each target pixel found as
// remap's loop finds it; none for any other matrix.
std::optional<aeris::BitmapData::WholeSteps> wholeSteps(const aeris::Matrix& back, int height) {
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-9; };
    if (!whole(back.a) || !whole(back.b) || !whole(back.c) || !whole(back.d)) return std::nullopt;
    aeris::BitmapData::WholeSteps s;
    const aeris::Point start = back.transformPoint(aeris::Point(0.5, 0.5));
    s.x = static_cast<int>(std::floor(start.x));
    s.y = static_cast<int>(std::floor(start.y));
    s.ux = static_cast<int>(std::round(back.a));
    s.uy = static_cast<int>(std::round(back.b));
    s.vx = static_cast<int>(std::round(back.c));
    s.vy = static_cast<int>(std::round(back.d));
    // Each row starts where the loop's own rounding puts it: the last row tells.
    const aeris::Point last = back.transformPoint(aeris::Point(0.5, height - 0.5));
    if (static_cast<int>(std::floor(last.x)) != s.x + (height - 1) * s.vx ||
        static_cast<int>(std::floor(last.y)) != s.y + (height - 1) * s.vy)
        return std::nullopt;
    return s;
}

std::shared_ptr<aeris::BitmapData> remap(const aeris::BitmapData& source, const aeris::Matrix& forward, int width,
                                         int height) {
    aeris::Matrix back = forward;
    back.invert();
    if (source.transparent()) {
        if (auto steps = wholeSteps(back, height)) {
            if (auto turned = source.rearranged(width, height, *steps)) {
                turned->markChanged();
                return turned;
            }
        }
    }
    auto target = std::make_shared<aeris::BitmapData>(width, height, true, 0x00000000);
    const int sw = source.width();
    const int sh = source.height();
    const std::uint32_t* words = source.row(0);
    const std::ptrdiff_t stride = source.stride() / 4;
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-9; };
    const bool stepsWhole = whole(back.a) && whole(back.b);
    const int stepX = static_cast<int>(std::round(back.a));
    const int stepY = static_cast<int>(std::round(back.b));
    for (int v = 0; v < height; ++v) {
        std::uint32_t* out = target->row(v);
        const aeris::Point start = back.transformPoint(aeris::Point(0.5, v + 0.5));
        int x = static_cast<int>(std::floor(start.x));
        int y = static_cast<int>(std::floor(start.y));
        for (int u = 0; u < width; ++u) {
            if (!stepsWhole) {
                const aeris::Point p = back.transformPoint(aeris::Point(u + 0.5, v + 0.5));
                x = static_cast<int>(std::floor(p.x));
                y = static_cast<int>(std::floor(p.y));
            }
            if (x >= 0 && y >= 0 && x < sw && y < sh) out[u] = words[y * stride + x];
            x += stepX;
            y += stepY;
        }
    }
    target->markChanged();
    return target;
}

int wholeSide(double side) {
    if (!(side >= 0)) return 0;
    return static_cast<int>(std::min(side, static_cast<double>(std::numeric_limits<int>::max())));
}

std::vector<aeris::Value> fileList(const aeris::Value& list) {
    std::vector<aeris::Value> out;
    for (std::size_t i = 0; i < list.size(); ++i) out.push_back(list.at(i));
    return out;
}

void deleteFileQuietly(const aeris::Value& value) {
    if (auto file = value.asObject<aeris::File>()) {
        try {
            file->deleteFile();
        } catch (const aeris::Error&) {
            // already gone with the temporary folder
        }
    }
}

}  // namespace

int QKModel::maxWidth(int height) const {
    const double side = height == -1 ? iHeight : height;
    const double pixels = side * static_cast<double>(iLayerList.size());
    if (!(pixels > 0)) return PIXEL_LIMIT_PER_AXIS;
    const double fit = std::floor(static_cast<double>(getMaxPixelCount()) / pixels);
    return static_cast<int>(std::min<double>(fit, PIXEL_LIMIT_PER_AXIS));
}

int QKModel::maxHeight(int width) const { return maxWidth(width == -1 ? iWidth : width); }

bool QKModel::sizeFitsLimits(double width, double height) const {
    if (!(width >= 1) || !(height >= 1)) return false;
    if (width >= PIXEL_LIMIT_PER_AXIS + 1 || height >= PIXEL_LIMIT_PER_AXIS + 1) return false;
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(wholeSide(width)) * static_cast<std::uint64_t>(wholeSide(height));
    const std::uint64_t layers = std::max<std::uint64_t>(1, iLayerList.size());
    return pixels * layers <= getMaxPixelCount();
}

namespace {

void refuseDocumentSize(QKModel& model) {
    neb::NEBInterfaceHooks::showAlert(
        neb::NEBInterfaceHooks::AlertKind::Warning, model.sharedAs<neb::NEBObject>(), "documentSizeRefused",
        neb::NEBLocale::getStringForKey("$$$/QKModel/SizeRefusedTitle=Size Not Possible"),
        neb::NEBLocale::getStringForKey("$$$/QKModel/SizeRefusedText=Each side must be from 1 to 4096 pixels, and all "
                                        "layers at that size must fit into this device's memory."),
        "", "", "OK_TITLE", nullptr);
}

}  // namespace

void QKModel::transformImage(const std::string& kind, const neb::NEBUndoGroupPtr& group) {
    const int w = iWidth;
    const int h = iHeight;
    auto message = group->createMessage("transform", sharedAs<neb::NEBObject>());
    aeris::Matrix forward;
    int newWidth = w;
    int newHeight = h;
    if (kind == "Rotate90CW") {
        forward.rotate(std::numbers::pi / 2);
        forward.tx += h;
        newWidth = h;
        newHeight = w;
    } else if (kind == "Rotate90CCW") {
        forward.rotate(-std::numbers::pi / 2);
        forward.ty += w;
        newWidth = h;
        newHeight = w;
    } else if (kind == "Rotate180") {
        forward.rotate(std::numbers::pi);
        forward.tx += w;
        forward.ty += h;
    } else if (kind == "FlipVertical") {
        forward.b = -forward.b;
        forward.d = -forward.d;
        forward.ty = -forward.ty + h;
    } else if (kind == "FlipHorizontal") {
        forward.a = -forward.a;
        forward.c = -forward.c;
        forward.tx = -forward.tx + w;
    }
    aeris::Matrix inverse = forward;
    inverse.invert();
    message->setValue("width", w, newWidth);
    message->setValue("height", h, newHeight);
    message->setValue("matrix", matrixToValue(inverse), matrixToValue(forward));
    const bool changed = newWidth != w || newHeight != h;
    group->preSubmit();
    iSelection->clear(group, false);
    if (changed) iSelection->resize(newWidth, newHeight, group);
}

void QKModel::transformImageUndo(const std::shared_ptr<neb::NEBUndoMessage>& message) {
    const aeris::Matrix matrix = matrixFromValue(message->getValue("matrix"));
    const int w = wholeSide(message->getValue("width").asNumber());
    const int h = wholeSide(message->getValue("height").asNumber());
    const bool changed = w != iWidth || h != iHeight;
    const auto layers = iLayerList;
    aeris::Matrix back = matrix;
    back.invert();
    const auto steps = wholeSteps(back, h);
    // The lingering layer goes back to its file too: written back (when changed) and moved
    // there costs less than a turned copy in memory and a new file in place of the old.
    if (steps && iBigMode) iLayerManager->lingeringLayer(nullptr);
    // A big layer only in its file is turned there, never brought into memory.
    const std::vector<bool> inFile =
        steps ? QKLayer::rearrangeAllStoredPixels(layers, w, h, *steps) : std::vector<bool>(layers.size(), false);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const auto& layer = layers[i];
        if (inFile[i]) continue;
        TransformLock lock(layer);
        if (!lock.pixels()) continue;
        lock.replace(remap(*lock.pixels(), matrix, w, h));
    }
    iWidth = w;
    iHeight = h;
    bigModeForSize();
    if (changed) iLayerManager->setupWorkingBitmap();
    if (auto view = iLayerManager->layerView()) view->updateItemList();
    if (!changed) {
        iLayerManager->updateLayerPanZoom();
        updateSelection();
        return;
    }
    fitResizedDocument(0);
    bigModeForSize();
    iLayerManager->updateLayerPanZoom();
    if (iEditorView) iEditorView->documentSizeChanged();
    if (onModelSizeChanged) onModelSizeChanged();
    updateSelection();
}

bool QKModel::crop(const aeris::Rectangle& rect, bool resize, const neb::NEBUndoGroupPtr& group,
                   const std::optional<aeris::Matrix>& turn) {
    if (!sizeFitsLimits(rect.width, rect.height)) {
        refuseDocumentSize(*this);
        return false;
    }
    const int w = iWidth;
    const int h = iHeight;
    const int newWidth = wholeSide(rect.width);
    const int newHeight = wholeSide(rect.height);
    auto message = group->createMessage("crop", sharedAs<neb::NEBObject>());
    aeris::Value data = message->get_data();
    std::vector<aeris::Value> olds;
    std::vector<aeris::Value> news;
    const auto keepLists = [&] {
        data.set("bitmapFileListOld", aeris::Value::array(olds));
        data.set("bitmapFileListNew", aeris::Value::array(news));
    };
    keepLists();
    const auto layers = iLayerList;
    // Undo data that cannot be written leaves the crop done: the window says once that it
    // cannot be undone, the files written for the step go, and its undo refuses.
    bool undoable = true;
    const auto withoutUndo = [&] {
        undoable = false;
        finishUndoFiles();
        for (const auto& file : olds) deleteFileQuietly(file);
        for (const auto& file : news) deleteFileQuietly(file);
        olds.clear();
        news.clear();
        keepLists();
        data.set("undoable", false);
    };
    for (std::size_t done = 0; done < layers.size(); ++done) {
        TransformLock lock(layers[done]);
        const auto& old = lock.pixels();
        auto fresh = std::make_shared<aeris::BitmapData>(newWidth, newHeight, true, 0x00000000);
        if (old && resize) {
            fresh->draw(old, aeris::Matrix(rect.width / w, 0, 0, rect.height / h, 0, 0), std::nullopt, "", std::nullopt,
                        true);
        } else if (old && turn) {
            // Placed as the copy below places the cut: whole pixels, rounded down.
            aeris::Matrix m = *turn;
            m.translate(std::floor(-rect.x), std::floor(-rect.y));
            fresh->draw(old, m, std::nullopt, "normal", std::nullopt, true);
        } else if (old) {
            fresh->copyPixels(old, aeris::Rectangle(0, 0, w, h), aeris::Point(-rect.x, -rect.y));
        }
        if (!undoable) {
            lock.replace(fresh);
            continue;
        }
        if (old && double(w) * h >= iBackgroundUndoPixels) {
            // The old pixels go to their file on the worker; the new file waits for the
            // first undo, which finds these very pixels in the layer.
            try {
                olds.emplace_back(handOverPixels(*this, lock, fresh));
                news.emplace_back(aeris::Value::null());
                keepLists();
                continue;
            } catch (const aeris::IOError&) {
                // The layer has its old pixels back: written at once, or said why not.
                if (auto file = undoFileOrNone(lock.pixels())) {
                    olds.emplace_back(file);
                    news.emplace_back(aeris::Value::null());
                    keepLists();
                    lock.replace(fresh);
                    continue;
                }
            }
            withoutUndo();
            lock.replace(fresh);
            continue;
        }
        // A layer without pixels has no old file.
        std::shared_ptr<aeris::File> oldFile;
        if (old && !(oldFile = undoFileOrNone(old))) {
            withoutUndo();
            lock.replace(fresh);
            continue;
        }
        olds.emplace_back(oldFile);
        keepLists();
        if (auto newFile = undoFileOrNone(fresh)) {
            news.emplace_back(newFile);
            keepLists();
        } else {
            withoutUndo();
        }
        lock.replace(fresh);
    }
    // The selection follows once every layer is done.
    iSelection->clear(group, false);
    message->setValue("width", w, rect.width);
    message->setValue("height", h, rect.height);
    iWidth = newWidth;
    iHeight = newHeight;
    bigModeForSize();
    group->preSubmit();
    iSelection->clear(group, false);
    iSelection->resize(newWidth, newHeight, group);
    cropViewUpdate();
    return true;
}

void QKModel::cropViewUpdate() {
    iLayerManager->setupWorkingBitmap();
    if (auto view = iLayerManager->layerView()) view->updateItemList();
    fitResizedDocument(kCropTopMargin);
    bigModeForSize();
    iLayerManager->updateLayerPanZoom();
    if (iEditorView) iEditorView->documentSizeChanged();
    if (onModelSizeChanged) onModelSizeChanged();
    updateSelection();
}

void QKModel::fitResizedDocument(double topMargin) {
    if (!iEditorView) return;
    // Centred in the whole view, the picture lay a fifth under the bottom bar.
    const aeris::Rectangle free = areaBetweenBars();
    if (free.width > 0 && free.height > 0) {
        const canvas::PanZoom fit = canvas::setupFitBetweenBars(
            iEditorView->width, iEditorView->height, iContainerView->get_width(), iContainerView->get_height(), free,
            iWidth, iHeight, iEditorView->interfaceZoom);
        iEditorView->zoomFactor = fit.zoom;
        iEditorView->scrollOffset = aeris::Point(std::floor(fit.offset.x), std::floor(fit.offset.y));
        return;
    }
    const double z = iEditorView->zoomFactor;
    iEditorView->scrollOffset =
        aeris::Point(std::floor((iEditorView->width - iWidth * z) / 2),
                     std::floor((iEditorView->height - topMargin - iHeight * z) / 2) + topMargin);
}

void QKModel::cropUndo(const std::shared_ptr<neb::NEBUndoMessage>& message) {
    if (message->get_isDo()) return;
    aeris::Value data = message->get_data();
    if (data.get("undoable").isBool() && !data.get("undoable").asBool()) throw aeris::IOError(QKModel::NO_UNDO_DATA);
    const char* fromKey = message->get_isUndo() ? "bitmapFileListOld" : "bitmapFileListNew";
    const char* toKey = message->get_isUndo() ? "bitmapFileListNew" : "bitmapFileListOld";
    const auto files = fileList(data.get(fromKey));
    auto others = fileList(data.get(toKey));
    // Every file is there before any layer changes.
    for (const auto& value : files) {
        auto file = value.asObject<aeris::File>();
        waitForUndoFile(file);
        if (!file || !file->exists())
            throw aeris::IOError("Undo data could not be read back from the temporary folder.");
    }
    for (std::size_t i = 0; i < files.size() && i < iLayerList.size(); ++i) {
        auto pixels = fileToBitmapData(files[i].asObject<aeris::File>());
        if (!pixels) throw aeris::IOError("Undo data could not be read back from the temporary folder.");
        TransformLock lock(iLayerList[i]);
        if (i < others.size() && others[i].isNullOrUndefined()) {
            // The pixels the crop left, kept for its redo from here.
            others[i] = handOverPixels(*this, lock, pixels);
            data.set(toKey, aeris::Value::array(others));
        } else {
            lock.replace(pixels);
        }
    }
    iWidth = wholeSide(message->getValue("width").asNumber());
    iHeight = wholeSide(message->getValue("height").asNumber());
    bigModeForSize();
    cropViewUpdate();
}

void QKModel::cropUndoDelete(const std::shared_ptr<neb::NEBUndoMessage>& message) {
    aeris::Value data = message->get_data();
    // Not while the worker may still open one by name.
    finishUndoFiles();
    for (const auto& file : fileList(data.get("bitmapFileListOld"))) deleteFileQuietly(file);
    for (const auto& file : fileList(data.get("bitmapFileListNew"))) deleteFileQuietly(file);
    data.set("bitmapFileListOld", aeris::Value::array());
    data.set("bitmapFileListNew", aeris::Value::array());
}

namespace {

// The activity spinner's stand-in: the work runs once, on the next turn of the loop (at
// once without a loop). It holds the document weakly: one closed meanwhile is left alone.
void deferDocumentWork(std::function<void()> work) {
    if (auto loop = aeris::MainLoop::instance()) {
        loop->callLater(std::move(work));
    } else {
        work();
    }
}

}  // namespace

void QKModel::transformDocument(const std::string& kind) {
    std::weak_ptr<QKModel> weak = sharedAs<QKModel>();
    // The kind is captured now: two quick commands give one of each, not two of the last.
    deferDocumentWork([weak, kind] {
        auto self = weak.lock();
        if (!self || !self->iUndoManager || self->iLayerList.empty()) return;  // closed meanwhile
        auto group =
            self->iUndoManager->createGroup(neb::NEBLocale::getStringForKey("$$$/QKModel/Rotate=Rotate"), "", nullptr);
        self->transformImage(kind, group);
        group->submit();
    });
}

void QKModel::resizeDocument(const aeris::Point& size) {
    std::weak_ptr<QKModel> weak = sharedAs<QKModel>();
    auto work = [weak, size] {
        auto self = weak.lock();
        if (!self || !self->iUndoManager || self->iLayerList.empty()) return;  // closed meanwhile
        if (!self->sizeFitsLimits(size.x, size.y)) {
            refuseDocumentSize(*self);
            return;
        }
        auto group = self->iUndoManager->createGroup(
            neb::NEBLocale::getStringForKey("$$$/QKModel/Resize Document=Resize Document"), "", nullptr);
        if (self->crop(aeris::Rectangle(0, 0, size.x, size.y), true, group)) group->submit();
    };
    deferDocumentWork(std::move(work));
}

}  // namespace editor::app
