#pragma once

#include <string>

#include "neb/theme/default/NEBDefaultDecorTheme.h"

namespace ui {

// Labels and static texts in the application's look: the framework's decor look with the
// theme's bold font on labels and flags in the view's id (substrings, case-sensitive):
// "qkblack" takes the black clips ("labelBlack", "textClipBlack"); on labels
// "qkleftalign", else "qkcenteralign", aligns the title, and without either a title the
// artwork aligns left goes right; "qkalpha" draws a label's title at 0.3 and a static
// text at 0.5; on static texts "qkbold" sets both sizes bold, "qklarge" the large size
// plus the theme's size delta whatever the style, "qkunderline" underlines. A title is
// centred vertically in its label; a text of one line in its view, a longer one stands
// where the artwork put its field. The four alphas are read as by the framework's look,
// but text that is no number keeps the alpha.
class QKDecorTheme : public neb::NEBDefaultDecorTheme {
public:
    static void defineClass();

    void readXML() override;
    void labelInitGraphics(const neb::NEBObjectPtr& label) override;
    void labelRefreshGraphics(const neb::NEBObjectPtr& label, const std::string& kind) override;
    void textInitGraphics(const neb::NEBObjectPtr& text) override;

    std::string className() const override { return "QKDecorTheme"; }

protected:
    aeris::TextFormat textFormat(const neb::NEBView& view, const neb::NEBDecorTextInterface& text) const override;
    void placeText(const neb::NEBView& view, const neb::NEBDecorTextInterface& text, aeris::TextField& field) override;
};

}  // namespace ui
