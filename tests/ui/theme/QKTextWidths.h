#pragma once

#include <string>

#include "aeris/text/TextField.h"

namespace ui::test {

// A text that measures at least `low` and less than `high` in the field's font, made of
// the wide, middle and narrow letters given (as many of each as it takes); empty when the
// font offers none. Leaves the text in the field.
inline std::string textOfWidth(aeris::TextField& measure, double low, double high, char wide = 'm', char middle = 'e',
                               char narrow = 'l') {
    for (int w = 0; w < 80; ++w) {
        for (int m = 0; m < 8; ++m) {
            for (int n = 0; n < 16; ++n) {
                const std::string text = std::string(w, wide) + std::string(m, middle) + std::string(n, narrow);
                measure.setText(text);
                const double width = measure.textWidth();
                if (width >= high) break;
                if (width >= low) return text;
            }
        }
    }
    return "";
}

}  // namespace ui::test
