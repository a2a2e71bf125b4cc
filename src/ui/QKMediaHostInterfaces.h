#pragma once

#include <functional>
#include <memory>
#include <string>

namespace neb {
class NEBDisplayObject3D;
class NEBStateMessage;
class NEBView;
}  // namespace neb

namespace ui {

class QKBasePanelModule;

// What the media host panel uses of a GPU canvas view: whether its canvas renders.
class QKCanvasViewInterface {
public:
    virtual ~QKCanvasViewInterface() = default;
    // Adds the view's canvas to the render targets of the GPU context (true) or removes it.
    virtual void enableRendering(bool enable) = 0;
};

// What the media host panel uses of the media browser module (a NEBModule built from the
// module resource "mediaManager"; deleteModule and takeMessage come from there). Offered
// "QKPanelModuleRequestClose" it asks its current media source and answers its answer.
// It reports through the state message given to startSetup (state
// "QKMediaManagerMediaSelected" with "contentType" and "bitmapData" or "byteArray",
// "QKMediaManagerCancled", "QKMediaManagerFolderSelected").
class QKMediaManagerInterface {
public:
    virtual ~QKMediaManagerInterface() = default;

    virtual void set_panelModule(const std::shared_ptr<QKBasePanelModule>& panel) = 0;
    virtual void set_newDocumentMode(bool newDocumentMode) = 0;
    // The type of the media source to start with; empty for the browser's own choice.
    virtual void set_mediaHandlerToStartWith(const std::string& type) = 0;
    // Attaches the browser's view to `view` and starts it; keeps `message` for its reports.
    virtual void startSetup(const std::shared_ptr<neb::NEBView>& view,
                            const std::shared_ptr<neb::NEBStateMessage>& message, int mode) = 0;
    // Loads the first media source.
    virtual void finishSetup() = 0;
    virtual std::shared_ptr<QKCanvasViewInterface> get_mainView() const = 0;
};

// The GPU picture of a panel that slides off screen (a NEBDisplayObject3D).
class QKPanelTransitionSpriteInterface {
public:
    static constexpr int TRANSITION_FROM_RIGHT = 0;
    static constexpr int TRANSITION_TO_RIGHT = 1;
    static constexpr int TRANSITION_ALPHA_FADE_IN = 2;
    static constexpr int TRANSITION_ALPHA_FADE_OUT = 3;
    static constexpr int TRANSITION_NONE = 4;
    static constexpr int TRANSITION_FROM_BOTTOM = 5;
    static constexpr int TRANSITION_TO_BOTTOM = 6;
    static constexpr const char* STATE_COMPLETE = "QKPanelTransitionStateComplete";

    virtual ~QKPanelTransitionSpriteInterface() = default;
    // Needs the sprite in a GPU display tree. At the end the message's state becomes
    // STATE_COMPLETE, the message is sent and the sprite removes itself.
    virtual void beginTransitionAs(int kind, const std::shared_ptr<neb::NEBStateMessage>& message) = 0;
};

// What the media and publish host panels reach of the subsystems above the panel system:
// the gallery's GPU canvas, the panel transition sprite and the coach marks. The
// application installs the hooks; an unset hook answers none and does nothing. ClassState
// resets them.
class QKMediaHostServices {
public:
    struct Hooks {
        // The root display object of the application's gallery canvas.
        std::function<std::shared_ptr<neb::NEBDisplayObject3D>()> galleryCanvasRoot;
        // A new transition sprite (a NEBDisplayObject3D that is a
        // QKPanelTransitionSpriteInterface) picturing the panel.
        std::function<std::shared_ptr<neb::NEBDisplayObject3D>(const std::shared_ptr<QKBasePanelModule>&)>
            createPanelTransitionSprite;
        // Shows a set of coach marks once (a set already shown is not shown again), with
        // the coach-mark view's three flags false.
        std::function<void(const std::string& setID)> showCoachMarks;
        // Takes the coach mark up away at once (words of a failure come where it lies).
        std::function<void()> hideCoachMarks;
    };

    static Hooks& hooks() { return cHooks; }
    static void resetForTesting() { cHooks = {}; }

private:
    static inline Hooks cHooks;
};

}  // namespace ui
