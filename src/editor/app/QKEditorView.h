#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "aeris/core/Value.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "editor/app/QKCanvasGeometry.h"
#include "neb/view/NEBView.h"

namespace aeris {
class Bitmap;
class BitmapData;
class DisplayObject;
class DisplayObjectContainer;
class Shape;
class Sprite;
class Stage;
}  // namespace aeris

namespace neb {
class NEBButton;
class NEBDragMessage;
class NEBEventMessage;
}  // namespace neb

namespace editor::app {

class QKBaseTumulusHandler;
class QKCoarseReader;
class QKEditorView;
struct QKCoarseBand;
class QKLayer;
class QKModel;
struct QKEditorViewState;

// What the canvas sends to whatever takes its input: the current tool, or an image
// processor that takes canvas input. Every call does nothing here.
class QKCanvasInput {
public:
    virtual ~QKCanvasInput() = default;
    virtual void startTouchTracking(QKEditorView&, aeris::Value, const std::shared_ptr<neb::NEBEventMessage>&) {}
    virtual void currentTouchTracking(QKEditorView&, aeris::Value, const std::shared_ptr<neb::NEBEventMessage>&) {}
    virtual void endTouchTracking(QKEditorView&, aeris::Value, const std::shared_ptr<neb::NEBEventMessage>&) {}
    virtual void startPointTracking(QKEditorView&, const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) {}
    virtual void currentPointTracking(QKEditorView&, const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                      const std::shared_ptr<neb::NEBEventMessage>&) {}
    virtual void endPointTracking(QKEditorView&, const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                  const std::shared_ptr<neb::NEBEventMessage>&) {}
    virtual void panZoomWillChange() {}
    virtual void panZoomChanged() {}
    virtual void panZoomDidChange() {}
    virtual std::string getCursorForPoint(QKEditorView&, const aeris::Point&);
};

// What the canvas asks of the current tool besides its input. The tool framework's tools
// derive from it; every call does nothing here.
class QKCanvasTool : public QKCanvasInput {
public:
    virtual bool needsVisibleLayer() { return true; }
    virtual void set_penButtonDown(bool) {}
    virtual void set_penEraser(bool) {}
    virtual bool selectionVisible() { return false; }
    virtual void hideSelection() {}
    virtual void showSelection() {}
    virtual void updateSelection() {}
};

// What the canvas asks of an image processor that takes canvas input: its input only.
class QKCanvasProcessor : public QKCanvasInput {};

// The canvas of the image editor: the document's layers over a checker background at a
// zoom and pan offset, the canvas cursor, and the touch, mouse, wheel and pen input that
// becomes gestures, tool input or the view's own pan and zoom. A bitmap point p shows at
// p × zoom + floor(offset) in the view.
//
// The document model sets the view up once a document is open (setupView), resizes it
// and tells it about layers; the view fills the model's view state and tells it about
// every pan and zoom. The current tool is set by the tool manager, a processor sets
// itself while it takes the canvas input.
class QKEditorView : public neb::NEBView {
public:
    static constexpr double MAX_ZOOM = 4.0;
    static constexpr double MIN_ZOOM = 0.1;
    // The frame rate while a gesture or a stroke runs on the canvas (the display's); the
    // stage's own rate comes back when it ends.
    static constexpr double MOTION_FRAME_RATE = 60;
    // Pixels of a band of the coarse picture (its layers composited one at a time, as many
    // an idle frame as its time allows), and an eighth of it the fewest of the canvas's
    // snapshot an idle frame retakes.
    static constexpr int STAGE_CACHE_BAND_PIXELS = 1 << 15;
    // The share of a display frame (at MOTION_FRAME_RATE) an idle frame's pictures take,
    // less what the frame spent before them and its last render: 20 layers' bands of a fixed
    // size took 30 ms of a frame on two loaded cores, and a touch waited for them. At 0.8 a
    // frame still reached 16.8 ms on a loaded machine.
    static constexpr double IDLE_WORK_SHARE = 0.7;
    static constexpr int COARSE_CACHE_SIDE = 2048;
    static constexpr int TRACK_MODE_NONE = 0;
    static constexpr int TRACK_MODE_PANZOOM = 1;
    static constexpr int TRACK_MODE_TOOL = 2;
    static constexpr int TRACK_MODE_CURSOR = 3;
    static constexpr int TRACK_MODE_ZLAYER = 4;
    static constexpr int TRACK_MODE_ZLAYERPINCH = 5;
    static constexpr int TRACK_MODE_PROCESSOR = 6;
    static constexpr int TRACK_MODE_RESETZOOM = 7;
    static constexpr const char* CURSOR_NAME_POINTER = "QKPointerCursor";
    static constexpr const char* CURSOR_NAME_CROSS = "QKCrossCursor";
    static constexpr std::uint32_t CHECKER_DARK = 0xFFDDDDDD;
    static constexpr std::uint32_t DEFAULT_BACK_COLOR = 0x888888;
    // The media handler's drag token: drops carrying it are the canvas's.
    static constexpr const char* MEDIA_DRAG_TOKEN = "QKMediaHandlerDragAcceptToken";

