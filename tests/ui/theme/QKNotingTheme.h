#pragma once

// The application's theme object noting each standard font it gives (bold ones too): the
// face the field stands in, the size and the alpha. With a device font the alpha of a
// light text shows nowhere on the field, so tests read it here.

#include <string>
#include <vector>

#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/text/TextField.h"
#include "ui/theme/QKTheme.h"

namespace ui::test {

class QKNotingTheme : public QKTheme {
public:
    struct Font {
        std::string face;
        double size, alpha;
    };

    void setStandardFont(aeris::TextField& field, double size, double alpha) override {
        const auto face = field.parent();
        noted.push_back({face ? face->name() : "", size, alpha});
        QKTheme::setStandardFont(field, size, alpha);
    }
    // The last font given to a field in the face.
    const Font* lastFor(const std::string& face) const {
        for (auto it = noted.rbegin(); it != noted.rend(); ++it)
            if (it->face == face) return &*it;
        return nullptr;
    }

    std::vector<Font> noted;
};

}  // namespace ui::test
