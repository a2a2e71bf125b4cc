/*
 * Makes the user interface classes known to the framework's class registry, so that a view
 * description can name them by a short lower-case string. QKUIClasses::define first has the
 * framework define its own controls, then goes through the classes here once per process. For
 * each, NEBClass::define ties the C++ type to its base and its qualified name, and registerClass
 * puts the result under the short name; a few types are defined without a short name, and three do
 * both or either in a defineClass of their own. Bases of this namespace stand before the classes
 * derived from them.
 */
#include "ui/QKUIClasses.h"

#include "neb/application/NEBModule.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBControlClasses.h"
#include "neb/controls/NEBScrollBar.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBView.h"
#include "ui/QKABasePanelButton.h"
#include "ui/QKAButtons.h"
#include "ui/QKACanvasView.h"
#include "ui/QKATableControl.h"
#include "ui/QKAView.h"
#include "ui/QKAViews.h"
#include "ui/QKAboutScrollView.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKAngleControl.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBaseListPanelView.h"
#include "ui/QKBasePanelButton.h"
#include "ui/QKColorField.h"
#include "ui/QKColorModule.h"
#include "ui/QKColorPickView.h"
#include "ui/QKColumnListPanel.h"
#include "ui/QKContainerView.h"
#include "ui/QKControlBarHandlers.h"
#include "ui/QKControlBarView.h"
#include "ui/QKDelegatePanelView.h"
#include "ui/QKHTMLView.h"
#include "ui/QKImageView.h"
#include "ui/QKItemView.h"
#include "ui/QKLabels.h"
#include "ui/QKMediaManagerPanelModule.h"
#include "ui/QKNavigationController.h"
#include "ui/QKNavigationView.h"
#include "ui/QKNumberField.h"
#include "ui/QKPanelButton.h"
#include "ui/QKPanelModule.h"
#include "ui/QKPanelView.h"
#include "ui/QKPopup.h"
#include "ui/QKProgressView.h"
#include "ui/QKSlideCheckBox.h"
#include "ui/QKSliderPanelModule.h"
#include "ui/QKSwatchView.h"
#include "ui/QKTableControl.h"
#include "ui/QKTextField.h"
#include "ui/QKViewStack.h"
#include "ui/QKWorkspace.h"

