/*
 * Adds the application's track look to the framework's time bar. Setting up lets the base class
 * build the drawing, then picks the track's frame from the bar's id; refreshing lets the base
 * class work first, then fits the heights of the three parts to the bar.
 */
#include "ui/theme/QKTimeBarTheme.h"

#include <memory>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BitmapFilterQuality.h"
#include "aeris/display/DropShadowFilter.h"
#include "neb/controls/NEBTimeBar.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NullReference.h"
#include "neb/theme/default/NEBThemeClips.h"

AERIS_ARTWORK_USES("timeBar", "back", "backdisabled", "bar");

namespace ui {

void QKTimeBarTheme::defineClass() {
    neb::NEBClasses::registerClass(
        "qktimebartheme", neb::NEBClass::define<QKTimeBarTheme, neb::NEBDefaultTimeBarTheme>("ui::QKTimeBarTheme"));
}

void QKTimeBarTheme::initGraphics(const BarPtr& bar) {
    NEBDefaultTimeBarTheme::initGraphics(bar);
    // The cast gives null for a missing child and also for one that is no movie clip.
    auto back = std::dynamic_pointer_cast<aeris::MovieClip>(neb::themeclips::part(bar->get_themeData(), "back"));
    if (!back) {
        // The base class has already put the drawing up, so it is taken down before the error
        // leaves.
        neb::themeclips::detach(bar);
        neb::throwNullReference("frames of child \"back\" of artwork clip \"" + std::string(CLIP_ID) + "\" for " +
                                bar->toString() + " in " + className());
    }
    const bool white = bar->get_id().find("qkwhite") != std::string::npos;
    back->gotoAndStop(white ? 2 : 1);
    if (white) {
        // At 90 degrees and distance 1 the shadow falls one pixel straight down, with a blur of 2
        // each way.
        back->setFilters({std::make_shared<aeris::DropShadowFilter>(1, 90, 0xD9D9D9, 1, 2, 2, 1,
                                                                    aeris::BitmapFilterQuality::HIGH, false)});
    }
}

void QKTimeBarTheme::refreshGraphics(const BarPtr& bar, const std::string& kind) {
    NEBDefaultTimeBarTheme::refreshGraphics(bar, kind);
    // A refresh of the bar size alone leaves the heights as they are.
    if (kind == neb::NEBTimeBar::REFRESH_BARSIZE) return;
    const neb::Value data = bar->get_themeData();
    // This one test stands for all three parts: the loop uses each without checking, so they must
    // exist together.
    if (!neb::themeclips::part(data, "bar")) return;
    for (const char* name : {"bar", "back", "backdisabled"})
        neb::themeclips::part(data, name)->setHeight(bar->get_height());
}

}  // namespace ui
