#include "ui/theme/QKScrollBarTheme.h"

#include "aeris/artwork/MovieClip.h"
#include "neb/controls/NEBScrollBar.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "ui/theme/QKThemeClips.h"

namespace ui {

void QKScrollBarTheme::defineClass() {
    neb::NEBClasses::registerClass(
        "qkscrollbartheme",
        neb::NEBClass::define<QKScrollBarTheme, neb::NEBDefaultScrollBarTheme>("ui::QKScrollBarTheme"));
}

void QKScrollBarTheme::initGraphics(const BarPtr& bar) {
    // The arrows are optional.
    qkclips::attach(bar, "ui::QKScrollBarTheme", CLIP_ID,
                    {"horiz.hilite.backAll", "horiz.hilite.back", "horiz.hilite.thumb", "horiz.disabled.backAll",
                     "horiz.disabled.back", "horiz.disabled.thumb", "vert.hilite.backAll", "vert.hilite.back",
                     "vert.hilite.thumb", "vert.disabled.backAll", "vert.disabled.back", "vert.disabled.thumb"});
}

}  // namespace ui
