#pragma once

namespace editor::brush {

// Binds the tool framework's built classes (manager, tool base, brush and paint tools)
// under the qualified names of the application's class-id table. Once per process.
class QKToolClasses {
public:
    static void define();
};

}  // namespace editor::brush
