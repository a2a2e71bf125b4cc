#include "editor/app/QKModel.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/display/PixelArea.h"
#include "aeris/display/WideVectors.h"
#include "codec/PixelFormat.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayerBigData.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModelServices.h"
#include "editor/app/QKSelection.h"
#include "extension/QKExtensionWrapper.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBInterfaceHooks.h"
#include "neb/core/NEBMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/view/NEBView.h"
#include "utils/QKImportPixelWidth.h"

namespace editor::app {

using projectfile::QKProjectData;
using projectfile::QKProjectFile;
using projectfile::QKProjectLayer;

namespace {

std::uint64_t gQKModelPixelBudget = 0;  // 0: the device's
const aeris::ClassState::Entry kQKModelState([] { gQKModelPixelBudget = 0; });
constexpr std::size_t kProjectBandBytes = std::size_t{4} << 20;

}  // namespace

std::shared_ptr<QKModel> QKModel::create() { return neb::NEBObject::create<QKModel>(); }

// The module resource builds the model through the class registry: the document's own
// collaborators exist before its XML objects are bound.
void QKModel::construct(const aeris::XML& xml) {
    neb::NEBModule::construct(xml);
    auto model = sharedAs<QKModel>();
    iUndoManager = neb::NEBObject::create<neb::NEBUndoManager>();
    iLayerManager = neb::NEBObject::create<QKLayerManager>(model);
    std::weak_ptr<QKModel> weak = model;
    iLayerManager->onLayerLimit = [weak](const std::string& source) {
        if (auto self = weak.lock()) self->showNoMoreLayersWarning(source);
    };
    iSelection = neb::NEBObject::create<QKSelection>();
    iSelection->setModel(model);
    iSelection->setLayerManager(iLayerManager);
}

std::uint64_t QKModel::maxPixelCountFromMeminfo(const std::string& meminfo) {
    std::istringstream in(meminfo);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("MemTotal:", 0) != 0) continue;
        std::istringstream fields(line.substr(9));
        std::uint64_t kilobytes = 0;
        std::string unit;
        if (!(fields >> kilobytes >> unit) || unit != "kB") break;
        std::uint64_t pixels = kilobytes / 16 * 1024;
        return std::clamp(pixels, MIN_PIXEL_COUNT, MAX_PIXEL_COUNT);
    }
    return MIN_PIXEL_COUNT;
}

std::uint64_t QKModel::getMaxPixelCount() {
    if (gQKModelPixelBudget != 0) return gQKModelPixelBudget;
    std::ifstream in("/proc/meminfo");
    std::stringstream text;
    text << in.rdbuf();
    return maxPixelCountFromMeminfo(text.str());
}

void QKModel::setMaxPixelCountForTesting(std::uint64_t count) { gQKModelPixelBudget = count; }

void QKModel::setSize(int width, int height) {
    iWidth = width;
    iHeight = height;
    bigModeForSize();
}

bool QKModel::bigModeForSize() {
    const bool old = iBigMode;
    iBigMode = iWidth > BIG_MODE_DIMENSION || iHeight > BIG_MODE_DIMENSION;
    if (!iLayerManager) return old != iBigMode;
    if (old == iBigMode) {
        iLayerManager->setupPanZoomParams();
        return false;
    }
    iLayerManager->bigModeChanged();
    return true;
}

void QKModel::setEditorView(const std::shared_ptr<QKEditorViewState>& view) {
    iEditorView = view;
    // Before set-up the bars and buttons may not be drawn yet; setupModel places all. A
    // released document's views may be gone already (the canvas lets go of it last).
    if (iSetUp && !iClosed) containerSizeChanged();
}

std::shared_ptr<QKEditorView> QKModel::canvasView() const {
    return iEditorView ? iEditorView->canvasView() : nullptr;
}

void QKModel::fitCanvasToContainer() {
    auto canvas = canvasView();
    if (!canvas || !iContainerView) return;
    // The canvas draws in whole device pixels per document pixel: its display is scaled
    // by floor(z) / z (never below 1 for z under 1) and its size made up for it.
    auto framework = neb::NEBFramework::get_instance();
    const double z = framework && framework->get_zoomFactor() > 0 ? framework->get_zoomFactor() : 1;
    const double s = std::max(1.0, std::floor(z)) / z;
    canvas->get_displayObject()->setScaleX(s);
    canvas->get_displayObject()->setScaleY(s);
    const double width = iContainerView->get_width() / s;
    const double height = iContainerView->get_height() / s;
    if (canvas->get_width() != width || canvas->get_height() != height) canvas->sizeTo(width, height);
}

