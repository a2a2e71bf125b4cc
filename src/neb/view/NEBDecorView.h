#pragma once

#include <memory>
#include <string>

#include "neb/view/NEBView.h"

namespace neb {

// A plain decoration: a box or a horizontal or vertical line in the view's size, drawn by
// the decor-view theme ("style" of its element).
class NEBDecorView : public NEBView {
public:
    static constexpr const char* STYLE_HLINE = "hline";
    static constexpr const char* STYLE_VLINE = "vline";
    static constexpr const char* STYLE_BOX = "box";

    virtual const std::string& get_decoStyle() const { return iDecoStyle; }
    virtual void set_decoStyle(const std::string& style) { iDecoStyle = style; }

    void readXML() override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;

protected:
    std::string iDecoStyle = STYLE_BOX;
};

}  // namespace neb
