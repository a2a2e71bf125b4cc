#pragma once

#include <memory>
#include <string>

#include "editor/app/QKResizePanelInterface.h"
#include "ui/QKPanelModule.h"

namespace editor::ui {

// The document's resize panel ("resizeDocumentPanelModule"): two size fields
// ("widthText", "heightText": number fields, or the framework's text fields), the aspect
// button ("aspectButton") and OK and Cancel, found by name in the reference dispatcher.
// Its controls send to the panel, which hands every message to its target, the document
// model; the model does the arithmetic and calls back through QKResizePanelInterface.
// A control the layout lacks reads as empty text and is not shown.
class QKResizeDocumentPanelModule : public ::ui::QKPanelModule, public app::QKResizePanelInterface {
public:
    // The class under the element "qkresizedocumentpanelmodule"; after the panel system's.
    static void defineClass();
    // The number fields' keypad opens in the model's container; a document model as target
    // takes the panel (its fields then show the current size).
    void setup() override;
    // The controls let go of their targets (they would keep the closed panel alive); the
    // document forgets the panel.
    void close() override;

    std::string fieldText(const std::string& fieldId) override;
    void showFieldText(const std::string& fieldId, const std::string& text) override;
    void showAspectLock(bool locked) override;
    // The panels of the model's container close (this one included).
    void closePanels() override;

    std::string className() const override { return "QKResizeDocumentPanelModule"; }

private:
    neb::NEBObjectPtr control(const std::string& name) const;
};

}  // namespace editor::ui
