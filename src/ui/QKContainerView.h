#pragma once

#include <memory>
#include <string>

#include "ui/QKBaseContainerView.h"

namespace ui {

class QKPanelModelInterface;

// The container view of the editor screen, bound to the open document model (XML
// attribute "model", or set in code). A model-bound panel (QKPanelModule) opened here
// takes the model and attaches to the model's container; without a model (or when the
// model has no container) such a panel does not open and a note goes to the debug
// output. Other panels attach to this view as in the base. A resize lets the model
// arrange its bars for the new orientation.
class QKContainerView : public QKBaseContainerView {
public:
    virtual std::shared_ptr<QKPanelModelInterface> get_model() const { return iModel.lock(); }
    virtual void set_model(const std::shared_ptr<QKPanelModelInterface>& model) { iModel = model; }

    void postCreate() override;
    void openPanelModule(const std::shared_ptr<QKBasePanelModule>& module, const neb::NEBObjectPtr& target) override;
    void resizeView(double width, double height) override;
    void panelStackChanged() override;
    std::string className() const override { return "QKContainerView"; }

protected:
    std::weak_ptr<QKPanelModelInterface> iModel;
};

}  // namespace ui
