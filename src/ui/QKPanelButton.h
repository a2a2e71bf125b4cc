#pragma once

#include <memory>
#include <string>

#include "ui/QKBasePanelButton.h"

namespace ui {

class QKPanelModelInterface;
class QKPanelModule;

// The panel button of the editor's bars: it opens and closes its panel through its
// document model (XML attribute "model", or set in code), so a model-bound panel gets
// the model. Its parent counts only when it is a model-bound panel; otherwise the
// panel opens with no parent and a second tap closes every panel of the model's
// container. The panel module id goes on unchecked. Without a model a tap opens
// nothing, sends nothing and leaves a note in the debug output.
class QKPanelButton : public QKBasePanelButton {
public:
    virtual std::shared_ptr<QKPanelModelInterface> get_model() const { return iModel.lock(); }
    virtual void set_model(const std::shared_ptr<QKPanelModelInterface>& model) { iModel = model; }

    std::shared_ptr<QKBasePanelModule> openPanel(const aeris::Point& position) override;
    void closeChildrens() override;

    void postCreate() override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    std::string className() const override { return "QKPanelButton"; }

protected:
    std::shared_ptr<QKPanelModule> modelParent() const;

    std::weak_ptr<QKPanelModelInterface> iModel;
};

}  // namespace ui
