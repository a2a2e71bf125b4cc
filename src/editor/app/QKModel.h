#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "aeris/display/ColorTransform.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKResizePanelInterface.h"
#include "neb/application/NEBModule.h"
#include "neb/application/NEBUndoManager.h"
#include "projectfile/QKProjectFile.h"

namespace aeris {
class File;
}
namespace utils {
class QKClipboard;
}

namespace neb {
class NEBControl;
class NEBView;
}  // namespace neb

namespace editor::app {

class QKEditorView;
class QKLayerManager;
class QKMenuPanel;
class QKModelSelectionDisplay;
class QKModelToolManager;
class QKSelection;
class QKUndoFileWriter;

// What the document reads of the editor view: its scroll offset (negative when scrolled
// right or down), zoom, size in view units, the framework's interface zoom and the sprite
// the layers show in. The editor view fills it; tests set it directly.
// The operations are those the document calls on the view; this stand-in keeps the
// cursor and the GPU mode and does nothing else.
struct QKEditorViewState {
    virtual ~QKEditorViewState() = default;
    aeris::Point scrollOffset;
    double zoomFactor = 1;
    double width = 0;
    double height = 0;
    double interfaceZoom = 1;
    std::shared_ptr<aeris::Sprite> layerSprite;
    // Above the layers: where the selection's outline shows.
    std::shared_ptr<aeris::Sprite> selectionSprite;
    aeris::Point cursorPosition;
    bool gpuMode = false;

    virtual void setupView(double viewWidth, double viewHeight) {
        width = viewWidth;
        height = viewHeight;
    }
    virtual void bigModeChanged() {}
    virtual void showCursorThumb(bool) {}
    virtual void updateCursor() {}
    virtual aeris::Point viewToBitmapPoint(const aeris::Point& point) const { return point; }
    virtual void invalidateStageCache() {}
    virtual void updateBackColor(std::uint32_t) {}
    virtual void startGPUMode() { gpuMode = true; }
    virtual void stopGPUMode() { gpuMode = false; }
    // Leaves the exploded layer view.
    virtual void endZLayers() {}
    // The image processor whose panel is open and takes canvas input; null when none. The
    // editor view routes touches and the cursor question to it.
    virtual std::shared_ptr<neb::NEBObject> currentProcessor() const { return iCurrentProcessor; }
    virtual void setCurrentProcessor(const std::shared_ptr<neb::NEBObject>& processor) {
        iCurrentProcessor = processor;
    }

    // The document's size changed: the scroll offset set here shows, the background
    // is drawn again for the new size.
    virtual void documentSizeChanged() {}
    // The canvas behind this state; null for a stand-in.
    virtual std::shared_ptr<QKEditorView> canvasView() const { return nullptr; }

protected:
    std::shared_ptr<neb::NEBObject> iCurrentProcessor;
};

// The open document as far as layers and the project file need it: size, the layer list
// (index 0 the bottom layer), the layer stack, the undo manager and the pixel budget.
// The editor view, tool manager, selection, panels and bars join it with their subsystems.
class QKModel : public neb::NEBModule {
public:
    static constexpr int MAX_LAYERS = 20;
    static constexpr std::uint64_t MIN_PIXEL_COUNT = 31961088;
    static constexpr std::uint64_t MAX_PIXEL_COUNT = 335544320;
    // Wider or taller documents are in big mode.
    static constexpr int BIG_MODE_DIMENSION = 2048;
    static constexpr int DEFAULT_BIG_PREVIEW_SIZE = 2048;

    // A model whose layer manager shows the layer-limit alert when a command is refused.
    static std::shared_ptr<QKModel> create();

    // The pixel budget: one pixel per 16 bytes of the device's memory, from
    // MIN_PIXEL_COUNT to MAX_PIXEL_COUNT; the smallest when the memory is unknown.
    static std::uint64_t getMaxPixelCount();
    // The same from the text of /proc/meminfo.
    static std::uint64_t maxPixelCountFromMeminfo(const std::string& meminfo);
    // Tests: a budget in place of the device's (0 restores it).
    static void setMaxPixelCountForTesting(std::uint64_t count);
    // The side of the square an imported image is shrunk into (utils::QKImportPixelWidth).
    static int getImportPixelWidth();

