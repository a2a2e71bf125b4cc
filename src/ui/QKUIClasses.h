#pragma once

namespace ui {

// Puts the panel system's 20 classes in the class registry under their element names,
// "qk" and the class name in lower case ("qkbasecontainerview", "qkpanelview",
// "qkbasepanelmodule", "qkpanelmodule", "qkbaselistpanelmodule", "qkbaselistpanelview",
// "qkcolumnlistpanelmodule", "qkcolumnlistpanelview", "qkaboutscrollview", "qkhtmlview",
// "qkhtmlpanelview", "qkbasepanelbutton", "qkpanelbutton", "qkpopup",
// "qkalertpanelmodule", "qksliderpanelmodule", "qkmediamanagerpanelmodule",
// "qkmediapublishmanagerpanelmodule", "qkcontainerview", "qkdelegatepanelview"), and
// defines QKWorkspace, whose id the shell registers. Ids are matched exactly. Once per
// process; the caller consolidates the registry.
class QKUIClasses {
public:
    static void define();
};

}  // namespace ui
