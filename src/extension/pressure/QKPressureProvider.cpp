/*
 * Base behaviour shared by the kinds of pen support. The operations a kind has to supply end in an
 * exception here, while two protected helpers do the announcing: a subclass calls discoveredSource
 * for a pen it has found and changeState for its own progress, and listeners on the provider hear
 * both as events.
 */
#include "extension/pressure/QKPressureProvider.h"

#include "aeris/core/Errors.h"
#include "extension/pressure/QKPressureSource.h"

namespace extension::pressure {

QKPressureProvider::QKPressureProvider() : iState(STATE_STOPPED) {}

void QKPressureProvider::start() { throwNeedsOverrideException(); }
void QKPressureProvider::stop() { throwNeedsOverrideException(); }
unsigned QKPressureProvider::getSupportedPlatforms() const { throwNeedsOverrideException(); }
std::string QKPressureProvider::getId() const { throwNeedsOverrideException(); }
std::string QKPressureProvider::getDisplayName() const { throwNeedsOverrideException(); }
std::string QKPressureProvider::getDisplayNameZString() const { throwNeedsOverrideException(); }

void QKPressureProvider::invokeConfigureUI(const aeris::Rectangle&) {
    if (hasConfigureUI()) throwNeedsOverrideException();
    throw aeris::IllegalOperationError("provider has no configure UI");
}

void QKPressureProvider::discoveredSource(const std::shared_ptr<QKPressureSource>& source) {
    // Linked before the event goes out, so a listener can already reach the provider through the
    // source.
    source->setProvider(sharedAs<QKPressureProvider>());
    dispatchEvent(std::make_shared<QKPressureSourceEvent>(QKPressureSourceEvent::NOTIFY, source));
}

void QKPressureProvider::changeState(const std::string& state) {
    // Stored first, so a listener that reads state() during the event gets the new value.
    iState = state;
    dispatchEvent(std::make_shared<QKPressureProviderEvent>(QKPressureProviderEvent::NOTIFY,
                                                            sharedAs<QKPressureProvider>()));
}

void QKPressureProvider::throwNeedsOverrideException() const {
    throw aeris::IllegalOperationError("method needs overridden implementation");
}

}  // namespace extension::pressure