void QKModel::containerSizeChanged() {
    if (iEditorView && iContainerView) {
        // The canvas keeps its pan and zoom through a resize; a stand-in only takes the size.
        if (canvasView()) {
            if (iSetUp) fitCanvasToContainer();
        } else {
            iEditorView->setupView(iContainerView->get_width(), iContainerView->get_height());
        }
    }
    if (iContainerView && iTopBar && iDoneButton) {
        arrangeOrientation();
        refreshBars();
    }
    fitLayerView();
    if (!iLayerManager) return;
    iLayerManager->sizeChanged();
    iLayerManager->updateLayerPanZoom();
    if (iSelectionDisplay) {
        iSelectionDisplay->sizeChanged();
        iSelectionDisplay->update();
    }
}

void QKModel::setBigPreviewMode(bool on, int size) {
    iBigPreviewMode = on;
    iBigPreviewSize = size > 0 ? size : DEFAULT_BIG_PREVIEW_SIZE;
    const int longer = std::max(iWidth, iHeight);
    iBigPreviewScale = on && iBigMode && longer > 0 ? iBigPreviewSize / static_cast<double>(longer) : 1;
    if (iSelection) iSelection->setPreview(on);
    if (!iLayerManager) return;
    if (on) {
        iLayerManager->setupBigLayersForPreview();
    } else {
        iLayerManager->endBigLayersForPreview();
    }
}

void QKModel::showNoMoreLayersWarning(const std::string&) {
    // The framework's alert until the document has its own container view for panels.
    neb::NEBInterfaceHooks::showAlert(
        neb::NEBInterfaceHooks::AlertKind::Warning, sharedAs<neb::NEBObject>(), "noMoreLayers",
        neb::NEBLocale::getStringForKey("$$$/QKLayerUtils/NOMorelayerTitle=Maximum Layers Reached"),
        neb::NEBLocale::getStringForKey(
            "$$$/QKLayerUtils/NOMorelayerText=To create another layer, reduce the image size or merge down existing "
            "ones."),
        "", "", "OK_TITLE", nullptr);
}

int QKModel::maxLayers(double factor) const {
    double pixels = static_cast<double>(iWidth) * iHeight * factor;
    if (!(pixels > 0)) return MAX_LAYERS;
    double count = std::floor(static_cast<double>(getMaxPixelCount()) / pixels);
    return static_cast<int>(std::min<double>(count, MAX_LAYERS));
}

void QKModel::insertLayer(const QKLayerPtr& layer, int index) {
    index = std::clamp(index, 0, static_cast<int>(iLayerList.size()));
    iLayerList.insert(iLayerList.begin() + index, layer);
    // The canvas shows the layers in list order, the bottom layer first.
    if (iEditorView && iEditorView->layerSprite && layer->sprite())
        iEditorView->layerSprite->addChildAt(layer->sprite(), std::min<int>(index, iEditorView->layerSprite->numChildren()));
}

bool QKModel::removeLayer(const QKLayerPtr& layer) {
    auto it = std::find(iLayerList.begin(), iLayerList.end(), layer);
    if (it == iLayerList.end()) return false;
    if (iEditorView && iEditorView->layerSprite && layer->sprite() && iEditorView->layerSprite->contains(layer->sprite()))
        iEditorView->layerSprite->removeChild(layer->sprite());
    iLayerList.erase(it);
    return true;
}

int QKModel::getLayerIndex(const QKLayer* layer) const {
    for (std::size_t i = 0; i < iLayerList.size(); ++i) {
        if (iLayerList[i].get() == layer) return static_cast<int>(i);
    }
    return -1;
}

void QKModel::projectLayerRect(QKLayer& layer, QKProjectLayer& out) {
    out.name = layer.name();
    out.visible = layer.visible();
    out.alpha = layer.alpha();
    out.blendMode = layer.blendMode();
    out.quickMask = layer.quickMask();
    const aeris::Rectangle bounds = layer.getBigDataColorBounds();
    if (bounds.width > 0 && bounds.height > 0) {
        out.x = static_cast<int>(bounds.x);
        out.y = static_cast<int>(bounds.y);
        out.width = static_cast<int>(bounds.width);
        out.height = static_cast<int>(bounds.height);
    }
}

