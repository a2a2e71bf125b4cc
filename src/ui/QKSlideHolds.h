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
// engine drops the old one without an end), or when the owner goes (releaseAll). Busy goes
// sooner, on the frame that draws the view at `to`: presses on what that frame shows are
// taken, while the end message still comes a frame later.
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
    // The busy level, shared with the slide's record so the frame at `to` can give it back.
    struct Busy {
        bool held = true;
        void release();
    };
    struct Hold {
        std::string id;
        std::weak_ptr<neb::NEBView> view;
        std::shared_ptr<Busy> busy;
        utils::QKOrientationLock::Token lock = 0;
    };
    static void giveBack(const Hold& hold);

    std::vector<Hold> iHolds;
};

}  // namespace ui
