#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/XML.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "neb/core/NEBMessage.h"

namespace aeris {
class DisplayObjectContainer;
class Sprite;
}  // namespace aeris

namespace neb {

// What the kernel needs of the one workspace of the application: the walk along the
// responder chain, and the calls the application object makes while it starts, runs
// and ends. The view core's NEBWorkspace implements it; the calls beyond the chain walk
// do nothing here, so a workspace that does not need them stays small.
class NEBWorkspaceInterface {
public:
    virtual ~NEBWorkspaceInterface() = default;

    // Offers the message to the responders in chain order: within the active dialog only
    // while one is open; otherwise the tool window's and the document window's focus
    // chains, the document, the workspace's own focus chain, the workspace and last the
    // application. Ends at the first true answer (true) or when a responder set the
    // message's stop flag (false); false when every responder declined.
    virtual bool dispatchChainMessage(const NEBMessagePtr& message) = 0;

    // The platform container the workspace's display tree goes into.
    virtual void setRootContainer(const std::shared_ptr<aeris::DisplayObjectContainer>& container) { (void)container; }
    // Sets up the worksets (or the docking) once the application runs.
    virtual void start() {}
    // The stage's new size: resizes the workspace and re-docks its windows.
    virtual void sizeTo(double width, double height) {
        (void)width;
        (void)height;
    }
    // Whether the application is the active one of the system.
    virtual void setActive(bool active) { (void)active; }
    // True while a modal dialog is open.
    virtual bool get_isModal() const { return false; }
    // Window bookkeeping of containers: a window (a NEBWindowInterface object) joins the
    // workspace, is shown, is hidden, leaves it.
    virtual void addWindow(const NEBObjectPtr& window) { (void)window; }
    virtual void openWindow(const NEBObjectPtr& window) { (void)window; }
    virtual void closeWindow(const NEBObjectPtr& window) { (void)window; }
    virtual void removeWindow(const NEBObjectPtr& window) { (void)window; }
    // Brings an open window above the others of its layer.
    virtual void bringWindowObjectToFront(const NEBObjectPtr& window) { (void)window; }
    // The window layout as a window-prefs element, and its restoration (worksets).
    virtual aeris::XML writeWindowPrefXML() { return aeris::XML(); }
    virtual void readWindowPrefXML(const aeris::XML& xml) { (void)xml; }
    // Lays the windows out by their docking alone.
    virtual void calculateDocking() {}
    // Where docked windows leave the workspace free on the left and at the top (NaN
    // before the first docking).
    virtual double get_leftDockMargin() const { return 0; }
    virtual double get_topDockMargin() const { return 0; }

    // What the drag and link gestures need of the view core.
    // The handlers a probe at the global point asks, in order: the deepest view there and
    // its superviews up to (not including) its window, then the window and its document.
    virtual std::vector<NEBObjectPtr> probeTargetsForPoint(const aeris::Point& global) {
        (void)global;
        return {};
    }
    // The layer above every window where drag images and the link arrow go.
    virtual std::shared_ptr<aeris::Sprite> get_topLayer() const { return nullptr; }
    // The window theme's frame around a highlighted drag image.
    virtual void drawDragFrame(const std::shared_ptr<aeris::Sprite>& sprite, const aeris::Rectangle& rect) {
        (void)sprite;
        (void)rect;
    }
    // A drop highlight over the view (a NEBView), in the view's coordinates (its whole
    // area without a rectangle); hideDragHilite takes it down.
    virtual void showDragHilite(const NEBObjectPtr& view, const std::optional<aeris::Rectangle>& rect) {
        (void)view;
        (void)rect;
    }
    virtual void hideDragHilite(const NEBObjectPtr& view) { (void)view; }
    // The framework cursor stack.
    virtual void pushCursor(const std::string& id) { (void)id; }
    virtual void popCursor() {}
    // The display object of a new image of the image resource, or null.
    virtual std::shared_ptr<aeris::DisplayObjectContainer> loadImageClip(const std::string& resourceId) {
        (void)resourceId;
        return nullptr;
    }
};

}  // namespace neb
