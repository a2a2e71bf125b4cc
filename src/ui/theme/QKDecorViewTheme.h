#pragma once

#include <string>

#include "neb/theme/default/NEBDefaultDecorTheme.h"

namespace ui {

// Decor views in the application's look: the framework's box and lines, black
// ("decorBoxBlack", "decorHLineBlack", "decorVLineBlack") when the view's id holds
// "qkblack". A style other than "box", "hline" and "vline" has no clip: setting the view
// up fails with the null-reference error naming the style and the view, and leaves no
// theme data.
class QKDecorViewTheme : public neb::NEBDefaultDecorViewTheme {
public:
    static void defineClass();

    void initGraphics(const neb::NEBObjectPtr& view) override;

    std::string className() const override { return "QKDecorViewTheme"; }

protected:
    const char* clipIdFor(const neb::NEBDecorView& view) const override;
};

}  // namespace ui
