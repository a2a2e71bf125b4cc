#pragma once

#include <memory>
#include <string>

#include "ui/QKBasePanelModule.h"

namespace ui {

// What an editor panel needs of its document model: the container its panels open in.
// The document model fills it in; tests use a stand-in.
class QKPanelModelInterface {
public:
    virtual ~QKPanelModelInterface() = default;
    virtual std::shared_ptr<QKBaseContainerView> get_containerView() const = 0;
    // Arranges the editor's bars for the current orientation (the container was resized).
    virtual void arrangeOrientation() {}
    // A panel opened in the container or closed (what lies beside it may make room).
    virtual void panelsChanged() {}
};

// A panel bound to a document model.
class QKPanelModule : public QKBasePanelModule {
public:
    virtual std::shared_ptr<QKPanelModelInterface> get_model() const { return iModel.lock(); }
    virtual void set_model(const std::shared_ptr<QKPanelModelInterface>& model) { iModel = model; }
    // Records the model, then opens in the model's container.
    virtual void openPanelModuleWithModel(const std::shared_ptr<QKPanelModelInterface>& model,
                                          const neb::NEBObjectPtr& target);
    std::string className() const override { return "QKPanelModule"; }

    // Opens in the model's container; null when the opened module is no QKPanelModule
    // (that one stays open) and, with nothing opened, when the model has no container.
    static std::shared_ptr<QKPanelModule> openPanel(const std::shared_ptr<QKPanelModelInterface>& model,
                                                    const std::shared_ptr<QKBasePanelModule>& parent,
                                                    const std::string& moduleID, const neb::NEBObjectPtr& target,
                                                    int positionMode, aeris::Point* position,
                                                    const std::string& refID = "", double offset = 0);
    static void closeChildren(const std::shared_ptr<QKPanelModelInterface>& model,
                              const std::shared_ptr<QKBasePanelModule>& panel);
    static void forceCloseChildren(const std::shared_ptr<QKPanelModelInterface>& model,
                                   const std::shared_ptr<QKBasePanelModule>& panel);

protected:
    std::weak_ptr<QKPanelModelInterface> iModel;
};

}  // namespace ui
