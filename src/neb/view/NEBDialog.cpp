#include "neb/view/NEBDialog.h"

#include "neb/view/NEBWorkspace.h"

namespace neb {

NEBDialog::NEBDialog() = default;
NEBDialog::~NEBDialog() = default;

void NEBDialog::construct(const aeris::XML& xml) {
    NEBWindow::construct(xml);
    iType = TYPE_DIALOG;
    iLayer = LAYER_DIALOG;
}

void NEBDialog::readXML() {
    NEBWindow::readXML();
    if (iXML.hasAttribute("centerPosition")) iCenterPosition = iXML.attribute("centerPosition") == "true";
    if (iXML.hasAttribute("clickModal")) iClickModal = iXML.attribute("clickModal") == "true";
}

void NEBDialog::openDialog() { requireWorkspace()->openDialog(sharedAs<NEBDialog>()); }

void NEBDialog::closeDialog() { requireWorkspace()->closeDialog(sharedAs<NEBDialog>()); }

void NEBDialog::startModal() {
    iResponse.clear();
    openDialog();
}

void NEBDialog::runModal() { startModal(); }

void NEBDialog::stopModal(const std::string& response) {
    iResponse = response;
    closeDialog();
}

}  // namespace neb
