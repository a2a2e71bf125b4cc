/*
 * Lists one photo's likes and comments in a table whose rows differ in height. The method
 * selection stores the photo and runs setup; applyHistory rebuilds the rows and measures them, and
 * the table then asks back for tops, heights and cells. Rows, heights and tops are parallel lists,
 * so adding or removing a row has to change all of them together. The likes count comes later:
 * drawing the likes line sends a request, and stateMessage writes the answer into that line and
 * redraws it.
 */
#include "media/facebook/QKCommentDetailMediaHandler.h"

#include <algorithm>
#include <cmath>

#include "aeris/artwork/MovieClip.h"
#include "aeris/text/TextField.h"
#include "media/QKServiceClient.h"
#include "media/facebook/QKFacebookClient.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/view/NEBText.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/theme/NEBTheme.h"
#include "ui/QKImage.h"
#include "ui/QKTableControl.h"
#include "ui/theme/QKTheme.h"
#include "utils/QKUtils.h"

namespace media {

namespace {

// Gives "" for a missing key, a value that is no string and a v that is no map, so callers need to
// test for empty text alone.
std::string stringAt(const aeris::Value& v, const char* key) {
    return v.isMap() && v.get(key).isString() ? v.get(key).asString() : "";
}

// Null for a null clip, a missing child or a child that is not a text field; every use tests the
// result.
std::shared_ptr<aeris::TextField> fieldOf(const std::shared_ptr<aeris::MovieClip>& clip, const char* name) {
    return clip ? std::dynamic_pointer_cast<aeris::TextField>(clip->getChildByName(name)) : nullptr;
}

}  // namespace

QKCommentDetailMediaHandler::QKCommentDetailMediaHandler() = default;
QKCommentDetailMediaHandler::~QKCommentDetailMediaHandler() = default;

void QKCommentDetailMediaHandler::construct(const aeris::XML& xml) {
    QKMediaHandler::construct(xml);
    iType = kTYPE;
    iName = "facebook Comments Detail";
    iUIName = "Facebook Comments Detail";
    iImageID = "mediaCommentsClip";
    // Holds a reference to the shared client while the handler lives. client() does not read it
    // but looks the client up by id, and may find none.
    iClientHold = QKFacebookClient::shared();
}

std::shared_ptr<QKFacebookClient> QKCommentDetailMediaHandler::client() const {
    return std::dynamic_pointer_cast<QKFacebookClient>(QKServiceClientManager::getServiceClient(QKFacebookClient::CLIENT_ID));
}

void QKCommentDetailMediaHandler::setup(const std::shared_ptr<neb::NEBView>&,
                                        const std::shared_ptr<neb::NEBReferenceDispatcher>& refDispatcher) {
    // A fresh history and no stored state for this type make the list start at its root. The view
    // argument is dropped; the base gets null.
    iHistory = std::make_shared<std::vector<QKMediaHistoryItem>>();
    globalState().erase(iType);
    QKMediaHandler::setup(nullptr, refDispatcher);
}

void QKCommentDetailMediaHandler::selection(const aeris::Value& photo, bool force) {
    // A photo equal to the one shown is passed over, which spares a rebuild and keeps the scroll
    // position; force overrides this.
    if (!force && photo == iSelectedPicture && photo.isMap() == iSelectedPicture.isMap()) return;
    clearSelection();
    iSelectedPicture = photo.isMap() ? photo : aeris::Value::null();
    setup(nullptr, nullptr);
}

// The likes line is told from the comments by its id alone, the one applyHistory gives it.
bool QKCommentDetailMediaHandler::isLikesEntry(const aeris::Value& item) { return stringAt(item, "id") == "likes"; }

aeris::Value QKCommentDetailMediaHandler::likesEntry() const {
    return !iRows.empty() && isLikesEntry(iRows.front()) ? iRows.front() : aeris::Value::null();
}

// ---- rows and their geometry ----

void QKCommentDetailMediaHandler::applyHistory(const QKMediaHistoryItem& item) {
    if (item.type != HISTORY_ROOT) return;
    iRows.clear();
    iMeasureYBottom = 0;
    // The tops start as {0} and gain one entry per row, so the list is one longer than iRows and
    // its last entry is the bottom. For the likes line and a comment of height 45 they become 0,
    // 35, 168.
    iMeasureYList = {0};
    iMeasureHList.clear();
    // Forgetting the photo asked for lets the new likes line send its own request.
    iLikesAskedFor.clear();
    if (!iSelectedPicture.isMap()) {
        showMessage(utils::QKUtils::localized(SELECT_AN_IMAGE));
    } else {
        const aeris::Value& comments = iSelectedPicture.get("comments");
        // Without a comments array no row is made, not even the likes line; an empty array gives
        // the likes line alone. Both end in the no-comments message.
        if (comments.isArray()) {
            // A count of -1 stands for not known yet and makes getTitleForFile ask for it; an
            // answered count is 0 or more.
            iRows.push_back(aeris::Value::map({{"id", "likes"}, {"picture", ""}, {"message", ""}, {"likes", -1.0}}));
            for (std::size_t i = 0; i < comments.size(); ++i)
                if (comments.at(i).isMap()) iRows.push_back(comments.at(i));
            for (const auto& row : iRows) measureComment(row);
        }
        setupMessage();
    }
    if (auto table = iTable.lock()) {
        // Back to the top, as an offset kept from a longer list could lie below the new bottom; x
        // is kept.
        table->set_scrollOffset(aeris::Point(table->get_scrollOffset().x, 0));
        table->updateData();
    }
}

double QKCommentDetailMediaHandler::tableHeight() const {
    auto table = iTable.lock();
    return table ? table->get_height() : 0;
}

// Appends the height and the next top for a row just put at the end of iRows. A text 40.3 high on
// two lines gives 41 + 2 + 2 = 45, and the next top lies 45 + 88 = 133 further down.
void QKCommentDetailMediaHandler::measureComment(const aeris::Value& item) {
    int h = LIKES_HEIGHT;
    if (!isLikesEntry(item)) {
        // One field serves all measuring. It comes from a card's msgText, so that it wraps as the
        // drawn text does; a plain field of the same width stands in when there is no artwork.
        if (!iMeasureTextField) {
            iMeasureTextField = fieldOf(createClip(), "msgText");
            if (!iMeasureTextField) {
                iMeasureTextField = std::make_shared<aeris::TextField>();
                iMeasureTextField->setMultiline(true);
                iMeasureTextField->setWordWrap(true);
                iMeasureTextField->setWidth(iCardWidth - 6);
            }
        }
        iMeasureTextField->setText(stringAt(item, "message"));
        h = static_cast<int>(std::ceil(iMeasureTextField->textHeight()) + iMeasureTextField->numLines() + 2);
        const double cap = tableHeight() - 34;
        // A table 300 high caps h at 266; no table, or one without a height yet, sets no cap.
        if (tableHeight() > 0 && h > cap) h = static_cast<int>(cap);
    }
    iMeasureHList.push_back(h);
    iMeasureYBottom += h + ROW_EXTRA;
    iMeasureYList.push_back(iMeasureYBottom);
}

void QKCommentDetailMediaHandler::setupMessage() {
    // The likes line counts as a row, so a list of two is the first with a comment in it.
    showMessage(iRows.size() < 2 ? utils::QKUtils::localized(NO_COMMENTS) : "");
}

void QKCommentDetailMediaHandler::addComment(const aeris::Value& comment) {
    // clearData leaves the tops empty; the leading 0 has to be there before measureComment appends
    // the new bottom. The table is not redrawn here.
    if (iMeasureYList.empty()) iMeasureYList = {0};
    iRows.push_back(comment);
    setupMessage();
    measureComment(comment);
}

// Closes the gap a removed row leaves. With tops 0, 35, 168, 301, row 1 has a pitch of 133: its
// top goes, the later ones move up by 133, and 0, 35, 168 remain. The result does not count the
// likes line, so row 1 gives 0, and a comment not found gives -2 with that line and -1 without it.
int QKCommentDetailMediaHandler::removeComment(const aeris::Value& comment) {
    auto at = std::find(iRows.begin(), iRows.end(), comment);
    int i = at == iRows.end() ? -1 : static_cast<int>(at - iRows.begin());
    if (i >= 0 && static_cast<std::size_t>(i) + 1 < iMeasureYList.size()) {
        const double pitch = iMeasureYList[i + 1] - iMeasureYList[i];
        iRows.erase(at);
        iMeasureHList.erase(iMeasureHList.begin() + i);
        iMeasureYList.erase(iMeasureYList.begin() + i);
        for (std::size_t k = static_cast<std::size_t>(i); k < iMeasureYList.size(); ++k) iMeasureYList[k] -= pitch;
        iMeasureYBottom = iMeasureYList.back();
    }
    const bool likes = likesEntry().isMap();
    setupMessage();
    return likes ? i - 1 : i;
}

// A negative index clears the selection; the likes line's index leaves it as it was.
void QKCommentDetailMediaHandler::selectCellIndex(int index) {
    if (index < 0) return clearSelection();
    if (index < static_cast<int>(iRows.size()) && isLikesEntry(iRows[static_cast<std::size_t>(index)])) return;
    selectIndex(index);
}

double QKCommentDetailMediaHandler::tableControlContentHeight(QKCommentFacebookTable&) { return iMeasureYBottom; }

// A row past the end is clamped to the last entry, the bottom. -1 tells that nothing has been
// measured.
double QKCommentDetailMediaHandler::tableControlYCoordForRow(QKCommentFacebookTable&, int row) {
    if (iMeasureYList.empty()) return -1;
    row = std::clamp(row, 0, static_cast<int>(iMeasureYList.size()) - 1);
    return iMeasureYList[static_cast<std::size_t>(row)];
}

// The last top at or above y: a y below the bottom gives the bottom's entry.
int QKCommentDetailMediaHandler::tableControlRowForYCoord(QKCommentFacebookTable&, double y) {
    // upper_bound finds the first top beyond y, and the row is the one before it. With tops 0, 35,
    // 168, both y = 35 and y = 100 give row 1; a negative y is held at row 0.
    if (iMeasureYList.empty()) return -1;
    const auto above = std::upper_bound(iMeasureYList.begin(), iMeasureYList.end(), y);
    return std::max(0, static_cast<int>(above - iMeasureYList.begin()) - 1);
}

// ---- titles and likes ----

std::string QKCommentDetailMediaHandler::getTitleForFile(const aeris::Value& item) {
    // Comments are titled with their writer's name. For the likes line the stored count picks the
    // text; while it is -1 the title is blank and this call may send the request, so reading a
    // title can have a side effect.
    if (!isLikesEntry(item)) return item.isMap() ? stringAt(item.get("from"), "name") : "";
    const aeris::Value& likes = item.get("likes");
    const int n = likes.isNumber() ? static_cast<int>(likes.asNumber()) : -1;
    if (n >= 0) {
        if (n < 1) return utils::QKUtils::localized(NO_LIKES);
        if (n == 1) return utils::QKUtils::localized(ONE_LIKE);
        std::string text = utils::QKUtils::localized(MANY_LIKES);
        if (auto at = text.find("%1"); at != std::string::npos) text.replace(at, 2, std::to_string(n));
        return text;
    }
    // One request per photo until it answers: a redraw asks nothing more.
    const std::string id = stringAt(iSelectedPicture, "id");
    auto facebook = client();
    if (!id.empty() && facebook && iLikesAskedFor != id) {
        // Set before the call, so that a redraw while it runs sends no second request. The raised
        // number goes into the message for stateMessage to compare.
        iLikesAskedFor = id;
        auto msg = std::make_shared<neb::NEBStateMessage>("getLikes", sharedAs<neb::NEBObject>(), "None");
        msg->set_sender(sharedAs<neb::NEBObject>());
        msg->set_data(aeris::Value::map({{"id", id}, {"asking", ++iLikesAsking}}));
        facebook->getPictureLikes(id, msg);
    }
    return "";
}

bool QKCommentDetailMediaHandler::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    if (msg->get_selector() != "getLikes") return QKMediaHandler::stateMessage(msg);
    const std::string& state = msg->get_state();
    if (state == QKServiceClient::STATE_PROGRESS) return true;
    const std::string photo = stringAt(msg->get_data(), "id");
    // An answer for a photo no longer shown, or to an asking since made again, changes nothing.
    if (photo != iLikesAskedFor || photo != stringAt(iSelectedPicture, "id")) return true;
    // Showing a photo again by force gives up asking 1 and sends asking 2 for the same id. The id
    // test passes for both answers; this number lets just the second one in.
    const aeris::Value& asking = msg->get_data().get("asking");
    if (!asking.isNumber() || asking.asNumber() != iLikesAsking) return true;
    if (state != QKServiceClient::STATE_COMPLETE) {
        iLikesAskedFor.clear();  // asked again at the next redraw
        return true;
    }
    aeris::Value likes = likesEntry();
    if (!likes.isMap()) return true;
    const aeris::Value& result = msg->get_data().get("result");
    const aeris::Value& data = result.isMap() ? result.get("data") : aeris::Value::undefined();
    // A finished answer without a data list counts as 0 likes. From then on the count, not
    // iLikesAskedFor, keeps getTitleForFile from asking.
    likes.set("likes", data.isArray() ? static_cast<double>(data.size()) : 0.0);
    if (auto table = iTable.lock()) table->updateCell(0);
    return true;
}

