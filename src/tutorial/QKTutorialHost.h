#pragma once

#include <functional>
#include <memory>

#include "neb/view/NEBView.h"

namespace editor::app {
class QKModel;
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

    static QKTutorialHost& hooks();
};

}  // namespace tutorial
