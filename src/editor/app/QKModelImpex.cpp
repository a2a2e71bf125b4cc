#include "editor/app/QKModelImpex.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "aeris/core/ByteArray.h"
#include "aeris/core/PostSignal.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/Matrix.h"
#include "codec/PixelFormat.h"
#include "editor/app/QKLayerBigData.h"
#include "editor/app/QKLayerManager.h"
#include "utils/QKUtils.h"

namespace editor::app {

using projectfile::QKProjectData;
using projectfile::QKProjectFile;
using projectfile::QKProjectLayer;

namespace {

// Compression threads of a save: one per processor this process may use, each with a
// layer in memory, so that the save scales with the processors.
unsigned saveThreads() { return codec::processorCount(); }

// Decoding threads of an open: one per processor; the reader keeps the layers in flight
// within a share of the document.
unsigned openThreads() { return codec::processorCount(); }

}  // namespace

std::shared_ptr<QKModelImpex> QKModelImpex::create(const QKModelPtr& model, const neb::NEBStateMessagePtr& message) {
    auto impex = neb::NEBObject::create<QKModelImpex>(model, message);
    impex->iStateMsg->set_sender(impex);
    impex->iTimer->addEventListener(aeris::TimerEvent::TIMER, std::weak_ptr<QKModelImpex>(impex),
                                    &QKModelImpex::doTimer);
    return impex;
}

QKModelImpex::QKModelImpex(QKModelPtr model, neb::NEBStateMessagePtr message)
    : iModel(std::move(model)), iStateMsg(std::move(message)), iTimer(std::make_shared<aeris::Timer>(STEP_MS, 0)) {}

QKModelImpex::~QKModelImpex() {
    {
        std::lock_guard lock(iMutex);
        iCancelled = true;
        iChanged.notify_all();
    }
    joinWorker();
    if (iTimer) iTimer->stop();
}

void QKModelImpex::joinWorker() {
    if (iWorker.joinable()) iWorker.join();
}

bool QKModelImpex::workerBusy() const {
    std::lock_guard lock(iMutex);
    return iWorker.joinable() && !iWorkerDone;
}

// Worker thread, once its work is done: the next step need not wait for the timer.
void QKModelImpex::wakeWhenDone() {
    aeris::PostSignal::post(iLoop, [weak = iWeakSelf] {
        if (auto impex = weak.lock()) impex->doTimer();
    });
}

void QKModelImpex::startTimer() {
    iTimer->reset();
    iTimer->start();
}

void QKModelImpex::sendState(const char* state) {
    iStateMsg->set_state(state);
    iStateMsg->send();
}

void QKModelImpex::sendBlock(const std::vector<std::uint8_t>& block) {
    aeris::Value data = iStateMsg->get_data();
    data.set("byteArray", aeris::Value(std::make_shared<aeris::ByteArray>(block)));
    sendState(STATE_SAVE_PROGRESS);
    // The receiver had the block during the send; it is not kept for it.
    data.set("byteArray", aeris::Value::null());
}

void QKModelImpex::finish() {
    iTimer->stop();
    iMode = -2;  // spent
    joinWorker();
    disposeOpenStores();
    iSelf.reset();  // may be the last reference: nothing after this line
}

void QKModelImpex::cancel() {
    if (iMode < 0) return;
    {
        std::lock_guard lock(iMutex);
        iCancelled = true;
        iChanged.notify_all();
    }
    auto keep = iSelf;
    finish();
}

void QKModelImpex::doTimer() {
    if (iMode == MODE_OPEN) {
        doOpenTimerStep();
    } else if (iMode == MODE_SAVE) {
        doSaveTimerStep();
    }
}

std::shared_ptr<aeris::BitmapData> QKModelImpex::makeThumbnail(const QKModel& model) {
    const int width = model.width();
    const int height = model.height();
    int tw = 0;
    int th = 0;
    QKProjectFile::thumbnailSize(width, height, tw, th);
    auto thumb = std::make_shared<aeris::BitmapData>(std::max(tw, 1), std::max(th, 1), true, 0xFFFFFFFF);
    auto checker = std::make_shared<aeris::ByteArray>(QKProjectFile::checkerboard(thumb->width(), thumb->height()));
    thumb->setPixels(aeris::Rectangle(0, 0, thumb->width(), thumb->height()), *checker);
    if (width < 1 || height < 1) return thumb;
    const double scale = std::min(std::max(200.0 / width, 200.0 / height), 1.0);
    const aeris::Matrix matrix(scale, 0, 0, scale, 0, 0);
    for (const auto& layer : model.layerList()) {
        if (!layer->visible()) continue;
        const char* blend = QKLayer::blendModeFlarion(layer->blendMode());
        const aeris::ColorTransform opacity(1, 1, 1, layer->alpha());
        if (model.isBigMode()) {
            // The full-resolution pixels stay in their buffer: only the reduced image comes out.
            auto reduced = std::make_shared<aeris::BitmapData>(thumb->width(), thumb->height(), true, 0x00000000);
            layer->bigDataGetPixelsResampled(reduced, aeris::Rectangle(0, 0, width, height),
                                             aeris::Rectangle(0, 0, thumb->width(), thumb->height()));
            thumb->draw(reduced, std::nullopt, opacity, blend ? blend : "");
            reduced->dispose();
            continue;
        }
        if (!layer->bitmapData()) continue;
        thumb->draw(layer->bitmapData(), matrix, opacity, blend ? blend : "", std::nullopt, true);
    }
    return thumb;
}

void QKModelImpex::saveModel() {
    if (iMode != -1) return;  // one run per object
    // A stroke released a moment ago is not yet an undo step (the document would seem clean),
    // and the save takes down the working bitmap that holds what is not yet in the layer.
    iModel->finishPendingWork();
    if (!iModel->dirty()) {
        sendState(STATE_SAVE_NOT_NEEDED);
        return;
    }
    iModel->modelWillSave();
    iMode = MODE_SAVE;
    iLayerIndex = 0;
    // A layer brought back whose parked pixels could not be read has none in memory: it
    // would be written empty. One more try; else the save fails and the old file stays.
    for (const auto& layer : iModel->layerList()) {
        if (layer->isParked()) layer->uncacheBitmapFromFile();
        if (layer->isParked()) {
            aeris::Value messageData = iStateMsg->get_data();
            messageData.set("error", std::string("A layer's pixels could not be read back."));
            iMode = -2;
            sendState(STATE_SAVE_FAILED);
            return;
        }
    }

    const auto& selection = iModel->selectionPixels();
    const std::size_t canvasBytes = static_cast<std::size_t>(std::max(iModel->width(), 0)) *
                                    static_cast<std::size_t>(std::max(iModel->height(), 0)) * 4;
    const bool big = iModel->isBigMode();
    QKProjectData data;
    if (big) {
        data.width = iModel->width();
        data.height = iModel->height();
        data.selectedLayerIndex = iModel->getLayerIndex(iModel->layerManager()->currentLayer().get());
        if (selection.size() == canvasBytes) data.selection = selection;
        for (const auto& layer : iModel->layerList()) {
            QKProjectLayer out;
            QKModel::projectLayerRect(*layer, out);
            iSaveLayers.push_back(layer);
            iSaveRects.emplace_back(out.x, out.y, out.width, out.height);
            data.layers.push_back(std::move(out));
        }
    } else {
        data = iModel->toProjectData(selection.size() == canvasBytes ? selection : std::vector<std::uint8_t>{});
    }
    iThumbBitmap = makeThumbnail(*iModel);
    auto thumbPixels = iThumbBitmap->getPixels(aeris::Rectangle(0, 0, iThumbBitmap->width(), iThumbBitmap->height()));
    data.thumbnailWidth = iThumbBitmap->width();
    data.thumbnailHeight = iThumbBitmap->height();
    data.thumbnail.assign(thumbPixels->data(), thumbPixels->data() + thumbPixels->length());

    aeris::Value messageData = iStateMsg->get_data();
    messageData.set("isTutorial", false);  // no tutorials are attached to documents yet
    std::string invalid = QKProjectFile::validate(data, !big);
    if (!invalid.empty()) {
        messageData.set("error", invalid);
        iMode = -2;
        sendState(STATE_SAVE_FAILED);
        return;
    }
    iBlocksTotal =
        1 +
        static_cast<int>(std::count_if(data.layers.begin(), data.layers.end(),
                                       [](const QKProjectLayer& l) { return l.width > 0 && l.height > 0; })) +
        (data.selection.empty() ? 0 : 1);
    iBlocksSent = 0;
    iSelf = std::static_pointer_cast<QKModelImpex>(shared_from_this());
    iWeakSelf = iSelf;
    iLoop = aeris::MainLoop::instance();

    QKProjectFile::LayerReader reader;
    if (big) {
        iSaveWords.assign(iSaveLayers.size(), 0);
        reader.read = [this](std::size_t index, std::span<std::uint8_t> out) { return requestLayerPixels(index, out); };
        // The stored words become the file's straight ARGB bytes on the compressing
        // threads, not on the main thread.
        reader.prepare = [this](std::size_t index, std::span<std::uint8_t> bytes) {
            if (index >= iSaveWords.size() || !iSaveWords[index]) return;
            codec::wordsToArgb(reinterpret_cast<const std::uint32_t*>(bytes.data()), bytes.size() / 4, bytes.data());
        };
    }
    iWorker = std::thread([this, project = std::move(data), reader = std::move(reader)] {
        std::string error;
        bool ok = QKProjectFile::write(
            project, reader,
            [this](std::span<const std::uint8_t> block) {
                std::lock_guard lock(iMutex);
                if (iCancelled) return false;
                iBlocks.emplace_back(block.begin(), block.end());
                iChanged.notify_all();
                return true;
            },
            error, saveThreads());
        std::lock_guard lock(iMutex);
        iWorkerError = ok ? std::string() : (error.empty() ? std::string("The project could not be written.") : error);
        iWorkerDone = true;
        iChanged.notify_all();
        wakeWhenDone();
    });

    messageData.set("byteArray", aeris::Value::null());
    auto keep = iSelf;
    sendState(STATE_SAVE_START);
    if (iMode != MODE_SAVE) return;  // cancelled by the receiver

    // The first block (header, thumbnail, description) needs no compression: hand it over
    // now, as the receiver expects it before the first step.
    std::vector<std::uint8_t> first;
    {
        std::unique_lock lock(iMutex);
        iChanged.wait(lock, [this] { return !iBlocks.empty() || iWorkerDone; });
        if (!iBlocks.empty()) {
            first = std::move(iBlocks.front());
            iBlocks.pop_front();
        }
    }
    if (!first.empty()) {
        ++iBlocksSent;
        sendBlock(first);
        if (iMode != MODE_SAVE) return;
    }
    startTimer();
}

bool QKModelImpex::requestLayerPixels(std::size_t index, std::span<std::uint8_t> out) {
    std::unique_lock lock(iMutex);
    iPixelRequest = PixelRequest{index, out};
    iPixelReply.reset();
    wakeWhenDone();
    iChanged.wait(lock, [this] { return iPixelReply.has_value() || iCancelled; });
    iPixelRequest.reset();
    const bool ok = iPixelReply.value_or(false);
    iPixelReply.reset();
    return ok;
}

void QKModelImpex::answerPixelRequest() {
    std::optional<PixelRequest> request;
    {
        std::lock_guard lock(iMutex);
        if (iPixelReply) return;
        request = iPixelRequest;
    }
    if (!request || request->index >= iSaveLayers.size()) return;
    // The writer waits meanwhile: its buffer is ours to fill until the reply.
    bool ok = false;
    const auto& layer = iSaveLayers[request->index];
    const aeris::Rectangle& rect = iSaveRects[request->index];
    const std::span<std::uint8_t> out = request->out;
    if (!layer->bigData() && !layer->bitmapData()) {
        // Released meanwhile: a failed answer ends the save with its error.
    } else if (layer->isBigMode() && layer->bigData() &&
               layer->bigData()->readWords(rect, std::span<std::uint32_t>(reinterpret_cast<std::uint32_t*>(out.data()),
                                                                          out.size() / 4))) {
        // Straight from the store's file into the writer's buffer; converted when compressed.
        iSaveWords[request->index] = 1;
        ok = true;
    } else {
        auto bytes = layer->bigDataGetPixels(rect);
        if (bytes && bytes->length() == out.size()) {
            std::memcpy(out.data(), bytes->data(), out.size());
            iSaveWords[request->index] = 0;
            ok = true;
        }
    }
    std::lock_guard lock(iMutex);
    iPixelReply = ok;
    iChanged.notify_all();
}

void QKModelImpex::doSaveTimerStep() {
    iTimer->stop();
    auto keep = iSelf;
    answerPixelRequest();
    std::deque<std::vector<std::uint8_t>> ready;
    bool done = false;
    std::string error;
    {
        std::lock_guard lock(iMutex);
        ready.swap(iBlocks);
        done = iWorkerDone;
        error = iWorkerError;
    }
    for (const auto& block : ready) {
        ++iBlocksSent;
        ++iLayerIndex;
        sendBlock(block);
        if (iMode != MODE_SAVE) return;
    }
    if (!done) {
        startTimer();
        return;
    }
    joinWorker();
    iSaveLayers.clear();
    // The save switched lingering off; the document goes on being edited.
    iModel->layerManager()->setLingerLayer(iModel->isBigMode());
    aeris::Value messageData = iStateMsg->get_data();
    if (!error.empty()) {
        messageData.set("error", error);
        iMode = -2;
        sendState(STATE_SAVE_FAILED);
    } else {
        sendBlock({});  // the last block: everything is already out
        if (iMode != MODE_SAVE) return;
        sendState(STATE_SAVE_COMPLETE);
    }
    if (iThumbBitmap) iThumbBitmap->dispose();
    iThumbBitmap.reset();
    finish();
}

void QKModelImpex::openModelWithByteArray(const std::shared_ptr<aeris::ByteArray>& bytes) {
    if (iMode != -1) return;
    // Read in place: the caller hands the bytes over and does not change them meanwhile.
    iOpenBytes = bytes;
    std::span<const std::uint8_t> file;
    if (bytes && bytes->position() < bytes->length()) {
        file = std::span<const std::uint8_t>(bytes->data() + bytes->position(), bytes->length() - bytes->position());
    }
    startOpen([file](const QKProjectFile::LayerSink& sink, const QKProjectFile::LayerPrepare& prepare,
                     const QKProjectFile::LayerRows& rows) {
        return QKProjectFile::read(file, sink, openThreads(), prepare, rows);
    });
}

void QKModelImpex::openModelWithPath(const std::string& path) {
    if (iMode != -1) return;
    startOpen([path](const QKProjectFile::LayerSink& sink, const QKProjectFile::LayerPrepare& prepare,
                     const QKProjectFile::LayerRows& rows) {
        return QKProjectFile::readFile(path, sink, openThreads(), prepare, rows);
    });
}

void QKModelImpex::startOpen(OpenRead read) {
    iMode = MODE_OPEN;
    iLayerIndex = 0;
    iSizeSet = false;
    iSelf = std::static_pointer_cast<QKModelImpex>(shared_from_this());
    iWeakSelf = iSelf;
    iLoop = aeris::MainLoop::instance();
    iOpenWords.fill(std::nullopt);
    iStoreAnswered.fill(0);
    iStoreFilled.fill(0);
    iWorker = std::thread([this, read = std::move(read)] {
        // A big document's layers go into their buffers as stored words: the conversion of
        // the file's bytes runs on the decoding threads, not on the main thread.
        // The words then go into the layer's buffer there too, and the pixels leave memory
        // before the layer is handed over: the main thread only takes the buffer.
        auto prepare = [this](int width, int height, std::size_t index, QKProjectLayer& layer) {
            const bool big = width > QKModel::BIG_MODE_DIMENSION || height > QKModel::BIG_MODE_DIMENSION;
            if (!big || index >= iOpenWords.size() || layer.pixels.empty()) return;
            const aeris::Rectangle bounds = QKModel::storedWordsOf(layer);
            iOpenWords[index] = bounds;
            if (bounds.isEmpty()) return;
            auto store = requestStore(index, width, height);
            if (store && store->storeWords(
                             std::span<const std::uint32_t>(reinterpret_cast<const std::uint32_t*>(layer.pixels.data()),
                                                            layer.pixels.size() / 4),
                             static_cast<std::uint32_t>(layer.width), static_cast<std::uint32_t>(layer.height),
                             aeris::Point(layer.x, layer.y), bounds)) {
                std::vector<std::uint8_t>().swap(layer.pixels);
                std::lock_guard lock(iMutex);
                iStoreFilled[index] = 1;
            }
        };
        // A big document's layer goes to its buffer's file a band of rows at a time, each
        // turned into stored words on its decoding thread. A layer that then fails fails the
        // open, and its buffer, never handed over, is disposed with the others. The first
        // layer's buffer is made before its decoding starts and tells whether buffers take
        // words at all; the others are asked for by their decoding threads with their first
        // band, so that one step of the main thread makes the buffers of all the layers that
        // start together (asked for one by one before each start, the starts waited a step
        // each, and a step waits for whatever the main thread draws meanwhile).
        auto buffersTakeWords = std::make_shared<bool>(false);  // read on the reading thread only
        auto rows = [this, buffersTakeWords](int width, int height, std::size_t index,
                                             const QKProjectLayer& layer) -> QKProjectFile::RowSink {
            const bool big = width > QKModel::BIG_MODE_DIMENSION || height > QKModel::BIG_MODE_DIMENSION;
            if (!big || index >= iOpenWords.size() || layer.width < 1 || layer.height < 1) return {};
            std::shared_ptr<QKLayerBigData> store;
            if (!*buffersTakeWords) {
                store = requestStore(index, width, height);
                if (!store || !store->takesWords()) return {};
                *buffersTakeWords = true;
                std::lock_guard lock(iMutex);
                iStoreFilled[index] = 1;
            }
            return [this, store = std::move(store), index, width, height, x = layer.x, y = layer.y,
                    w = std::size_t(layer.width)](std::uint32_t first, std::uint32_t count,
                                                  std::span<std::uint8_t> bytes) mutable {
                if (!store) {
                    store = requestStore(index, width, height);
                    std::lock_guard lock(iMutex);
                    if (!store || !store->takesWords()) {
                        store.reset();
                        if (!iCancelled) iStoreFailed = true;
                        return false;
                    }
                    iStoreFilled[index] = 1;
                }
                const aeris::Rectangle bounds = QKModel::storedWordsOf(bytes, w, count);
                if (bounds.isEmpty() ||
                    store->storeWords(std::span<const std::uint32_t>(
                                          reinterpret_cast<const std::uint32_t*>(bytes.data()), bytes.size() / 4),
                                      static_cast<std::uint32_t>(w), count, aeris::Point(x, y + int(first)), bounds))
                    return true;
                iStoreFailed = true;
                return false;
            };
        };
        auto result = read(
            [this](int width, int height, std::size_t index, QKProjectLayer&& layer) {
                std::unique_lock lock(iMutex);
                // One layer waits at most: the main thread takes one per step.
                iChanged.wait(lock, [this] { return iReadyLayers.empty() || iCancelled; });
                if (iCancelled) return false;
                iOpenWidth = width;
                iOpenHeight = height;
                iReadyLayers.push_back(std::move(layer));
                iReadyIndices.push_back(index);
                wakeWhenDone();
                return true;
            },
            prepare, rows);
        std::lock_guard lock(iMutex);
        iReadResult = std::move(result);
        iWorkerDone = true;
        iChanged.notify_all();
        wakeWhenDone();
    });
    startTimer();
}

std::shared_ptr<QKLayerBigData> QKModelImpex::requestStore(std::size_t index, int width, int height) {
    std::unique_lock lock(iMutex);
    iStoreRequests.push_back(StoreRequest{index, width, height});
    wakeWhenDone();
    iChanged.wait(lock, [&] { return iStoreAnswered[index] || iCancelled; });
    return iCancelled ? nullptr : iOpenStores[index];
}

void QKModelImpex::answerStoreRequests() {
    std::deque<StoreRequest> requests;
    {
        std::lock_guard lock(iMutex);
        requests.swap(iStoreRequests);
    }
    for (const auto& request : requests) {
        std::shared_ptr<QKLayerBigData> store;
        if (request.width > 0 && request.height > 0) {
            store = std::make_shared<QKLayerBigData>(static_cast<std::uint32_t>(request.width),
                                                     static_cast<std::uint32_t>(request.height));
            if (store->state() == QKBigData::STATE_EMPTY) store.reset();  // no temporary area: the main thread's way
        }
        std::lock_guard lock(iMutex);
        iOpenStores[request.index] = std::move(store);
        iStoreAnswered[request.index] = 1;
        iChanged.notify_all();
    }
}

// Buffers made for layers that were never handed over (a failed or cancelled open).
void QKModelImpex::disposeOpenStores() {
    for (auto& store : iOpenStores) {
        if (store) store->dispose();
        store.reset();
    }
}

void QKModelImpex::doOpenTimerStep() {
    if (iMode != MODE_OPEN) return;
    iTimer->stop();
    auto keep = iSelf;
    answerStoreRequests();
    std::optional<QKProjectLayer> next;
    std::optional<aeris::Rectangle> words;
    std::shared_ptr<QKLayerBigData> filled;
    std::shared_ptr<QKLayerBigData> unused;
    bool done = false;
    int width = 0;
    int height = 0;
    {
        std::lock_guard lock(iMutex);
        if (!iReadyLayers.empty()) {
            next = std::move(iReadyLayers.front());
            iReadyLayers.pop_front();
            const std::size_t index = iReadyIndices.front();
            iReadyIndices.pop_front();
            if (index < iOpenWords.size()) {
                words = iOpenWords[index];
                (iStoreFilled[index] ? filled : unused) = std::move(iOpenStores[index]);
            }
            iChanged.notify_all();
        }
        done = iWorkerDone;
        width = iOpenWidth;
        height = iOpenHeight;
    }
    if (next) {
        if (!iSizeSet) {
            iModel->setSize(width, height);
            iModel->setupModel();
            iSizeSet = true;
        }
        if (unused) unused->dispose();
        if (filled && !iModel->isBigMode()) {
            // Cannot be: the decoding threads fill buffers for big documents only.
            filled->dispose();
            cancel();
            return;
        }
        auto layer = iModel->createLayerFromProject(*next, words, std::move(filled));
        next.reset();
        iModel->layerManager()->insertLayer(layer, static_cast<int>(iModel->layerList().size()));
        ++iLayerIndex;
        startTimer();
        return;
    }
    if (!done) {
        startTimer();
        return;
    }
    joinWorker();
    disposeOpenStores();
    iOpenBytes.reset();
    auto& result = *iReadResult;
    if (result.ok && static_cast<int>(iModel->layerList().size()) != static_cast<int>(result.data.layers.size())) {
        result.ok = false;
        result.error = "The project's layers did not all arrive.";
    }
    // The file may be sound: it was the layer's buffer that did not take its pixels.
    if (!result.ok && iStoreFailed) result.error = "A layer's pixels could not be stored for editing.";
    if (!result.ok) {
        if (!iSizeSet) iModel->setupModel();
        iModel->modelDidOpen();
        aeris::Value messageData = iStateMsg->get_data();
        messageData.set("error", result.error);
        iMode = -2;
        sendState(STATE_INVALID_MODEL);
        finish();
        return;
    }
    auto& project = result.data;
    // The model was set up for this open with an empty selection: a file without one
    // leaves it so, without clearing and scanning a whole canvas of mask again.
    if (!project.selection.empty() || !iSizeSet) iModel->setSelectionPixels(std::move(project.selection));
    const auto& layers = iModel->layerList();
    iModel->layerManager()->doSelectLayer(layers[static_cast<std::size_t>(project.selectedLayerIndex)]);
    // Flatten Image of 20 layers spent a fifth of its time faulting in its 64 MB result.
    // With fewer than four layers the spare would be a third of the document's pixels or
    // more, past what an open may hold.
    if (iModel->isBigMode() && layers.size() >= 4)
        QKLayerBigData::readySpareMemory(std::uint32_t(iModel->width()), std::uint32_t(iModel->height()));
    iModel->modelDidOpen();
    iReadResult.reset();
    iMode = -2;
    sendState(STATE_OPEN_COMPLETE);
    finish();
}

void QKModelImpex::openModelWithBitmapData(std::shared_ptr<aeris::BitmapData> bitmap, bool keepSize) {
    if (iMode != -1) return;
    iMode = -2;
    if (!bitmap || bitmap->width() < 1 || bitmap->height() < 1) {
        iModel->setupModel();
        iModel->modelDidOpen();
        iStateMsg->get_data().set("error", std::string("The image is empty."));
        sendState(STATE_INVALID_MODEL);
        return;
    }
    if (!keepSize) {
        const double limit = QKModel::getImportPixelWidth();
        double scale = 1;
        double width = bitmap->width();
        if (bitmap->height() > limit) {
            scale = limit / bitmap->height();
            width = bitmap->width() * scale;
        }
        if (width > limit) scale *= limit / width;
        bitmap = utils::QKUtils::shrinkBitmap(bitmap, scale, true);
    } else if (bitmap->width() > QKProjectFile::MAX_SIDE || bitmap->height() > QKProjectFile::MAX_SIDE) {
        // A document this large could never be saved again.
        iModel->setupModel();
        iModel->modelDidOpen();
        iStateMsg->get_data().set("error", std::string("The image is larger than a document may be."));
        sendState(STATE_INVALID_MODEL);
        return;
    }
    if (!bitmap->transparent()) {
        auto copy = std::make_shared<aeris::BitmapData>(bitmap->width(), bitmap->height(), true, 0x00000000);
        copy->copyPixels(bitmap, aeris::Rectangle(0, 0, bitmap->width(), bitmap->height()), aeris::Point(0, 0));
        bitmap->dispose();
        bitmap = copy;
    }
    iModel->setSize(bitmap->width(), bitmap->height());
    iModel->setupModel();
    iModel->setDirty(true);
    iModel->setOpenedFromBitmap(true);
    auto layer = QKLayer::createLayerWithSize(bitmap->width(), bitmap->height(), bitmap);
    auto manager = iModel->layerManager();
    manager->insertLayer(layer, 0);
    manager->setCurrentLayer(layer);
    // The list was built before the layer was current: its row shows it now.
    if (auto view = manager->layerView()) view->updateItemSelection();
    iModel->modelDidOpen();
    sendState(STATE_OPEN_COMPLETE);
}

}  // namespace editor::app
