#include "media/QKMediaHandler.h"

#include "aeris/display/BitmapData.h"
#include "neb/core/NEBControlMessage.h"

namespace media {

void QKMediaHandler::cancel() {}

void QKMediaHandler::handlerWillClose() { cancel(); }

void QKMediaHandler::handlerDidSetup() {}

void QKMediaHandler::invokeAgain() {}

bool QKMediaHandler::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) {
    return neb::NEBMessageHandler::controlMessage(msg);
}

std::shared_ptr<neb::NEBControlMessage> QKMediaHandler::createMessage(const std::string& selector) {
    auto msg = std::make_shared<neb::NEBControlMessage>(selector, sharedAs<neb::NEBObject>(), false);
    msg->set_data(aeris::Value::map());
    return msg;
}

void QKMediaHandler::sendMessageToTarget(const std::shared_ptr<neb::NEBControlMessage>& msg) {
    if (auto target = iTarget.lock()) target->takeMessage(msg);
}

void QKMediaHandler::loadBitmapData(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    auto msg = createMessage(IMAGE_LOADED);
    msg->get_data().set("bitmapData", aeris::Value(bitmap));
    sendMessageToTarget(msg);
}

}  // namespace media
