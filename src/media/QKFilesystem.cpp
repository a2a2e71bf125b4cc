#include "media/QKFilesystem.h"

namespace media {

void QKFilesystem::construct(const aeris::XML& xml) {
    // The stored account first: readXML and postCreate may use it.
    readPrefs();
    neb::NEBFileSystem::construct(xml);
}

void QKFilesystem::readXML() { neb::NEBFileSystem::readXML(); }

void QKFilesystem::postCreate() {}

void QKFilesystem::doAuthenticate(const aeris::Value& /*credentials*/, const neb::NEBStateMessagePtr& reply) {
    if (!reply) return;
    reply->set_state(STATE_NOT_AUTHENTICATED);
    reply->sendLater(0);
}

}  // namespace media
