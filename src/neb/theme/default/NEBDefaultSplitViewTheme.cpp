/*
 * Shows a grip in the middle section between the two views of a split view. initGraphics attaches
 * the clip, each refresh centres it in the current middle rectangle and decides whether it shows,
 * and deleteGraphics detaches it.
 */
#include "neb/theme/default/NEBDefaultSplitViewTheme.h"

#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "neb/theme/default/NEBThemeClips.h"
#include "neb/view/NEBSplitView.h"

AERIS_ARTWORK_USES("splitView");

namespace neb {

void NEBDefaultSplitViewTheme::initGraphics(const SplitViewPtr& view) {
    themeclips::attach(view, CLIP_ID, {}, className());
}

void NEBDefaultSplitViewTheme::deleteGraphics(const SplitViewPtr& view) { themeclips::detach(view); }

void NEBDefaultSplitViewTheme::refreshGraphics(const SplitViewPtr& view, const std::string&) {
    auto clip =
        view->get_themeData().isMap() ? view->get_themeData().get("clip").asObject<aeris::MovieClip>() : nullptr;
    if (!clip) return;
    const aeris::Rectangle& r = view->get_middleSectionRect();
    // A section at x 100, 5 wide, with a clip 3 wide gives floor(100 + 2.5 - 1.5) = 101.
    clip->setX(std::floor(r.x + r.width / 2 - clip->width() / 2));
    clip->setY(std::floor(r.y + r.height / 2 - clip->height() / 2));
    // One zero width or height in either view is enough to hide the grip.
    clip->setVisible(view->get_currView1Width() != 0 && view->get_currView1Height() != 0 &&
                     view->get_currView2Width() != 0 && view->get_currView2Height() != 0);
}

}  // namespace neb
