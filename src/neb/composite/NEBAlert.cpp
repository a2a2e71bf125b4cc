#include "neb/composite/NEBAlert.h"

#include <algorithm>
#include <cmath>

#include "neb/application/NEBModule.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NullReference.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

namespace {

template <class T>
std::shared_ptr<T> alertPartFor(const aeris::XML& xml, const char* attribute) {
    if (!xml.hasAttribute(attribute)) return nullptr;
    return std::dynamic_pointer_cast<T>(NEBCoreUtils::getObjectForID(xml.attribute(attribute)));
}

}  // namespace

void NEBAlert::postCreate() {
    NEBDialog::postCreate();
    iMainText = alertPartFor<NEBText>(iXML, "mainText");
    iSubText = alertPartFor<NEBText>(iXML, "subText");
    iIcon = alertPartFor<NEBImageView>(iXML, "icon");
}

void NEBAlert::throwMissing(const char* part) const {
    std::string what = part;
    what += " of ";
    what += toString();
    throwNullReference(what);
}

std::shared_ptr<NEBButton> NEBAlert::button(const NEBViewPtr& view) const {
    return std::dynamic_pointer_cast<NEBButton>(view);
}

std::string NEBAlert::get_image() const {
    auto image = iIcon ? iIcon->get_image() : nullptr;
    return image ? image->get_resID() : std::string();
}

void NEBAlert::set_image(const std::string& id) {
    if (!iIcon) return;
    iIcon->set_image(NEBImageResource::loadImage(id));
    iIcon->refreshGraphics(REFRESH_ALL);
}

void NEBAlert::setButtonTitle(const std::string& otherTitle, const std::string& cancelTitle,
                              const std::string& okTitle) {
    auto ok = button(iOkButton);
    auto cancel = button(iCancelButton);
    auto other = button(iOtherButton);
    if (!other) throwMissing("other button");
    if (!cancel) throwMissing("Cancel button");
    if (!ok) throwMissing("OK button");
    other->set_title(otherTitle);
    cancel->set_title(cancelTitle == CANCEL_TITLE
                          ? NEBLocale::getStringForKey("$$$/NEBAlert/button/title/Cancel=Cancel")
                          : cancelTitle);
    ok->set_title(okTitle == OK_TITLE ? NEBLocale::getStringForKey("$$$/NEBAlert/button/title/OK=OK") : okTitle);
}

void NEBAlert::refreshControlSize() {
    auto ok = button(iOkButton);
    if (!ok) throwMissing("OK button");
    auto cancel = button(iCancelButton);
    auto other = button(iOtherButton);
    const double w = std::max(ok->calcMinWidth(), cancel ? cancel->calcMinWidth() : 0.0);
    ok->sizeTo(w + 20, ok->get_height());
    if (cancel) cancel->sizeTo(w + 20, cancel->get_height());
    if (other) other->sizeTo(std::floor(other->calcMinWidth() + 20), other->get_height());
}

void NEBAlert::refreshDialogSize() {
    auto ok = button(iOkButton);
    if (!ok) throwMissing("OK button");
    if (!iMainText) throwMissing("main text");
    if (!iSubText) throwMissing("sub text");
    auto cancel = button(iCancelButton);
    auto other = button(iOtherButton);
    const double P = PADDING;
    double mainH = iMainText->getTextHeight();
    double ratio = mainH / iMainText->get_width();
    const double okH = ok->get_height();
    const aeris::Rectangle r = getContentViewRect(false);
    const double top = std::floor(r.y + iMainText->get_y() + 2 * P);
    const double need =
        ok->get_width() + (cancel ? cancel->get_width() + 10 : 10) + (other ? other->get_width() + 10 : 10) + 2 * P;
    int widened = 0;
    while (need > iWidth && widened < 2) {
        sizeTo(iWidth + 100, iHeight);
        ++widened;
    }
    double subH = iSubText->getTextHeight();
    iSubText->sizeTo(iSubText->get_width(), subH);
    ratio = std::max(ratio, subH / iSubText->get_width());
    while (ratio > 1.5 && widened < 2) {
        sizeTo(iWidth + 100, iHeight);
        subH = iSubText->getTextHeight();
        const double subRatio = subH / iSubText->get_width();
        mainH = iMainText->getTextHeight();
        ratio = std::max(mainH / iMainText->get_width(), subRatio);
        ++widened;
    }
    // The button row goes below the icon too, however short the texts.
    const double iconBottom = iIcon ? iIcon->get_y() + iIcon->get_height() : 0;
    const double bottomInset = iHeight - (r.y + r.height);
    const double height =
        std::max(std::floor(top + mainH + subH + okH), std::ceil(r.y + iconBottom + P + okH + P / 2 + bottomInset));
    const double subY = std::floor(iMainText->get_y() + mainH + P / 2);
    sizeTo(iWidth, height);
    iMainText->sizeTo(iMainText->get_width(), mainH + 20);
    iSubText->moveTo(iSubText->get_x(), subY);
    iSubText->sizeTo(iMainText->get_width(), subH + 20);
    // The row keeps half a padding from the content's bottom in any window look: the
    // content starts below a title bar in some and at the window's top in others.
    const double rowY = std::floor(getContentViewRect(false).height - P / 2 - okH);
    for (const auto& view : {iOkButton, iCancelButton, iOtherButton})
        if (auto b = button(view)) b->moveTo(b->get_x(), rowY);
}

