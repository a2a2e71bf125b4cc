#include "media/facebook/QKCommentTextEditPanelModule.h"

#include <algorithm>
#include <cmath>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/text/TextField.h"
#include "media/facebook/QKCommentFacebookTable.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/view/NEBText.h"
#include "ui/QKImage.h"
#include "ui/QKPanelView.h"
#include "ui/QKTextField.h"

namespace media {

namespace {

constexpr const char* kMoveDown = "moveDown";
// The field's right edge is kept between these distances from the view's right side.
constexpr double kNarrowFrom = 490;
constexpr double kWidenFrom = 528;
// Between the field and a list beside it, and the window's edges.
constexpr double kListGap = 10;

}  // namespace

QKCommentTextEditPanelModule::QKCommentTextEditPanelModule()
    // Without a target until the field is left: a message owning its panel would keep it alive.
    : iMoveStateMsg(std::make_shared<neb::NEBStateMessage>(kMoveDown, nullptr)) {}

void QKCommentTextEditPanelModule::defineClass() {
    neb::NEBClass::define<QKCommentTextEditPanelModule, ui::QKBasePanelModule>("media::QKCommentTextEditPanelModule");
}

template <class T>
std::shared_ptr<T> QKCommentTextEditPanelModule::part(const std::string& name) const {
    auto refs = get_refDispatcher();
    return refs ? refs->get_objects().get(name).asObject<T>() : nullptr;
}

std::string QKCommentTextEditPanelModule::text() const { return iTextField ? iTextField->get_text() : std::string(); }

void QKCommentTextEditPanelModule::close() {
    iMoveStateMsg->set_target(nullptr);
    if (iPreviewBitmapData) iPreviewBitmapData->dispose();
    iPreviewBitmapData = nullptr;
}

void QKCommentTextEditPanelModule::setupTextEditing(const std::shared_ptr<QKCommentFacebookTable>& detailTable,
                                                    const std::string& text, const std::string& restrictedChars) {
    iDetailTable = detailTable;
    iTextField = part<ui::QKTextField>("editTextField");
    iHintText = part<neb::NEBText>("hintText");
    iShareButton = part<neb::NEBButton>("shareButton");
    iBottomImageView = part<neb::NEBView>("bottomImageView");
    if (iBottomImageView) {
        iBottomImageViewBehaveY = iBottomImageView->get_sizeBehaveY();
        iBottomImageView->set_sizeBehaveY("top");
    }
    if (iHintText) {
        auto clip = iHintText->get_themeData().get("clip").asObject<aeris::MovieClip>();
        for (const char* size : {"small", "large"}) {
            auto holder = clip ? std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(clip->getChildByName(size)) : nullptr;
            auto field = holder ? std::dynamic_pointer_cast<aeris::TextField>(holder->getChildByName("textField")) : nullptr;
            if (field) field->setTextColor(HINT_COLOR);
        }
        iHintText->refreshGraphics("");
    }
    auto view = get_view();
    if (view && iTextField) {
        const double W = view->get_width();
        const double right = iTextField->get_x() + iTextField->get_width();
        double change = 0;
        if (detailTable && detailTable->get_x() > iTextField->get_x()) {
            // The list beside the field, as the comments panel lays it out in landscape.
            change = detailTable->get_x() - kListGap - right;
        } else if (detailTable && detailTable->get_y() >= iTextField->get_y() + iTextField->get_height()) {
            // The list below it (portrait): the field takes the window's width.
            change = W - kListGap * 2 - right;
        } else if (right > W - kNarrowFrom) {
            change = -(right - (W - kNarrowFrom));
        } else if (W - kWidenFrom - right > 0) {
            change = W - kWidenFrom - right;
        }
        if (change != 0) {
            iTextField->sizeTo(iTextField->get_width() + change, iTextField->get_height());
            if (iHintText) iHintText->sizeTo(iHintText->get_width() + change, iHintText->get_height());
        }
        // Share ends where the field does, clear of the list beside it.
        const double end = iTextField->get_x() + iTextField->get_width();
        if (iShareButton && iShareButton->get_x() + iShareButton->get_width() > end)
            iShareButton->moveTo(end - iShareButton->get_width(), iShareButton->get_y());
        if (auto image = part<neb::NEBView>("imageView");
            image && iBottomImageView && iBottomImageView->get_x() + image->get_x() + image->get_width() > end)
            image->sizeTo(std::max(0.0, end - iBottomImageView->get_x() - image->get_x()), image->get_height());
    }
    if (view && iDetailTable) {
        iDetailTable->removeFromSuperview();
        view->addSubview(iDetailTable);
        // The preview lies above the borrowed list.
        if (iBottomImageView) {
            iBottomImageView->removeFromSuperview();
            view->addSubview(iBottomImageView);
        }
    }
    if (iTextField) {
        iTextField->set_text(text);
        if (!restrictedChars.empty()) iTextField->set_restrictedChars(restrictedChars);
        iTextField->assignFocus();
    }
    updateControlBar();
}

void QKCommentTextEditPanelModule::setupPreviewImage(const std::shared_ptr<ui::QKImage>& image) {
    auto shown = image ? image->get_displayObject() : nullptr;
    if (!shown || !(image->get_width() >= 1) || !(image->get_height() >= 1)) return;
    if (iPreviewBitmapData) iPreviewBitmapData->dispose();
    iPreviewBitmapData = std::make_shared<aeris::BitmapData>(static_cast<int>(image->get_width()),
                                                             static_cast<int>(image->get_height()), true, 0);
    iPreviewBitmapData->draw(shown);
    auto picture = neb::NEBObject::create<neb::NEBImage>();
    picture->initFromDisplayObject(std::make_shared<aeris::Bitmap>(iPreviewBitmapData, "auto", true));
    if (auto view = part<neb::NEBImageView>("imageView")) {
        view->set_image(picture);
        view->refreshGraphics("");
    }
}

void QKCommentTextEditPanelModule::updateControlBar() {
    if (!iTextField || !iBottomImageView || !get_view()) return;
    const double underField = std::trunc(iTextField->get_y() + iTextField->get_height() + 2);
    const double halfway = std::trunc((get_view()->get_height() + 1) / 2 - iBottomImageView->get_height());
    iBottomImageView->moveTo(iBottomImageView->get_x(), std::max(underField, halfway));
}

void QKCommentTextEditPanelModule::giveDetailTableBack() {
    if (!iDetailTable) return;
    iDetailTable->removeFromSuperview();
    iDetailTable = nullptr;
}

void QKCommentTextEditPanelModule::textChanged() {
    const bool typed = !text().empty();
    if (typed && iHintText) iHintText->set_visible(false);
    if (iShareButton && iShareButton->get_enabled() != typed) {
        iShareButton->set_enabled(typed);
        iShareButton->refreshGraphics("");
    }
}

bool QKCommentTextEditPanelModule::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) {
    const std::string& selector = msg->get_selector();
    auto self = sharedAs<neb::NEBObject>();
    if (selector == "text") {
        textChanged();
        return true;
    }
    if (selector == EDITING_CANCELED || selector == EDITING_DONE) {
        giveDetailTableBack();
        neb::NEBControlMessage::send(get_target(), selector, self, neb::NEBControlMessage::STATE_NONE);
        return true;
    }
    if (selector == ui::QKTextField::CHANGE_CLICKIN) {
        iMoveStateMsg->set_target(nullptr);
        updateControlBar();
        return true;
    }
    if (selector == ui::QKTextField::CHANGE_CLICKOUT) {
        iMoveStateMsg->set_target(self);
        iMoveStateMsg->sendLater(MOVE_DELAY_MS);
        return true;
    }
    return QKBasePanelModule::controlMessage(msg);
}

bool QKCommentTextEditPanelModule::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    const std::string& selector = msg->get_selector();
    if (selector == kMoveDown) {
        // Delivered: the message lets go of this panel until the field is left again.
        iMoveStateMsg->set_target(nullptr);
        if (iBottomImageView && get_view()) {
            iBottomImageView->moveTo(0, get_view()->get_height() - iBottomImageView->get_height());
            iBottomImageView->set_sizeBehaveY(iBottomImageViewBehaveY);
        }
        return true;
    }
    if (selector == "alertPanel") {
        if (iTextField) iTextField->assignFocus();
        return true;
    }
    return false;
}

}  // namespace media
