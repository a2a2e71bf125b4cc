/*
 * Runs a panel in which a name is typed and confirmed, with a framed picture that is moved to make
 * room while typing. setupTextEditing and setupPreviewImage fill the panel; they find its parts by
 * name, and a part that is not found is passed over. Buttons and text field then report to
 * controlMessage, which hands the outcome to the target, while the delayed move and the alert's
 * answer come back through stateMessage. One reused message, iMoveStateMsg, carries that move and
 * has the panel as its target only from Return until delivery, loss of focus or close.
 */
#include "gallery/QKGalleryEditTextPanelModule.h"

#include <algorithm>
#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "gallery/QKGalleryNames.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBText.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKImage.h"
#include "ui/QKPanelView.h"
#include "ui/QKTextField.h"

namespace gallery {

// setupPreviewImage looks these names up by string, so a name changed there has to change here
// too.
AERIS_ARTWORK_USES("multiImageClip", "layerMask", "layer");

namespace {

constexpr const char* kMoveDown = "moveDown";

}  // namespace

// Only a default: setup copies iTitle into the title view, and set_title merely stores a text, so
// a different title has to be set before setup runs.
QKGalleryEditTextPanelModule::QKGalleryEditTextPanelModule()
    : iTitle(neb::NEBLocale::getStringForKey("$$$/QKGalleryEditTextPanelModule/Rename Project=Rename Project")) {}

void QKGalleryEditTextPanelModule::defineClass() {
    neb::NEBClass::define<QKGalleryEditTextPanelModule, ui::QKBasePanelModule>("app::QKGalleryEditTextPanelModule");
}

// Yields null when there is no dispatcher, so callers test the result each time. The template's
// body is in this source file, so code elsewhere that calls it with a new type would not link.
template <class T>
std::shared_ptr<T> QKGalleryEditTextPanelModule::part(const std::string& name) const {
    auto refs = get_refDispatcher();
    return refs ? refs->get_objects().get(name).asObject<T>() : nullptr;
}

void QKGalleryEditTextPanelModule::setButtonsEnabled(bool enabled) {
    for (const char* name : {"cancelButton", "doneButton"}) {
        if (auto button = part<neb::NEBButton>(name)) {
            button->set_enabled(enabled);
            button->refreshGraphics("");
        }
    }
}

void QKGalleryEditTextPanelModule::setup() {
    // Without a target until Return: a message owning its panel would keep it alive.
    if (!iMoveStateMsg) iMoveStateMsg = std::make_shared<neb::NEBStateMessage>(kMoveDown, nullptr);
    if (auto title = part<neb::NEBText>("titleText")) {
        title->set_text(iTitle);
        title->refreshGraphics("");
    }
    // Cancel and Done stay disabled until didSetup turns them on again.
    setButtonsEnabled(false);
}

void QKGalleryEditTextPanelModule::didSetup() {
    setButtonsEnabled(true);
    if (iTextField) iTextField->assignFocus();
}

void QKGalleryEditTextPanelModule::close() {
    // A move still waiting must not reach a closed panel, nor may the message go on owning it.
    if (iMoveStateMsg) iMoveStateMsg->set_target(nullptr);
    if (iPreviewBitmapData) iPreviewBitmapData->dispose();
    iPreviewBitmapData = nullptr;
    // The masked layer and its mask hold each other: part them so both can go.
    if (iPreviewClip) {
        if (auto layer = iPreviewClip->getChildByName("layer")) layer->setMask(nullptr);
        if (auto parent = iPreviewClip->parent()) parent->removeChild(iPreviewClip);
        iPreviewClip = nullptr;
    }
}

// The second argument is ignored. The text is kept as iOrigText as well as shown, because Done
// later judges the typed name against it.
void QKGalleryEditTextPanelModule::setupTextEditing(const std::string& text, const std::string&, bool verifyTextChange) {
    iOrigText = text;
    iVerifyTextChange = verifyTextChange;
    iTextField = part<ui::QKTextField>("editTextField");
    iBottomImageView = part<neb::NEBView>("bottomImageView");
    if (iBottomImageView) {
        // Read before it is overwritten, since stateMessage restores this value once the picture
        // is back at the bottom.
        iBottomImageViewBehaveY = iBottomImageView->get_sizeBehaveY();
        iBottomImageView->set_sizeBehaveY("top");
    }
    if (iTextField) {
        iTextField->set_text(text);
        iTextField->assignFocus();
    }
    updateControlBar();
}

void QKGalleryEditTextPanelModule::setupPreviewImage(const std::shared_ptr<ui::QKImage>& image) {
    // Written as "not greater than 1" so that a NaN size is refused too. The check also keeps the
    // divisions by w and h below away from zero.
    if (!image || !image->get_displayObject() || !(image->get_width() > 1) || !(image->get_height() > 1)) return;
    const double w = image->get_width(), h = image->get_height();
    iPreviewBitmapData = std::make_shared<aeris::BitmapData>(static_cast<int>(w), static_cast<int>(h), true, 0);
    iPreviewBitmapData->draw(image->get_displayObject());
    auto bitmap = std::make_shared<aeris::Bitmap>(iPreviewBitmapData, "auto", true);
    // The larger ratio makes the picture cover the whole square, and the offsets centre what
    // sticks out. For 276 by 138 the ratios are 0.5 and 1, so s is 1, x is (138 - 276) / 2 = -69
    // and y is 0.
    const double s = std::max(PREVIEW_SIDE / w, PREVIEW_SIDE / h);
    bitmap->setScaleX(s);
    bitmap->setScaleY(s);
    bitmap->setX((PREVIEW_SIDE - w * s) / 2);
    bitmap->setY((PREVIEW_SIDE - h * s) / 2);
    auto artwork = neb::NEBImageResource::loadImage("multiImageClip");
    auto clip = artwork ? artwork->getMovieClip() : nullptr;
    auto holder = part<neb::NEBView>("imageView");
    // Without the clip or its holder nothing is shown, yet the copy drawn above remains available
    // through previewBitmapData until close.
    if (!clip || !holder || !holder->get_displayObject()) return;
    auto mask = clip->getChildByName("layerMask");
    auto layer = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(clip->getChildByName("layer"));
    if (mask) {
        // Leaves a margin of 3 on each side of the frame: 3 + 132 + 3 = 138, which is
        // PREVIEW_SIDE. These numbers do not follow the constant by themselves.
        mask->setX(3);
        mask->setY(3);
        mask->setWidth(132);
        mask->setHeight(132);
    }
    for (const char* child : {"folderClip", "back", "itemText", "selectionBorder", "selectionIcon"})
        if (auto c = clip->getChildByName(child)) clip->removeChild(c);
    clip->setMouseChildren(false);
    if (layer) {
        layer->setX(3);
        layer->setY(3);
        layer->setMask(mask);
        layer->setAlpha(1);
        layer->addChild(bitmap);
    }
    holder->get_drawContainer()->addChild(clip);
    // Kept so that close can undo the mask and take the clip off its parent.
    iPreviewClip = clip;
    holder->refreshGraphics("");
}

void QKGalleryEditTextPanelModule::updateControlBar() {
    if (!iTextField || !iBottomImageView || !get_view()) return;
    // The picture goes 2 below the field, or lower if its bottom edge can still stay within the
    // upper half of the view. With a field ending at 70, a view 600 high and a picture 200 high, a
    // is 72 and b is trunc(300.5 - 200) = 100, so y becomes 100.
    const double a = std::trunc(iTextField->get_y() + iTextField->get_height() + 2);
    const double b = std::trunc((get_view()->get_height() + 1) / 2 - iBottomImageView->get_height());
    iBottomImageView->moveTo(iBottomImageView->get_x(), std::max(a, b));
}

// One message serves twice: first as the question put to the target, then, with its selector
// replaced, as the outcome returned. The caller must therefore read the selector before passing it
// on. Field, target and panel may each be null; a null field counts as empty text and a null
// target as a refusal.
std::shared_ptr<neb::NEBControlMessage> QKGalleryEditTextPanelModule::verifyProjectName(
    const std::shared_ptr<ui::QKBasePanelModule>& panel, const std::shared_ptr<ui::QKTextField>& field,
    const std::string& origText, const neb::NEBObjectPtr& target, const neb::NEBObjectPtr& handler,
    bool verifyTextChange, bool folderMode) {
    auto message = std::make_shared<neb::NEBControlMessage>(TEXT_VERIFICATION, handler, false, "controlStateNone");
    message->set_data(aeris::Value::map());
    const auto ask = [&](const std::string& name, bool& isFile) {
        message->get_data().set("text", name);
        const bool taken = target && target->takeMessage(message);
        // The target may write "isFile" into the message while answering; anything but a bool
        // counts as false.
        const aeris::Value file = message->get_data().get("isFile");
        isFile = file.isBool() && file.asBool();
        return taken;
    };
    const auto outcome =
        QKGalleryNames::verifyProjectName(field ? field->get_text() : std::string(), origText, ask, verifyTextChange, folderMode);
    aeris::Value data = message->get_data();
    data.set("text", outcome.text);
    if (field) {
        field->set_text(outcome.text);
        field->refreshGraphics("");
    }
    message->set_selector(outcome.selector);
    if (outcome.selector == ALERT_VERIFICATION) {
        // The alert answers the handler with this selector, which for this panel ends in
        // stateMessage and puts the focus back in the field.
        auto reply = std::make_shared<neb::NEBStateMessage>(ALERT_VERIFICATION, handler);
        ui::QKAlertPanelModule::showAlert(panel, panel ? panel->get_containerView() : nullptr, panel, outcome.alertTitle,
                                          outcome.alertText, "", ui::QKAlertPanelModule::OK_TITLE, reply);
    }
    return message;
}

bool QKGalleryEditTextPanelModule::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    auto self = sharedAs<neb::NEBObject>();
    if (selector == EDITING_CANCELED) {
        neb::NEBControlMessage::send(get_target(), EDITING_CANCELED, self);
        return true;
    }
    if (selector == EDITING_DONE) {
        auto outcome = verifyProjectName(sharedAs<ui::QKBasePanelModule>(), iTextField, iOrigText, get_target(), self,
                                         iVerifyTextChange, iFolderMode);
        // After an alert the target hears nothing, so the panel stays open for another try.
        // Otherwise the outcome goes out as it is, whether done or canceled.
        if (outcome->get_selector() != ALERT_VERIFICATION && get_target()) get_target()->takeMessage(outcome);
        return true;
    }
    if (selector == ui::QKTextField::CHANGE_CLICKOUT) {
        // Taking the target away calls off a move that Return may have scheduled; the picture is
        // then placed by the field again.
        if (iMoveStateMsg) iMoveStateMsg->set_target(nullptr);
        updateControlBar();
        return true;
    }
    if (selector == ui::QKTextField::CHANGE_RETURN) {
        if (!iMoveStateMsg) iMoveStateMsg = std::make_shared<neb::NEBStateMessage>(kMoveDown, nullptr);
        // The panel owns the message and the message now owns the panel. That cycle lasts until
        // the target is cleared on delivery, on loss of focus or in close.
        iMoveStateMsg->set_target(self);
        iMoveStateMsg->sendLater(MOVE_DELAY_MS);
        return true;
    }
    return QKBasePanelModule::controlMessage(message);
}

bool QKGalleryEditTextPanelModule::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == kMoveDown) {
        // Delivered: the message lets go of this panel until the next Return.
        if (iMoveStateMsg) iMoveStateMsg->set_target(nullptr);
        if (iBottomImageView && get_view()) {
            // Puts the lower edge of the picture on that of the view: heights of 600 and 200 give
            // y = 400. The saved behaviour is restored only after the move.
            iBottomImageView->moveTo(0, get_view()->get_height() - iBottomImageView->get_height());
            iBottomImageView->set_sizeBehaveY(iBottomImageViewBehaveY);
        }
        return true;
    }
    if (selector == ALERT_VERIFICATION) {
        if (iTextField) iTextField->assignFocus();
        return true;
    }
    return false;
}

}  // namespace gallery
