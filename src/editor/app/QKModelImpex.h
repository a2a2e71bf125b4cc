#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "aeris/core/Timer.h"
#include "aeris/display/BitmapData.h"
#include "editor/app/QKModel.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBStateMessage.h"

namespace editor::app {

// Saves the open document as a ".kldx" project and opens one, reporting every outcome
// through the one state message given at construction (its sender becomes this object).
//
// Saving (`saveModel`): `STATE_SAVE_NOT_NEEDED` for a clean document; otherwise, in order,
// `STATE_SAVE_START` (data "byteArray" null), `STATE_SAVE_PROGRESS` once per block with the
// block in "byteArray" (appending them in order gives the file; the block is only valid
// during the send), then `STATE_SAVE_COMPLETE`, or `STATE_SAVE_FAILED` with a reason in
// data "error" when a block cannot be made (nothing more follows it). The first block
// (header, thumbnail, description) is sent inside `saveModel`; the layer chunks are
// compressed on worker threads and handed over from 20 ms steps, so the interface keeps
// running. In normal mode the document's pixels are copied when the save starts: later
// edits do not reach the file. In big mode the layers stay in their buffers: the main
// thread reads one layer's rectangle (fixed when the save starts) from its buffer when the
// writer asks for it, straight into one of the writer's buffers, which then turns it into
// file bytes while compressing; one layer per processor is in memory at once.
//
// Opening decodes on worker threads (one per processor, the layers in flight within 0.5 of the
// document's pixels) and hands the layers over one at a time (at most one waiting). A big
// document's layers decode in bands of rows straight into their buffers' files, turned
// into stored words on the decoding threads: a band per thread is in memory, not the
// layers. `openModelWithByteArray` reads the bytes in place, not copied;
// `openModelWithPath` reads the file a piece at a time and never holds it whole.
//
// Opening (`openModelWithByteArray`, `openModelWithPath`): the file is checked and decoded on a worker thread
// (every file is treated as hostile), then the document gets its size, one layer per 20 ms
// step and its current layer; the reply is `STATE_OPEN_COMPLETE`, or
// `STATE_INVALID_MODEL` with the reason in data "error" (layers made so far stay; the
// receiver discards the document). `openModelWithBitmapData` answers inside the call.
//
// While a run is going the object keeps itself alive; `cancel` ends it without a reply.
class QKModelImpex : public neb::NEBMessageHandler {
public:
    static constexpr int MODE_OPEN = 0;
    static constexpr int MODE_SAVE = 1;
    static constexpr std::uint32_t VERSION_WRITE = projectfile::QKProjectFile::VERSION_WRITE;
    static constexpr double STEP_MS = 20;
    static constexpr const char* STATE_SAVE_START = "QKModelImpexStateSaveStart";
    static constexpr const char* STATE_SAVE_PROGRESS = "QKModelImpexStateSaveProgress";
    static constexpr const char* STATE_SAVE_COMPLETE = "QKModelImpexStateSaveComplete";
    static constexpr const char* STATE_SAVE_NOT_NEEDED = "QKModelImpexSaveNotNeed";
    static constexpr const char* STATE_SAVE_FAILED = "QKModelImpexStateSaveFailed";
    static constexpr const char* STATE_OPEN_COMPLETE = "QKModelImpexStateOpenComplete";
    static constexpr const char* STATE_INVALID_MODEL = "QKModelImpexStateInvalidModel";

    static std::shared_ptr<QKModelImpex> create(const QKModelPtr& model, const neb::NEBStateMessagePtr& message);
    QKModelImpex(QKModelPtr model, neb::NEBStateMessagePtr message);
    ~QKModelImpex() override;

    void saveModel();
    void openModelWithByteArray(const std::shared_ptr<aeris::ByteArray>& bytes);
    void openModelWithPath(const std::string& path);
    void openModelWithBitmapData(std::shared_ptr<aeris::BitmapData> bitmap, bool keepSize = false);
    // Stops a save or open in progress; no further state is sent.
    void cancel();

    bool isRunning() const { return iTimer && iTimer->running(); }
    int mode() const { return iMode; }
    // The save's thumbnail, from STATE_SAVE_START until the complete handler returns.
    const std::shared_ptr<aeris::BitmapData>& thumbBitmap() const { return iThumbBitmap; }
    // Progress of a save: chunks handed over so far and in all (header block included).
    int blocksSent() const { return iBlocksSent; }
    int blocksTotal() const { return iBlocksTotal; }
    // Whether compression or decoding still runs in the background; its end wakes the
    // main loop for the next step.
    bool workerBusy() const;

