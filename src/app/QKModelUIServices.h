#pragma once

#include "editor/app/QKModelServices.h"

namespace app {

// The document model's neighbours as the application has them: the panel system (list
// and grid panels as menus, the container's panels, transitions, alerts, number fields),
// the application's clipboard and the image processors (through the processor manager,
// whose progress and debug lines reach the application). The document builds its tools
// itself, from the "toolManager" resource.
class QKModelUIServices : public editor::app::QKModelServices {
public:
    // Installs one for the model to use.
    static void install();

    void openPanel(editor::app::QKModel& model, const std::string& moduleID, const std::string& refID) override;
    bool runDocumentCommand(const std::string& key) override;
    void forceCloseChildren(editor::app::QKModel& model) override;
    std::vector<double> panelTops(editor::app::QKModel& model) override;
    std::vector<double> bottomPanelTops(editor::app::QKModel& model) override;
    std::vector<PanelBox> panelBoxes(editor::app::QKModel& model) override;
    std::shared_ptr<editor::app::QKMenuPanel> menuPanel(const neb::NEBObjectPtr& module) override;
    void transitionView(editor::app::QKModel& model, const std::string& selector,
                        const std::shared_ptr<neb::NEBView>& view, int type, const aeris::Point& value,
                        int duration) override;
    void showAlert(editor::app::QKModel& model, const std::string& title, const std::string& message,
                   const std::string& cancelTitle, const std::string& okTitle) override;
    void bindContainer(editor::app::QKModel& model) override;
    neb::NEBObjectPtr getProcessorForID(const std::string& id, const std::string& className) override;
    void startUIFilter(editor::app::QKModel& model, const neb::NEBObjectPtr& processor) override;
    // The camera fill is offered where it found a camera.
    bool isCameraAvailable(const neb::NEBObjectPtr& processor) override;
    void startGPUUIFilter(editor::app::QKModel& model, const neb::NEBObjectPtr& processor) override;
    void applyFilterDirect(editor::app::QKModel& model, const std::string& processorID,
                           const std::vector<std::string>& parameters, bool limitToSelection) override;
    void startUI(editor::app::QKModel& model, const neb::NEBObjectPtr& processor) override;
    void releaseProcessors(editor::app::QKModel& model) override;
    bool clipboardHasImage() override;
    bool canvasInteractionRunning() override;
    std::shared_ptr<aeris::BitmapData> clipboardImage() override;
};

}  // namespace app