// ---- cards ----

void QKCommentDetailMediaHandler::setCardWidth(int width) {
    if (width == iCardWidth || width <= 0) return;
    iCardWidth = width;
    // Measured anew at the next photo shown.
    iMeasureTextField = nullptr;
}

// Builds a card at the full height of 200; tableControlCellForRowAtIndex later fits the heights to
// the text. Missing parts of the artwork are skipped, and no artwork gives null.
std::shared_ptr<aeris::MovieClip> QKCommentDetailMediaHandler::createClip() {
    auto image = neb::NEBImageResource::loadImage("multiCommentClip");
    auto clip = image ? image->getMovieClip() : nullptr;
    if (!clip) return nullptr;
    auto theme = std::dynamic_pointer_cast<ui::QKTheme>(neb::NEBTheme::get_instance());
    auto layer = clip->getChildByName("layer");
    auto mask = clip->getChildByName("layerMask");
    if (mask) {
        // The mask is inset by 3 on every side: at a card width of 400 it is 394 wide and 194
        // high.
        mask->setX(3);
        mask->setY(3);
        mask->setWidth(iCardWidth - 6);
        mask->setHeight(CMMT_IMAGE_HEIGHT - 6);
    }
    if (layer) {
        layer->setMask(mask);
        layer->setX(3);
        layer->setY(3);
    }
    if (auto title = fieldOf(clip, "itemText")) {
        title->setHeight(kADD_TO_TEXT_HEIGHT + iItemTextHeight);
        if (theme) theme->setStandardBoldFont(*title, 18, 0.9);
        title->setX(USER_IMAGE_WIDTH + 19);
        title->setY((USER_IMAGE_HEIGHT - iItemTextHeight) / 2 + 11);
        title->setWidth(iCardWidth - title->x());
        title->setText("");
    }
    if (auto text = fieldOf(clip, "msgText")) {
        text->setHeight(kADD_TO_TEXT_HEIGHT + (CMMT_IMAGE_HEIGHT - iItemTextHeight));
        if (theme) theme->setStandardFont(*text, theme->get_largeFontSize(), 0.9);
        text->setMultiline(true);
        text->setWordWrap(true);
        text->setX(3);
        text->setY(USER_IMAGE_HEIGHT + 3 + 8 + 8);
        text->setWidth(iCardWidth - 6);
        text->setText("");
    }
    for (const char* name : {"back", "selectionBorder"}) {
        if (auto part = clip->getChildByName(name)) {
            part->setWidth(iCardWidth);
            part->setHeight(CMMT_IMAGE_HEIGHT);
            part->setVisible(false);
        }
    }
    if (auto icon = clip->getChildByName("selectionIcon")) icon->setVisible(false);
    clip->setMouseChildren(false);
    return clip;
}

