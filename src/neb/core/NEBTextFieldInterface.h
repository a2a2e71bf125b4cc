#pragma once

#include <string>

namespace neb {

// A text field as the text helpers see it: its text (UTF-8) and the pixel width of that
// text laid out. The display layer's text field is adapted to it; tests fake it.
class NEBTextFieldInterface {
public:
    virtual ~NEBTextFieldInterface() = default;

    virtual std::string get_text() const = 0;
    // Lays the text out again, so that get_textWidth measures the new text.
    virtual void set_text(const std::string& text) = 0;
    virtual double get_textWidth() const = 0;
};

}  // namespace neb