    QKEditorView();
    ~QKEditorView() override;

    // ---- accessors ----
    const std::shared_ptr<QKModel>& get_model() const { return iModel; }
    // Stores the model, hands it the view state and follows its big mode.
    void set_model(const std::shared_ptr<QKModel>& model);
    double get_zoomFactor() const { return iZoomFactor; }
    void set_zoomFactor(double zoom) {
        if (zoom > 0) iZoomFactor = zoom;
    }
    bool get_gpuMode() const { return iGPUMode; }
    const std::shared_ptr<QKCanvasProcessor>& get_currentProcessor() const { return iCurrentProcessor; }
    void set_currentProcessor(const std::shared_ptr<QKCanvasProcessor>& p) { iCurrentProcessor = p; }
    const std::shared_ptr<QKCanvasTool>& get_currentTool() const { return iCurrentTool; }
    void set_currentTool(const std::shared_ptr<QKCanvasTool>& tool) { iCurrentTool = tool; }
    const std::shared_ptr<aeris::Sprite>& get_stageSprite() const { return iStageSprite; }
    const std::shared_ptr<aeris::Sprite>& get_tempTrackSprite() const { return iTempTrackSprite; }
    const std::shared_ptr<aeris::Sprite>& get_selectionSprite() const { return iSelectionSprite; }
    const std::shared_ptr<aeris::Sprite>& get_cursorSprite() const { return iCursorSprite; }
    const std::shared_ptr<aeris::Sprite>& get_layerSprite() const { return iLayerSprite; }
    const std::shared_ptr<aeris::Sprite>& get_viewBackSprite() const { return iViewBackSprite; }
    const std::shared_ptr<aeris::Sprite>& get_stageBackSprite() const { return iStageBackSprite; }
    const std::shared_ptr<aeris::BitmapData>& get_stageBackBitmapData() const { return iStageBackBitmapData; }
    const std::shared_ptr<aeris::Bitmap>& get_stageCacheBitmap() const { return iStageCacheBitmap; }
    const std::shared_ptr<aeris::Bitmap>& get_uiCacheBitmap() const { return iUICacheBitmap; }
    bool get_stageCacheEnabled() const { return iStageCacheEnabled; }
    const std::shared_ptr<aeris::Bitmap>& get_coarseCacheBitmap() const { return iCoarseBitmap; }
    bool get_coarseCacheWhole() const { return iCoarseBitmap && iCoarseRow < 0; }
    // The next row of the canvas's snapshot (-1 once whole); the coarse picture's next row
    // and the next of its layers in that row's band.
    int get_stageCacheRow() const { return iStageCacheRow; }
    // Whether the interface's picture for a gesture is made (whole).
    bool get_interfacePictureWhole() const { return iInterfacePicture && iInterfaceRow < 0; }
    int get_coarseCacheRow() const { return iCoarseRow; }
    int get_coarseCacheLayer() const { return iCoarseLayer; }
    // Whether the layers' files of its bands are being read off the main thread, and how many
    // bands read there wait to be composited.
    bool get_coarseCacheReading() const;
    std::size_t get_coarseCacheBandsRead() const;
    // After a pinch of a big document its layers come to the release's pan and zoom over idle
    // frames, its pictures shown in their place: whether under way, and the next layer.
    bool get_layersBehind() const { return iLayersBehind; }
    int get_layersBehindNext() const { return iLayersNext; }
    aeris::Point get_cursorOffset() const { return iCursorOffset; }
    void set_cursorOffset(const aeris::Point& p) { iCursorOffset = p; }
    bool get_forceCursorVisible() const { return iForceCursorVisible; }
    void set_forceCursorVisible(bool v) { iForceCursorVisible = v; }
    bool get_cursorVisible() const { return iCursorThumbVisible || iCursorPenVisible || iForceCursorVisible; }
    bool get_cursorThumbVisible() const { return iCursorThumbVisible; }
    bool get_cursorPenVisible() const { return iCursorPenVisible; }
    const std::shared_ptr<aeris::Sprite>& get_cursorLayer() const { return iCursorLayer; }
    const std::shared_ptr<aeris::Sprite>& get_cursorClip() const { return iCursorClip; }
    const std::shared_ptr<aeris::Sprite>& get_cursorClipClick() const { return iCursorClipClick; }
    aeris::Point get_cursorPosition() const { return iCursorPosition; }
    void set_cursorPosition(const aeris::Point& p) { iCursorPosition = p; }
    const std::string& get_currentCursor() const { return iCurrentCursor; }
    bool get_penButtonDown() const { return iPenButtonDown; }
    bool get_penEraser() const { return iPenEraser; }
    int get_trackMode() const { return iTrackMode; }
    aeris::Point get_trackCursorLPos() const { return iTrackCursorLPos; }
    bool get_useStageCache() const;
    std::uint32_t get_backColor() const { return iBackColor; }
    bool get_zLayerMode() const { return iZLayerMode; }
    bool get_zLayerAccelerometer() const { return iZLayerAccelerometer; }
    double get_zLayerAngleX() const { return iZLayerAngleX; }
    double get_zLayerAngleY() const { return iZLayerAngleY; }
    double get_z3D() const { return iZ3D; }
    aeris::Point get_pos3D() const { return iPos3D; }
    // The info window while one is shown.
    const std::shared_ptr<aeris::Sprite>& get_infoClip() const { return iInfoClip; }
    const std::string& get_infoText() const { return iInfoText; }
    void set_accelerometerButton(const std::shared_ptr<neb::NEBButton>& b) { iAccelerometerButton = b; }
    void set_endZLayersButton(const std::shared_ptr<neb::NEBButton>& b) { iEndZLayersButton = b; }

