#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "editor/brush/QKBrush.h"
#include "editor/brush/QKBrushOwner.h"
#include "editor/tool/QKTool.h"
#include "ui/QKControlBarItem.h"

namespace aeris {
class Bitmap;
class BitmapData;
class Event;
class Sprite;
class Timer;
class TimerEvent;
}  // namespace aeris

namespace neb {
class NEBUndoGroup;
}

namespace editor::app {
class QKLayer;
class QKModel;
}  // namespace editor::app

namespace editor::brush {

// The brush engine tool (class id "qkbrushtool"); its "mode" attribute makes it a paint,
// pen, spray or erase brush, and the painting tools are its subclasses.
//
// A stroke: the input points (stylus samples replayed) pass a distance gate and a moving
// average, pressure changes size and flow; each accepted point queues stamps spaced by the
// tip's spacing; a frame handler draws the queue into the layer stack's working bitmap in
// slices of 60 % of the frame interval, in random order; at the end the working bitmap is drawn into the current
// layer as one undo step ("Brushing"). A stroke that changed more than 500,000 pixels
// commits over frames behind a busy indicator, in big mode every stroke over frames; a tool switch, a modal start or a new
// stroke finishes such a pending commit first.
//
// The random source of the stamp order and the spray jitter is seedable; frames and the
// spray timer run on the runtime clock. Script thread only.
class QKBrushTool : public editor::tool::QKTool, public QKBrushOwner, public ::ui::QKControlBarPanelOwner {
public:
    static constexpr bool MERGE_ALPHA_YES = true;
    static constexpr int SPRAY_MS = 50;
    static constexpr double SPRAY_JITTER_FAC = 0.3;
    // The share of the frame interval the stamp queue drains in (25 ms of a 24 fps frame,
    // 10 ms of a 60 fps one): the rest is the frame's own drawing.
    static constexpr double FRAME_BUDGET_SHARE = 0.6;
    // The share of the frame interval a frame's work and its render take together: a slice
    // ends so that what the frame spent before it (other handlers) and its render (as long as
    // the loop reckons it, MainLoop::frameRenderEstimateMs) end inside it, and the layer read
    // ahead takes only what is left. At
    // least one stamp is drawn.
    static constexpr double FRAME_WORK_SHARE = 0.8;
    static constexpr double DEFERRED_COMMIT_PIXELS = 500000;
    // The pixels of the stroke a commit over frames takes in its first frame: about 3 ms of a
    // loaded machine's core (bench/BrushCommitBench.cpp), which leaves the frame room to draw.
    // The bands after it take as many rows as the frame's time left allows at what the last
    // band's rows cost (COMMIT_TIME_SHARE of it, for the band's spread), between the least
    // and the most pixels: a fixed count took 17-23 ms of a busy machine's frame, and up to
    // 323 ms at load 15.
    static constexpr double COMMIT_BAND_PIXELS = 200000;
    static constexpr double COMMIT_BAND_LEAST_PIXELS = 1 << 14;
    static constexpr double COMMIT_BAND_MOST_PIXELS = 1 << 20;
    static constexpr double COMMIT_TIME_SHARE = 0.6;
    // The layer's full-resolution pixels are read ahead of a big-mode stroke's commit in
    // pieces of this many, as many a frame as its time left allows, up to READ_AHEAD_MS: a
    // fixed million a frame took 5 ms, and 206 ms at load 15 with memory pressure.
    static constexpr double READ_AHEAD_PIXELS = 1 << 16;
    static constexpr double READ_AHEAD_MS = 5;
    // A read of the layer longer than this in the frame a commit would begin sends its first
    // band, not yet timed, to the next frame: the last read (5 ms) and the first band (4 ms)
    // together took 15-18 ms of a 16.7 ms frame in an 800 x 1280 window.
    static constexpr double COMMIT_AFTER_READ_MS = 1;
    static constexpr int SOLID_PATCH_SIDE = 2 * QKBrush::BRUSH_MAX_SIZE;

    // One queued stamp: its integer top-left position, the bitmap it goes into, and the tip
    // it was queued with (its position is that tip's; the pressure may change the brush
    // before a frame draws it).
    struct QueueItem {
        aeris::Point pos;
        std::shared_ptr<aeris::BitmapData> bits;
        std::shared_ptr<aeris::BitmapData> tip;
        aeris::Rectangle tipRect;
    };

    QKBrushTool();
    ~QKBrushTool() override;