    int width() const { return iWidth; }
    int height() const { return iHeight; }
    // Stores the size, then bigModeForSize.
    void setSize(int width, int height);
    // Big mode from the size (wider or taller than BIG_MODE_DIMENSION); true when it
    // changed (the layer stack moved every layer's pixels), else the view mapping is
    // only computed again.
    bool bigModeForSize();
    bool dirty() const { return iDirty; }
    void setDirty(bool dirty) { iDirty = dirty; }
    bool openedFromBitmap() const { return iOpenedFromBitmap; }
    void setOpenedFromBitmap(bool fromBitmap) { iOpenedFromBitmap = fromBitmap; }
    // The selection mask as the project file holds it (width × height ARGB bytes, not
    // premultiplied), empty for an empty selection. Setting it records no undo; bytes of
    // another size clear the selection.
    std::vector<std::uint8_t> selectionPixels() const;
    void setSelectionPixels(const std::vector<std::uint8_t>& pixels);
    const std::vector<QKLayerPtr>& layerList() const { return iLayerList; }
    const std::shared_ptr<QKLayerManager>& layerManager() const { return iLayerManager; }
    const neb::NEBUndoManagerPtr& undoManager() const { return iUndoManager; }
    const std::shared_ptr<QKSelection>& selection() const { return iSelection; }
    // Big mode: the layers' full-resolution pixels live in buffers over temporary files.
    bool isBigMode() const { return iBigMode; }
    const std::shared_ptr<QKEditorViewState>& editorView() const { return iEditorView; }
    // The canvas that shows the document (null while a stand-in state serves); the tool
    // manager puts the current tool on it (`set_currentTool`).
    std::shared_ptr<QKEditorView> canvasView() const;
    // Setting the view (or a new state of it) computes the big-mode mapping again.
    void setEditorView(const std::shared_ptr<QKEditorViewState>& view);
    // The view's pan or zoom changed: the mapping and every layer's display. Without `layers`
    // a big document's layers keep showing where they were: the canvas shows its pictures in
    // their place and brings each layer there itself (QKLayer::updatePanZoom) over idle frames.
    void panZoomChanged(bool layers = true);
    // The view's size changed.
    void containerSizeChanged();
    // The layers panel, when it shows, ends above the bottom bar of the window it is in now,
    // its current layer's row in view.
    void fitLayerView();
    // A panel opened or closed: the layers panel ends above a panel docked over the bottom
    // bar (a tool's, the text or transform panel: its buttons lay under it), lies left of
    // one docked at the right (curves, levels) and goes while a dialog in the middle lies
    // over it; it gets back its height, place and view when none is left.
    void fitLayerViewToPanels();
    // Whether a dialog in the window's middle lies over the layers panel's place.
    bool layerViewUnderDialog();
    // The big preview: every layer shows the whole image with its longer side `size`.
    void setBigPreviewMode(bool on, int size = DEFAULT_BIG_PREVIEW_SIZE);
    bool bigPreviewMode() const { return iBigPreviewMode; }
    int bigPreviewSize() const { return iBigPreviewSize; }
    // 1 outside the big-mode preview.
    double bigPreviewScale() const { return iBigPreviewScale; }
    void setBigPreviewScale(double scale) { iBigPreviewScale = scale; }
    // Whether undo steps may keep large pixel areas in temporary files (on by default).
    bool useUndoFileCache() const { return iUseUndoFileCache; }
    void setUseUndoFileCache(bool on) { iUseUndoFileCache = on; }
    // Old pixels of at least this many (a whole layer's, or a crop's) go to their pixel file
    // on a worker thread (QKUndoFileWriter): the step is done at once, its undo waits for
    // the file. A write that fails is told by an alert, and the step's undo then refuses
    // with IOError, changing nothing. Smaller captures are written before the step.
    static constexpr int BACKGROUND_UNDO_PIXELS = 1 << 20;
    int backgroundUndoPixels() const { return iBackgroundUndoPixels; }
    void setBackgroundUndoPixels(int pixels) { iBackgroundUndoPixels = pixels; }
    // Waits for every pixel file still being written or deleted (quitting, closing).
    void finishUndoFiles();
    // The data's pixel file under the key is deleted on the writer's worker (a dropped
    // step's files: their unlink may wait for the disk) and the key cleared.
    void deleteUndoFileLater(aeris::Value& data, const char* key);
    // Captures handed to the writer and not yet released.
    std::size_t pendingUndoFiles() const;
    // The area processors work on: the selection's bounds, else the whole (preview) canvas.
    const aeris::Rectangle& workingRect() const { return iWorkingRect; }
    void setupWorkingRect();
    // The selection changed (bounds recomputed); observers hook in here.
    void updateSelection();
    std::function<void()> onSelectionChanged;