std::shared_ptr<aeris::MovieClip> QKCommentDetailMediaHandler::cardFor(const aeris::Value& item) {
    // There is a single likes clip, kept apart from iClipCache and cut down to its caption, since
    // the likes line has no message, border or user picture.
    if (isLikesEntry(item)) {
        if (!iLikesClip) {
            iLikesClip = createClip();
            if (iLikesClip) {
                // From the last child down, as a removal shifts the indices after it.
                for (int i = iLikesClip->numChildren() - 1; i >= 0; --i)
                    if (iLikesClip->getChildAt(i)->name() != "itemText") iLikesClip->removeChildAt(i);
                if (auto title = fieldOf(iLikesClip, "itemText")) {
                    title->setX(3);
                    title->setY(-18);
                }
            }
        }
        return iLikesClip;
    }
    const std::string key = getFileID(item);
    auto found = iClipCache.find(key);
    if (found != iClipCache.end() && found->second) return found->second;
    auto card = createClip();
    if (!card) return nullptr;
    // A card that could not be made never gets here, so it is tried again at the next fill.
    iClipCache[key] = card;
    auto layer = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(card->getChildByName("layer"));
    auto facebook = client();
    if (layer && layer->numChildren() == 0 && facebook) {
        if (auto method = facebook->getUserPictureMethod(stringAt(item.get("from"), "id"), "square")) {
            auto picture = neb::NEBObject::create<ui::QKImage>();
            picture->set_type(ui::QKImage::TYPE_CONSTRAIN);
            picture->set_width(USER_IMAGE_WIDTH);
            picture->set_height(USER_IMAGE_HEIGHT);
            picture->set_showLoading(false);
            picture->set_x(5);
            picture->set_y(5);
            picture->refresh();
            layer->addChild(picture->get_displayObject());
            picture->initFromMethod(method);
            picture->load();
            putImage(key, picture);
        }
    }
    return card;
}

