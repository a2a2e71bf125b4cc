// Stand-ins for the operations of opening and saving projects, which come with the project
// screen: until then a document is closed without saving and nothing opens.

#include "app/QKApplication.h"
#include "neb/core/NEBStateMessage.h"

namespace app {

void QKApplication::saveModel(bool, bool, const std::string&) {}
void QKApplication::handleModelImpex(const std::shared_ptr<neb::NEBStateMessage>&) {}
void QKApplication::openModelWithBitmap(const aeris::Value&, bool) {}
void QKApplication::openModelWithByteArray(const aeris::Value&) {}
void QKApplication::openModelWithNewByteArray(const std::string&, const aeris::Value&) {}
void QKApplication::onAddLayerFromExternalImage(const std::shared_ptr<neb::NEBStateMessage>&) {}
void QKApplication::checkInvokeArguments() {}
void QKApplication::deleteModel() { iModel = nullptr; }

}  // namespace app
