#pragma once

namespace ui {

// Binds the gallery's bars and list panel to their class names.
struct QKGalleryUIClasses {
    static void define();
};

}  // namespace ui
