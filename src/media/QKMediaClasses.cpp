#include "media/QKMediaClasses.h"

#include "media/QKMediaCollector.h"
#include "media/QKMediaHandler.h"
#include "media/QKMediaListControl.h"
#include "media/QKMediaManager.h"
#include "media/QKMediaViewController.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "ui/QKGalleryPathControl.h"

namespace media {

void QKMediaClasses::define() {
    static const bool defined = [] {
        using neb::NEBClass;
        using neb::NEBClasses;
        NEBClasses::registerClass("qkmediahandler",
                                  NEBClass::define<QKMediaHandler, neb::NEBMessageHandler>("media::QKMediaHandler"));
        NEBClasses::registerClass("qkmediamanager",
                                  NEBClass::define<QKMediaManager, neb::NEBModule>("media::QKMediaManager"));
        NEBClasses::registerClass("qkmediacollector",
                                  NEBClass::define<QKMediaCollector, neb::NEBModule>("media::QKMediaCollector"));
        NEBClasses::registerClass("qkmediacollectorview",
                                  NEBClass::define<QKMediaCollectorView, neb::NEBView>("media::QKMediaCollectorView"));
        NEBClasses::registerClass("qkmedialistcontrol",
                                  NEBClass::define<QKMediaListControl, neb::NEBControl>("media::QKMediaListControl"));
        NEBClasses::registerClass("qkdelegateimageview",
                                  NEBClass::define<QKDelegateImageView, neb::NEBImageView>("media::QKDelegateImageView"));
        NEBClasses::registerClass("qkmediatabbarcontrol",
                                  NEBClass::define<QKMediaTabBarControl, neb::NEBControl>("media::QKMediaTabBarControl"));
        NEBClasses::registerClass(
            "qkmediacurtaincontrol", NEBClass::define<QKMediaCurtainControl, neb::NEBControl>("media::QKMediaCurtainControl"));
        NEBClasses::registerClass("qkmedianavigationcontroller",
                                  NEBClass::define<QKMediaNavigationController, ui::QKNavigationController>(
                                      "media::QKMediaNavigationController"));
        NEBClasses::registerClass(
            "qkgallerypathcontrol", NEBClass::define<ui::QKGalleryPathControl, neb::NEBControl>("ui::QKGalleryPathControl"));
        return true;
    }();
    (void)defined;
}

}  // namespace media
