#pragma once

#include <memory>

#include "aeris/display/Point.h"

namespace neb {

// What the kernel's pointer helpers need of the on-screen touch cursor: where its tip is
// and a way to bring its sprite up to date. The touch cursor class implements it and
// sets itself as the instance when it is created.
class NEBMobileCursorInterface {
public:
    virtual ~NEBMobileCursorInterface() = default;

    // The cursor's tip in stage coordinates.
    virtual aeris::Point get_touchCursorPos() const = 0;
    // Shows or hides the arrow sprite by the cursor's own state.
    virtual void updateCursorSprite() = 0;

    // cInstance: the touch cursor, null until it is created.
    static std::shared_ptr<NEBMobileCursorInterface> get_instance() { return cInstance; }
    static void set_instance(std::shared_ptr<NEBMobileCursorInterface> cursor) { cInstance = std::move(cursor); }

private:
    static inline std::shared_ptr<NEBMobileCursorInterface> cInstance;
};

}  // namespace neb
