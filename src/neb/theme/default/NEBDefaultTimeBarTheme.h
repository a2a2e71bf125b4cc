#pragma once

#include <memory>
#include <string>

#include "neb/theme/NEBTimeBarTheme.h"

namespace neb {

// The framework's time-bar look, from the artwork clip "timeBar" ("back", "backdisabled"
// and the filled "bar"). The filled width is floor((width - 2 * margin) * share), the
// share clamped to 0..1 (0 without a range); "barsize" sets only that width. The clip
// lives in themeData ("clip"); a missing clip or child fails initGraphics naming it.
class NEBDefaultTimeBarTheme : public NEBTimeBarTheme {
public:
    static constexpr const char* CLIP_ID = "timeBar";

    // "timeBarMargin"; text that is no number keeps the margin.
    void readXML() override;
    double getTimeBarMargin(const BarPtr& bar) override;
    void initGraphics(const BarPtr& bar) override;
    void deleteGraphics(const BarPtr& bar) override;
    void refreshGraphics(const BarPtr& bar, const std::string& change) override;

    std::string className() const override { return "NEBDefaultTimeBarTheme"; }

protected:
    double iTimeBarMargin = 0;
};

}  // namespace neb
