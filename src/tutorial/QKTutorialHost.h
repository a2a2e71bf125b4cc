#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "neb/view/NEBView.h"

namespace editor::app {
class QKModel;
}

namespace ui {
class QKBaseContainerView;
}

namespace tutorial {

// What the tutorial module reads of the application, which fills it at start (the shell
// sits above this module). Unset entries read as absent. Main thread only.
struct QKTutorialHost {
    // The application's content view: the coordinate space of tips and coach marks.
    std::function<neb::NEBViewPtr()> contentView;
    // The main window's content view, which coach marks are added to.
    std::function<neb::NEBViewPtr()> mainContentView;
    // The open document, or null.
    std::function<std::shared_ptr<editor::app::QKModel>()> model;
    // The open document runs a tutorial.
    std::function<bool()> modelRunsTutorial;
    // The current layer's row in the layers panel: the panel's list view and the row's
    // anchor (its left edge, halfway down) in that view. A null view without a document,
    // a panel or a row.
    std::function<std::pair<neb::NEBViewPtr, aeris::Point>()> currentLayerRow;
    // The container view of the current screen, which opens the tutorial's panels.
    std::function<std::shared_ptr<ui::QKBaseContainerView>()> currentContainerView;
    // The tutorial ended: the application forgets it, leaves the exploded layers and
    // saves the document (its dirty flag set as the user chose).
    std::function<void(bool save)> tutorialClosed;
    // Something is up over the stage outside its display list (an extension's picker),
    // which a tip would lie beneath.
    std::function<bool()> overlayShown;

    static QKTutorialHost& hooks();
};

}  // namespace tutorial
