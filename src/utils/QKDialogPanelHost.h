#pragma once

#include <memory>
#include <string>

namespace neb {
class NEBMessageHandler;
}

namespace utils {

// What the start-up dialogs (agreement, analytics opt-in) need of the panel system, which
// lies above this module: open a dialog's panel module centred and modal over the panel it
// belongs to, with the handler as its target; close the panels above that parent and
// clear the modal view; grow the dialog's "panelView" by a height in a transition that
// sends `selectorAtEnd` to the target when done; and reach the named objects of the
// dialog's layout. ui::QKContainerDialogHost implements it on a container view.
class QKDialogPanelHost {
public:
    virtual ~QKDialogPanelHost() = default;
    virtual void openDialog(const std::string& moduleId, const std::shared_ptr<neb::NEBMessageHandler>& target) = 0;
    virtual void closeDialog(const std::string& moduleId) = 0;
    virtual void growDialog(const std::string& moduleId, double extraHeight, double durationMs,
                            const std::string& selectorAtEnd) = 0;
    virtual void setObjectText(const std::string& moduleId, const std::string& object, const std::string& text) = 0;
    virtual void setObjectVisible(const std::string& moduleId, const std::string& object, bool visible) = 0;
};

}  // namespace utils
