#include "ui/QKTheme.h"

#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFormat.h"

namespace ui {

void QKTheme::setStandardBoldFont(aeris::TextField& textField, double size, double alpha) {
    // The standard font may put a copy of the field in its place: bold goes on the copy.
    auto parent = textField.parent();
    const std::string name = textField.name();
    setStandardFont(textField, size, alpha);
    aeris::TextField* target = &textField;
    if (parent) {
        if (auto fresh = std::dynamic_pointer_cast<aeris::TextField>(parent->getChildByName(name))) target = fresh.get();
    }
    aeris::TextFormat format = target->defaultTextFormat();
    format.bold = true;
    target->setDefaultTextFormat(format);
}

}  // namespace ui
