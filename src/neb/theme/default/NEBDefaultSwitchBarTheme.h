#pragma once

#include <memory>
#include <string>

#include "neb/theme/NEBSwitchBarTheme.h"

namespace neb {

// The framework's switch-bar look: the bar has no artwork of its own; each part gets the
// artwork clip "switchBar" in its bar's draw container, whose faces "hilite", "selected"
// (pressed) and "partSelected" each carry a "title" (the standard font at 10) and the
// backgrounds "left", "middle", "right" for the first, a middle and the last position.
// The visible face is drawn at alpha 0.4 when the part or the bar is disabled. The clip
// lives in the part's themeData ("clip"); a missing clip or child fails naming it.
class NEBDefaultSwitchBarTheme : public NEBSwitchBarTheme {
public:
    static constexpr const char* CLIP_ID = "switchBar";

    void partInitGraphics(const PartPtr& part) override;
    void partDeleteGraphics(const PartPtr& part) override;
    void partRefreshGraphics(const PartPtr& part, const std::string& reason) override;

    std::string className() const override { return "NEBDefaultSwitchBarTheme"; }
};

}  // namespace neb