QKProjectData QKModel::toProjectData(const std::vector<std::uint8_t>& selection) const {
    QKProjectData data;
    data.width = iWidth;
    data.height = iHeight;
    data.selectedLayerIndex = iLayerManager ? getLayerIndex(iLayerManager->currentLayer().get()) : -1;
    data.selection = selection;
    for (const auto& layer : iLayerList) {
        QKProjectLayer out;
        projectLayerRect(*layer, out);
        if (out.width > 0 && out.height > 0) {
            auto bytes = layer->bigDataGetPixels(aeris::Rectangle(out.x, out.y, out.width, out.height));
            out.pixels.assign(bytes->data(), bytes->data() + bytes->length());
        }
        data.layers.push_back(std::move(out));
    }
    return data;
}

bool QKModel::loadProjectData(const QKProjectData& data) {
    if (!iLayerList.empty() || data.layers.empty() || static_cast<int>(data.layers.size()) > MAX_LAYERS) return false;
    const int oldWidth = iWidth;
    const int oldHeight = iHeight;
    iWidth = data.width;
    iHeight = data.height;
    if (static_cast<int>(data.layers.size()) > maxLayers(1)) {
        iWidth = oldWidth;
        iHeight = oldHeight;
        return false;
    }
    bigModeForSize();
    iSelection->sizeChanged();
    // One layer at a time: in big mode each goes into its buffer before the next is made.
    for (const auto& in : data.layers)
        iLayerManager->insertLayer(createLayerFromProject(in), static_cast<int>(iLayerList.size()));
    int index = std::clamp(data.selectedLayerIndex, 0, static_cast<int>(iLayerList.size()) - 1);
    iLayerManager->doSelectLayer(iLayerList[static_cast<std::size_t>(index)]);
    setSelectionPixels(data.selection);
    return true;
}

aeris::Rectangle QKModel::storedWordsOf(QKProjectLayer& layer) {
    const std::size_t width = static_cast<std::size_t>(std::max(layer.width, 0));
    const std::size_t height = static_cast<std::size_t>(std::max(layer.height, 0));
    return storedWordsOf(layer.pixels, width, height);
}

namespace {

// A row's file ARGB bytes from pixel `from` on turned into the words a bitmap's setPixels
// stores for them, in place; `first` and `last` take in the x of each word not zero.
void storedRowPlain(std::uint8_t* bytes, std::size_t from, std::size_t width, std::size_t& first, std::size_t& last) {
    auto* row = reinterpret_cast<std::uint32_t*>(bytes);
    for (std::size_t x = from; x < width; ++x) {
        const std::uint32_t word = aeris::pixelarea::stored(codec::loadArgb(bytes + 4 * x));
        row[x] = word;
        if (word != 0) {
            first = std::min(first, x);
            last = x;
        }
    }
}

__attribute__((target("avx2"), always_inline)) inline __m256i times255(__m256i c, __m256i a) {
    const __m256i v = _mm256_add_epi16(_mm256_mullo_epi16(c, a), _mm256_set1_epi16(127));
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(1)), _mm256_srli_epi16(v, 8)), 8);
}

// The same eight pixels a step, up to the last whole eight (returned). A channel's
// (c·a + 127) / 255 is (v + 1 + (v >> 8)) >> 8 of v = c·a + 127, exact for every c and a,
// and alpha itself goes through as a·255: the table's words, alpha 0 as 0.
__attribute__((target("avx2"))) std::size_t storedRowWide(std::uint8_t* bytes, std::size_t width, std::size_t& first,
                                                          std::size_t& last) {
    const __m256i toWords = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5,
                                             4, 11, 10, 9, 8, 15, 14, 13, 12);
    const __m256i alphas = _mm256_setr_epi8(3, 3, 3, -128, 7, 7, 7, -128, 11, 11, 11, -128, 15, 15, 15, -128, 3, 3, 3,
                                            -128, 7, 7, 7, -128, 11, 11, 11, -128, 15, 15, 15, -128);
    const __m256i alphaLane = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i zero = _mm256_setzero_si256();
    std::size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        auto* at = reinterpret_cast<__m256i*>(bytes + 4 * x);
        const __m256i words = _mm256_shuffle_epi8(_mm256_loadu_si256(at), toWords);
        const __m256i scale = _mm256_or_si256(_mm256_shuffle_epi8(words, alphas), alphaLane);
        const __m256i out =
            _mm256_packus_epi16(times255(_mm256_unpacklo_epi8(words, zero), _mm256_unpacklo_epi8(scale, zero)),
                                times255(_mm256_unpackhi_epi8(words, zero), _mm256_unpackhi_epi8(scale, zero)));
        _mm256_storeu_si256(at, out);
        const unsigned set = ~unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(out, zero)))) & 0xFFu;
        if (set == 0) continue;
        first = std::min(first, x + std::size_t(__builtin_ctz(set)));
        last = x + std::size_t(31 - __builtin_clz(set));
    }
    return x;
}

}  // namespace