    // The model's services that the canvas needs beyond QKModel: the free content area
    // (the view's own rectangle when unset) and the hidden-layer notice.
    std::function<aeris::Rectangle()> emptyContentArea;
    std::function<void()> showHiddenLayerNotice;
    // The top edge of the panels stacked at the bottom (0 when unset).
    std::function<double()> bottomStackPos;

    // ---- life cycle and geometry ----
    void postCreate() override;
    void deleteView() override;
    void setupView(double width, double height);
    void sizeTo(double width, double height) override;
    void panZoomWillChange();
    void updatePanZoom(bool notify = true);
    // A zoom set directly, the scroll offset kept (a restored view state, tests).
    void zoomTo(double zoom);
    // While a panel that previews on the picture is open: the document fitted into `free`
    // (the part of the container, `areaWidth` x `areaHeight` units, that the bars and the
    // panel leave) as it is fitted between the bars; `leavePanel` brings back the pan and
    // zoom it had, unless the user has moved it meanwhile.
    void fitBesidePanel(const aeris::Rectangle& free, double areaWidth, double areaHeight);
    // Where the document lies on the stage, its whole box (parts may lie beyond the window).
    aeris::Rectangle documentOnStage() const;
    void leavePanel();
    // The picture is where fitBesidePanel put it, to go back at leavePanel.
    bool besidePanel() const { return iBesidePanel.has_value(); }
    void panZoomDidChange();
    void layerInserted(const std::shared_ptr<QKLayer>& layer, int index);
    void layerRemoved(const std::shared_ptr<QKLayer>& layer);
    aeris::Point viewToBitmapPoint(const aeris::Point& p) const;
    aeris::Point bitmapToViewPoint(const aeris::Point& p) const;
    static double snapZoomDelta(double zoom, double delta);
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    bool dragMessageAccept(const std::shared_ptr<neb::NEBDragMessage>& msg) override;
    bool dragMessageDrop(const std::shared_ptr<neb::NEBDragMessage>& msg) override;
    void bigModeChanged();

