/*
 * Registers three font classes with the framework, pairing each C++ type with its direct base and
 * with a name string that must stay in step with whatever looks the class up by name.
 */
#include "editor/text/QKFontClasses.h"

#include "editor/text/QKBinaryResource.h"
#include "editor/text/QKFontManager.h"
#include "editor/text/QKFontPopup.h"
#include "neb/core/NEBClass.h"
#include "neb/resource/NEBResourceItem.h"
#include "ui/QKBasePanelButton.h"

namespace editor::text {

void QKFontClasses::define() {
    using neb::NEBClass;
    NEBClass::define<QKFontManager, neb::NEBMessageHandler>("editor::text::QKFontManager");
    NEBClass::define<QKBinaryResource, neb::NEBResourceItem>("editor::text::QKBinaryResource");
    NEBClass::define<QKFontPopup, ::ui::QKBasePanelButton>("editor::text::QKFontPopup");
}

}  // namespace editor::text