namespace ui {

// Can be called from several places: the first call does the work and later ones return at once.
// To add a class, put its line below its base, name the direct base as second template argument,
// and use the class name in lower case as the key, as the other entries do.
void QKUIClasses::define() {
    // The static local is the guard. C++ runs its initialiser once and lets other threads wait for
    // it; if it throws, the next call starts again from the top. Nothing called inside may call
    // define() again, since entering the initialiser a second time while it runs is undefined.
    static const bool defined = [] {
        // Comes first because many classes below name framework controls such as NEBControl and
        // NEBButtonBase as their base.
        neb::NEBControlClasses::define();
        using neb::NEBClass;
        using neb::NEBClasses;
        // The pattern for the rest: the key "qktextfield" is the class name in lower case without
        // its namespace, while the string given to define keeps namespace and case. The two are
        // separate literals, so renaming a class means changing both.
        NEBClasses::registerClass("qktextfield", NEBClass::define<QKTextField, neb::NEBControl>("ui::QKTextField"));
        NEBClasses::registerClass("qkimageview", NEBClass::define<QKImageView, neb::NEBView>("ui::QKImageView"));
        // Based on NEBButtonBase, as is the colour button further down; the numbered button is
        // based on the fuller NEBButton instead.
        NEBClasses::registerClass("qkimagebutton",
                                  NEBClass::define<QKImageButton, neb::NEBButtonBase>("ui::QKImageButton"));
        // Has to stay above "qkcontainerview", which names this class as its base.
        NEBClasses::registerClass("qkbasecontainerview",
                                  NEBClass::define<QKBaseContainerView, neb::NEBView>("ui::QKBaseContainerView"));
        NEBClasses::registerClass("qkpanelview", NEBClass::define<QKPanelView, neb::NEBView>("ui::QKPanelView"));
        // The root of the panel modules here. The list, column list, alert and media manager
        // modules build on it directly; the slider, publish manager and colour modules go through
        // QKPanelModule.
        NEBClasses::registerClass("qkbasepanelmodule",
                                  NEBClass::define<QKBasePanelModule, neb::NEBModule>("ui::QKBasePanelModule"));
        NEBClasses::registerClass("qkpanelmodule",
                                  NEBClass::define<QKPanelModule, QKBasePanelModule>("ui::QKPanelModule"));
        // A module, not to be confused with "qkbaselistpanelview" below: the keys differ only in
        // the last word, but the types come from different branches.
        NEBClasses::registerClass("qkbaselistpanelmodule", NEBClass::define<QKBaseListPanelModule, QKBasePanelModule>(
                                                               "ui::QKBaseListPanelModule"));
        // Based on QKBasePanelModule and not on the list module above, so a change to
        // QKBaseListPanelModule does not reach it.
        NEBClasses::registerClass(
            "qkcolumnlistpanelmodule",
            NEBClass::define<QKColumnListPanelModule, QKBasePanelModule>("ui::QKColumnListPanelModule"));
        // Based directly on NEBView, unlike the base list panel view, which is a QKPanelView.
        NEBClasses::registerClass("qkcolumnlistpanelview",
                                  NEBClass::define<QKColumnListPanelView, neb::NEBView>("ui::QKColumnListPanelView"));
        NEBClasses::registerClass("qkaboutscrollview",
                                  NEBClass::define<QKAboutScrollView, neb::NEBView>("ui::QKAboutScrollView"));
        NEBClasses::registerClass("qkhtmlview", NEBClass::define<QKHTMLView, neb::NEBView>("ui::QKHTMLView"));
        // A plain view by its base, in spite of the button in its name; code that looks for a
        // NEBButtonBase will not find this one or the QKPanelButton derived from it.
        NEBClasses::registerClass("qkbasepanelbutton",
                                  NEBClass::define<QKBasePanelButton, neb::NEBView>("ui::QKBasePanelButton"));
        NEBClasses::registerClass("qkbaselistpanelview",
                                  NEBClass::define<QKBaseListPanelView, QKPanelView>("ui::QKBaseListPanelView"));
        NEBClasses::registerClass("qktablecontrol",
                                  NEBClass::define<QKTableControl, neb::NEBControl>("ui::QKTableControl"));
        NEBClasses::registerClass("qktablecontrolscrollbar", NEBClass::define<QKTableControlScrollBar, neb::NEBScrollBar>(
                                                                 "ui::QKTableControlScrollBar"));
        NEBClasses::registerClass("qkanglecontrol",
                                  NEBClass::define<QKAngleControl, neb::NEBControl>("ui::QKAngleControl"));
        // Builds on the framework's own text field, not on QKTextField, which is a NEBControl.
        NEBClasses::registerClass("qknumberfield",
                                  NEBClass::define<QKNumberField, neb::NEBTextField>("ui::QKNumberField"));
        // A message handler and no view, as are the navigation controller and the bar handlers
        // further down.
        NEBClasses::registerClass("qknumberkeyboardhandler",
                                  NEBClass::define<QKNumberKeyboardHandler, neb::NEBMessageHandler>(
                                      "ui::QKNumberKeyboardHandler"));
        NEBClasses::registerClass("qkprogressview",
                                  NEBClass::define<QKProgressView, neb::NEBView>("ui::QKProgressView"));
        NEBClasses::registerClass("qktext", NEBClass::define<QKText, neb::NEBText>("ui::QKText"));
        // QKText on the line above is its base, so the two lines keep this order.
        NEBClasses::registerClass("qkactiontext", NEBClass::define<QKActionText, QKText>("ui::QKActionText"));
        NEBClasses::registerClass("qkcoloredview",
                                  NEBClass::define<QKColoredView, neb::NEBView>("ui::QKColoredView"));
        NEBClasses::registerClass("qkcolorbutton",
                                  NEBClass::define<QKColorButton, neb::NEBButtonBase>("ui::QKColorButton"));
        NEBClasses::registerClass("qknumberedbutton",
                                  NEBClass::define<QKNumberedButton, neb::NEBButton>("ui::QKNumberedButton"));
        NEBClasses::registerClass("qkswipeview", NEBClass::define<QKSwipeView, neb::NEBView>("ui::QKSwipeView"));
        NEBClasses::registerClass("qkpopup", NEBClass::define<QKPopup, neb::NEBControl>("ui::QKPopup"));
        // The item grid: the colour panel's swatches and the editor's gradient list.
        NEBClasses::registerClass("qkitemview", NEBClass::define<QKItemView, neb::NEBView>("ui::QKItemView"));
        // Defined without a key: the type gets its class record, but this function enters no short
        // name for it. The same holds for the other bare define calls below.
        NEBClass::define<QKSlideCheckBox, neb::NEBControl>("ui::QKSlideCheckBox");
        NEBClasses::registerClass("qkalertpanelmodule",
                                  NEBClass::define<QKAlertPanelModule, QKBasePanelModule>("ui::QKAlertPanelModule"));
        NEBClasses::registerClass("qksliderpanelmodule",
                                  NEBClass::define<QKSliderPanelModule, QKPanelModule>("ui::QKSliderPanelModule"));
        NEBClasses::registerClass(
            "qkmediamanagerpanelmodule",
            NEBClass::define<QKMediaManagerPanelModule, QKBasePanelModule>("ui::QKMediaManagerPanelModule"));
        // Builds on QKPanelModule, while the media manager module above builds on
        // QKBasePanelModule; the similar names do not mean a common direct base.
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
        // The GPU views.
        NEBClasses::registerClass("qkaview", NEBClass::define<QKAView, neb::NEBView>("ui::QKAView"));
        // QKAView and QKAControl open this group because nearly all of the classes after them
        // build on one of the two.
        NEBClasses::registerClass("qkacontrol", NEBClass::define<QKAControl, QKAView>("ui::QKAControl"));
        // The exception in the group: its base is NEBView, so it is not a QKAView and cannot be
        // handled as one.
        NEBClasses::registerClass("qkacanvasview",
                                  NEBClass::define<QKACanvasView, neb::NEBView>("ui::QKACanvasView"));
        NEBClasses::registerClass("qkatext", NEBClass::define<QKAText, QKAView>("ui::QKAText"));
        NEBClasses::registerClass("qkafillview", NEBClass::define<QKAFillView, QKAView>("ui::QKAFillView"));
        NEBClasses::registerClass("qkaimageview", NEBClass::define<QKAImageView, QKAView>("ui::QKAImageView"));
        NEBClasses::registerClass("qkatablecontrol",
                                  NEBClass::define<QKATableControl, QKAControl>("ui::QKATableControl"));
        NEBClasses::registerClass("qknavigationview",
                                  NEBClass::define<QKNavigationView, QKAView>("ui::QKNavigationView"));
        NEBClasses::registerClass("qkanavigationbar",
                                  NEBClass::define<QKANavigationBar, QKAControl>("ui::QKANavigationBar"));
        NEBClasses::registerClass("qknavigationcontroller", NEBClass::define<QKNavigationController, neb::NEBMessageHandler>(
                                                                "ui::QKNavigationController"));
        // No key here, although the navigation controller beside it has one; both are message
        // handlers.
        NEBClass::define<QKViewController, neb::NEBMessageHandler>("ui::QKViewController");
        NEBClasses::registerClass("qkviewstack", NEBClass::define<QKViewStack, QKAView>("ui::QKViewStack"));
        NEBClasses::registerClass("qkaslideoutview",
                                  NEBClass::define<QKASlideOutView, QKAView>("ui::QKASlideOutView"));
        // Has no key of its own but must be defined here, ahead of the two buttons that name it as
        // their base.
        NEBClass::define<QKAWrappedButton, QKAControl>("ui::QKAWrappedButton");
        NEBClasses::registerClass("qkabutton", NEBClass::define<QKAButton, QKAWrappedButton>("ui::QKAButton"));
        NEBClasses::registerClass("qkaplainbutton",
                                  NEBClass::define<QKAPlainButton, QKAWrappedButton>("ui::QKAPlainButton"));
        // A QKAControl, and so unrelated by class to "qkbasepanelbutton", whose key differs by a
        // single letter.
        NEBClasses::registerClass("qkabasepanelbutton",
                                  NEBClass::define<QKABasePanelButton, QKAControl>("ui::QKABasePanelButton"));
        // Defined over the framework's workspace class, again without a key.
        NEBClass::define<QKWorkspace, neb::NEBWorkspace>("ui::QKWorkspace");
        // The colour picker.
        NEBClasses::registerClass("qkcolormodule",
                                  NEBClass::define<QKColorModule, QKPanelModule>("ui::QKColorModule"));
        // These three classes bring their own defineClass, so their keys and bases are set there
        // and not in this list. They run inside the same guard, so this function calls them once
        // too.
        QKColorPickView::defineClass();
        QKSwatchView::defineClass();
        QKColorField::defineClass();
        // The control bar and its item handlers.
        NEBClasses::registerClass("qkcontrolbarview",
                                  NEBClass::define<QKControlBarView, neb::NEBView>("ui::QKControlBarView"));
        // The root of the bar handlers. The check box, button and colour handlers build on it
        // directly, the others through one of the two classes that follow.
        NEBClasses::registerClass("qkcontrolbarhandler", NEBClass::define<QKControlBarHandler, neb::NEBMessageHandler>(
                                                             "ui::QKControlBarHandler"));
        // Bases without keys: the first for the slider and angle handlers, the second for the
        // handlers that are built on QKPanelBarHandler. Both must stay above those entries.
        NEBClass::define<QKControlBarDragHandler, QKControlBarHandler>("ui::QKControlBarDragHandler");
        NEBClass::define<QKPanelBarHandler, QKControlBarHandler>("ui::QKPanelBarHandler");
        NEBClasses::registerClass("qkcheckboxbarhandler", NEBClass::define<QKCheckboxBarHandler, QKControlBarHandler>(
                                                              "ui::QKCheckboxBarHandler"));
        NEBClasses::registerClass("qkbuttonbarhandler", NEBClass::define<QKButtonBarHandler, QKControlBarHandler>(
                                                            "ui::QKButtonBarHandler"));
        NEBClasses::registerClass("qksliderbarhandler", NEBClass::define<QKSliderBarHandler, QKControlBarDragHandler>(
                                                            "ui::QKSliderBarHandler"));
        NEBClasses::registerClass("qkanglebarhandler", NEBClass::define<QKAngleBarHandler, QKControlBarDragHandler>(
                                                           "ui::QKAngleBarHandler"));
        NEBClasses::registerClass("qkcolorbarhandler", NEBClass::define<QKColorBarHandler, QKControlBarHandler>(
                                                           "ui::QKColorBarHandler"));
        // Itself the base of the command list handler that follows, which makes that chain four
        // classes deep: QKControlBarHandler, QKPanelBarHandler, QKPopupBarHandler,
        // QKCommandListBarHandler.
        NEBClasses::registerClass("qkpopupbarhandler", NEBClass::define<QKPopupBarHandler, QKPanelBarHandler>(
                                                           "ui::QKPopupBarHandler"));
        NEBClasses::registerClass(
            "qkcommandlistbarhandler",
            NEBClass::define<QKCommandListBarHandler, QKPopupBarHandler>("ui::QKCommandListBarHandler"));
        // Despite the "base" in its name it derives from QKPanelBarHandler, and no class in this
        // list derives from it.
        NEBClasses::registerClass("qkbasepanelbarhandler", NEBClass::define<QKBasePanelBarHandler, QKPanelBarHandler>(
                                                               "ui::QKBasePanelBarHandler"));
        NEBClasses::registerClass(
            "qkeffectpaintbarhandler",
            NEBClass::define<QKEffectPaintBarHandler, QKPanelBarHandler>("ui::QKEffectPaintBarHandler"));
        NEBClasses::registerClass("qkbrushbarhandler", NEBClass::define<QKBrushBarHandler, QKPanelBarHandler>(
                                                           "ui::QKBrushBarHandler"));
        // Builds on QKPanelBarHandler, not on the popup handler its name recalls, so changes to
        // QKPopupBarHandler do not affect it.
        NEBClasses::registerClass(
            "qkfontpopupbarhandler",
            NEBClass::define<QKFontPopupBarHandler, QKPanelBarHandler>("ui::QKFontPopupBarHandler"));
        // The value carries no meaning; it only gives the static something to be initialised with.
        return true;
    }();
    (void)defined;
}

}  // namespace ui
