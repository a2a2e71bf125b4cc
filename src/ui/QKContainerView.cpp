/*
 * Connects the base container to a document model: model-bound panels open through it, and resizes
 * and changes of the panel stack are passed on to it. The model is held weakly, so once it is gone
 * these notices are dropped.
 */
#include "ui/QKContainerView.h"

#include "neb/core/NEBCoreUtils.h"
#include "ui/QKPanelModule.h"

namespace ui {

void QKContainerView::postCreate() {
    QKBaseContainerView::postCreate();
    const std::string id = iXML.isNull() ? std::string() : iXML.attribute("model");
    // An id that yields no such model empties iModel, replacing one set before this call.
    iModel = std::dynamic_pointer_cast<QKPanelModelInterface>(neb::NEBCoreUtils::getObjectForID(id));
}

void QKContainerView::openPanelModule(const std::shared_ptr<QKBasePanelModule>& module,
                                      const neb::NEBObjectPtr& target) {
    auto bound = std::dynamic_pointer_cast<QKPanelModule>(module);
    if (!bound) {
        QKBaseContainerView::openPanelModule(module, target);
        return;
    }
    bound->openPanelModuleWithModel(get_model(), target);
}

void QKContainerView::resizeView(double width, double height) {
    QKBaseContainerView::resizeView(width, height);
    if (auto model = get_model()) model->arrangeOrientation();
}

void QKContainerView::panelStackChanged() {
    if (auto model = get_model()) model->panelsChanged();
}

}  // namespace ui
