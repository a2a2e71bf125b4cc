#pragma once

namespace neb {

// Binds the view core's classes (views, windows, the workspace, dialogs, scroll and
// decor views, view stacks, the layout manager with its columns and rows, the
// decor-view theme family, the view transition kinds) and the transition classes to
// their rows of the class registry, so that UI XML builds them. Runs once; later calls
// do nothing. Start-up calls it before the application is built.
class NEBViewClasses {
public:
    static void define();
};

}  // namespace neb
