#pragma once

#include "neb/theme/default/NEBDefaultTheme.h"

namespace aeris {
class TextField;
}

namespace ui {

// The application's theme, as far as the panels use it: the framework's default look
// plus a bold form of the standard font.
class QKTheme : public neb::NEBDefaultTheme {
public:
    // setStandardFont, then the field's default format in bold.
    virtual void setStandardBoldFont(aeris::TextField& textField, double size, double alpha = -1);
    std::string className() const override { return "QKTheme"; }
};

}  // namespace ui