aeris::Rectangle QKModel::storedWordsOf(std::span<std::uint8_t> pixels, std::size_t width, std::size_t height) {
    if (width == 0 || height == 0 || pixels.size() != width * height * 4) return {};
    const bool wide = aeris::WideVectors::on();
    std::size_t left = width, right = 0, top = height, bottom = 0;
    for (std::size_t y = 0; y < height; ++y) {
        std::uint8_t* bytes = pixels.data() + y * width * 4;
        std::size_t first = width, last = 0;
        const std::size_t done = wide ? storedRowWide(bytes, width, first, last) : 0;
        storedRowPlain(bytes, done, width, first, last);
        if (first == width) continue;
        left = std::min(left, first);
        right = std::max(right, last + 1);
        top = std::min(top, y);
        bottom = y + 1;
    }
    if (top == height) return {};
    return aeris::Rectangle(double(left), double(top), double(right - left), double(bottom - top));
}

QKLayerPtr QKModel::createLayerFromProject(const QKProjectLayer& in, const std::optional<aeris::Rectangle>& wordsBounds,
                                           std::shared_ptr<QKLayerBigData> filled) const {
    auto facade = extension::QKExtensionWrapper::get_instance();
    // The pixels go over in bands of rows, so that no second copy of the whole layer is made.
    const bool hasPixels = in.width > 0 && in.height > 0;
    const std::size_t rowBytes = static_cast<std::size_t>(std::max(in.width, 0)) * 4;
    const int bandRows = hasPixels ? static_cast<int>(std::max<std::size_t>(1, kProjectBandBytes / rowBytes)) : 1;
    // A band never reaches past the pixels given: short pixels end in the runtime's error.
    auto bandBytes = [&](int row, int rows) {
        const std::size_t from = std::min(in.pixels.size(), static_cast<std::size_t>(row) * rowBytes);
        const std::size_t count = std::min(in.pixels.size() - from, static_cast<std::size_t>(rows) * rowBytes);
        return std::make_shared<aeris::ByteArray>(std::span<const std::uint8_t>(in.pixels.data() + from, count));
    };
    const bool words = wordsBounds && in.pixels.size() == rowBytes * static_cast<std::size_t>(std::max(in.height, 0));
    // Rows of words, or of file bytes, into `bitmap` at (x, y).
    auto putRows = [&](const std::shared_ptr<aeris::BitmapData>& bitmap, int x, int y, int row, int rows) {
        if (!words) {
            facade->setPixels(bitmap, aeris::Rectangle(x, y, in.width, rows), bandBytes(row, rows));
            return;
        }
        for (int j = 0; j < rows; ++j)
            std::memcpy(bitmap->row(y + j) + x, in.pixels.data() + static_cast<std::size_t>(row + j) * rowBytes,
                        rowBytes);
        bitmap->markChanged(aeris::Rectangle(x, y, in.width, rows));
    };
    QKLayerPtr layer;
    if (filled && iBigMode) {
        layer = neb::NEBObject::create<QKLayer>();
        layer->initWithBigData(std::move(filled));
    } else if (iBigMode) {
        // Straight into a buffer: only a band of the layer is ever in memory beside it.
        auto data =
            std::make_shared<QKLayerBigData>(static_cast<std::uint32_t>(iWidth), static_cast<std::uint32_t>(iHeight));
        bool ok = data->state() != QKBigData::STATE_EMPTY;
        // Words go to the file in one write where it takes them; otherwise band by band.
        const bool stored =
            ok && hasPixels && words && !wordsBounds->isEmpty() &&
            data->storeWords(std::span<const std::uint32_t>(reinterpret_cast<const std::uint32_t*>(in.pixels.data()),
                                                            in.pixels.size() / 4),
                             static_cast<std::uint32_t>(in.width), static_cast<std::uint32_t>(in.height),
                             aeris::Point(in.x, in.y), *wordsBounds);
        for (int row = 0; ok && !stored && hasPixels && row < in.height; row += bandRows) {
            const int rows = std::min(bandRows, in.height - row);
            auto piece = std::make_shared<aeris::BitmapData>(in.width, rows, true, 0x00000000);
            putRows(piece, 0, 0, row, rows);
            ok = data->storePiece(piece, aeris::Point(in.x, in.y + row));
            piece->dispose();
        }
        if (ok) {
            layer = neb::NEBObject::create<QKLayer>();
            layer->initWithBigData(data);
        } else {
            data->dispose();  // the temporary area failed: the layer's own bitmap instead
        }
    }
    if (!layer) {
        auto bitmap = std::make_shared<aeris::BitmapData>(iWidth, iHeight, true, 0x00000000);
        for (int row = 0; hasPixels && row < in.height; row += bandRows) {
            const int rows = std::min(bandRows, in.height - row);
            putRows(bitmap, in.x, in.y + row, row, rows);
        }
        layer = QKLayer::createLayerWithSize(iWidth, iHeight, bitmap);
    }
    layer->setName(in.name);
    layer->setVisible(in.visible);
    layer->setAlpha(in.alpha);
    layer->setBlendMode(in.blendMode);
    layer->setQuickMask(in.quickMask);
    return layer;
}

