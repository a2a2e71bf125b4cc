#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "aeris/display/Rectangle.h"
#include "editor/processor/QKImageProcessor.h"
#include "neb/application/NEBModule.h"

namespace aeris {
class BitmapData;
class Shape;
class Event;
}  // namespace aeris

namespace neb {
class NEBMessageHandler;
class NEBReferenceDispatcher;
}  // namespace neb

namespace ui {
class QKBasePanelModule;
}

namespace editor::app {
class QKLayer;
}

namespace editor::processor {

class QKPanelImageProcessor;

// What a run shows of itself beyond the document: the application's progress display and
// debug console. The defaults show no progress and write to the editor's debug output;
// the application installs one that reaches its own (tests a recording one).
class QKProcessorHost {
public:
    virtual ~QKProcessorHost() = default;
    static std::shared_ptr<QKProcessorHost> instance();
    // Null puts the default back.
    static void install(const std::shared_ptr<QKProcessorHost>& host);

    virtual void progressStart() {}
    virtual void progressBusy(double /*done*/, double /*total*/) {}
    virtual void progressEnd() {}
    // The text under the progress display ("42 %").
    virtual void progressState(const std::string& /*text*/) {}
    virtual void debugStr(const std::string& text, bool newline = true);
    // A processor's coach marks, shown once (none by default).
    virtual void showCoachMarks(const std::string& /*id*/) {}
};

// The module "imageProcessorManager": owns every image processor (its resource's object
// children), finds them by id, starts a processor's panel with a live preview in the
// working bitmap, and applies a result to the current layer as one undo step, on big
// documents tile by tile (one tile per displayed frame, with progress) when the processor
// asks for it. Registered as "qkimageprocessormanager"; the last one made is `instance`.
//
// Tiles are at most S = BIG_MODE_DIMENSION (2048) a side and step by S - 2 x margin, so
// neighbours overlap by twice the margin; the margin is 0 when the document fits one tile.
// A run of n tiles spans n + 1 frames (the first only prepares).
//
// A run that cannot finish (a tile failed, or its document closed) ends in the frame it
// stops: the frame listener is removed, the layer keeps its pixels, no undo step is made,
// and the reason goes to the debug console.
class QKImageProcessorManager : public neb::NEBModule {
public:
    static constexpr const char* FILTER_APPLY_START_SELECTOR = "QKImageProcessorManagerFilterApplyStart";
    static constexpr const char* FILTER_APPLY_DONE_SELECTOR = "QKImageProcessorManagerFilterApplyDone";
    static constexpr const char* CANCEL_FILTER_SELECTOR = "CancelFilter";
    static constexpr int TILE_SIZE = 2048;

    QKImageProcessorManager();
    ~QKImageProcessorManager() override;

    static std::shared_ptr<QKImageProcessorManager> get_instance() { return cInstance.lock(); }

    // The module's objects: processors whose class is not built are left out (logged).
    void readXML() override;
    // Base, then "refDispatcher" and the processor list (the module's processors in order).
    void postCreate() override;
    // The manager handles no control message itself.
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;

    void set_createUndos(bool createUndos) { iCreateUndos = createUndos; }
    bool get_createUndos() const { return iCreateUndos; }
    void set_specialDelegate(const std::shared_ptr<neb::NEBMessageHandler>& delegate) { iSpecialDelegate = delegate; }
    const std::shared_ptr<neb::NEBReferenceDispatcher>& get_referenceDispatcher() const { return iReferenceDispatcher; }
    // The tiling record of the run in progress; null otherwise.
    const std::shared_ptr<QKTilingInfo>& get_filterInfo() const { return iFilterApplyInfo; }
    const std::vector<QKImageProcessorPtr>& get_processorList() const { return iProcessorList; }
    // Tests and hosts without a resource: the processors directly (their manager is set).
    void setProcessorList(const std::vector<QKImageProcessorPtr>& processors);

    // The first processor with the id; null when none has it.
    QKImageProcessorPtr getProcessorForID(const std::string& id) const;
    // Every processor drops its document data. A tiled run still going ends first
    // (layer unchanged, no undo step).
    void cleanupProcessors();

