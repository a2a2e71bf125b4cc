/*
 * Registers the file dialog's classes after the composite and menu classes, then connects two
 * entry points, so that browsing opens the dialogs and a request for an account opens the sign-in
 * dialog.
 */
#include "neb/filedialog/NEBFileDialogClasses.h"

#include "neb/composite/NEBAuthDialog.h"
#include "neb/composite/NEBCompositeClasses.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/filedialog/NEBFileDialogHandler.h"
#include "neb/filesystem/NEBFileSystem.h"
#include "neb/menu/NEBMenuClasses.h"

namespace neb {

void NEBFileDialogClasses::define() {
    NEBCompositeClasses::define();
    NEBMenuClasses::define();
    // A function-local static runs its initializer once, even with concurrent callers.
    static const bool defined = [] {
        NEBClass::define<NEBFileDialogHandler, NEBMessageHandler>("neb::NEBFileDialogHandler");
        return true;
    }();
    (void)defined;
    // Asks the registry itself and not a flag, so the entry is made again if the registry was
    // emptied, and an existing one is kept.
    if (!NEBClasses::classInfoForName("fileDialog")) {
        NEBClasses::addClass("fileDialog", NEBClass::define<NEBFileDialog, NEBDialog>("neb::NEBFileDialog"), "dialog");
    }
    NEBFileDialogHandler::installBrowseEntry();
    NEBFileSystem::installAccountEntry(
        [](const NEBStateMessagePtr& answer, const std::string& title, const std::string& text) {
            try {
                NEBAuthDialog::run(answer, title, text);
            } catch (const aeris::TypeError&) {
                // Without its module nothing was shown: the account stays unknown.
                answer->set_state("responseCancel");
                answer->sendLater(0);
            }
        });
}

}  // namespace neb
