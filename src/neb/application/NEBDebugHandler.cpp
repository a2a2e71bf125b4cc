/*
 * Lets debugging text reach an on-screen console through static calls: construct makes the handler
 * the current one, postCreate finds its console by id, and debugStr and clear go through both.
 * Handler and console are looked up again on each call, so either may disappear between calls.
 */
#include "neb/application/NEBDebugHandler.h"

#include "aeris/core/XML.h"
#include "neb/core/NEBConsoleInterface.h"
#include "neb/core/NEBCoreUtils.h"

namespace neb {

NEBDebugHandler::~NEBDebugHandler() = default;

void NEBDebugHandler::construct(const aeris::XML& xml) {
    cInstance = sharedAs<NEBDebugHandler>();
    NEBMessageHandler::construct(xml);
}

void NEBDebugHandler::postCreate() {
    NEBMessageHandler::postCreate();
    auto console = NEBCoreUtils::getObjectForID(iXML.attribute("console"));
    // An object of another type under that id counts as no console, which leaves debugStr and
    // clear without effect.
    iConsole = std::dynamic_pointer_cast<NEBConsoleInterface>(console) ? console : nullptr;
}

std::shared_ptr<NEBConsoleInterface> NEBDebugHandler::console() const {
    return std::dynamic_pointer_cast<NEBConsoleInterface>(iConsole.lock());
}

void NEBDebugHandler::debugStr(const std::string& text, bool openWindow) {
    auto handler = get_instance();
    auto console = handler ? handler->console() : nullptr;
    if (!console) return;
    console->appendText(text + "\r");
    if (openWindow) console->openConsoleWindow();
}

void NEBDebugHandler::clear() {
    auto handler = get_instance();
    if (auto console = handler ? handler->console() : nullptr) console->clearText();
}

}  // namespace neb
