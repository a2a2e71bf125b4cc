#pragma once

#include <memory>
#include <string>

#include "neb/theme/NEBSplitViewTheme.h"

namespace neb {

// The framework's split-view look: a middle section 5 thick with the grip of the artwork
// clip "splitView" centred in it, shown only while both views are shown with a size.
// The clip lives in themeData ("clip"); a missing clip fails initGraphics naming it.
class NEBDefaultSplitViewTheme : public NEBSplitViewTheme {
public:
    static constexpr const char* CLIP_ID = "splitView";

    void initGraphics(const SplitViewPtr& view) override;
    void deleteGraphics(const SplitViewPtr& view) override;
    void refreshGraphics(const SplitViewPtr& view, const std::string& state) override;
    double get_middleThickness() const override { return 5; }
    double get_snapFactor() const override { return 0.25; }

    std::string className() const override { return "NEBDefaultSplitViewTheme"; }
};

}  // namespace neb
