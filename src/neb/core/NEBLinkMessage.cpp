#include "neb/core/NEBLinkMessage.h"

namespace neb {

NEBLinkMessage::NEBLinkMessage(const std::string& selector, const NEBObjectPtr& sender) : NEBMessage(selector, sender) {
    iType = TYPE_LINK;
}

}  // namespace neb
