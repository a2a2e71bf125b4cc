#pragma once

namespace editor::text {

// Binds the font classes to their class handles ("editor::text::QKFontManager", ...),
// so that UI XML and resource lists can make them. Their bases (the framework's and the
// panel system's) must be defined first.
class QKFontClasses {
public:
    static void define();
};

}  // namespace editor::text
