// Window preferences. These are the simplest forms the rest of the workspace relies on:
// the layout is written as an empty record and nothing is read back.

#include "neb/view/NEBWorkspace.h"

namespace neb {

aeris::XML NEBWorkspace::writeWindowPrefXML() {
    aeris::XML prefs = aeris::XML::element("windowPrefs");
    prefs.setAttribute("windowsAsTabs", iTabbedWindows ? "true" : "false");
    prefs.appendChild(aeris::XML::element("windows"));
    return prefs;
}

void NEBWorkspace::readWindowPrefXML(const aeris::XML&) {}

void NEBWorkspace::windowPrefsChange() {
    iWindowPrefsDirty = true;
}

}  // namespace neb
