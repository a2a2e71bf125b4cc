#include "ui/theme/QKFamilyFailure.h"

namespace ui {

std::string namingFamily(const aeris::Error& error, const char* family) {
    std::string text = error.what();
    const std::string named = std::string(" in ") + family;
    // The runtime's text ends in "(what)."; the family goes inside the brackets.
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ").") == 0) {
        text.insert(text.size() - 2, named);
    } else {
        text += named;
    }
    return text;
}

}  // namespace ui
