#pragma once

#include <string>

#include "editor/brush/QKCloneTool.h"

namespace editor::brush {

// Clones like the clone tool (its own source and offset), and when the stroke ends heals
// the cloned pixels before the commit: the source's detail over the destination's smooth
// colour (QKImageUtils::heal2, blur min(w, h) / 3 over the stroke's rectangle), within
// the stroke's soft mask only (class id "qkhealingtool"). Once the stroke's rectangle
// reaches MAX_HEAL_PIXELS, moves outside it are dropped. Script thread only.
class QKHealingTool : public QKCloneTool {
public:
    static constexpr double MAX_HEAL_PIXELS = 1000000;

    void currentPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                              const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void finalizeWork() override;
    bool commitsInBands() const override { return false; }

    std::string className() const override { return "QKHealingTool"; }
};

}  // namespace editor::brush