    // The shared opaque colour patch, filled with the colour; at least `minSide` square
    // (a stored size above the setter's maximum makes tips wider than the usual patch).
    static std::shared_ptr<aeris::BitmapData> getSolidColorPatch(std::uint32_t color, int minSide = SOLID_PATCH_SIDE);
    // The random source of the queue order and the spray jitter.
    static void setRandomSeed(std::uint32_t seed);
    static double random();
    // The stamp queue's time in this frame, in ms: its share of the current frame interval.
    static double frameBudgetMs();
    // What is left of this frame's work share once what it has spent so far and its render's
    // reckoned time are taken off (ms on the runtime clock; negative when nothing is left).
    static double frameTimeLeftMs();

    // ---- tool base ----
    void readXML() override;
    void postCreate() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void setupSettingsBar(::ui::QKControlBarView& bar) override;
    void setup() override;
    void activate(bool on) override;
    std::string getCursorForPoint(app::QKEditorView& view, const aeris::Point& point) override;
    void startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                            const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                              const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                          const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void panZoomChanged() override;
    void settingsFromXML(const aeris::XML& xml) override;
    void settingsToXML(aeris::XML& xml) override;
    void setupSettings() override;
    void modelStartsModal() override;

    // ---- appearance and stamping hooks ----
    virtual std::shared_ptr<app::QKLayer> get_currLayer() const;
    virtual int get_minSteps() const;
    virtual std::shared_ptr<aeris::BitmapData> get_brushBitmap() const;
    virtual void updateBrushCursor();
    virtual void updateBrushIcon();
    virtual std::string getDrawingBlendMode();
    virtual double getDrawingOpacity();
    virtual std::uint32_t getDrawingColor();
    bool usePressure(std::uint32_t flag) const { return (flag & iPressureFlags) != 0; }
    virtual double getPressure(const std::shared_ptr<neb::NEBEventMessage>& msg);
    virtual bool shallDoPressure(const std::shared_ptr<neb::NEBEventMessage>& msg);
    virtual bool shallDoSpeed(const std::shared_ptr<neb::NEBEventMessage>&) { return false; }
    virtual void handlePressure(const std::shared_ptr<neb::NEBEventMessage>& msg, double d = 0);
    virtual void handleSpeed(const std::shared_ptr<neb::NEBEventMessage>& msg, double d = 0);
    virtual void handleEnterFrame();
    virtual aeris::Point smoothCurrentPoint(const aeris::Point& p);
    virtual void currentSubPointsTracking(app::QKEditorView& view, const aeris::Point& point,
                                          const std::shared_ptr<neb::NEBEventMessage>& msg);
    virtual void finalizeWork();
    virtual std::shared_ptr<neb::NEBUndoGroup> doWork(app::QKModel& model);
    // A band whose layer cannot be read: the stroke's bands taken back and the stroke dropped, said once.
    void refuseBands(app::QKModel& model);
    // A tool whose commit is its own (its doWork or finalizeWork) commits in one piece.
    virtual bool commitsInBands() const { return true; }
    // The next band of a commit running over frames; true once the stroke is all in.
    bool commitBand(bool all);
    // Every band of a commit over frames is in the layer (its undo step waits for finalizeWork).
    bool commitBandsDone() const;
    // True once the current layer needs no more reading before the commit locks it. Reads
    // only in what is left of the frame, unless the commit waits for it (`needed`): then at
    // least one piece, so that the commit comes.
    bool readLayerAhead(bool needed);
    virtual void sprayTimer();
    virtual void compositeEraseBrush(const std::shared_ptr<aeris::BitmapData>& bits, const aeris::Point& pos,
                                     const aeris::Rectangle& rect);
    virtual void compositeBrush(const std::shared_ptr<aeris::BitmapData>& bits, const aeris::Point& pos,
                                const aeris::Rectangle& rect);
    virtual void drawBrush(const std::shared_ptr<aeris::BitmapData>& bits, const aeris::Point& point);
    virtual double calcDrawPixelCount(const aeris::Point& a, const aeris::Point& b);
    virtual aeris::Point doDrawFromTo(const std::shared_ptr<aeris::BitmapData>& bits, const aeris::Point& from,
                                      const aeris::Point& to);
    virtual int getIndexInDrawingQueue();
    virtual void workOnDrawingQueue(bool all = false);
    virtual void alterRect(const aeris::Point& pos);
    // The brush item of the tool-options bar hands its panels over through these too.
    void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel) override;
    void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel) override;
    // A commit still running over frames is drawn and committed now (busy ended).
    void finishPendingWork() override;

    // ---- QKBrushOwner ----
    std::shared_ptr<QKBrush> getBrush() override { return iBrush; }
    std::uint32_t possiblePressureFlags() override { return QKBrush::PRESSURE_SIZE | QKBrush::PRESSURE_FLOW; }
    std::uint32_t getPressureFlags() override { return iPressureFlags; }
    void setPressureFlags(std::uint32_t flags) override { iPressureFlags = flags; }
    void brushChanged() override;
    void settingsChanged() override { editor::tool::QKTool::settingsChanged(); }

    // ---- state, for the tool's neighbours and tests ----
    std::string cursorName() const { return iToolIdent + "Cursor"; }
    const std::vector<QueueItem>& drawingQueue() const { return iDrawingQueue; }
    const std::optional<aeris::Rectangle>& changedRect() const { return iChangedRect; }
    int needFinalizeWork() const { return iNeedFinalizeWork; }
    // The next row of the stroke a commit over frames takes.
    double commitRow() const { return iCommitRow; }
    bool busy() const { return iBusy; }
    const std::shared_ptr<aeris::Sprite>& brushCursorSprite() const { return iBrushCursorSprite; }
    const std::shared_ptr<aeris::Sprite>& brushIconSprite() const { return iBrushIconSprite; }
    const std::shared_ptr<aeris::Sprite>& progressSprite() const { return iProgress; }
    int smoothCount() const { return iSmoothCount; }
    double strengthFactor() const { return iStrengthFactor; }
    std::optional<aeris::Point> smoothPoint() const { return iSmoothPoint; }
    std::optional<aeris::Point> lastDrawPoint() const { return iLastDrawPoint; }
    bool doesPressure() const { return iDoPressure; }
    // The editor view this tool draws for (the last one that gave it a touch, or the one
    // its manager knows).
    std::shared_ptr<app::QKEditorView> editorView() const;
    // Applies the pressure flags at creation from a device name and the configuration entry
    // (absent: the flags computed so far stay).
    static std::uint32_t pressureFlagsFor(const std::string& deviceName, const std::optional<std::string>& oemPreset);

    std::string className() const override { return "QKBrushTool"; }

