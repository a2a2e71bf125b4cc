#pragma once

#include <string>

#include "neb/theme/default/NEBDefaultSwitchBarTheme.h"

namespace ui {

// Switch bars in the application's look: the framework's parts, with titles in the
// theme's bold font at its large size (the normal face at the hilite alpha, the pressed
// and selected faces at the selected alpha), centred vertically in the part, and the
// piece of the part's place as high as the part. Needs the application's theme object.
class QKSwitchBarTheme : public neb::NEBDefaultSwitchBarTheme {
public:
    static void defineClass();

    // Fails with the null-reference error before anything is made when the running theme
    // is not the application's.
    void partInitGraphics(const PartPtr& part) override;

    std::string className() const override { return "QKSwitchBarTheme"; }

protected:
    void setTitleFont(aeris::TextField& title, const std::string& face) override;
    void faceLaidOut(const PartPtr& part, aeris::DisplayObject& piece, aeris::TextField& title) override;
};

}  // namespace ui
