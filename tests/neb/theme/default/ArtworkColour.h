#pragma once

// What a pixel probe wants of a skin: the colour the artwork's own part shows, so probes
// follow the artwork when its colours change.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "neb/theme/default/NEBThemeClips.h"

namespace neb::test {

// The colour of the child (dotted path; empty for the whole clip) of the artwork's clip at
// its local point, drawn alone over `ground` with the named children `hidden` left out, as
// a state shows the clip; a missing child fails the test. The child is drawn unstretched:
// pick a point inside a plain area, away from corners and edges a stretched view moves.
inline std::uint32_t artworkColour(const std::string& clipId, const std::string& path, double x, double y,
                                   std::uint32_t ground, std::initializer_list<const char*> hidden = {}) {
    auto clip = aeris::ArtworkLibrary::instance()->createClip(clipId);
    for (const char* name : hidden) {
        if (auto part = clip ? themeclips::child(clip, name) : nullptr)
            part->setVisible(false);
        else
            ADD_FAILURE() << "the artwork has no " << clipId << " " << name;
    }
    std::shared_ptr<aeris::DisplayObject> child = clip;
    if (clip && !path.empty()) child = themeclips::child(clip, path);
    if (!child) {
        ADD_FAILURE() << "the artwork has no " << clipId << " " << path;
        return 0;
    }
    constexpr int kMargin = 200;
    auto alone = std::make_shared<aeris::BitmapData>(2 * kMargin, 2 * kMargin, false, 0xFF000000 | ground);
    alone->draw(child, aeris::Matrix(1, 0, 0, 1, kMargin, kMargin));
    return alone->getPixel(kMargin + static_cast<int>(x), kMargin + static_cast<int>(y)) & 0xFFFFFF;
}

}  // namespace neb::test
