#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aeris/display/Point.h"
#include "neb/core/NEBObject.h"

namespace aeris {
class BitmapData;
}

namespace neb {
class NEBView;
}

namespace editor::app {

class QKModel;

// A menu panel as the document model fills it: a plain list or a grid of entries. The
// panel system wraps its list and grid modules in one (app/QKModelUIServices); tests use
// a recording one.
class QKMenuPanel {
public:
    virtual ~QKMenuPanel() = default;
    // The module wrapped; the model keeps it as its open menu.
    virtual neb::NEBObjectPtr module() const = 0;
    virtual std::string refID() const = 0;
    virtual bool isGrid() const = 0;
    virtual void removeAllItems() = 0;
    // An entry whose target and reference object is `target` (the model).
    virtual void addItem(const std::string& id, const std::string& title, const std::string& imageID,
                         const std::string& selector, const neb::NEBObjectPtr& target, bool disabled) = 0;
    // An empty, disabled grid cell (grids only).
    virtual void addPadItem() = 0;
    virtual std::vector<std::string> itemIDs() const = 0;
    virtual bool itemDisabled(const std::string& id) const = 0;
    virtual void setItemDisabled(const std::string& id, bool disabled) = 0;
    // Grid layout (a plain list ignores them).
    virtual void setColumnCount(int count) = 0;
    virtual void setImageSize(double width, double height) = 0;
    virtual void setTitleOffset(double offset) = 0;
    // The delegate of the panel's reference dispatcher.
    virtual void setDelegate(const neb::NEBObjectPtr& delegate) = 0;
    // An object the panel's reference dispatcher names; null without one.
    virtual neb::NEBObjectPtr reference(const std::string& name) const = 0;
    // Lays the entries out again (a grid's tiles) and redraws the list.
    virtual void setupView() = 0;
    virtual void refreshGraphics() = 0;
};

// What the model tells the current tool and the active image processor.
class QKModelPanZoomListener {
public:
    virtual ~QKModelPanZoomListener() = default;
    virtual void panZoomWillChange() {}
    virtual void panZoomChanged() {}
    virtual void panZoomDidChange() {}
};

class QKModelTool : public QKModelPanZoomListener {
public:
    // An image processor's user interface starts over the document.
    virtual void imageProcessorStarts() {}
    virtual void sizeChanged() {}
    virtual void layerChanged() {}
    virtual void updateSelection() {}
    // Its edit still running over frames lands in the document now.
    virtual void finishPendingWork() {}
};

// The overlay that shows the selection on the canvas. One serves the document and is
// handed from tool to tool; tool/selection builds it (class id "qkcheckerdisplayhandler").
class QKModelSelectionDisplay {
public:
    virtual ~QKModelSelectionDisplay() = default;
    virtual std::string get_type() const = 0;
    virtual void set_model(const std::shared_ptr<QKModel>& model) = 0;
    virtual void setup() = 0;
    virtual void release() = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool selectionVisible() const = 0;
    // Redraws for the current selection, zoom and scroll position.
    virtual void update() = 0;
    // The view's size changed (an update follows).
    virtual void sizeChanged() = 0;
    // Warns when the last update found a selection no pixel of which shows.
    virtual void checkError() = 0;
    // The next update that meets an empty selection removes the outline at once.
    virtual void skipFadeOutNextTime() = 0;
};

// The tool manager as the document uses it; the tools' own module fills it in.
class QKModelToolManager {
public:
    virtual ~QKModelToolManager() = default;
    virtual std::shared_ptr<QKModelTool> currentTool() const = 0;
    virtual void setupTools(const std::shared_ptr<QKModel>& model) = 0;
    virtual void releaseTools() = 0;
    virtual void modelStartsModal() = 0;
    virtual void modelExitsModal() = 0;
    // Work the current tool still runs over frames (a stroke's commit) done now, for a save
    // that must see it. A manager without such tools has none.
    virtual void finishPendingWork() {}
};

// The document model's neighbours that live above it or are still to come: the panel
// system, the image processors, analytics, the clipboard, the activity spinner, the
// orientation lock and the document commands. The defaults here serve a model without
// the panel system (panels neither open nor close, transitions end at once) and forward
// to what this layer has (analytics, orientation lock, the runtime's loop). The
// application installs its own at start; tests install a recording one.
class QKModelServices {
public:
    // A transition of QKModel::transitionView: the view moves to a point, or fades.
    static constexpr int TRANSITION_MOVE = 0;
    static constexpr int TRANSITION_ALPHA = 2;