    // --- the selection display (QKModelSelectionDisplay.cpp): the one overlay that shows
    // the selection, made by the current tool or, without tools, by the document.
    const std::shared_ptr<QKModelSelectionDisplay>& selectionDisplay() const { return iSelectionDisplay; }
    // Releases the one held before.
    void setSelectionDisplay(const std::shared_ptr<QKModelSelectionDisplay>& display);
    // Without tools and without a display: a new one from the factory (the display's module
    // installs it), set up, updated and shown. Null when there is none.
    std::shared_ptr<QKModelSelectionDisplay> setupSelectionDisplay();
    using SelectionDisplayFactory = std::function<std::shared_ptr<QKModelSelectionDisplay>()>;
    static void setSelectionDisplayFactory(SelectionDisplayFactory factory);
    // Redraws the display after a pan or a zoom; after a change of the selection (which
    // the current tool redraws when there is one) it also warns of one that does not show.
    void updateSelectionDisplay(bool selectionChanged = false);

    // floor(budget / (width × height × factor)), at most 20.
    int maxLayers(double factor = 1) const;
    // The alert "Maximum Layers Reached" with the model as target; `source` names the
    // refused command and does not change the alert.
    void showNoMoreLayersWarning(const std::string& source);

    // The commands the user taps that flatten layers (Flatten Image, the merges, Copy
    // Merged), each with the words its failure is told in.
    struct FlattenCommand {
        const char* selector;
        const char* failedKey;
    };
    static std::span<const FlattenCommand> flattenCommands();
    // Runs `flatten`, the work of the tapped command `selector` (one of flattenCommands), and
    // answers whether it made its result. A flatten that fails or raises (a layer's file gone
    // or cut short, a read out of memory) is told in an alert in the command's words; the
    // layers and the undo history are then as they were, as `flatten` changes nothing itself.
    bool flattenForCommand(std::string_view selector, const std::function<bool()>& flatten);
    // The same with the words of a caller that is no command (a tool).
    bool flattenOrTell(const char* failedKey, const std::function<bool()>& flatten);
    // The alert of a layer whose pixels could not be read, with the words of `failedKey`.
    void tellLayerUnreadable(const char* failedKey);
    void eraseOrTell(const std::function<void()>& erase);

    // Puts the layer at the index (later layers move up; clamped to the list).
    void insertLayer(const QKLayerPtr& layer, int index);
    // Takes the layer out; false when it is not in the list.
    bool removeLayer(const QKLayerPtr& layer);
    int getLayerIndex(const QKLayer* layer) const;

    // The document as a project: each layer's pixels cut to their colour bounds, straight
    // ARGB bytes. `selection` is the mask's pixels when it is not empty.
    projectfile::QKProjectData toProjectData(const std::vector<std::uint8_t>& selection = {}) const;
    // The project layer of a layer without its pixels: attributes and colour bounds.
    static void projectLayerRect(QKLayer& layer, projectfile::QKProjectLayer& out);
    // Fills an empty document from a project read by QKProjectFile: size, layers and the
    // current layer. False (the document untouched) when the document already holds
    // layers or a layer would pass the limit.
    bool loadProjectData(const projectfile::QKProjectData& data);
    // A layer of the document's size holding the project layer's pixels and attributes.
    // With `wordsBounds` the pixels are already the stored words storedWordsOf made. With
    // `filled` (big mode) a buffer of the document's size already holds them: `in` brings
    // the attributes only.
    QKLayerPtr createLayerFromProject(const projectfile::QKProjectLayer& in,
                                      const std::optional<aeris::Rectangle>& wordsBounds = std::nullopt,
                                      std::shared_ptr<QKLayerBigData> filled = nullptr) const;
    // Turns a project layer's file bytes into the stored (premultiplied) words a layer holds,
    // in place, the same words as the layer would get from the bytes, and gives their colour
    // bounds inside the layer's rectangle (empty when all are transparent). Touches nothing
    // else: an open runs it on its decoding threads, several layers at once.
    static aeris::Rectangle storedWordsOf(projectfile::QKProjectLayer& layer);
    // The same for `rows` rows of `width` pixels of file bytes (a band of a layer), the
    // bounds inside the band.
    static aeris::Rectangle storedWordsOf(std::span<std::uint8_t> bytes, std::size_t width, std::size_t rows);

    // Lifecycle around opening and saving: the size is known; the layers are in place;
    // a save starts (the undo position becomes the saved state).
    void setupModel();
    void modelDidOpen();
    void modelWillSave();
    // A stroke still committing over frames lands in its layer now (and makes the document
    // dirty): whatever reads the document to save it calls this first.
    void finishPendingWork();
    bool isSetUp() const { return iSetUp; }
    bool hasOpened() const { return iOpened; }

