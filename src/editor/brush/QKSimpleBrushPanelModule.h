#pragma once

#include <memory>
#include <string>

#include "editor/brush/QKBrushPanelModule.h"

namespace editor::brush {

// The small brush panel: only the size (number field, slider) above the preview, for an
// owner that needs nothing else (the refine-edge brush). The opener may switch the
// preview's softness display off before set-up. Class id "qksimplebrushpanelmodule",
// resource "simpleBrushPanelModule".
class QKSimpleBrushPanelModule : public QKBrushPanelModule {
public:
    bool get_hasSoftness() const;
    void set_hasSoftness(bool on);

    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void setup() override;

    std::string className() const override { return "QKSimpleBrushPanelModule"; }
};

}  // namespace editor::brush