    virtual ~QKModelServices() = default;
    static std::shared_ptr<QKModelServices> instance();
    // Null puts the defaults back.
    static void install(const std::shared_ptr<QKModelServices>& services);

    // ---- panel system ----
    // Opens the module resource through the model's container view (centred, target the
    // model, under the reference id).
    virtual void openPanel(QKModel& model, const std::string& moduleID, const std::string& refID);
    // Every panel open over the editor closes at once.
    virtual void forceCloseChildren(QKModel& model);
    // The tops (container coordinates) of the views of the container's panels, in stack order.
    virtual std::vector<double> panelTops(QKModel& model);
    // The same of the panels docked at the container's bottom (across its width).
    virtual std::vector<double> bottomPanelTops(QKModel& model);
    // The boxes (container coordinates) of the panels shown: those docked at the container's
    // right edge, those in its middle (a dialog, a browser) and the others.
    struct PanelBox {
        enum Place { Docked, Right, Centre };
        double left, top, right, bottom;
        Place place;
    };
    virtual std::vector<PanelBox> panelBoxes(QKModel& model);
    // The panel module as a menu; null when it is no list or grid.
    virtual std::shared_ptr<QKMenuPanel> menuPanel(const neb::NEBObjectPtr& module);
    // Moves (value: the point) or fades (value.x: the alpha) the view; when it ends the
    // selector reaches the model as a control message. The default is at once.
    virtual void transitionView(QKModel& model, const std::string& selector, const std::shared_ptr<neb::NEBView>& view,
                                int type, const aeris::Point& value, int duration);
    // An alert over the model's container view, target the model, with one button.
    virtual void showAlert(QKModel& model, const std::string& title, const std::string& message,
                           const std::string& cancelTitle, const std::string& okTitle);
    // The container view learns its model (model-bound panels open through it).
    virtual void bindContainer(QKModel& model);

    // ---- image processors ----
    // The processor of the manager under the id when it is of the class; else null.
    virtual neb::NEBObjectPtr getProcessorForID(const std::string& id, const std::string& className);
    virtual void startUIFilter(QKModel& model, const neb::NEBObjectPtr& processor);
    // The processor's panel with the canvas drawn by the GPU compositor.
    virtual void startGPUUIFilter(QKModel& model, const neb::NEBObjectPtr& processor);
    virtual void applyFilterDirect(QKModel& model, const std::string& processorID,
                                   const std::vector<std::string>& parameters, bool limitToSelection);
    // The selection processors' own start (feather, refine edge).
    virtual void startUI(QKModel& model, const neb::NEBObjectPtr& processor);
    virtual bool isCameraAvailable(const neb::NEBObjectPtr& processor);
    // The document is closing: a processor run or preview on it ends first, and every
    // processor lets go of it.
    virtual void releaseProcessors(QKModel& model);

    // ---- the rest ----
    virtual void trackAppSpecific(const std::string& pageName);
    // The work runs once, later, on the script thread (here: the loop's next turn).
    virtual void wrapWithNativeSpinner(int delay, std::function<void()> work);
    virtual void acquireOrientationLock(const std::string& aspectRatio, std::function<void()> callback);
    virtual void cancelAllCommands() {}
    // A finger or the pointer is down on the workspace, or a panel transition runs (canvas
    // animations wait meanwhile).
    virtual bool canvasInteractionRunning() { return false; }
    virtual std::string osDescription();
    virtual std::string language();
    virtual bool clipboardHasImage();
    // A new bitmap owned by the caller; null without an image.
    virtual std::shared_ptr<aeris::BitmapData> clipboardImage();
    // Adds the bitmap as a new photo layer and starts its transform.
    virtual void addTransformPhotoLayer(QKModel& model, const std::shared_ptr<aeris::BitmapData>& bitmap);
    // Runs a document command of the application by its key ("QKDocumentOpenFromCameraRoll",
    // "QKDocumentOpenFromCamera", ...); false when there is no command model.
    virtual bool runDocumentCommand(const std::string& key);
};

}  // namespace editor::app
