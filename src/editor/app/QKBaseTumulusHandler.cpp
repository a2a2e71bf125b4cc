/*
 * Keeps one shared compositor handler, made on first request as the do-nothing base unless
 * create() has already installed another.
 */
#include "editor/app/QKBaseTumulusHandler.h"

#include "aeris/core/ClassState.h"

namespace editor::app {

namespace {
// Hands resetForTesting to the class-state registry, which can drop the singleton so that the next
// get_instance() makes a new one.
const aeris::ClassState::Entry kQKBaseTumulusHandlerState(&QKBaseTumulusHandler::resetForTesting);
}  // namespace

std::shared_ptr<QKBaseTumulusHandler> QKBaseTumulusHandler::get_instance() {
    if (!cInstance) cInstance = neb::NEBObject::create<QKBaseTumulusHandler>();
    return cInstance;
}

}  // namespace editor::app
