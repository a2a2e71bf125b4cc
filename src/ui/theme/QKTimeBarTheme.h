#pragma once

#include <string>

#include "neb/theme/default/NEBDefaultTimeBarTheme.h"

namespace ui {

// Time bars in the application's look: the framework's bar, whose backgrounds also take
// the bar's height, with the track ("back") on its first frame, or on its second with a
// light drop shadow below when the bar's id holds "qkwhite" (case-sensitive); a track
// without frames fails like a missing child. The filled
// width is the value's share of the bar less the margins, the value clamped to the
// range; a bar without a range (equal ends) stays empty.
class QKTimeBarTheme : public neb::NEBDefaultTimeBarTheme {
public:
    static void defineClass();

    void initGraphics(const BarPtr& bar) override;
    void refreshGraphics(const BarPtr& bar, const std::string& kind) override;

    std::string className() const override { return "QKTimeBarTheme"; }
};

}  // namespace ui
