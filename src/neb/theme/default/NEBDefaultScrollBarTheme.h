#pragma once

#include <memory>
#include <string>

#include "neb/theme/NEBScrollBarTheme.h"

namespace neb {

// The framework's scroll-bar look, from the artwork clip "scrollBar": a layout per
// orientation ("horiz", "vert"), each with the faces "hilite" (active: enabled with
// something to scroll) and "disabled", each face with "backAll", "back", "thumb" and
// optionally the pressed arrows "button1" and "button2". Lengths along the bar: arrows
// buttonSize (19), track from thumbOffset (19) at each end, thumb drawn thumbMargin (8)
// longer at each end; thumb space = length - 2 * (margin + offset).
class NEBDefaultScrollBarTheme : public NEBScrollBarTheme {
public:
    static constexpr const char* CLIP_ID = "scrollBar";

    // "buttonSize", "thumbMargin", "thumbOffset"; text that is no number keeps the value.
    void readXML() override;
    double getButtonSize(const BarPtr& bar) override;
    double getThumbMargin(const BarPtr& bar) override;
    double getThumbOffset(const BarPtr& bar) override;
    double getThumbSpace(const BarPtr& bar, double barLength) override;
    void initGraphics(const BarPtr& bar) override;
    void deleteGraphics(const BarPtr& bar) override;
    void refreshGraphics(const BarPtr& bar, const std::string& change) override;

    std::string className() const override { return "NEBDefaultScrollBarTheme"; }

protected:
    double iButtonSize = 19;
    double iThumbMargin = 8;
    double iThumbOffset = 19;
};

}  // namespace neb
