#pragma once

#include <memory>
#include <string>

#include "neb/theme/NEBPopupTheme.h"

namespace neb {

// The framework's popup look, from the artwork clip "popup": the enabled face "hilite"
// and the face "disabled", each with a "title" text field and a "back", sized to the
// popup. The title is the chosen item's (empty for none). The clip lives in themeData
// ("clip"); a missing clip or child fails initGraphics naming it.
class NEBDefaultPopupTheme : public NEBPopupTheme {
public:
    static constexpr const char* CLIP_ID = "popup";

    void initGraphics(const PopupPtr& popup) override;
    void deleteGraphics(const PopupPtr& popup) override;
    void refreshGraphics(const PopupPtr& popup, const std::string& reason) override;

    std::string className() const override { return "NEBDefaultPopupTheme"; }
};

}  // namespace neb