    // ---- background and stage cache ----
    void drawViewBackground();
    void updateBackColor(std::uint32_t color);
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void deleteGraphics() override;
    // While a gesture moves the canvas, pictures of it and of the interface stand in for both.
    // `layersLater` ends a pinch of a big document with its layers where the pinch began, for
    // idle frames to bring to the pan and zoom shown (get_layersBehind): the canvas's pictures
    // show beneath the interface until then.
    void setStageCache(bool enable, bool layersLater = false);
    void createStageCache();
    void invalidateStageCache();

    // ---- cursors and info window ----
    void registerCursor(const std::string& name, const std::shared_ptr<aeris::Sprite>& clip);
    void unregisterCursor(const std::string& name);
    void setupCursor();
    void updateCursor();
    // A tool's work that runs over frames after the touch (a stroke's stamps draining, its
    // commit's bands) keeps the motion rate until it ends; asked for again at each step.
    void holdRateForWork(bool hold);
    void showCursorThumb(bool visible);
    void showClickCursor(bool visible);
    void updateMoveCursor(const aeris::Point& point);
    void showInfoWindow(double width = 150);
    void updateInfoWindow(const std::string& text);
    void hideInfoWindow(double delay = 0);

    // ---- input ----
    void startTouchTracking(aeris::Value touch, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentTouchTracking(aeris::Value touch, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endTouchTracking(aeris::Value touch, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void touchEnter() override;
    void touchMove(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void touchExit() override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void mouseWheel(const aeris::Point& point, double horizontal, double vertical) override;
    void startToolTouchTracking(aeris::Value touch, const std::shared_ptr<neb::NEBEventMessage>& msg);
    void currentToolTouchTracking(aeris::Value touch, const std::shared_ptr<neb::NEBEventMessage>& msg);
    void endToolTouchTracking(aeris::Value touch, const std::shared_ptr<neb::NEBEventMessage>& msg);
    void startToolPointTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg);
    void currentToolPointTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& last,
                                  const std::shared_ptr<neb::NEBEventMessage>& msg);
    void endToolPointTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& last,
                              const std::shared_ptr<neb::NEBEventMessage>& msg);

    // ---- GPU mode: the compositor's model view in place of the canvas ----
    void startGPUMode();
    void stopGPUMode();

    // ---- exploded 3D layer view ----
    bool accelerometerEvent(const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    // The accelerometer button's state: the device tilt steers the view (touch angles reset).
    void setAccelerometerControl(bool on);
    void startZLayers();
    void endZLayers();
    // The software picture of the 3D view: every layer a perspective quad on the stage
    // sprite's graphics, angles within ±80 degrees.
    void drawZLayers(double angleX, double angleY);

    std::string className() const override { return "QKEditorView"; }

private:
    // The info window's artwork: "text" on the pill "back", made as wide as asked.
    static constexpr const char* INFO_CLIP = "editorViewInfo";
    static std::shared_ptr<aeris::Sprite> infoWindowClip();
    // The model view's place and scale from the canvas's pan and zoom, in device pixels.
    void placeGPUModel();
    // Takes off (or puts back) what lies beneath the canvas, over the GPU picture or the
    // canvas's snapshot; false when nothing was taken off now (it already was).
    bool uncoverCanvas(bool uncover);
    // What uncoverCanvas takes off: what lies wholly within the canvas beneath it.
    std::vector<std::shared_ptr<aeris::DisplayObject>> coveredByCanvas() const;
    void showLeftOut(const std::vector<std::shared_ptr<aeris::DisplayObject>>& objects, bool show);
    // The canvas's own sprites, which a gesture's pictures stand for.
    std::vector<std::shared_ptr<aeris::DisplayObject>> canvasSprites() const;
    // The interface's picture for a gesture, drawn without the canvas and what it covers (so
    // the interface's cached pictures stay as they are): begun (empty) and drawn in bands by
    // idle frames, kept while the interface's stamp stays; a gesture's start finishes it.
    std::uint64_t interfaceStamp() const;
    std::uint64_t interfaceStamp(const aeris::DisplayObject& root, const aeris::Stage& stage) const;
    void beginInterfacePicture();
    void drawInterfaceRows(int rows);
    // The canvas's snapshot in bands: begun (empty), its next rows drawn; the idle frames'
    // retake after a change, which a gesture's start finishes if it comes first.
    void beginStageCache();
    void drawStageCacheRows(int rows);
    // Where the document showed when a picture of the screen was begun.
    struct StageCachePlace {
        double x = 0, y = 0, zoom = 0, scale = 0, width = 0, height = 0;
        bool operator==(const StageCachePlace&) const = default;
    };
    // A big document's picture is of the screen (its layers hold only the part in view).
    bool screenStageCache() const;
    StageCachePlace stageCachePlace() const;
    void retakeStageCache(bool start);
    void retakeStageCacheFrame();
    void dropStaleStageCache();
    // A big document's coarse picture of the whole of it, under the picture of the part in
    // view while a gesture moves them: begun (empty) and composited in bands by idle frames,
    // dropped when the document changes.
    void beginCoarseCache();
    // Its band under way: the checker and the first layer, or the next layer; false, nothing
    // done, while the band's files are still being read.
    bool drawCoarseStep();
    int coarseBandRows(int row) const;
    // The part of the document a band at `row` shows, and where it lies in the band.
    std::pair<aeris::Rectangle, aeris::Rectangle> coarseBandParts(int row, int rows) const;
    // The band at iCoarseRow may be composited: what its layers' files give read, or nothing
    // of it to read off the main thread.
    bool coarseBandReady();
    // The bands from `row` on of the visible layers whose pixels are only in their files,
    // read off the main thread; false when there is none such.
    bool readCoarseBands(int row);
    // The layer's part of the band into iCoarseBand: as read off the main thread while its
    // store is as it was then, else read here. False when nothing could be read.
    bool coarseLayerPart(std::size_t index, QKLayer& layer, const aeris::Rectangle& source,
                         const aeris::Rectangle& target);
    // As much of either picture as the frame's time left allows, and at least a step of it.
    double idleTimeLeftMs() const;
    void drawStageCacheBands();
    // Rows from `row` on (the drawing moves it, -1 once whole) at the last rows' cost `rowMs`.
    void drawRowsInTimeLeft(int width, int height, const int& row, double& rowMs,
                            const std::function<void(int)>& drawRows) const;
    void drawCoarseBands();
    // Steps while another as long as the last still fits the time left, and at least one.
    void stepInTimeLeft(const std::function<void()>& step, const std::function<bool()>& more) const;
    // Puts back the canvas a gesture's pictures stood for (the interface is back already).
    void putCanvasBack(aeris::Stage& stage);
    // The layers' steps of an idle frame (all at once when the document changed meanwhile),
    // and the rest of them at once (or none, `update` false), the canvas shown.
    void catchUpLayersFrame();
    // Brings the picture kept of the layers under the current one up to date in the time left
    // of this frame; true once it is whole.
    bool prepareLayersBelow();
    void showLayers(bool update = true);
    void dropCoarseCache();
    std::uint64_t documentStamp() const;
    // The pictures at the pan and zoom shown, the coarse one beneath on the same origin.
    void placeStageCache();
    void placeCoarseCache();
    // Holds the motion frame rate, or gives the idle one back.
    void holdMotionRate(bool hold);
    // A gesture, a mouse pan, a tool's work or the layers a pinch left behind are under way.
    bool motionRateWanted() const;
    // The 3D view's buttons, named by this view's element.
    void findZLayerButtons();
    void injectToolButtonData(aeris::Value& touch, const std::shared_ptr<neb::NEBEventMessage>& msg);
    void updatePenState(const aeris::Value& touch);
    void doEndTouchTrackingWork();
    void showZoomLabel();
    void releaseCursorPress(const std::shared_ptr<neb::NEBEventMessage>& msg);
    // The steps of currentTouchTracking. A touch that starts no mode yet picks one: the 3D
    // view's rotation, the thumb of the touch cursor, or, once it moves past a tap, by the
    // fingers held (one edits or drives the cursor, two pan and zoom, three reset the zoom).
    void chooseTouchTrackMode(const aeris::Value& touch, int held, QKBaseTumulusHandler& compositor,
                              const std::shared_ptr<neb::NEBEventMessage>& msg);
    void startZLayerRotation(QKBaseTumulusHandler& compositor);
    void grabCursorThumb(const aeris::Value& touch);
    void startFingerTracking(const aeris::Value& touch, int held, bool touchCursorOn,
                             const std::shared_ptr<neb::NEBEventMessage>& msg);
    void startPanZoom();
    void trackZLayerTouch(const aeris::Value& touch, int held, int count, QKBaseTumulusHandler& compositor);
    void pinchZLayer(QKBaseTumulusHandler& compositor);
    void rotateZLayer(const aeris::Value& touch, QKBaseTumulusHandler& compositor);
    // The touch cursor moves; a second finger presses its button, lifting it releases.
    void trackCursorTouch(const aeris::Value& touch, int held, const std::shared_ptr<neb::NEBEventMessage>& msg);
    // The touch goes to the processor or the tool.
    void trackEditTouch(const aeris::Value& touch, int count, const std::shared_ptr<neb::NEBEventMessage>& msg);
    void trackPanZoomPinch();
    void moveTrackedCursor(const aeris::Value& touch);
    aeris::Value mouseRecord(int type, const aeris::Point& start, const aeris::Point& current,
                             const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg);
    // The mouse pinch's second finger: the pointer mirrored about the press.
    aeris::Value mirroredRecord(int type, const aeris::Point& start, const aeris::Point& current,
                                const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg);
    bool mouseFromTouch(const std::shared_ptr<neb::NEBEventMessage>& msg) const;
    void drawStrips();
    double interfaceZoom() const;
    void publishState();
    // The model passes pan and zoom on to this view's tool and processor: it shows this view.
    bool modelTellsListeners() const;

    std::shared_ptr<QKModel> iModel;
    std::shared_ptr<QKEditorViewState> iState;
    std::shared_ptr<neb::NEBButton> iAccelerometerButton;
    std::shared_ptr<neb::NEBButton> iEndZLayersButton;
    std::shared_ptr<QKCanvasTool> iCurrentTool;
    std::shared_ptr<QKCanvasProcessor> iCurrentProcessor;
    std::shared_ptr<aeris::Sprite> iStageSprite;
    std::shared_ptr<aeris::Sprite> iStageBackSprite;
    std::shared_ptr<aeris::Sprite> iLayerSprite;
    std::shared_ptr<aeris::Sprite> iTempTrackSprite;
    std::shared_ptr<aeris::Sprite> iSelectionSprite;
    std::shared_ptr<aeris::Sprite> iCursorSprite;
    std::shared_ptr<aeris::Sprite> iViewBackSprite;
    std::shared_ptr<aeris::Bitmap> iStageBackBitmap;
    std::shared_ptr<aeris::BitmapData> iStageBackBitmapData;
    std::shared_ptr<aeris::Shape> iStageBackMask;
    bool iStageCacheEnabled = false;
    std::shared_ptr<aeris::Bitmap> iStageCacheBitmap;
    aeris::Point iStageCacheOffset;
    // Document pixels per pixel of the canvas's snapshot: 1 unzoomed, less at the screen's size.
    double iStageCacheScale = 1;
    // How the stage sprite is drawn into the picture; whether it is of the screen, and where.
    aeris::Matrix iStageCacheMatrix;
    bool iStageCacheOnScreen = false;
    StageCachePlace iStageCachePlace;
    // A gesture moves a picture the compositor keeps (GPU mode): the layers wait for its end.
    bool iGestureCached = false;
    std::shared_ptr<aeris::Bitmap> iUICacheBitmap;
    // The interface's picture: its next row (-1 once whole), a row's cost (ms), the stamp
    // it is of, and what it leaves out.
    std::shared_ptr<aeris::BitmapData> iInterfacePicture;
    int iInterfaceRow = -1;
    double iInterfaceRowMs = 0;
    std::uint64_t iInterfaceStamp = 0;
    // The interface's stamp at the last idle frame that found its picture out of date.
    std::uint64_t iInterfaceSeen = 0;
    std::vector<std::weak_ptr<aeris::DisplayObject>> iInterfaceLeftOut;
    // The interface taken off the stage while its snapshot shows.
    std::shared_ptr<aeris::DisplayObject> iUICacheRoot;
    std::weak_ptr<aeris::Stage> iCacheStage;
    // Whether the stage cache's snapshot took off what lies beneath the canvas.
    bool iCacheUncovered = false;
    // Whether the 3D view took it off, and whether the layers panel showed before it.
    bool iZLayerUncovered = false;
    bool iMotionRateHeld = false;
    bool iWorkRateHeld = false;
    // The next row of the canvas's snapshot to draw, -1 once it is whole; whether idle
    // frames are retaking it.
    int iStageCacheRow = -1;
    bool iRetaking = false;
    // What the stage sprite showed when the snapshot began (its content stamp).
    std::uint64_t iStageCacheStamp = 0;
    // The coarse picture (longer side at most COARSE_CACHE_SIDE), its pixels per document
    // pixel, its next row (-1 once whole) and what the document held when it began.
    std::shared_ptr<aeris::Bitmap> iCoarseBitmap;
    std::shared_ptr<aeris::BitmapData> iCoarseBand;
    std::shared_ptr<aeris::BitmapData> iCoarseMix;  // the band being mixed, copied in when whole
    double iCoarseScale = 1;
    int iCoarseRow = -1;
    int iCoarseLayer = 0;
    std::uint64_t iCoarseStamp = 0;
    // The layers' files of its bands read on a thread of its own; the band read for the one
    // under way; moved on by every drop, so that a band read for a picture dropped is not used.
    std::unique_ptr<QKCoarseReader> iCoarseReader;
    std::unique_ptr<QKCoarseBand> iCoarseRead;
    std::uint64_t iCoarseGeneration = 0;
    // The layers coming to the pan and zoom shown (20 of a 4096-pixel document at once held
    // the release 50 ms): the next, and what the document held when they began.
    bool iLayersBehind = false;
    int iLayersNext = 0;
    std::uint64_t iLayersStamp = 0;
    // All of them come: the picture kept of the layers under the current one is whole too.
    bool iLayersBelowReady = false;
    // What a row of the canvas's snapshot took to draw last (ms), 0 before the first.
    double iStageCacheRowMs = 0;
    bool iZLayerPanelWasShown = false;
    // What uncoverCanvas took off, to be put back.
    std::vector<std::weak_ptr<aeris::DisplayObject>> iUncovered;
    std::weak_ptr<aeris::Stage> iUncoveredStage;
    std::uint32_t iUncoveredStageColor = 0;
    std::uint32_t iBackColor = DEFAULT_BACK_COLOR;
    double iZoomFactor = 1.0;
    // The pan and zoom before fitBesidePanel, and the ones it set.
    struct PanZoomPair {
        aeris::Point before, fitted;
        double zoomBefore = 1, zoomFitted = 1;
    };
    std::optional<PanZoomPair> iBesidePanel;
    // The alt-wheel's run of notches: where it began, what it shows, its pointer and sum.
    struct WheelRun {
        canvas::PanZoom start, shown;
        aeris::Point point;
        double notches = 0;
    };
    std::optional<WheelRun> iWheelRun;
    bool iGPUMode = false;
    int iTrackMode = TRACK_MODE_NONE;
    bool iTrackFirstTouch = true;
    bool iTrackBlockUntilStartTouch = false;
    bool iTrackZoom = false;
    aeris::Point iTrackPosA;
    aeris::Point iTrackPosB;
    aeris::Point iTrackCursorStartPos;
    aeris::Point iTrackCursorSPos;
    aeris::Point iTrackCursorLPos;
    bool iTrackCursorButtonDown = false;
    bool iBlockToolInput = false;
    bool iPenButtonDown = false;
    bool iPenEraser = false;
    std::map<std::string, std::shared_ptr<aeris::Sprite>> iCursorHash;
    std::string iCurrentCursor;
    std::shared_ptr<aeris::Sprite> iCursorClip;
    std::shared_ptr<aeris::Sprite> iCursorClipClick;
    std::shared_ptr<aeris::Sprite> iCursorLayer;
    std::shared_ptr<aeris::Sprite> iCursorThumb;
    aeris::Point iCursorPosition;
    aeris::Point iCursorOffset;
    bool iForceCursorVisible = false;
    bool iCursorThumbVisible = false;
    bool iCursorPenVisible = false;
    std::shared_ptr<aeris::Sprite> iInfoClip;
    std::shared_ptr<aeris::DisplayObjectContainer> iInfoParent;
    std::string iInfoText;
    std::string iZoomInfoTxt = "%1 %";
    bool iZLayerMode = false;
    bool iZLayerAccelerometer = false;
    double iZLayerAngleX = 0;
    double iZLayerAngleY = 0;
    double iOldZLayerAngleX = 0;
    double iOldZLayerAngleY = 0;
    aeris::Point iPos3D;
    double iZ3D = 0;
    aeris::Point iOldPos3D;
    double iOldZ3D = 0;
    // Pan and zoom state at a gesture's start ("oldScroll", "oldZoom").
    aeris::Point iOldScroll;
    double iOldZoom = 1;
    bool iSelectionWasVisible = false;
    bool iDoPan = false;
};

}  // namespace editor::app