int QKCommentDetailMediaHandler::tableControlNumberOfCells(ui::QKTableControl&) {
    return static_cast<int>(iRows.size());
}

void QKCommentDetailMediaHandler::tableControlCellForRowAtIndex(ui::QKTableControl&, int index, int,
                                                                const ui::QKTableControlCellPtr& cell) {
    if (index < 0 || index >= static_cast<int>(iRows.size())) return;
    const aeris::Value item = iRows[static_cast<std::size_t>(index)];
    const std::string title = getTitleForFile(item);
    auto card = cardFor(item);
    if (card) {
        if (auto field = fieldOf(card, "itemText")) field->setText(title);
        const int h = static_cast<std::size_t>(index) < iMeasureHList.size() ? iMeasureHList[index] : 0;
        // The likes line is left out: its negative height serves the pitch alone and fits no part.
        if (!isLikesEntry(item)) {
            // For h = 45 the back is 126 high and the mask 120, which keeps the inset of 3 at top
            // and bottom. The pitch of 133 leaves a gap of 7 to the next card.
            for (const auto& [name, extra] : {std::pair{"back", 81}, {"layerMask", 75}, {"selectionBorder", 81}})
                if (auto part = card->getChildByName(name)) part->setHeight(h + extra);
            if (auto text = fieldOf(card, "msgText")) {
                text->setHeight(h);
                text->setText(stringAt(item, "message"));
            }
            if (auto border = card->getChildByName("selectionBorder")) border->setVisible(isSelected(item));
        }
        if (cell && cell->get_displayObject()) cell->get_displayObject()->addChild(card);
    }
    if (cell) cell->set_refObject(item);
}

void QKCommentDetailMediaHandler::clearData() {
    QKMediaHandler::clearData();
    iRows.clear();
    // Left empty, not {0}: the row and top queries then answer -1 until applyHistory or addComment
    // starts the list again.
    iMeasureYList.clear();
    iMeasureHList.clear();
    iMeasureYBottom = 0;
    iMeasureTextField.reset();
    iSelectedPicture = aeris::Value::null();
    iLikesClip.reset();
    // A likes answer still on its way now fails the photo test in stateMessage.
    iLikesAskedFor.clear();
}

void QKCommentDetailMediaHandler::setMessageTextView(const std::shared_ptr<neb::NEBText>& text) {
    iMessageText = text;
    // A line attached late is given the message already set.
    if (text) showMessage(iMessage);
}

void QKCommentDetailMediaHandler::showMessage(const std::string& text) {
    iMessage = text;
    if (auto line = iMessageText.lock()) {
        line->set_text(text);
        line->refreshGraphics("");
    }
}

}  // namespace media
