#pragma once

namespace editor::ui {

// Binds the editor panels' classes to the names the class table registers.
class QKEditorPanelClasses {
public:
    static void define();
};

}  // namespace editor::ui
