#pragma once

namespace editor::tool {

// Binds the selection tools under the qualified names of the application's class-id
// table ("editor::QKMarqueeSelectionTool", ...). Once per process.
class QKSelectionToolClasses {
public:
    static void define();
};

}  // namespace editor::tool