    void releaseModel();

    // --- undoable pixel operations: each records one message in the caller's group and
    // performs it at once; the caller adds the group to the undo manager. Areas wider or
    // taller than UNDO_MEMORY_SIDE keep their pixels in temporary pixel files. A pixel
    // file that cannot be written raises IOError before the layer or the group changes.
    static constexpr int UNDO_MEMORY_SIDE = 30;
    // The source (a bitmap or display object) drawn alone over transparency into the rect.
    void setLayerBitmap(const QKLayerPtr& layer, const std::shared_ptr<aeris::Object>& source,
                        const std::optional<aeris::ColorTransform>& colorTransform, const std::string& blendMode,
                        const aeris::Rectangle& rect, const neb::NEBUndoGroupPtr& group, bool mergeAlpha = false);
    // The source drawn over the layer's pixels of the rect. With oldPixelsLater the old
    // pixels reach their file on the worker thread, as a whole-layer step's do (a commit over
    // frames, whose frames have no room to wait for the disk): a failed write is then told
    // by the alert and the step's undo refuses.
    void copyLayerBitmap(const QKLayerPtr& layer, const std::shared_ptr<aeris::Object>& source,
                         const std::optional<aeris::ColorTransform>& colorTransform, const std::string& blendMode,
                         const aeris::Rectangle& rect, const neb::NEBUndoGroupPtr& group, bool mergeAlpha = false,
                         bool oldPixelsLater = false);
    // The bitmap's pixels (layer coordinates) of the rect replace the layer's.
    void setSimpleLayerBitmap(const QKLayerPtr& layer, const std::shared_ptr<aeris::BitmapData>& bitmap,
                              const aeris::Rectangle& rect, const neb::NEBUndoGroupPtr& group, bool mergeAlpha = false);
    // setSimpleLayerBitmap without merging, for a bitmap the caller is done with: where it
    // is the layer's size and the rect all of it (and at least backgroundUndoPixels), its
    // pixels become the layer's without a copy, the old ones go to their file on the worker
    // thread, and the bitmap is left transparent (true). Otherwise as setSimpleLayerBitmap,
    // the bitmap unchanged (false).
    bool takeSimpleLayerBitmap(const QKLayerPtr& layer, const std::shared_ptr<aeris::BitmapData>& bitmap,
                               const aeris::Rectangle& rect, const neb::NEBUndoGroupPtr& group);
    // The same where the bitmap covers the rect; elsewhere the layer's pixels stay.
    void copySimpleLayerBitmap(const QKLayerPtr& layer, const std::shared_ptr<aeris::BitmapData>& bitmap,
                               const aeris::Rectangle& rect, const neb::NEBUndoGroupPtr& group,
                               bool mergeAlpha = false);
    // Every pixel of the layer transparent (the rect recorded is its pixels' bounds).
    void clearLayerBitmap(const QKLayerPtr& layer, const neb::NEBUndoGroupPtr& group);
    // A pixel file of the bitmap's non-transparent bounds, in the given file or a new one
    // of the temporary-file bag; a null bitmap writes nothing and answers the file given.
    // IOError when it cannot be written (a new file is then removed).
    std::shared_ptr<aeris::File> bitmapDataToFile(const std::shared_ptr<aeris::BitmapData>& bitmap,
                                                  const std::shared_ptr<aeris::File>& file = nullptr);
    // The same for a step that goes ahead either way: when the file cannot be written the
    // window says why and that the step cannot be undone, and the answer is null (its undo
    // then refuses with that reason).
    std::shared_ptr<aeris::File> undoFileOrNone(const std::shared_ptr<aeris::BitmapData>& bitmap);
    // What such a step's undo refuses with.
    static constexpr const char* NO_UNDO_DATA =
        "The pixels before this step could not be saved to the temporary folder: it cannot be undone.";
    // What a step's undo or redo refuses with when its layer's pixels cannot be read.
    static constexpr const char* LAYER_UNREAD =
        "The layer's pixels could not be read from the temporary folder: the step is left as it is.";
    // Null for no file or one that cannot be read.
    std::shared_ptr<aeris::BitmapData> fileToBitmapData(const std::shared_ptr<aeris::File>& file);
    // The bitmap (which nobody else may hold) goes to the file, or a new one of the bag, on
    // the worker thread; the file is answered at once. IOError when there is no bag. A
    // recycled transparent one comes back cleared for the next whole-layer take.
    std::shared_ptr<aeris::File> bitmapDataToFileLater(std::shared_ptr<aeris::BitmapData>&& owned,
                                                       std::shared_ptr<aeris::File> file = nullptr,
                                                       bool recycle = false);
    // Waits for a file handed to the writer; IOError when its write failed.
    void waitForUndoFile(const std::shared_ptr<aeris::File>& file);
    QKUndoFileWriter& undoWriter();
    void copyLayerBitmapUndo(const std::shared_ptr<neb::NEBUndoMessage>& message);
    void clearLayerBitmapUndo(const std::shared_ptr<neb::NEBUndoMessage>& message);
    // --- transform, crop and resize of the whole document (QKModelTransform.cpp) ---
    static constexpr int PIXEL_LIMIT_PER_AXIS = 4096;
    static constexpr int PIXEL_MINIMUM_PER_AXIS = 10;
    // The widest (tallest) canvas whose layers fit the budget at that height (width);
    // -1 means the current one; at most PIXEL_LIMIT_PER_AXIS.
    int maxWidth(int height = -1) const;
    int maxHeight(int width = -1) const;
    // 1 to PIXEL_LIMIT_PER_AXIS a side (truncated) and every layer within the budget.
    bool sizeFitsLimits(double width, double height) const;
    // "Rotate90CW", "Rotate90CCW", "Rotate180", "FlipVertical", "FlipHorizontal"; any
    // other kind keeps the pixels. One "transform" message, performed at once; the
    // selection is cleared (and resized when the size changes) in the same group. A layer
    // that cannot be read leaves every layer as it was, said once: false, the group to drop.
    bool transformImage(const std::string& kind, const neb::NEBUndoGroupPtr& group);
    void transformImageUndo(const std::shared_ptr<neb::NEBUndoMessage>& message);
    // Crops (resize false: old pixel (u, v) lands at (u - x, v - y), transparent beyond
    // the old canvas) or resamples (resize true: x and y ignored) every layer to the
    // rectangle's size; each layer's pixels before and after go to two pixel files. A size
    // outside the limits is refused with an alert before anything changes (false). With
    // `turn` (resize false), every layer is first drawn smoothed through it, the cut taken
    // from the turned pixels in the same draw.
    bool crop(const aeris::Rectangle& rect, bool resize, const neb::NEBUndoGroupPtr& group,
              const std::optional<aeris::Matrix>& turn = std::nullopt);
    void cropUndo(const std::shared_ptr<neb::NEBUndoMessage>& message);
    void cropUndoDelete(const std::shared_ptr<neb::NEBUndoMessage>& message);
    // Resamples to (size.x, size.y) as one undo step, on the next loop turn.
    void resizeDocument(const aeris::Point& size);
    void setWorkingRect(const aeris::Rectangle& rect) { iWorkingRect = rect; }
    void startText(const std::shared_ptr<neb::NEBObject>&) {}
    void cancelText() {}
    // The document's size changed (the view re-centred): the editor view redraws its
    // background and the current tool hears of it.
    std::function<void()> onModelSizeChanged;