protected:
    std::shared_ptr<aeris::BitmapData> workingBitmapData() const;
    void endBusyIndicator();
    // A commit left to the frames after the touch keeps the editor view at its motion rate.
    void holdViewRate(bool hold);
    // The area the stroke changes once its queued stamps are drawn too.
    double pendingArea() const;

    std::shared_ptr<QKBrush> iBrush;
    bool iDoPressure = false;
    bool iDoSpeed = false;
    std::uint32_t iPressureFlags = 0;
    double iLastPressureValue = -1;
    double iLastSpeedTime = 0;
    std::optional<aeris::Point> iLastDrawPoint;
    std::optional<aeris::Point> iLastCountPoint;
    std::vector<aeris::Point> iSmoothBuffer;
    int iSmoothIdx = 0;
    std::optional<aeris::Point> iSmoothPoint;
    int iSmoothCount = 3;
    double iSmoothFactor = 0.25;
    double iStrengthFactor = 0.5;
    double iPixelCounter = 0;
    std::shared_ptr<aeris::Bitmap> iWorkingBitmap;
    std::optional<aeris::Rectangle> iChangedRect;
    std::shared_ptr<aeris::Timer> iSprayTimer;
    std::shared_ptr<aeris::Sprite> iBrushCursorSprite;
    std::shared_ptr<aeris::Sprite> iBrushIconSprite;
    std::vector<QueueItem> iDrawingQueue;
    int iNeedFinalizeWork = 0;
    // The undo step of a commit running over frames, and the next row of the stroke it takes.
    std::shared_ptr<neb::NEBUndoGroup> iCommitGroup;
    double iCommitRow = 0;
    // What a row of the last band cost (ms on the runtime clock; 0 before the first band), and
    // its rows.
    double iCommitRowMs = 0;
    double iCommitLastRows = 0;
    bool iCommitWaitedForRead = false;
    // How long the last piece of the layer read ahead took.
    double iReadAheadMs = 0;
    // Stamps drawn into the working bitmap after the commit's first band (its bands no longer
    // clear all the stroke left there).
    bool iDrawnSinceBands = false;
    std::shared_ptr<aeris::Sprite> iProgress;
    bool iBusy = false;
    bool iViewRateHeld = false;
    // Receives the frame events while the tool is active.
    std::shared_ptr<aeris::Sprite> iFrameSprite;
    std::weak_ptr<app::QKEditorView> iView;
    // Stamps drawn strictly in the order they were queued (a tool whose stamps depend on
    // the one before); otherwise getIndexInDrawingQueue picks and the hole is refilled.
    bool iQueueInOrder = false;
    double iOldSize = 0;
    double iOldFlow = 0;
};

}  // namespace editor::brush