int QKModel::getImportPixelWidth() { return utils::QKImportPixelWidth::get(); }

void QKModel::setupModel() {
    iSetUp = true;
    neb::NEBMessage::registerForBroadcast(neb::NEBUndoManager::SELECTOR_UNDOCHANGED, sharedAs<neb::NEBObject>());
    iSelection->setup();
    bindLayerList();
    iLayerManager->setup();
    // Again here: the container's own creation may finish after the model's.
    if (iContainerView) QKModelServices::instance()->bindContainer(*this);
    if (iEditorView && iContainerView) {
        iEditorView->setupView(iContainerView->get_width(), iContainerView->get_height());
        if (auto canvas = canvasView()) {
            canvas->moveTo(0, 0);
            fitCanvasToContainer();
        }
    }
    if (iEditorView) iEditorView->showCursorThumb(iShowCursor);
    if (iLayerView) iLayerView->set_visible(false);
    if (iContainerView && iTopBar && iBottomBar && iShowAllButton) setupPanels();
}

void QKModel::modelDidOpen() {
    iOpened = true;
    if (!iToolManager) createToolManager();
    if (iToolManager) iToolManager->setupTools(sharedAs<QKModel>());
    if (iUndoButton && iRedoButton) updateUndoButtons();
    if (iLayerManager) iLayerManager->layerChanged();
    layerChanged();
    if (iContainerView) iContainerView->get_displayObject()->setVisible(true);
    setupSelectionDisplay();
}

void QKModel::finishPendingWork() {
    if (iToolManager) iToolManager->finishPendingWork();
}

void QKModel::modelWillSave() {
    if (iLayerManager) iLayerManager->modelWillSave();
    if (iUndoManager) iUndoManager->setSaveState();
}

void QKModel::releaseModel() {
    // Pixel files still being written are finished before their steps let them go.
    finishUndoFiles();
    // Before the layers go: a processor still working on them stops.
    if (!iClosed) QKModelServices::instance()->releaseProcessors(*this);
    iClosed = true;
    // The canvas lets go of the document (it holds the model, the model its container).
    if (auto canvas = canvasView()) canvas->set_model(nullptr);
    neb::NEBMessage::unregisterForBroadcast(neb::NEBUndoManager::SELECTOR_UNDOCHANGED, sharedAs<neb::NEBObject>());
    if (iToolManager) iToolManager->releaseTools();
    setSelectionDisplay(nullptr);
    if (iUndoManager) iUndoManager->reset();
    // The dropped steps' files are deleted on the writer's worker: gone before the cleanup.
    // The writer goes with its kept capture: the document is closing.
    finishUndoFiles();
    iUndoWriter.reset();
    if (iLayerManager) iLayerManager->releaseLayerManager();
    if (iSelection) iSelection->release();
    for (const auto& layer : iLayerList) layer->releaseLayer();
    iLayerList.clear();
    QKLayerBigData::dropSpareMemory();
}

}  // namespace editor::app
