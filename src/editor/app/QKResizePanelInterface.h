#pragma once

#include <string>

namespace editor::app {

// What the document model reads and shows of the open resize panel: the text of its two
// size fields ("widthText", "heightText"), the aspect button's lock image, and closing the
// panels of the editor's container view. The panel module fills it in; tests record calls.
class QKResizePanelInterface {
public:
    virtual ~QKResizePanelInterface() = default;

    virtual std::string fieldText(const std::string& fieldId) = 0;
    // Sets the field's text and redraws it.
    virtual void showFieldText(const std::string& fieldId, const std::string& text) = 0;
    // "qkLockAspectRatioIcon" when locked, "qkFreeAspectRatioIcon" when free; redrawn.
    virtual void showAspectLock(bool locked) = 0;
    virtual void closePanels() = 0;
};

}  // namespace editor::app
