#pragma once

#include <memory>
#include <string>

#include "neb/theme/default/NEBDefaultPopupTheme.h"

namespace ui {

// The application's popup look: the framework's popup faces ("hilite", "disabled", each
// with "title" and "back"), with titles in the theme's bold normal-size font, the title
// centred vertically, the back sized to the popup in both directions, and the title's
// filters applied again after a resize.
class QKPopupTheme : public neb::NEBDefaultPopupTheme {
public:
    static void defineClass();

    void initGraphics(const PopupPtr& popup) override;
    void refreshGraphics(const PopupPtr& popup, const std::string& kind) override;

    std::string className() const override { return "QKPopupTheme"; }
};

}  // namespace ui
