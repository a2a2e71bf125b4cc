#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "aeris/display/Point.h"
#include "utils/QKOrientationLock.h"

namespace neb {
class NEBObject;
class NEBView;
}  // namespace neb

namespace ui {

// The slides of the navigation classes on the container's transition engine, each with
// what it holds while it runs: a busy level of the application and a count of the
// orientation lock "lockAspectRatioCurrent". A hold is given back exactly once: when its
// slide's end message comes (end), when a new slide of the same view replaces it (the
// engine drops the old one without an end), or when the owner goes (releaseAll).
class QKSlideHolds {
public:
    QKSlideHolds() = default;
    QKSlideHolds(const QKSlideHolds&) = delete;
    QKSlideHolds& operator=(const QKSlideHolds&) = delete;
    ~QKSlideHolds() { releaseAll(); }

    // Moves `view` linearly to `to` over `duration` ms; the end message goes to `target`.
    void start(const std::string& id, const std::shared_ptr<neb::NEBView>& view,
               const std::shared_ptr<neb::NEBObject>& target, const aeris::Point& to, const aeris::Value& refObject,
               int duration, bool busy, bool lock);
    // Gives back what the slide of `id` and `view` holds; false when it holds nothing.
    bool end(const std::string& id, const std::shared_ptr<neb::NEBView>& view);
    void releaseAll();
    std::size_t size() const { return iHolds.size(); }

private:
    struct Hold {
        std::string id;
        std::weak_ptr<neb::NEBView> view;
        bool busy = false;
        utils::QKOrientationLock::Token lock = 0;
    };
    static void giveBack(const Hold& hold);

    std::vector<Hold> iHolds;
};

}  // namespace ui
