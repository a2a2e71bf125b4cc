#pragma once

#include <memory>
#include <string>

#include "neb/gpustage/NEBSprite3D.h"
#include "ui/QKMediaHostInterfaces.h"

namespace ui {

class QKBasePanelModule;

// Moves a full-screen panel on the GPU: a snapshot of its 2D view (at half the device
// resolution when the zoom factor is 2 or more) slides or fades as this quad over 300 ms
// (ease-out) while the real view is hidden and the application is busy. At the end the
// caller's message gets STATE_COMPLETE and is sent, its data emptied, and the sprite
// releases itself. NONE and any unknown kind end at once; a sprite released before its
// end gives back the busy level and the frame rate all the same (without the report).
// A frame at another zoom factor than the snapshot's (the window was resized) takes the
// snapshot again, the view shown or hidden.
class QKAPanelTransitionSprite : public neb::NEBSprite3D, public QKPanelTransitionSpriteInterface {
public:
    static constexpr const char* NOT_IN_TREE_TEXT = "Add the sprite first to the DisplayList";
    static constexpr unsigned DURATION = 300;

    explicit QKAPanelTransitionSprite(std::shared_ptr<QKBasePanelModule> panel) : iPanelModule(std::move(panel)) {}

    // Raises IllegalOperationError NOT_IN_TREE_TEXT outside a tree with a canvas.
    void beginTransitionAs(int kind, const std::shared_ptr<neb::NEBStateMessage>& message) override;
    void release() override;
    bool running() const { return iRunning; }
    // The panel's view as it is now, at the zoom factor now, becomes the sprite's texture.
    void takeSnapshot();
    void doUpdate(double elapsed) override;

    std::string className() const override { return "QKAPanelTransitionSprite"; }

private:
    void finish(const std::shared_ptr<neb::NEBStateMessage>& message, bool report);

    std::shared_ptr<QKBasePanelModule> iPanelModule;
    bool iRunning = false;
    // The zoom factor of the snapshot; 0 before the first.
    double iZoom = 0;
};

}  // namespace ui
