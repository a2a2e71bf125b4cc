#pragma once

#include <memory>
#include <string>

#include "editor/processor/QKPanelImageProcessor.h"

namespace aeris {
class Point;
}

namespace editor::processor {

// What the processors that change only the selection share: their panel opened over the
// document, its life-cycle messages handed to the four panel hooks (only for the panel of
// their own reference id), and the modal state, canvas input and selection outline taken
// while it is open and given back when it closes.
class QKSelectionPanelProcessor : public QKPanelImageProcessor {
public:
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;

    virtual void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) = 0;
    virtual void didSetupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) = 0;
    virtual void willClosePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) = 0;
    virtual void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) = 0;

protected:
    explicit QKSelectionPanelProcessor(std::string refID);

    // The panel of `moduleID` over the document's container, at the bottom, kept open by
    // touches outside it.
    void openPanel(const std::shared_ptr<app::QKModel>& model, const char* moduleID, aeris::Point* at);
    bool ours(const std::shared_ptr<::ui::QKBasePanelModule>& module) const;
    // At set-up: canvas input to this processor, its module's messages too, the outline
    // hidden, the document modal.
    void enterPanel(app::QKModel& model, const std::shared_ptr<::ui::QKBasePanelModule>& module);
    // At the close: all of that given back.
    void leavePanel(app::QKModel& model);

private:
    std::string iRefID;
};

}  // namespace editor::processor