    // ---- user interface of a panel processor ----
    void startUIFilter(const std::shared_ptr<app::QKModel>& model,
                       const std::shared_ptr<QKPanelImageProcessor>& processor,
                       const std::shared_ptr<::ui::QKBasePanelModule>& module);
    void cancelFilter(app::QKModel& model, const QKImageProcessorPtr& processor);

    // ---- GPU mode: the editor view's compositor shows the processor's result ----
    // The canvas processor when it wants touches, the tool told, the processor's UI, then
    // the canvas in GPU mode.
    void startGPUUIFilter(const std::shared_ptr<app::QKModel>& model,
                          const std::shared_ptr<QKPanelImageProcessor>& processor,
                          const std::shared_ptr<::ui::QKBasePanelModule>& module);
    // The compositor's filtered image replaces the current layer as one undo step titled by
    // the processor; outside the selection the layer keeps its own pixels, as the preview
    // shows it. Without the compositor's GPU mode nothing changes. GPU mode ends either way.
    void applyGPUFilter(const std::shared_ptr<app::QKModel>& model, const QKImageProcessorPtr& processor);
    void cancelGPUFilter(app::QKModel& model, const QKImageProcessorPtr& processor);

    // ---- apply ----
    // Commits the preview (or computes it at full size, or starts a tiled run) as one undo
    // step titled by the processor.
    void applyFilter(const std::shared_ptr<app::QKModel>& model, const QKImageProcessorPtr& processor,
                     bool copyLayer = true, bool applySelection = false);
    // Applies the processor found by id without user interface; nothing when none has it.
    void applyFilterDirect(const std::shared_ptr<app::QKModel>& model, const std::string& id,
                           const std::vector<aeris::Value>& args = {}, bool applySelection = true);
    // The current tile's rectangle from xIdx, yIdx and the margin.
    static void calculateSourceRect(QKTilingInfo& info);
    // The tiles of a document in run order (left to right, then top to bottom) for a
    // processor's tiling margin (0 when the document fits one tile).
    static std::vector<aeris::Rectangle> tileRects(int width, int height, int tilingMargin);
    bool startProcessTiling(QKTilingInfo& info);
    bool currentProcessTiling(QKTilingInfo& info);
    void endProcessTiling(QKTilingInfo& info);
    // One frame of a tiled run.
    void tileProcessFilter();
    bool tiling() const { return iFilterApplyInfo != nullptr; }

    // Gradient noise of fixed seed 127 (stitched, fractal, grey): the same arguments give
    // the same pixels.
    static std::shared_ptr<aeris::BitmapData> createNoiseBitmapData(int width, int height, double baseX, double baseY,
                                                                    int octaves);

    std::string className() const override { return "QKImageProcessorManager"; }

protected:
    void construct(const aeris::XML& xml) override;

private:
    void startTiledRun(const std::shared_ptr<app::QKModel>& model, const QKImageProcessorPtr& processor, bool copyLayer,
                       bool applySelection);
    void finishTiledRun();
    // The run stops without changing the layer; `reason` goes to the debug console.
    void abortTiledRun(const std::string& reason);
    void stopFrames();
    void clearCurrentProcessor(app::QKModel& model);
    void sendApplyDone(const neb::NEBObjectPtr& target);

    std::vector<QKImageProcessorPtr> iProcessorList;
    bool iCreateUndos = true;
    std::weak_ptr<neb::NEBMessageHandler> iSpecialDelegate;
    std::shared_ptr<neb::NEBReferenceDispatcher> iReferenceDispatcher;
    std::shared_ptr<QKTilingInfo> iFilterApplyInfo;
    // The layer whose pixels the run holds locked.
    std::shared_ptr<app::QKLayer> iTiledLayer;
    // Receives the frame events of a tiled run.
    std::shared_ptr<aeris::Shape> iFrameSource;

    static inline std::weak_ptr<QKImageProcessorManager> cInstance;
};

using QKImageProcessorManagerPtr = std::shared_ptr<QKImageProcessorManager>;

}  // namespace editor::processor
