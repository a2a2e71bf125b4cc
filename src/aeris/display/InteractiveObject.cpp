/*
 * Moves the stage's keyboard focus to the object; without a stage nothing happens.
 */
#include "aeris/display/InteractiveObject.h"

#include "aeris/display/Stage.h"

namespace aeris {

bool InteractiveObject::requestSoftKeyboard() {
    if (auto s = stage()) s->setFocus(std::static_pointer_cast<InteractiveObject>(shared_from_this()));
    return false;
}

}  // namespace aeris
