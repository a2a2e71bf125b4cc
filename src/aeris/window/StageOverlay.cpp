#include "aeris/window/StageOverlay.h"

#include <map>

namespace aeris {

namespace {

std::map<const Stage*, std::vector<std::weak_ptr<StageOverlay>>>& overlays() {
    static std::map<const Stage*, std::vector<std::weak_ptr<StageOverlay>>> all;
    return all;
}

}  // namespace

void StageOverlay::add(const Stage* stage, const std::shared_ptr<StageOverlay>& overlay) {
    remove(stage, overlay.get());
    overlays()[stage].push_back(overlay);
}

void StageOverlay::remove(const Stage* stage, const StageOverlay* overlay) {
    auto found = overlays().find(stage);
    if (found == overlays().end()) return;
    std::erase_if(found->second, [overlay](const std::weak_ptr<StageOverlay>& o) {
        auto held = o.lock();
        return !held || held.get() == overlay;
    });
    if (found->second.empty()) overlays().erase(found);
}

std::vector<std::shared_ptr<StageOverlay>> StageOverlay::over(const Stage* stage) {
    std::vector<std::shared_ptr<StageOverlay>> live;
    auto found = overlays().find(stage);
    if (found == overlays().end()) return live;
    for (const auto& o : found->second)
        if (auto held = o.lock()) live.push_back(held);
    return live;
}

}  // namespace aeris
