#pragma once

#include <array>
#include <memory>

#include "editor/app/QKLayerManager.h"

namespace aeris {
class BitmapData;
}

namespace editor::app {

// What the layer manager's match-colour command needs of the match-colour effect: the
// colour statistics of a bitmap and the nine weights it then runs with. The effect's
// processor fills it in; the command finds it through the processor lookup.
class QKColorMatcher {
public:
    virtual ~QKColorMatcher() = default;
    virtual QKLayerManager::ColorStats colorStatsForBitmap(const std::shared_ptr<aeris::BitmapData>& bitmap) = 0;
    virtual void setMatchWeights(const std::array<double, 9>& weights) = 0;
};

}  // namespace editor::app
