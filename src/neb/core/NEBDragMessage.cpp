#include "neb/core/NEBDragMessage.h"

namespace neb {

NEBDragMessage::NEBDragMessage(const NEBObjectPtr& sender) : NEBMessage("", sender) { iType = TYPE_DRAG; }

}  // namespace neb