void NEBAlert::refreshDialogPosition() {
    auto workspace = getWorkspace();
    if (!workspace) throwMissing("workspace");
    const double w = workspace->get_width();
    const double h = workspace->get_height();
    moveTo(std::floor((w - iWidth) / 2), std::floor((h - iHeight) / 2 - h / 10));
}

std::shared_ptr<NEBButton> NEBAlert::setButtonPosition(const std::shared_ptr<NEBButton>& which,
                                                       const std::shared_ptr<NEBAlert>& alert) {
    if (!which || !alert) return which;
    auto ok = alert->button(alert->iOkButton);
    if (!ok) return which;
    const double width = alert->get_width();
    if (which == ok) {
        which->moveTo(std::floor(width - ok->get_width() - PADDING), which->get_y());
    } else if (which == alert->iCancelButton && which->get_visible()) {
        which->moveTo(std::floor(width - ok->get_width() - (which->get_width() + 10) - PADDING), which->get_y());
    }
    return which;
}

void NEBAlert::runAlert(const std::shared_ptr<NEBStateMessage>& stateMessage, const std::string& mainText,
                        const std::string& subText) {
    if (iMainText) {
        iMainText->set_text(mainText);
        iMainText->refreshGraphics(REFRESH_ALL);
    }
    if (iSubText) {
        iSubText->set_text(subText);
        iSubText->refreshGraphics(REFRESH_ALL);
    }
    for (const auto& view : {iCancelButton, iOtherButton}) {
        auto b = button(view);
        if (!b) continue;
        b->set_visible(b->get_title() != DONT_SHOW);
        b->refreshGraphics(REFRESH_ALL);
    }
    refreshControlSize();
    refreshDialogSize();
    refreshDialogPosition();
    const auto self = sharedAs<NEBAlert>();
    setButtonPosition(button(iOkButton), self);
    if (iCancelButton) setButtonPosition(button(iCancelButton), self);
    if (iOtherButton) setButtonPosition(button(iOtherButton), self);
    startModal(stateMessage, RESPONSE_OK, RESPONSE_CANCEL, RESPONSE_OTHER);
}

void NEBAlert::stopModal(const std::string& response) {
    if (!get_isRunning()) return;
    const auto self = sharedAs<NEBAlert>();
    NEBDialog::stopModal(response);
    if (auto module = iModule) {
        iModule = nullptr;
        module->deleteModule();
    }
}

void NEBAlert::deleteView() {
    iModule = nullptr;
    NEBDialog::deleteView();
}

std::shared_ptr<NEBAlert> NEBAlert::createAlert(const std::string& moduleId) {
    auto module = NEBModule::createFromResource(moduleId);
    if (!module) {
        std::string what = "module resource \"";
        what += moduleId;
        what += "\" of NEBAlert.createAlert";
        throwNullReference(what);
    }
    auto alert = std::dynamic_pointer_cast<NEBAlert>(module->get_mainObject());
    if (!alert) {
        module->deleteModule();
        std::string what = "alert of module \"";
        what += moduleId;
        what += "\"";
        throwNullReference(what);
    }
    alert->set_module(module);
    return alert;
}

void NEBAlert::show(const char* icon, const NEBObjectPtr& target, const std::string& selector,
                    const std::string& mainText, const std::string& subText, const std::string& otherTitle,
                    const std::string& cancelTitle, const std::string& okTitle,
                    const std::shared_ptr<NEBStateMessage>& stateMessage) {
    auto answer = stateMessage ? stateMessage : std::make_shared<NEBStateMessage>(selector, target, "None");
    auto alert = createAlert(NEB_ALERT);
    try {
        alert->setButtonTitle(otherTitle, cancelTitle, okTitle);
        alert->set_image(icon);
        alert->runAlert(answer, mainText, subText);
    } catch (...) {
        // A layout that lacks a part shows nothing and leaves nothing behind.
        if (alert->get_isRunning()) alert->closeDialog();
        if (auto module = alert->get_module()) module->deleteModule();
        throw;
    }
}

void NEBAlert::warning(const NEBObjectPtr& target, const std::string& selector, const std::string& mainText,
                       const std::string& subText, const std::string& otherTitle, const std::string& cancelTitle,
                       const std::string& okTitle, const std::shared_ptr<NEBStateMessage>& stateMessage) {
    show(WARNING_ICON, target, selector, mainText, subText, otherTitle, cancelTitle, okTitle, stateMessage);
}

void NEBAlert::info(const NEBObjectPtr& target, const std::string& selector, const std::string& mainText,
                    const std::string& subText, const std::string& otherTitle, const std::string& cancelTitle,
                    const std::string& okTitle, const std::shared_ptr<NEBStateMessage>& stateMessage) {
    show(INFO_ICON, target, selector, mainText, subText, otherTitle, cancelTitle, okTitle, stateMessage);
}

void NEBAlert::error(const NEBObjectPtr& target, const std::string& selector, const std::string& mainText,
                     const std::string& subText, const std::string& otherTitle, const std::string& cancelTitle,
                     const std::string& okTitle, const std::shared_ptr<NEBStateMessage>& stateMessage) {
    show(ERROR_ICON, target, selector, mainText, subText, otherTitle, cancelTitle, okTitle, stateMessage);
}

}  // namespace neb
