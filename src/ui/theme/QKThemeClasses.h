#pragma once

namespace ui {

// Binds the application theme's classes to their registry rows ("qktheme" and one
// "qk...theme" per family), so the theme resource can name them. Runs at start-up
// before the framework builds the theme.
struct QKThemeClasses {
    static void define();
};

}  // namespace ui
