#pragma once

#include <memory>
#include <string>

#include "neb/theme/NEBSwitchBarTheme.h"

namespace aeris {
class DisplayObject;
class TextField;
}  // namespace aeris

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

protected:
    // The font of a face's title ("hilite", "selected" or "partSelected"); the field may
    // be replaced by a copy under its name.
    virtual void setTitleFont(aeris::TextField& title, const std::string& face);
    // Called once a refresh has laid out the visible face: its piece for the part's
    // position and its title. Here nothing more is done.
    virtual void faceLaidOut(const PartPtr&, aeris::DisplayObject&, aeris::TextField&) {}
};

}  // namespace neb