    // --- clipboard and erase commands (QKModelClipboard.cpp) ---
    // The application's clipboard (the runtime's general clipboard until one is set).
    std::shared_ptr<utils::QKClipboard> clipboard();
    void setClipboard(const std::shared_ptr<utils::QKClipboard>& clipboard) { iClipboard = clipboard; }
    // The layer's full-resolution pixels, cut to the selection, to the clipboard.
    // False, the clipboard as it was, when the layer's pixels cannot be read.
    bool copyLayerToClipboard(const QKLayerPtr& layer);
    // A canvas-sized bitmap cut to the selection's bounds, its alpha weighted by the mask
    // (the whole canvas without a selection), to the clipboard.
    void copyToClipboard(const std::shared_ptr<aeris::BitmapData>& bitmap);
    // A new canvas-sized bitmap of the visible layers with their opacity and blend modes;
    // the caller disposes it. A stroke still committing is in it. With `under` (0xRRGGBB)
    // it is laid over that opaque colour and comes out opaque. Null when a big document's
    // layer could not be read from its file.
    std::shared_ptr<aeris::BitmapData> createMergedBitmapData(std::optional<std::uint32_t> under = std::nullopt);
    // The same over `under`, handed to `work` as soon as an encoder can read it: in a big
    // document while its bands are still blended (flattenLayersAlongside), else once made.
    // Null when a layer could not be read; `work` may have run then, and what it started is
    // to be dropped.
    std::shared_ptr<aeris::BitmapData> createMergedBitmapData(
        std::uint32_t under, const std::function<void(const std::shared_ptr<aeris::BitmapData>&)>& work);
    // The commands' work, each one undo group where it changes pixels ("Cut", "Clear",
    // "Extract"). Cut, Clear and Extract are refused on a hidden current layer (after its
    // hint) and on one without pixels (the clipboard then keeps what it had); an Extract
    // that would erase nothing leaves no step.
    void cutCommand();
    void copyCommand();
    void copyMergedCommand();
    void clearCommand();
    void extractCommand();
    // Rotates or flips by `kind` as one undo step "Rotate" on the next loop turn; the kind
    // is the one given here, whatever is asked for meanwhile.
    void transformDocument(const std::string& kind);