    // Composites the visible layers over the checkerboard at thumbnail size.
    static std::shared_ptr<aeris::BitmapData> makeThumbnail(const QKModel& model);

    std::string className() const override { return "QKModelImpex"; }

private:
    void doTimer();
    void doSaveTimerStep();
    void doOpenTimerStep();
    using OpenRead = std::function<projectfile::QKProjectFile::ReadResult(
        const projectfile::QKProjectFile::LayerSink&, const projectfile::QKProjectFile::LayerPrepare&,
        const projectfile::QKProjectFile::LayerRows&)>;
    void startOpen(OpenRead read);
    void sendState(const char* state);
    void sendBlock(const std::vector<std::uint8_t>& block);
    void finish();
    void joinWorker();
    void startTimer();
    void wakeWhenDone();
    // Worker: the pixels of the layer into `out`, read by the main thread at its next step.
    bool requestLayerPixels(std::size_t index, std::span<std::uint8_t> out);
    void answerPixelRequest();
    // Open: a decoding thread's wait for a layer's buffer; the main thread's answers.
    std::shared_ptr<QKLayerBigData> requestStore(std::size_t index, int width, int height);
    void answerStoreRequests();
    void disposeOpenStores();

    QKModelPtr iModel;
    neb::NEBStateMessagePtr iStateMsg;
    std::shared_ptr<aeris::Timer> iTimer;
    std::shared_ptr<QKModelImpex> iSelf;  // alive while a run is going
    int iMode = -1;
    int iLayerIndex = -1;
    std::shared_ptr<aeris::BitmapData> iThumbBitmap;
    int iBlocksSent = 0;
    int iBlocksTotal = 0;

    // Shared with the worker.
    std::thread iWorker;
    std::weak_ptr<aeris::MainLoop> iLoop;
    std::weak_ptr<QKModelImpex> iWeakSelf;  // set before the worker starts
    mutable std::mutex iMutex;
    std::condition_variable iChanged;
    std::deque<std::vector<std::uint8_t>> iBlocks;
    bool iWorkerDone = false;
    bool iCancelled = false;
    std::atomic<bool> iStoreFailed{false};  // a band of the open could not be stored
    std::string iWorkerError;
    std::optional<projectfile::QKProjectFile::ReadResult> iReadResult;
    // Opening: decoded layers waiting for the main thread, and the canvas size.
    std::deque<projectfile::QKProjectLayer> iReadyLayers;
    // Per layer: the colour bounds of its pixels when a decoding thread made them stored
    // words (big documents), set before the layer is handed over.
    std::array<std::optional<aeris::Rectangle>, projectfile::QKProjectFile::MAX_LAYERS> iOpenWords;
    std::deque<std::size_t> iReadyIndices;
    // Per layer of a big open: the buffer the main thread made for a decoding thread to
    // write the layer's words into (the main thread would otherwise write every layer
    // itself, one after another), whether it was answered, and whether it holds them.
    struct StoreRequest {
        std::size_t index;
        int width;
        int height;
    };
    std::deque<StoreRequest> iStoreRequests;
    std::array<std::shared_ptr<QKLayerBigData>, projectfile::QKProjectFile::MAX_LAYERS> iOpenStores;
    std::array<char, projectfile::QKProjectFile::MAX_LAYERS> iStoreAnswered{};
    std::array<char, projectfile::QKProjectFile::MAX_LAYERS> iStoreFilled{};
    int iOpenWidth = 0;
    int iOpenHeight = 0;
    bool iSizeSet = false;
    std::shared_ptr<aeris::ByteArray> iOpenBytes;
    // Big-mode save: the layers and rectangles fixed at the start, the pending request.
    std::vector<QKLayerPtr> iSaveLayers;
    std::vector<aeris::Rectangle> iSaveRects;
    struct PixelRequest {
        std::size_t index;
        std::span<std::uint8_t> out;
    };
    std::optional<PixelRequest> iPixelRequest;
    std::optional<bool> iPixelReply;
    // Per layer: whether its buffer got the store's native words (else file bytes).
    std::vector<std::uint8_t> iSaveWords;
};

using QKModelImpexPtr = std::shared_ptr<QKModelImpex>;

}  // namespace editor::app
