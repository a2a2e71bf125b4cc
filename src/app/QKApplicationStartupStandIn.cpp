// Start-up until its dialogs are built: they count as done at once.

#include "app/QKApplication.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"

namespace app {

void QKApplication::applicationWillRun() {
    iStartupDialogsPassed = true;
    auto passed = neb::NEBControlMessage::createMessage(SELECTOR_STARTUP_DIALOGS_PASSED, sharedAs<neb::NEBObject>(),
                                                        false, neb::NEBControlMessage::STATE_NONE);
    neb::NEBMessage::broadcast(passed);
    neb::NEBControlMessage::releaseMessage(passed);
    checkInvokeArguments();
}

}  // namespace app
