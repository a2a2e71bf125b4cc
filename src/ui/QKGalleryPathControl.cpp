/*
 * Shows the deepest level of a path as a title, with a back button once there is more than one
 * level. Levels are kept root first in iItemList, and refreshGraphics derives the title and button
 * from its size and last entry. A touch released on the control asks the target for the level
 * above by index; the list itself is left as it is. initGraphics has to have loaded both clips
 * before a refresh can draw anything.
 */
#include "ui/QKGalleryPathControl.h"

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/theme/NEBTheme.h"
#include "ui/QKFieldText.h"
#include "ui/theme/QKTheme.h"

namespace ui {

AERIS_ARTWORK_USES("galleryPathControlItemClip", "itemText");

namespace {

std::shared_ptr<aeris::MovieClip> clipOf(const char* id) {
    auto image = neb::NEBImageResource::loadImage(id);
    return image ? image->getMovieClip() : nullptr;
}

// Null when the clip is null, has no such child, or the child is not a text field; callers test
// for it.
std::shared_ptr<aeris::TextField> itemText(const std::shared_ptr<aeris::MovieClip>& clip) {
    return clip ? std::dynamic_pointer_cast<aeris::TextField>(clip->getChildByName("itemText")) : nullptr;
}

}  // namespace

// The new level goes last, which makes it the title at the next refresh; nothing is redrawn here.
void QKGalleryPathControl::addItem(const std::string& name, bool) {
    const int now = aeris::getTimer();
    iItemList.push(aeris::Value::map({{"name", name}, {"startTime", now}, {"endTime", now + LEVEL_ANIMATION_MS}}));
}

void QKGalleryPathControl::removeAllItems() {
    for (std::size_t i = 0; i < iItemList.size(); ++i) {
        auto clip = iItemList.at(i).get("clip").asObject<aeris::MovieClip>();
        if (!clip) continue;
        if (clip->parent()) clip->parent()->removeChild(clip);
        QKTheme::releaseClip(clip, ITEM_NAME);
    }
    // Emptied only after the loop, which reads the clips from these records.
    iItemList = aeris::Value::array();
}

void QKGalleryPathControl::initGraphics() { createClips(); }

void QKGalleryPathControl::createClips() {
    iClip = clipOf("galleryPathControlItemClip");
    iBackButtonClip = clipOf("backButton");
    if (!iClip || !iBackButtonClip) return;
    if (auto field = itemText(iClip)) {
        auto theme = std::dynamic_pointer_cast<QKTheme>(neb::NEBTheme::get_instance());
        if (theme) theme->setStandardBoldFont(*field, 23, theme->get_hiliteFontAlpha());
    }
    // Stays hidden until refreshGraphics finds at least one level.
    iClip->setVisible(false);
    if (auto field = itemText(iClip)) {
        field->setWidth(iWidth);
        field->setMultiline(false);
    }
    iBackButtonClip->setVisible(false);
    iBackButtonClip->setX(BACK_X);
    iBackButtonClip->setY((iHeight - iBackButtonClip->height()) / 2 + 3);
    iDrawContainer->addChild(iClip);
    iDrawContainer->addChild(iBackButtonClip);
}

void QKGalleryPathControl::refreshGraphics(const std::string& kind) {
    neb::NEBControl::refreshGraphics(kind);
    auto field = itemText(iClip);
    if (!field || !iBackButtonClip) return;
    // Replaces the y set in createClips: a control 60 high with a button 40 high gives 10 - 2 = 8.
    iBackButtonClip->setY((iHeight - iBackButtonClip->height()) / 2 - 2);
    const std::size_t levels = iItemList.size();
    if (levels == 0) {
        field->setText("");
        return;
    }
    const std::string name = iItemList.at(levels - 1).get("name").asString();
    QKFieldText text(*field);
    iClip->setVisible(true);
    if (levels == 1) {
        iBackButtonClip->setVisible(false);
        field->setText(name);
        neb::NEBCoreUtils::truncateText(text, field->width());
        iClip->setX(ROOT_TITLE_X);
    } else {
        iBackButtonClip->setVisible(true);
        // The field is widened only while the name is set and cut against iWidth; the real width
        // must be put back afterwards.
        field->setWidth(5000);
        field->setText(name);
        neb::NEBCoreUtils::truncateText(text, iWidth);
        field->setWidth(iWidth);
        iClip->setX(iBackButtonClip->width() + TITLE_AFTER_BACK);
    }
    iClip->setY((iHeight - iClip->height()) / 2);
}

void QKGalleryPathControl::sizeViewTo(double width, double height) {
    neb::NEBControl::sizeViewTo(width, height);
    // Only the field's width follows here; cutting the title and centring it vertically are left
    // to refreshGraphics.
    if (auto field = itemText(iClip)) field->setWidth(width);
}

void QKGalleryPathControl::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                            const std::shared_ptr<neb::NEBEventMessage>&) {
    // At the root there is no level above to go back to.
    if (!iEnabled || !iTarget || iItemList.size() < 2) return;
    auto msg = std::make_shared<neb::NEBControlMessage>(iSelector, sharedAs<neb::NEBObject>(), false);
    // The last entry is the current level, so its parent is at size - 2: with three levels, index
    // 1 is sent; with two, index 0, the root.
    msg->set_data(aeris::Value::map({{"index", static_cast<int>(iItemList.size()) - 2}}));
    iTarget->takeMessage(msg);
}

}  // namespace ui
