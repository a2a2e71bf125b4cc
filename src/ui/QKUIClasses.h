#pragma once

namespace ui {

// Puts the panel system's classes in the class registry under their element names
// ("qkBaseContainerView", "qkPanelView", "qkBasePanelModule", "qkPanelModule",
// "qkBaseListPanelModule", "qkColumnListPanelModule", "qkColumnListPanelView",
// "qkAboutScrollView", "qkhtmlview", "qkBasePanelButton", "qkpopup", and
// "qkpanelview", "qkhtmlpanelview", "qkcolumnlistpanelview", "qkcontainerview",
// "qkpanelbutton", "qkdelegatepanelview"). Once per process; the caller consolidates
// the registry.
class QKUIClasses {
public:
    static void define();
    // Also the slider panel and the media hosts: "qksliderpanelmodule",
    // "qkmediamanagerpanelmodule", "qkmediapublishmanagerpanelmodule".
};

}  // namespace ui
