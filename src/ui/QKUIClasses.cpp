#include "ui/QKUIClasses.h"

#include "neb/application/NEBModule.h"
#include "neb/controls/NEBControlClasses.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/view/NEBView.h"
#include "ui/QKAboutScrollView.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBaseListPanelView.h"
#include "ui/QKBasePanelButton.h"
#include "ui/QKColumnListPanel.h"
#include "ui/QKContainerView.h"
#include "ui/QKDelegatePanelView.h"
#include "ui/QKHTMLView.h"
#include "ui/QKMediaManagerPanelModule.h"
#include "ui/QKPanelButton.h"
#include "ui/QKPanelModule.h"
#include "ui/QKPanelView.h"
#include "ui/QKPopup.h"
#include "ui/QKSliderPanelModule.h"
#include "ui/QKImageView.h"
#include "ui/QKTextField.h"
#include "ui/QKWorkspace.h"

namespace ui {

void QKUIClasses::define() {
    static const bool defined = [] {
        neb::NEBControlClasses::define();
        using neb::NEBClass;
        using neb::NEBClasses;
        NEBClasses::registerClass("qktextfield", NEBClass::define<QKTextField, neb::NEBControl>("ui::QKTextField"));
        NEBClasses::registerClass("qkimageview", NEBClass::define<QKImageView, neb::NEBView>("ui::QKImageView"));
        NEBClasses::registerClass("qkimagebutton",
                                  NEBClass::define<QKImageButton, neb::NEBButtonBase>("ui::QKImageButton"));
        NEBClasses::registerClass("qkbasecontainerview",
                                  NEBClass::define<QKBaseContainerView, neb::NEBView>("ui::QKBaseContainerView"));
        NEBClasses::registerClass("qkpanelview", NEBClass::define<QKPanelView, neb::NEBView>("ui::QKPanelView"));
        NEBClasses::registerClass("qkbasepanelmodule",
                                  NEBClass::define<QKBasePanelModule, neb::NEBModule>("ui::QKBasePanelModule"));
        NEBClasses::registerClass("qkpanelmodule",
                                  NEBClass::define<QKPanelModule, QKBasePanelModule>("ui::QKPanelModule"));
        NEBClasses::registerClass("qkbaselistpanelmodule", NEBClass::define<QKBaseListPanelModule, QKBasePanelModule>(
                                                               "ui::QKBaseListPanelModule"));
        NEBClasses::registerClass(
            "qkcolumnlistpanelmodule",
            NEBClass::define<QKColumnListPanelModule, QKBasePanelModule>("ui::QKColumnListPanelModule"));
        NEBClasses::registerClass("qkcolumnlistpanelview",
                                  NEBClass::define<QKColumnListPanelView, neb::NEBView>("ui::QKColumnListPanelView"));
        NEBClasses::registerClass("qkaboutscrollview",
                                  NEBClass::define<QKAboutScrollView, neb::NEBView>("ui::QKAboutScrollView"));
        NEBClasses::registerClass("qkhtmlview", NEBClass::define<QKHTMLView, neb::NEBView>("ui::QKHTMLView"));
        NEBClasses::registerClass("qkbasepanelbutton",
                                  NEBClass::define<QKBasePanelButton, neb::NEBView>("ui::QKBasePanelButton"));
        NEBClasses::registerClass("qkbaselistpanelview",
                                  NEBClass::define<QKBaseListPanelView, QKPanelView>("ui::QKBaseListPanelView"));
        NEBClasses::registerClass("qkpopup", NEBClass::define<QKPopup, neb::NEBControl>("ui::QKPopup"));
        NEBClasses::registerClass("qkalertpanelmodule",
                                  NEBClass::define<QKAlertPanelModule, QKBasePanelModule>("ui::QKAlertPanelModule"));
        NEBClasses::registerClass("qksliderpanelmodule",
                                  NEBClass::define<QKSliderPanelModule, QKPanelModule>("ui::QKSliderPanelModule"));
        NEBClasses::registerClass(
            "qkmediamanagerpanelmodule",
            NEBClass::define<QKMediaManagerPanelModule, QKBasePanelModule>("ui::QKMediaManagerPanelModule"));
        NEBClasses::registerClass(
            "qkmediapublishmanagerpanelmodule",
            NEBClass::define<QKMediaPublishManagerPanelModule, QKPanelModule>("ui::QKMediaPublishManagerPanelModule"));
        // The frames, the grid view and the editor's container and button.
        NEBClasses::registerClass("qkhtmlpanelview",
                                  NEBClass::define<QKHTMLPanelView, QKPanelView>("ui::QKHTMLPanelView"));
        NEBClasses::registerClass("qkcontainerview",
                                  NEBClass::define<QKContainerView, QKBaseContainerView>("ui::QKContainerView"));
        NEBClasses::registerClass("qkpanelbutton",
                                  NEBClass::define<QKPanelButton, QKBasePanelButton>("ui::QKPanelButton"));
        NEBClasses::registerClass("qkdelegatepanelview",
                                  NEBClass::define<QKDelegatePanelView, QKPanelView>("ui::QKDelegatePanelView"));
        NEBClass::define<QKWorkspace, neb::NEBWorkspace>("ui::QKWorkspace");
        return true;
    }();
    (void)defined;
}

}  // namespace ui
