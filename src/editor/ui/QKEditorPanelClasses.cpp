/*
 * Registers the view and control classes of the editor panels in the neb class table, each under a
 * string name. The neb control classes go in first, then each editor class is bound to its name
 * together with a neb class. The whole run happens once per process, however often it is called.
 */
#include "editor/ui/QKEditorPanelClasses.h"

#include "editor/ui/QKColorGradationsView.h"
#include "editor/ui/QKGradientEditorView.h"
#include "editor/ui/QKGradientListView.h"
#include "editor/ui/QKGradientPreview.h"
#include "editor/ui/QKImagePreviewView.h"
#include "editor/ui/QKLayerView.h"
#include "editor/ui/QKLevelView.h"
#include "editor/ui/QKLiveSlider.h"
#include "editor/ui/QKPlainButton.h"
#include "editor/ui/QKToolIconButton.h"
#include "editor/ui/QKToolIconView.h"
#include "editor/ui/QKWheelIconButton.h"
#include "editor/ui/QKWheelIconView.h"
#include "neb/controls/NEBControlClasses.h"
#include "neb/core/NEBClass.h"

namespace editor::ui {

void QKEditorPanelClasses::define() {
    // The initialiser of a function-local static runs on the first call only, and C++ makes other
    // threads wait for it, so repeated calls register nothing twice.
    static const bool defined = [] {
        using neb::NEBClass;
        neb::NEBControlClasses::define();
        // The names say editor:: although the classes live in editor::ui, so the registered string
        // is not the C++ name. QKGradientEditorView is paired with neb::NEBView, its base class;
        // its two interfaces are not listed.
        NEBClass::define<QKToolIconButton, neb::NEBControl>("editor::QKToolIconButton");
        NEBClass::define<QKToolIconView, neb::NEBView>("editor::QKToolIconView");
        NEBClass::define<QKToolSubIconView, neb::NEBView>("editor::QKToolSubIconView");
        NEBClass::define<QKPlainButton, neb::NEBButton>("editor::QKPlainButton");
        NEBClass::define<QKBarButton, neb::NEBView>("editor::QKBarButton");
        NEBClass::define<QKBarView, neb::NEBView>("editor::QKBarView");
        NEBClass::define<QKLayerView, neb::NEBView>("editor::QKLayerView");
        NEBClass::define<QKLiveSlider, neb::NEBSlider>("editor::QKLiveSlider");
        NEBClass::define<QKImagePreviewView, neb::NEBView>("editor::QKImagePreviewView");
        NEBClass::define<QKGradientPreview, neb::NEBView>("editor::QKGradientPreview");
        NEBClass::define<QKGradientListView, neb::NEBView>("editor::QKGradientListView");
        NEBClass::define<QKGradientEditorView, neb::NEBView>("editor::QKGradientEditorView");
        NEBClass::define<QKWheelIconButton, neb::NEBControl>("editor::QKWheelIconButton");
        NEBClass::define<QKWheelIconView, neb::NEBView>("editor::QKWheelIconView");
        NEBClass::define<QKColorGradationsView, neb::NEBView>("editor::QKColorGradationsView");
        NEBClass::define<QKLevelView, neb::NEBView>("editor::QKLevelView");
        return true;
    }();
    (void)defined;
}

}  // namespace editor::ui