    // --- the resize panel (QKModelResizePanel.cpp): its state in `data` under
    // "resizeWidth", "resizeHeight" and "resizeLockAspect" ---
    // The panel opened (a module that is a QKResizePanelInterface): the fields show the
    // current size, the lock is on. Null forgets the panel (it closed).
    void setupResizePanel(const neb::NEBObjectPtr& panel);
    // "widthText", "heightText", "aspectButton", "resizeDocumentOk" and
    // "resizeDocumentCancel" are handled (true); any other selector answers false. Every
    // side kept lies within PIXEL_MINIMUM_PER_AXIS and PIXEL_LIMIT_PER_AXIS; a text that is
    // no number keeps the last value.
    bool resizePanelMessage(const std::shared_ptr<neb::NEBControlMessage>& message);

    // --- current-layer checks (QKModelChecks.cpp) ---
    // False, after the hidden-layer hint, when the current layer is hidden.
    bool checkLayerVisible();
    void hiddenLayerWarning();
    // False, after its hint, when a fill of the current layer would not show.
    bool checkLayerFillVisible();
    void fillNotVisibleWarning();
    // Whether the current layer has a pixel other than 0x00000000.
    bool checkPixelsAvailable();
    // False, after the unreadable-layer alert, when the current layer's pixels cannot be
    // read: a step that writes onto it would start from a layer it does not have.
    bool checkLayerReadable();
    // The editor's panels close at once (the container view's forceCloseChildren).
    std::function<void()> onForceClosePanels;
    // A forced, modal coach mark by id over the layers panel.
    std::function<void(const std::string& coachMarkId)> onShowCoachMark;

    bool undoMessage(const std::shared_ptr<neb::NEBUndoMessage>& message) override;
    bool undoDelete(const std::shared_ptr<neb::NEBUndoMessage>& message, bool forward) override;

