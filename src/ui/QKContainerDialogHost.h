#pragma once

#include <map>
#include <memory>
#include <string>

#include "utils/QKDialogPanelHost.h"

namespace neb {
class NEBObject;
}

namespace ui {

class QKBaseContainerView;
class QKBasePanelModule;

// The start-up dialogs' panels (agreement, analytics opt-in) in a container view: each
// dialog is the panel module of its resource, opened centred with the keep-open flag
// over the container's topmost panel (its parent), with the module id as reference id
// and made the workspace's modal view. Closing closes every panel above the parent and
// clears the modal view. Named objects are the module's reference dispatcher's: texts
// and buttons take a text (redrawn), views a visibility; an unknown dialog or name does
// nothing. Growing runs a size transition of "panelView" (else the panel's view) whose
// end sends `selectorAtEnd` to the dialog's target. Main thread only.
class QKContainerDialogHost : public utils::QKDialogPanelHost {
public:
    // `offset` is the distance the opening transition moves the panel in.
    explicit QKContainerDialogHost(const std::shared_ptr<QKBaseContainerView>& container, double offset = 0);
    ~QKContainerDialogHost() override;

    void openDialog(const std::string& moduleId, const std::shared_ptr<neb::NEBMessageHandler>& target) override;
    void closeDialog(const std::string& moduleId) override;
    void growDialog(const std::string& moduleId, double extraHeight, double durationMs,
                    const std::string& selectorAtEnd) override;
    void setObjectText(const std::string& moduleId, const std::string& object, const std::string& text) override;
    void setObjectVisible(const std::string& moduleId, const std::string& object, bool visible) override;

    // The open dialog's panel, or null.
    std::shared_ptr<QKBasePanelModule> dialog(const std::string& moduleId) const;

private:
    struct OpenDialog {
        std::shared_ptr<QKBasePanelModule> module;
        std::weak_ptr<QKBasePanelModule> parent;
        std::weak_ptr<neb::NEBMessageHandler> target;
    };
    std::shared_ptr<neb::NEBObject> object(const std::string& moduleId, const std::string& name) const;

    std::weak_ptr<QKBaseContainerView> iContainer;
    double iOffset = 0;
    std::map<std::string, OpenDialog> iOpen;
};

}  // namespace ui
