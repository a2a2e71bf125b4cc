/*
 * Gives image operations neutral defaults: the hooks do no work and answer true, so a subclass
 * overrides just the steps it has. postCreate() links the processor to its manager by id.
 */
#include "editor/processor/QKImageProcessor.h"

#include "editor/processor/QKImageProcessorManager.h"
#include "neb/core/NEBCoreUtils.h"

namespace editor::processor {

QKImageProcessor::QKImageProcessor() = default;
QKImageProcessor::~QKImageProcessor() = default;

void QKImageProcessor::postCreate() {
    neb::NEBMessageHandler::postCreate();
    if (iXML.isNull()) return;
    const std::string managerID = iXML.attribute("processormanager");
    if (managerID.empty()) return;
    // The link is weak, so it does not keep the manager alive; an object of another type casts to
    // null.
    iProcessorManager =
        std::dynamic_pointer_cast<QKImageProcessorManager>(neb::NEBCoreUtils::getObjectForID(managerID));
}

bool QKImageProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>&) { return false; }

bool QKImageProcessor::startTilingProcess(QKTilingInfo&) { return true; }

bool QKImageProcessor::processTile(QKTilingInfo&) { return true; }

void QKImageProcessor::endTilingProcess(QKTilingInfo&) {}

// Answering true without writing destination means a caller takes the pixels already there as the
// result.
bool QKImageProcessor::process(app::QKModel&, const std::shared_ptr<aeris::BitmapData>&,
                               const std::shared_ptr<aeris::BitmapData>&, const std::optional<aeris::Rectangle>&,
                               const std::vector<aeris::Value>&) {
    return true;
}

void QKImageProcessor::cleanupModelData() {}

std::string QKImageProcessor::getUndoTitle() { return "none"; }

}  // namespace editor::processor
