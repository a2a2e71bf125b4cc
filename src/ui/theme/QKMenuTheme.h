#pragma once

#include <memory>
#include <string>

#include "neb/theme/default/NEBDefaultMenuTheme.h"

namespace ui {

// The application's menus: the framework's menu drawing on the application's artwork,
// with menu rows in the bold theme font, each row's text line and check mark centred in
// the row and the selection back as high as the row. Bar titles keep the regular font.
// Fonts come from the running QKTheme (the null-reference error without one, before an
// entry gets any theme data). A metric attribute whose text is no number keeps its
// default; an empty one gives 0.
class QKMenuTheme : public neb::NEBDefaultMenuTheme {
public:
    static void defineClass();

    void readXML() override;
    std::string className() const override { return "QKMenuTheme"; }

protected:
    std::shared_ptr<neb::NEBTheme> fontTheme() const override;
    void setFaceFont(neb::NEBTheme& theme, aeris::TextField& field, double size, double alpha, bool itemRow) override;
    void placeItemFace(const EntryPtr& entry, const std::shared_ptr<aeris::MovieClip>& clip,
                       const std::shared_ptr<aeris::DisplayObject>& face) override;
};

}  // namespace ui
