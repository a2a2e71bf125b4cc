#pragma once

#include <memory>
#include <string>

#include "neb/view/NEBWindow.h"

namespace neb {

// A modal window: the workspace stacks open dialogs, ends the responder chain at the top
// one and keeps presses from the windows below. Its element may set "centerPosition"
// (keep it centred horizontally and at a third of the height) and "clickModal" (a press
// outside ends it with the OK response, and the windows below stay active).
//
// The runtime has no nested event loop, so runModal shows the dialog like startModal and
// returns; the answer arrives through stopModal, which closes the dialog and keeps the
// response.
class NEBDialog : public NEBWindow {
public:
    static constexpr const char* RESPONSE_OK = "responseOk";
    static constexpr const char* RESPONSE_CANCEL = "responseCancel";
    static constexpr const char* RESPONSE_OTHER = "responseOther";

    NEBDialog();
    ~NEBDialog() override;

    virtual bool get_centerPosition() const { return iCenterPosition; }
    virtual void set_centerPosition(bool center) { iCenterPosition = center; }
    virtual bool get_clickModal() const { return iClickModal; }
    virtual void set_clickModal(bool clickModal) { iClickModal = clickModal; }
    // The response given to stopModal; empty while the dialog runs.
    virtual const std::string& get_response() const { return iResponse; }

    // Through the application's workspace (null-reference error without one).
    virtual void openDialog();
    virtual void closeDialog();
    virtual void startModal();
    virtual void runModal();
    virtual void stopModal(const std::string& response);

    void readXML() override;

protected:
    void construct(const aeris::XML& xml) override;

    bool iCenterPosition = false;
    bool iClickModal = false;
    std::string iResponse;
};

using NEBDialogPtr = std::shared_ptr<NEBDialog>;

}  // namespace neb
