#pragma once

namespace neb {

// What a dialog needs of the buttons its keys press: whether the button takes a press and
// the press itself (the button's control message). The buttons live above the view core,
// so the dialog reaches them through this.
class NEBDialogButtonInterface {
public:
    virtual ~NEBDialogButtonInterface() = default;

    virtual bool dialogButtonEnabled() const = 0;
    virtual void dialogButtonClick() = 0;
};

}  // namespace neb
