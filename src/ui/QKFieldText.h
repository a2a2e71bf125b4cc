#pragma once

#include <string>

#include "aeris/text/TextField.h"
#include "neb/core/NEBTextFieldInterface.h"

namespace ui {

// A display text field as the text helpers (truncateText) see it.
class QKFieldText : public neb::NEBTextFieldInterface {
public:
    explicit QKFieldText(aeris::TextField& field) : field_(field) {}
    std::string get_text() const override { return field_.text(); }
    void set_text(const std::string& text) override { field_.setText(text); }
    double get_textWidth() const override { return field_.textWidth(); }

private:
    aeris::TextField& field_;
};

}  // namespace ui