    // --- the editor controller: bars, pan and zoom, menus, effects and the command
    // dispatcher (QKModelBars.cpp, QKModelMenus.cpp, QKModelFX.cpp, QKModelCommands.cpp).
    // Panels, processors and the rest are reached through QKModelServices.
    static constexpr int ALPHA_STATE_NONE = 0;
    static constexpr int ALPHA_STATE_PARTIAL = 1;
    static constexpr int ALPHA_STATE_FULL = 2;
    static constexpr std::uint32_t PRESENTATION_BACK_COLOR = 0x000000;
    static constexpr std::uint32_t EDITOR_BACK_COLOR = 0x888888;
    // The tool options band's ground (resource/artwork/controlBarTopBackground.svg).
    static constexpr std::uint32_t TOOL_OPTIONS_GROUND = 0x323232;
    // The bars and buttons of the module resource, by the model element's attributes.
    void postCreate() override;
    // Binds by attribute name ("topBar", "undoButton", ...; "containerView" for the main
    // view); postCreate looks the attributes' ids up in the module.
    void bindObjects(const std::function<neb::NEBObjectPtr(const std::string& attribute)>& lookup);
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    std::shared_ptr<neb::NEBView> containerView() const { return iContainerView; }
    void setContainerView(const std::shared_ptr<neb::NEBView>& view) { iContainerView = view; }
    std::shared_ptr<neb::NEBView> topBar() const { return iTopBar; }
    std::shared_ptr<neb::NEBView> bottomBar() const { return iBottomBar; }
    std::shared_ptr<neb::NEBView> layerView() const { return iLayerView; }
    // The tool-options bar of the layout (a ui::QKControlBarView), which the tool manager
    // fills for the current tool; null when the layout has none.
    std::shared_ptr<neb::NEBView> toolSettingsContainer() const { return iToolSettingsContainer; }
    std::shared_ptr<neb::NEBControl> undoButton() const { return iUndoButton; }
    std::shared_ptr<neb::NEBControl> redoButton() const { return iRedoButton; }
    std::shared_ptr<neb::NEBControl> showAllButton() const { return iShowAllButton; }
    std::shared_ptr<neb::NEBControl> showTopButton() const { return iShowTopButton; }
    std::shared_ptr<neb::NEBControl> hideTopButton() const { return iHideTopButton; }
    std::shared_ptr<neb::NEBControl> doneButton() const { return iDoneButton; }
    std::shared_ptr<neb::NEBView> modalTopBar() const { return iModalTopBar; }
    void setModalTopBar(const std::shared_ptr<neb::NEBView>& bar) { iModalTopBar = bar; }
    bool topBarVisible() const { return iTopBarVisible; }
    bool bottomBarVisible() const { return iBottomBarVisible; }
    bool showAllButtonVisible() const { return iShowAllButtonVisible; }
    bool modal() const { return iIsModal; }
    bool showCursor() const { return iShowCursor; }
    const std::shared_ptr<QKModelToolManager>& toolManager() const { return iToolManager; }
    void setToolManager(const std::shared_ptr<QKModelToolManager>& manager) { iToolManager = manager; }
    // Makes the tool manager from the module resource "toolManager" when there is none
    // (QKModelTools.cpp); without the resource the document has no tools.
    void createToolManager();
    // Also the views of the model's layout (the tool button, the tool-options bar), which
    // its module parts find by the ids its element names.
    neb::NEBObjectPtr findObjectByID(const std::string& id) override;
    // Hands the layers panel's list (the element's "layerListView") to the layer manager.
    void bindLayerList();
    neb::NEBObjectPtr menuPanelModule() const { return iMenuPanelModule; }
    neb::NEBObjectPtr resizeDocumentModule() const { return iResizeDocumentModule; }
    const std::string& transformSelector() const { return iTransformSelector; }
    int layerIteration() const { return iLayerIteration; }
    // The part of the container not under a bar or a panel.
    aeris::Rectangle getEmptyContentArea();
    // The part between the bars as they stand once shown again (a modal step hides them for a
    // while); the panels are not counted.
    aeris::Rectangle areaBetweenBars() const;
    void updateUndoButtons();
    void panZoomWillChange();
    void panZoomDidChange(bool layers = true);
    void updateLayerPanZoom();
    void arrangeOrientation();
    void setupPanels();
    void sizeChanged();
    void layerChanged();
    void showTopBar(bool show, bool animate, const std::string& selector = "none");
    void showBottomBar(bool show, bool animate, const std::string& selector = "none");
    void showShowAllButton(bool show, bool animate, const std::string& selector = "none", double duration = 200);
    void startModal(bool animate = false, const std::string& selector = "none");
    void exitModal(bool animate = true);
    bool panelMessage(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool canPasteFromClipboard();
    std::shared_ptr<aeris::BitmapData> createClipboardBitmapData();
    void pasteFromClipboardTransform();
    // Menus: filled by reference id when their module reports its set-up.
    void setupPanel(const neb::NEBObjectPtr& panel);
    void refreshPanel(const neb::NEBObjectPtr& panel);
    void closePanel(const neb::NEBObjectPtr& panel);
    // Effects and adjustments.
    void setupFXPanel(QKMenuPanel& panel);
    void addFXItems(QKMenuPanel& panel, int category);
    bool fxMessage(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool adjustmentMessage(const std::shared_ptr<neb::NEBControlMessage>& message);
    int alphaState();
    void onCameraFillOrientationOk();
    // Work handed to the activity spinner runs once, later, and only while this document
    // is open; false when it was dropped.
    bool isOpenDocument() const { return iOpened && !iClosed; }
    void deleteModel();

    std::string className() const override { return "QKModel"; }

    // And More's tiles: each one's selector and title key.
    static std::vector<std::pair<std::string, std::string>> otherMenuItems();
    // The class of the processor a command starts ("" for one that starts none), and
    // whether the command is handled at all.
    static std::string processorClassFor(const std::string& selector);
    static bool handlesCommand(const std::string& selector);

protected:
    void construct(const aeris::XML& xml) override;

private:
    using CommandFunction = bool (QKModel::*)(const std::shared_ptr<neb::NEBControlMessage>&);
    static const std::vector<std::pair<std::string, CommandFunction>>& commandTable();
    void defer(std::function<void(QKModel&)> work);
    void groupedOperation(const std::string& titleKey, const std::function<void(const neb::NEBUndoGroupPtr&)>& op);
    void setWorkingRectFromSelection();
    void startProcessor(const std::string& id, const std::string& className);
    void closePanels();
    // The layers panel's move of fitLayerViewToPanels left of `left`, the left edge of the
    // panels at the right beside it; back to its place without one.
    void besideRightPanels(std::optional<double> left);
    void refreshBars();
    // A ground of the canvas's colour under the bottom bar's row of buttons: a picture panned
    // or zoomed under the bar does not show through its clear middle.
    void groundBottomBarBack();
    void sendToSelf(const std::string& selector);
    bool cmdUndoChanged(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool cmdUndo(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool cmdRedo(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool cmdPanelSetup(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool cmdPanelClose(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool cmdShowLayers(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool cmdPhotoLayer(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool cmdRotate(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool cmdProcessor(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool cmdLensflare(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool cmdLiveCamera(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool cmdCrop(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool cmdOpenPanel(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool cmdEditText(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool cmdEditWebText(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool cmdSelection(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool cmdSelectionProcessor(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool cmdEdit(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool cmdPaste(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool cmdToggleGPUMode(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool cmdMediaSelected(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool cmdShowCursor(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool cmdSavePicture(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool cmdHardwareBack(const std::shared_ptr<neb::NEBControlMessage>& message);

    std::shared_ptr<neb::NEBView> iContainerView;
    std::shared_ptr<neb::NEBView> iTopBar;
    std::shared_ptr<neb::NEBView> iBottomBar;
    // The bottom bar's row of buttons, drawn by fades that are clear in their middle.
    std::shared_ptr<neb::NEBView> iBottomBarBack;
    std::shared_ptr<neb::NEBView> iModalTopBar;
    std::shared_ptr<neb::NEBView> iLayerView;
    // The layers panel's height as drawn, kept while the same panel shows.
    std::pair<std::weak_ptr<neb::NEBView>, double> iLayerViewDrawn;
    // The layers panel's height before a panel docked over the bottom bar shortened it.
    std::optional<double> iLayerViewBesidePanel;
    // The layers panel's distance from the container's right edge before a panel docked
    // there moved it to its left.
    std::optional<double> iLayerViewRightGap;
    // The layers panel was open when a dialog over it took it away.
    bool iLayerViewUnderDialog = false;
    std::shared_ptr<neb::NEBView> iToolSettingsContainer;
    std::shared_ptr<neb::NEBControl> iUndoButton;
    std::shared_ptr<neb::NEBControl> iRedoButton;
    std::shared_ptr<neb::NEBControl> iShowAllButton;
    std::shared_ptr<neb::NEBControl> iHideTopButton;
    std::shared_ptr<neb::NEBControl> iShowTopButton;
    std::shared_ptr<neb::NEBControl> iDoneButton;
    bool iTopBarVisible = false;
    bool iBottomBarVisible = false;
    bool iShowAllButtonVisible = false;
    bool iShowCursor = false;
    bool iIsModal = false;
    bool iClosed = false;
    int iLayerIteration = 0;
    std::string iTransformSelector;
    std::shared_ptr<QKModelToolManager> iToolManager;
    std::shared_ptr<QKModelSelectionDisplay> iSelectionDisplay;
    neb::NEBObjectPtr iMenuPanelModule;
    neb::NEBObjectPtr iResizeDocumentModule;

private:
    // After a crop or its undo: working bitmap, layers panel, the document fitted between the bars.
    void cropViewUpdate();
    // The document of a new size fitted between the bars, as a document opens; centred in the
    // view at its zoom where there are no bars, below `topMargin`.
    void fitResizedDocument(double topMargin);
    // The canvas fills the container in whole device pixels (its display scaled by floor(z) / z).
    void fitCanvasToContainer();

    int iWidth = 0;
    int iHeight = 0;
    bool iDirty = false;
    bool iOpenedFromBitmap = false;
    bool iSetUp = false;
    bool iOpened = false;
    std::shared_ptr<QKSelection> iSelection;
    double iBigPreviewScale = 1;
    bool iBigMode = false;
    bool iBigPreviewMode = false;
    int iBigPreviewSize = DEFAULT_BIG_PREVIEW_SIZE;
    std::shared_ptr<QKEditorViewState> iEditorView;
    bool iUseUndoFileCache = true;
    int iBackgroundUndoPixels = BACKGROUND_UNDO_PIXELS;
    std::shared_ptr<QKUndoFileWriter> iUndoWriter;
    aeris::Rectangle iWorkingRect;
    std::vector<QKLayerPtr> iLayerList;
    std::shared_ptr<QKLayerManager> iLayerManager;
    neb::NEBUndoManagerPtr iUndoManager;
    std::shared_ptr<utils::QKClipboard> iClipboard;
};

using QKModelPtr = std::shared_ptr<QKModel>;

}  // namespace editor::app
