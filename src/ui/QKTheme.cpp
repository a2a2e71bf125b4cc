#include "ui/QKTheme.h"

#include "aeris/text/TextField.h"
#include "aeris/text/TextFormat.h"

namespace ui {

void QKTheme::setStandardBoldFont(aeris::TextField& textField, double size, double alpha) {
    setStandardFont(textField, size, alpha);
    aeris::TextFormat format = textField.defaultTextFormat();
    format.bold = true;
    textField.setDefaultTextFormat(format);
}

}  // namespace ui
