/*
 * Runs the comments panel: a strip of the user's pictures, the comments of the chosen one, and the
 * writing and deleting of comments. Taps, table picks, transition ends and the list handlers'
 * notices arrive in controlMessage, while answers of the Facebook client arrive in stateMessage
 * under the selector the request was made with. Opening leads through a check of the signed-in
 * user or a login panel to authenticated(), which starts the picture handler; its "firstProgress"
 * then starts the detail handler. A chosen picture flows through pictureSelected to the detail
 * handler and the buttons. iEditingPhase and iLoggingOutPhase hold back layout, deleting and
 * closing while an edit or a logout is under way, and iClosed shuts out answers that come after
 * close().
 */
#include "media/facebook/QKCommentFacebookPanelModule.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/Sprite.h"
#include "aeris/net/URLRequest.h"
#include "aeris/net/navigateToURL.h"
#include "media/QKMediaManager.h"
#include "media/QKServiceClient.h"
#include "media/facebook/QKCommentDetailMediaHandler.h"
#include "media/facebook/QKCommentFacebookMediaHandler.h"
#include "media/facebook/QKCommentFacebookTable.h"
#include "media/facebook/QKCommentTextEditPanelModule.h"
#include "media/facebook/QKFacebookClient.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/view/NEBText.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelButton.h"
#include "ui/QKPanelView.h"
#include "utils/QKMetrionWrapper.h"
#include "utils/QKUtils.h"

namespace media {

namespace {

using Container = ui::QKBaseContainerView;

// The row a table message names, or -1 when it carries no number. Callers hand the -1 on to
// selectCellIndex, the same value editButtonTapped uses to drop a selection. A fraction is cut
// off, so 2.9 gives row 2.
int cellIndexOf(const std::shared_ptr<neb::NEBControlMessage>& msg) {
    const aeris::Value index = msg->get_data().get("cellIndex");
    return index.isNumber() ? static_cast<int>(index.asNumber()) : -1;
}

// A request can complete and still bring no usable object, so getUser and addComment count as
// answered only when the result is a map whose id is neither undefined nor null.
bool hasResultId(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    const aeris::Value result = msg->get_data().get("result");
    return result.isMap() && !result.get("id").isUndefined() && !result.get("id").isNull();
}

// Graph ids as text; a number (an id the reply gave as one) in its integer form.
std::string idText(const aeris::Value& v) {
    if (v.isString()) return v.asString();
    // Below 1e15 a double holds every whole number exactly and the cast to long long cannot
    // overflow; infinities and NaN, whose cast would be undefined, are kept out first. The number
    // 12345.0 becomes "12345", without the decimals to_string would give a double.
    if (v.isNumber() && std::isfinite(v.asNumber()) && std::fabs(v.asNumber()) < 1e15)
        return std::to_string(static_cast<long long>(v.asNumber()));
    // Other kinds of value, and numbers out of range, give an empty text rather than a made-up id.
    return "";
}

}  // namespace

QKCommentFacebookPanelModule::QKCommentFacebookPanelModule() = default;

void QKCommentFacebookPanelModule::defineClass() {
    neb::NEBClass::define<QKCommentFacebookPanelModule, ui::QKBasePanelModule>("media::QKCommentFacebookPanelModule");
}

// Looks a part up by its name in a dispatcher's objects, either the panel's own or a child
// panel's. Without a dispatcher the result is null, so callers test a part before they use it.
template <class T>
std::shared_ptr<T> QKCommentFacebookPanelModule::part(const std::shared_ptr<neb::NEBReferenceDispatcher>& refs,
                                                      const std::string& name) const {
    return refs ? refs->get_objects().get(name).asObject<T>() : nullptr;
}

// Builds a message that names this panel as its sender, so the answer comes back to stateMessage
// under the same selector. The data is a new map for each request: callers put in what the answer
// will need, such as the photo, and read it from there when the answer arrives.
std::shared_ptr<neb::NEBStateMessage> QKCommentFacebookPanelModule::request(const std::string& selector) {
    auto msg = std::make_shared<neb::NEBStateMessage>(selector, sharedAs<neb::NEBObject>(), "None");
    msg->set_sender(sharedAs<neb::NEBObject>());
    msg->set_data(aeris::Value::map());
    return msg;
}

// Accepts null, so a skin without the button needs no test at the call. The redraw belongs to the
// change; set_enabled is not used alone here.
void QKCommentFacebookPanelModule::enable(const std::shared_ptr<neb::NEBButton>& button, bool enabled) {
    if (!button) return;
    button->set_enabled(enabled);
    button->refreshGraphics("");
}

void QKCommentFacebookPanelModule::track(const std::string& page) const {
    if (auto analytics = utils::QKMetrionWrapper::instance()) analytics->trackAppSpecific(page);
}

// Delete needs a selected row in the details and no logout under way or finished. The method only
// computes this; whoever changes the selection or the logout phase must pass the result to
// enable() again.
bool QKCommentFacebookPanelModule::deleteRule() const {
    return iDetailMediaHandler && !iDetailMediaHandler->firstSelected().isNull() && iLoggingOutPhase == 0;
}

void QKCommentFacebookPanelModule::closeSelf() {
    if (auto container = get_containerView()) container->closePanel(sharedAs<ui::QKBasePanelModule>());
}

// ---- set-up ----

void QKCommentFacebookPanelModule::setup() {
    iFacebookClient = QKFacebookClient::shared();
    auto self = sharedAs<QKCommentFacebookPanelModule>();
    auto refs = get_refDispatcher();
    if (refs) refs->set_delegate(self);
    iHolderView = part<neb::NEBView>(refs, "holderView");
    iButtonStripe = part<neb::NEBView>(refs, "buttonStripe");
    iDoneButton = part<neb::NEBButton>(refs, "doneButton");
    iTitleText = part<neb::NEBText>(refs, "titleText");
    iEditButton = part<neb::NEBButton>(refs, "editButton");
    iDeleteButton = part<neb::NEBButton>(refs, "deleteButton");
    iPictureTable = part<QKCommentFacebookTable>(refs, "pictureTable");
    iDetailTable = part<QKCommentFacebookTable>(refs, "detailTable");
    iPictureMediaHandler = part<QKCommentFacebookMediaHandler>(refs, "pictureHandler");
    iDetailMediaHandler = part<QKCommentDetailMediaHandler>(refs, "detailHandler");
    iDetailMessageText = part<neb::NEBText>(refs, "detailText");
    // Emptied first, so that a second setup does not list the same views twice.
    iOverDetailTable.clear();
    // Remembers the views lying over the detail table, because editOffTransEnded has to put them
    // back on top. With subviews [strip, details, text, stripe] the list becomes [text, stripe].
    // The superview test makes sure that find meets the table; from end() the + 1 would step
    // outside the vector.
    if (auto view = get_view(); view && iDetailTable && iDetailTable->get_superview() == view) {
        const auto& views = view->get_subviews();
        for (auto at = std::find(views.begin(), views.end(), iDetailTable) + 1; at < views.end(); ++at)
            iOverDetailTable.push_back(*at);
    }
    // Both stay off until a selection turns them on: Edit through pictureSelected, Delete through
    // deleteRule.
    enable(iEditButton, false);
    enable(iDeleteButton, false);
    if (auto settings = part<ui::QKBasePanelButton>(refs, "settingsButton")) {
        settings->set_containerView(get_containerView());
        settings->set_parent(self);
    }
    set_dontClose(true);
    if (iPictureTable) {
        iPictureTable->set_delegate(iPictureMediaHandler);
        // The cell sizes must be set before layout() below, which derives the strip's least width
        // and height from this table's column width and row height.
        iPictureTable->setCellSize(kPictCellSizeWidth, kPictCellSizeHeight);
        iPictureTable->updateVisibleCellCount();
    }
    if (iDetailTable) {
        iDetailTable->setCellSize(kCmmtCellSizeWidth, kCmmtCellSizeHeight);
        iDetailTable->updateVisibleCellCount();
        iDetailTable->set_delegate(iDetailMediaHandler);
    }
    layout();
    if (iPictureMediaHandler) {
        // As target, the panel receives the handler's progress, "firstProgress" and
        // "pictureChanged" messages in controlMessage. close() undoes these three links again.
        iPictureMediaHandler->set_target(self);
        iPictureMediaHandler->setTableControl(iPictureTable);
        iPictureMediaHandler->setMessageTextView(part<neb::NEBText>(refs, "pictureText"));
    }
    if (iDetailMediaHandler) {
        iDetailMediaHandler->set_target(self);
        iDetailMediaHandler->setTableControl(iDetailTable);
        iDetailMediaHandler->setMessageTextView(iDetailMessageText);
    }
}

// ---- sign-in ----

void QKCommentFacebookPanelModule::openingEnded() {
    // Both didSetup and the end of a transition lead here, and the flag lets only the first of
    // them start the sign-in.
    if (!iTransitioningOn) return;
    iTransitioningOn = false;
    // A session that is still there is tested by asking for the user "me" before any pictures are
    // loaded. The answer goes on in stateMessage: a user with an id leads to authenticated(),
    // anything else to the login panel for signing in again.
    if (iFacebookClient && iFacebookClient->loggedIn()) {
        progressStart();
        auto lookup = request("getUser");
        lookup->set_superMsg(request("getUser"));
        iFacebookClient->getUser(lookup, "me");
    } else {
        requestSignIn(LOGIN_PANEL, false);
    }
}

// Placed without an opening transition (full screen), the panel is open once set up.
void QKCommentFacebookPanelModule::didSetup() {
    if (get_positionMode() == POSITION_MODE_FULLSCREEN || get_positionMode() == POSITION_MODE_PLAIN) openingEnded();
}

// Opens the login through the service manager. The outcome arrives later in stateMessage as
// "authentication", whichever login panel was named.
void QKCommentFacebookPanelModule::requestSignIn(const std::string& loginPanel, bool withSuperMsg) {
    auto msg = request("authentication");
    if (withSuperMsg) msg->set_superMsg(request("authentication"));
    QKServiceClientManager::get_instance()->authenticate(iFacebookClient, msg, sharedAs<ui::QKBasePanelModule>(), false,
                                                         loginPanel, nullptr);
}

// Both ways of signing in end here. The empty message clears a line left by a failed login before
// the picture handler is set up to fill the strip.
void QKCommentFacebookPanelModule::authenticated() {
    progressStart();
    if (!iPictureMediaHandler) return;
    iPictureMediaHandler->showMessage("");
    iPictureMediaHandler->setup(nullptr, nullptr);
}

// The flag is no counter: one progressEnd answers however many starts came before it, as when
// getUser has already started the progress and authenticated() starts it again.
void QKCommentFacebookPanelModule::progressStart() {
    iProgressRunning = true;
    if (auto& progress = QKMediaManager::hooks().progress) progress(true);
}

void QKCommentFacebookPanelModule::progressEnd() {
    // Without a start there is nothing to end, so close() and the answers can call this without
    // knowing whether progress is shown.
    if (!iProgressRunning) return;
    iProgressRunning = false;
    if (auto& progress = QKMediaManager::hooks().progress) progress(false);
}

void QKCommentFacebookPanelModule::keyboardWentDown() { placeDetails(); }

void QKCommentFacebookPanelModule::containerResized() {
    // While a comment is written the list is lent to the editor: laid out once it is back.
    if (iEditingPhase != kEditPhaseClosed) {
        // Several resizes during one edit collect into this one flag, and editOffTransEnded lays
        // out once for all of them.
        iLayoutDue = true;
        return;
    }
    layout();
}

// The window's short side is 480 units whatever its size: in landscape the details keep
// their width beside the strip while the strip keeps a column, their cards narrowed when
// it would not; in portrait the strip lies over the details, each the window's width.
void QKCommentFacebookPanelModule::layout() {
    // Sizes the strip first, gives the details what is left, then fits cards, message lines and
    // stripe to that. The detail rectangle is kept in iDetailX, iDetailY, iDetailWidth and
    // iDetailHeight, since placeDetails needs it again after an edit without a new layout.
    auto view = get_view();
    if (!view || !iPictureTable || !iDetailTable) return;
    const double W = view->get_width(), H = view->get_height();
    const double contentH = H - kStripeHeight;
    // A table's width holds its columns and 40 units more (QKTableControl::get_columnCount).
    const double oneColumn = iPictureTable->get_colWidth() + 40;
    double stripW = W, stripH = contentH;
    if (W > H) {
        // The details get kDetailWidth, but no more than leaves the strip one column, and never
        // less than a third of the window. With W 720 and a column of 300 the upper limit is 420
        // and the lower one 240; where the two conflict, the third wins.
        const double detailW = std::max(std::min<double>(kDetailWidth, W - oneColumn), W / 3);
        // Only the strip's width is rounded and the details take the exact rest, so no gap opens
        // between the two tables.
        stripW = std::floor(W - detailW);
        iDetailX = stripW, iDetailY = 0, iDetailWidth = W - stripW, iDetailHeight = contentH;
    } else {
        // The strip takes two fifths of the height, but at least one row and 20 units. With 700
        // units of content that is 280; a row height of 290 raises it to 310 and leaves the
        // details 390, starting at y 310.
        stripH = std::floor(std::max(iPictureTable->get_rowHeight() + 20, contentH * 0.4));
        iDetailX = 0, iDetailY = stripH, iDetailWidth = W, iDetailHeight = contentH - stripH;
    }
    iPictureTable->moveTo(0, 0);
    iPictureTable->sizeTo(stripW, stripH);
    iPictureTable->updateVisibleCellCount();
    // Takes off the 40 units a table needs beside its columns, and the column space, so that one
    // column still fits. Details 300 wide with a column space of 10 give cells of 250, unless
    // kCmmtCellSizeWidth is smaller.
    const int cellW =
        static_cast<int>(std::min<double>(kCmmtCellSizeWidth, iDetailWidth - 40 - iDetailTable->get_colSpace()));
    iDetailTable->setCellSize(cellW, kCmmtCellSizeHeight);
    // The card shrinks by as much as the cell, which keeps the difference between the two
    // constant. At the full cell width the result is exactly CMMT_IMAGE_WIDTH.
    if (iDetailMediaHandler)
        iDetailMediaHandler->setCardWidth(cellW - (kCmmtCellSizeWidth - QKCommentDetailMediaHandler::CMMT_IMAGE_WIDTH));
    placeDetails();
    // The message line is centred over the strip with 20 units free at each side; the lower bound
    // of 0 keeps a very narrow strip from giving a negative width.
    if (auto text = part<neb::NEBView>(get_refDispatcher(), "pictureText")) {
        text->sizeTo(std::max(0.0, stripW - 40), text->get_height());
        text->moveTo(20, std::floor((stripH - text->get_height()) / 2));
    }
    if (iButtonStripe) {
        iButtonStripe->moveTo(0, contentH);
        iButtonStripe->sizeTo(W, kStripeHeight);
        // Done has to move before the title is measured, because the title's room ends at Done's
        // new x.
        if (iDoneButton) iDoneButton->moveTo(W - iDoneButton->get_width() - 20, iDoneButton->get_y());
        // The title takes what lies between Delete and Done; too little, and it is left out.
        if (iTitleText && iDeleteButton && iDoneButton) {
            // With Delete at x 100 and 60 wide, the title starts at 168. Done at x 300 leaves it
            // 124 units and it shows; Done at x 260 leaves 84, and it is hidden.
            const double from = iDeleteButton->get_x() + iDeleteButton->get_width() + 8;
            const double room = iDoneButton->get_x() - 8 - from;
            iTitleText->set_visible(room >= 100);
            iTitleText->moveTo(from, iTitleText->get_y());
            iTitleText->sizeTo(std::max(0.0, room), iTitleText->get_height());
            iTitleText->refreshGraphics("");
        }
    }
}

// Puts the detail table and its message line into the rectangle that layout() computed last, so
// layout() must have run before. It also serves to restore the table's place after the editor has
// had it.
void QKCommentFacebookPanelModule::placeDetails() {
    if (!iDetailTable) return;
    iDetailTable->moveTo(iDetailX, iDetailY);
    iDetailTable->sizeTo(iDetailWidth, iDetailHeight);
    iDetailTable->updateVisibleCellCount();
    if (auto text = part<neb::NEBView>(get_refDispatcher(), "detailText")) {
        text->sizeTo(std::max(0.0, iDetailWidth - 40), text->get_height());
        text->moveTo(iDetailX + 20, iDetailY + std::floor((iDetailHeight - text->get_height()) / 2));
    }
}

// ---- selection ----

void QKCommentFacebookPanelModule::pictureSelected(const aeris::Value& photo) {
    // Takes the first selected picture, or null when there is none, which turns both buttons off
    // and passes the null on to the detail handler. It also runs when the selected picture's
    // comments change, not just on a tap.
    const bool chosen = photo.isMap();
    enable(iEditButton, chosen && iLoggingOutPhase == 0);
    if (iDetailMediaHandler) iDetailMediaHandler->selection(photo, true);
    // Asked after the detail handler has received the photo, because deleteRule looks at that
    // handler's selection.
    enable(iDeleteButton, chosen && deleteRule());
    if (iPictureMediaHandler && iPictureTable && iPictureMediaHandler->getSelectedIndex() >= 0)
        iPictureTable->centerCellIndex(iPictureMediaHandler->getSelectedIndex());
}

// ---- child panels ----

void QKCommentFacebookPanelModule::closeInfoPanel() {
    // The member is emptied before the panel is closed, so a call that comes back in during the
    // close finds nothing left to do; the local pointer keeps the dialog alive meanwhile.
    // iDeleteConfirmPanelModule is left alone here, since childClosed uses it to see that the
    // delete question has ended. The two methods below follow the same order.
    if (!iInfoPanelModule) return;
    auto dialog = std::move(iInfoPanelModule);
    iInfoPanelModule = nullptr;
    if (auto container = get_containerView()) container->closePanel(dialog);
}

void QKCommentFacebookPanelModule::closeTextEditPanel() {
    if (!iTextEditPanelModule) return;
    auto editor = std::move(iTextEditPanelModule);
    iTextEditPanelModule = nullptr;
    if (auto container = get_containerView()) container->closePanel(editor);
}

void QKCommentFacebookPanelModule::closeSettingsPanel() {
    if (!iSettingsPanelModule) return;
    auto settings = std::move(iSettingsPanelModule);
    iSettingsPanelModule = nullptr;
    if (auto container = get_containerView()) container->closePanel(settings);
}

// Forgets a child that has closed, however its closing came about, so that the close methods above
// do not act on it again.
bool QKCommentFacebookPanelModule::childClosed(const std::shared_ptr<ui::QKBasePanelModule>& child) {
    if (!child || child->get_refID() == PRIVACY_PANEL) return true;
    if (child->get_id() == SETTINGS_PANEL) iSettingsPanelModule = nullptr;
    if (child->get_id() == INFO_PANEL) {
        iInfoPanelModule = nullptr;
        // Only the delete question switched Delete off when it opened, so only its end asks
        // deleteRule whether the button may come back.
        if (iDeleteConfirmPanelModule) {
            iDeleteConfirmPanelModule = nullptr;
            enable(iDeleteButton, deleteRule());
        }
    }
    return true;
}

// Fills in a child panel once its own parts exist. The settings panel is told apart by its id, the
// editor by its reference id.
bool QKCommentFacebookPanelModule::childSetup(const std::shared_ptr<ui::QKBasePanelModule>& child) {
    if (!child) return true;
    if (child->get_id() == SETTINGS_PANEL) {
        iSettingsPanelModule = child;
        const aeris::Value user = iFacebookClient ? iFacebookClient->get_user() : aeris::Value::null();
        if (user.isMap() && user.get("name").isString()) {
            if (auto account = part<neb::NEBText>(child->get_refDispatcher(), "accountText")) {
                std::string line = utils::QKUtils::localized(ACCOUNT_TEXT);
                // Replaces only the first "%1": "User: %1" with the name "abc" becomes "User:
                // abc". A translation without the mark is shown as it is.
                if (auto at = line.find("%1"); at != std::string::npos) line.replace(at, 2, user.get("name").asString());
                account->set_text(line);
                account->refreshGraphics("");
            }
        }
        track("Facebook Toolbar: Settings");
    } else if (child->get_refID() == EDIT_PANEL) {
        auto editor = std::dynamic_pointer_cast<QKCommentTextEditPanelModule>(child);
        if (!editor) return true;
        // The message line would otherwise stay visible while the editor has the list;
        // editOffTransEnded shows it again.
        if (iDetailMessageText) {
            iDetailMessageText->set_visible(false);
            iDetailMessageText->refreshGraphics("");
        }
        iTextEditPanelModule = editor;
        // Lends the detail table to the editor. From here until editOffTransEnded takes it back,
        // the panel must not lay it out, which the check in containerResized sees to.
        editor->setupTextEditing(iDetailTable, "", "");
        const aeris::Value photo = iPictureMediaHandler ? iPictureMediaHandler->firstSelected() : aeris::Value::null();
        // A photo that is a map can only have come from the picture handler, so the pointer needs
        // no further test. The preview is left out while the thumbnail has not been loaded.
        if (photo.isMap())
            if (auto image = iPictureMediaHandler->cachedImage(idText(photo.get("id")))) editor->setupPreviewImage(image);
        editor->set_dontClose(true);
    }
    return true;
}

// ---- writing a comment ----

void QKCommentFacebookPanelModule::editButtonTapped() {
    // An open delete question and the selected comment are dropped first, since neither has a
    // meaning while a new comment is written.
    closeInfoPanel();
    if (iDetailMediaHandler) iDetailMediaHandler->selectCellIndex(-1);
    enable(iDeleteButton, false);
    // A further tap while the editor opens or is open must not start a second transition; it just
    // sets the button's pressed look again.
    if (iEditingPhase == kEditPhaseOpening || iEditingPhase == kEditPhaseOpen) {
        if (iEditButton) {
            iEditButton->set_selected(iLoggingOutPhase == 0);
            iEditButton->refreshGraphics("");
        }
        return;
    }
    auto self = sharedAs<neb::NEBObject>();
    if (iPictureMediaHandler)
        neb::NEBControlMessage::send(iPictureMediaHandler, "startEditing", self, neb::NEBControlMessage::STATE_NONE);
    // The phase changes before the strip starts to move, so a resize during the movement is
    // already put off.
    iEditingPhase = kEditPhaseOpening;
    // Slides the strip up by its own height, out of the panel. The end of the movement comes back
    // as "editOnTrans", and only then is the editor opened.
    if (iPictureTable)
        Container::transitionView("editOnTrans", iPictureTable, self, Container::TRANSITION_MOVE,
                                  aeris::Point(0, -iPictureTable->get_height()), nullptr, kStripMoveMs, true);
    track("Facebook Toolbar: Comment");
}

void QKCommentFacebookPanelModule::openTextEditor() {
    aeris::Point origin(0, 0);
    QKBasePanelModule::openPanel(get_containerView(), sharedAs<ui::QKBasePanelModule>(), EDIT_PANEL,
                                 sharedAs<neb::NEBObject>(), POSITION_MODE_FULLSCREEN, &origin, false, EDIT_PANEL, 0);
}

void QKCommentFacebookPanelModule::textEditingDone() {
    // Sends the text for the picture selected now. Photo and text travel in the message, so
    // commentAdded can complete the right picture even if another one has been selected by the
    // time the answer arrives.
    const aeris::Value photo = iPictureMediaHandler ? iPictureMediaHandler->firstSelected() : aeris::Value::null();
    auto msg = request("addComment");
    msg->get_data().set("photo", photo);
    progressStart();
    // Has to be read before tearDownTextEditing, which gives up the editor and with it the text.
    const std::string text = iTextEditPanelModule ? iTextEditPanelModule->text() : std::string();
    msg->get_data().set("edittext", text);
    if (iFacebookClient) iFacebookClient->addComment(msg, text, idText(photo.get("id")));
    tearDownTextEditing();
    track("Facebook: Add Comment");
}

// The common way out for a sent and for a cancelled comment. It only begins the return: the phase
// stays at closing until the strip is back and "editOffTrans" calls editOffTransEnded.
void QKCommentFacebookPanelModule::tearDownTextEditing() {
    iEditingPhase = kEditPhaseClosing;
    if (iEditButton) {
        iEditButton->set_selected(false);
        iEditButton->set_clickHilited(false);
        iEditButton->refreshGraphics("");
    }
    closeTextEditPanel();
    if (iPictureTable) {
        // The strip's place is the panel's top in either arrangement.
        Container::transitionView("editOffTrans", iPictureTable, sharedAs<neb::NEBObject>(), Container::TRANSITION_MOVE,
                                  aeris::Point(0, 0), nullptr, kStripMoveMs, true);
    }
    if (iPictureMediaHandler)
        neb::NEBControlMessage::send(iPictureMediaHandler, "finishEditing", sharedAs<neb::NEBObject>(),
                                     neb::NEBControlMessage::STATE_NONE);
}

// Second half of the return from editing: takes the detail table back from the editor and makes up
// for what was put off meanwhile.
void QKCommentFacebookPanelModule::editOffTransEnded() {
    // Set first, so that a resize from now on is laid out at once again.
    iEditingPhase = kEditPhaseClosed;
    if (iPictureMediaHandler && iPictureTable && iPictureMediaHandler->getSelectedIndex() >= 0)
        iPictureTable->centerCellIndex(iPictureMediaHandler->getSelectedIndex());
    if (iDetailTable) {
        // Adding the table to the view again puts it on top of everything. The remembered views
        // are then raised from the lowest to the highest, which keeps their order among
        // themselves: for [text, stripe] the stripe ends up above the text. Views that are gone or
        // have moved to another parent are passed over.
        iDetailTable->removeFromSuperview();
        if (auto view = get_view()) {
            view->addSubview(iDetailTable);
            // Back beneath what lay over it, or it would cover its own message line.
            for (const auto& over : iOverDetailTable)
                if (auto shown = over.lock(); shown && shown->get_superview() == view) shown->bringToFront();
        }
    }
    if (iDetailMessageText) {
        iDetailMessageText->set_visible(true);
        iDetailMessageText->refreshGraphics("");
    }
    // layout() ends by placing the details itself, so a pending layout replaces the plain placing
    // below.
    if (iLayoutDue) {
        iLayoutDue = false;
        layout();
        return;
    }
    keyboardWentDown();
}

// Adds the new comment to the photo locally instead of fetching the list again. The answer
// supplies just the id; text and photo come from the request's data and the writer from the
// signed-in user.
void QKCommentFacebookPanelModule::commentAdded(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    if (!hasResultId(msg)) return;
    const aeris::Value data = msg->get_data();
    const aeris::Value user = iFacebookClient ? iFacebookClient->get_user() : aeris::Value::map();
    aeris::Value comment = aeris::Value::map(
        {{"id", data["result"].get("id")},
         {"message", idText(data["edittext"])},
         {"from", aeris::Value::map({{"id", user.get("facebookId")}, {"name", user.get("name")}})}});
    aeris::Value photo = data["photo"];
    if (!photo.isMap()) return;
    // A photo whose comments were never fetched, or that has none, gets its list here, so that the
    // push below has an array to go to.
    if (!photo.get("comments").isArray()) photo.set("comments", aeris::Value::array());
    // The code relies on this value sharing the photo's own array: the push has to reach the
    // photo, since updateFile redraws the picture from it.
    aeris::Value comments = photo.get("comments");
    comments.push(comment);
    if (iPictureMediaHandler) iPictureMediaHandler->updateFile(photo);
    // The row of the last comment in the detail list, where an entry for likes takes one more row.
    // With three comments the new one is in row 3 when there is a likes entry, and in row 2 when
    // there is none.
    int row = static_cast<int>(comments.size());
    if (!iDetailMediaHandler || iDetailMediaHandler->likesEntry().isNull()) --row;
    if (iDetailMediaHandler) iDetailMediaHandler->selectCellIndex(row);
    if (iDetailTable) iDetailTable->centerCellIndex(row);
    enable(iDeleteButton, deleteRule());
}

// ---- deleting a comment ----

void QKCommentFacebookPanelModule::deleteButtonTapped() {
    // Off while the question is open, so a second tap cannot open another; childClosed switches it
    // on again if a comment is still selected.
    enable(iDeleteButton, false);
    auto framework = neb::NEBFramework::get_instance();
    const double z = framework ? framework->get_zoomFactor() : 1;
    aeris::Point p(0, 0);
    if (iButtonStripe && iButtonStripe->get_displayObject())
        p = iButtonStripe->get_displayObject()->localToGlobal(aeris::Point(0, 0));
    // The point is global, so the distances are multiplied by the zoom factor. At zoom 2 the
    // dialog is placed 320 above the stripe's top edge, and with a stripe 480 wide its x is (240 -
    // 170) * 2 = 140.
    p.y = p.y - 15 * z - 145 * z;
    p.x = ((iButtonStripe ? iButtonStripe->get_width() : 0) / 2 - 170) * z;
    auto dialog = QKBasePanelModule::openPanel(get_containerView(), sharedAs<ui::QKBasePanelModule>(), INFO_PANEL,
                                               sharedAs<neb::NEBObject>(), POSITION_MODE_ABSOLUT_MOVE_BOTTOM, &p, true,
                                               "", 0);
    iInfoPanelModule = dialog;
    // Marks this info panel as the delete question. childClosed tests the mark to know that the
    // Delete button has to be set again.
    iDeleteConfirmPanelModule = dialog;
    if (dialog) {
        auto refs = dialog->get_refDispatcher();
        for (const char* name : {"titleText", "subtitleText"})
            if (auto text = part<neb::NEBView>(refs, name))
                if (auto shown = text->get_displayObject()) shown->setBlendMode("invert");
        if (refs) refs->set_delegate(sharedAs<neb::NEBObject>());
        if (auto title = part<neb::NEBText>(refs, "titleText")) {
            title->set_text(utils::QKUtils::localized(DELETE_TITLE));
            title->refreshGraphics("");
        }
        if (auto subtitle = part<neb::NEBText>(refs, "subtitleText")) {
            subtitle->set_text(utils::QKUtils::localized(DELETE_SUBTITLE));
            subtitle->refreshGraphics("");
        }
        enable(part<neb::NEBButton>(refs, "okButton"), true);
    }
    track("Facebook Toolbar: Delete");
    track("Facebook: Delete Comment");
}

// Sends the removal and leaves the lists as they are until the answer confirms it. Photo and
// comment are stored in the message, so commentRemoved works on these two and not on whatever is
// selected later.
void QKCommentFacebookPanelModule::deleteConfirmed() {
    closeInfoPanel();
    auto msg = request("removeComment");
    msg->get_data().set("photo", iPictureMediaHandler ? iPictureMediaHandler->firstSelected() : aeris::Value::null());
    const aeris::Value comment = iDetailMediaHandler ? iDetailMediaHandler->firstSelected() : aeris::Value::null();
    msg->get_data().set("comment", comment);
    progressStart();
    if (iFacebookClient) iFacebookClient->removeComment(msg, idText(comment.get("id")));
}

void QKCommentFacebookPanelModule::commentRemoved(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    const aeris::Value result = msg->get_data().get("result");
    // The result may be a bare value instead of an object. False, null, undefined, 0 and an empty
    // text count as refusal and leave the lists untouched; a map or any other text counts as
    // success.
    const bool truthy = result.isBool() ? result.asBool() : !(result.isNullOrUndefined() || (result.isNumber() && result.asNumber() == 0) ||
                                                               (result.isString() && result.asString().empty()));
    if (!truthy) return;
    aeris::Value photo = msg->get_data().get("photo");
    // The detail handler removes its own entry and returns the index, which is then used on the
    // photo's array, so both lists lose the same comment. With -1 the photo's list stays as it is.
    const int index = iDetailMediaHandler ? iDetailMediaHandler->removeComment(msg->get_data().get("comment")) : -1;
    if (index >= 0 && photo.isMap() && photo.get("comments").isArray()) {
        aeris::Value comments = photo.get("comments");
        comments.removeAt(static_cast<std::size_t>(index));
    }
    if (iDetailTable) iDetailTable->updateData();
    if (iPictureMediaHandler && photo.isMap()) iPictureMediaHandler->updateFile(photo);
    // The comment that Delete referred to is gone, so the button waits for a new selection.
    enable(iDeleteButton, false);
}

// ---- settings and logout ----

void QKCommentFacebookPanelModule::openPage(const std::string& path, const std::string& query,
                                            const std::string& page) const {
    track(page);
    // The question mark is added only with a query: "/settings/" and "tab=privacy" give
    // "/settings/?tab=privacy", while "/terms.php" stays bare. An empty address opens nothing,
    // though the page view has been counted by then.
    const std::string url = QKFacebookClient::desktopPage(path + (query.empty() ? "" : "?" + query));
    if (url.empty()) return;
    aeris::URLRequest address(url);
    try {
        aeris::navigateToURL(address);
    } catch (const std::exception&) {
        // A host setting that makes no address opens nothing.
    }
}

void QKCommentFacebookPanelModule::logout() {
    closeSettingsPanel();
    // The phase goes from 0 to 1 here, then to 2 on success or back to 0 on failure, both in
    // stateMessage. Any phase but 0 turns a second logout away.
    if (iLoggingOutPhase != 0 || !iFacebookClient || !iFacebookClient->loggedIn()) return;
    iLoggingOutPhase = 1;
    // The picture walk is stopped before the session ends, so it does not go on asking for pages
    // while the logout runs.
    if (iPictureMediaHandler) iPictureMediaHandler->stopAll();
    progressStart();
    enable(iDeleteButton, false);
    enable(iEditButton, false);
    track("Facebook Settings: Logout");
    iFacebookClient->logout(request("facebookLogout"));
}

// ---- closing ----

void QKCommentFacebookPanelModule::doneButton() {
    // Ignored while the logout is awaited, because its answer decides whether the panel closes or
    // goes on. The children are closed before the panel itself.
    if (iLoggingOutPhase == 1) return;
    auto self = sharedAs<ui::QKBasePanelModule>();
    QKBasePanelModule::forceCloseChildren(get_containerView(), self);
    closeSelf();
}

// Turns a request to close into the message that fits what is open, and the first match wins:
// without a session the login is closed through the service manager, then an open question is
// cancelled, then the editor, and only with none of these is the panel done.
bool QKCommentFacebookPanelModule::answerRequestClose(const std::shared_ptr<ui::QKBasePanelModule>& requester) {
    auto self = sharedAs<neb::NEBObject>();
    const auto none = neb::NEBControlMessage::STATE_NONE;
    if (!iFacebookClient || !iFacebookClient->loggedIn())
        return neb::NEBControlMessage::send(QKServiceClientManager::get_instance(), "closeButton", self, none);
    if (iInfoPanelModule) return neb::NEBControlMessage::send(self, "QKGalleryInfoCancel", self, none);
    if (requester && requester->get_refID() == EDIT_PANEL)
        return neb::NEBControlMessage::send(requester, QKCommentTextEditPanelModule::EDITING_CANCELED, self, none);
    return neb::NEBControlMessage::send(self, "doneButton", self, none);
}

void QKCommentFacebookPanelModule::close() {
    auto self = sharedAs<neb::NEBObject>();
    // Set before anything is closed or cancelled, so that an answer set off by the steps below
    // already meets the early return in stateMessage.
    iClosed = true;
    closeTextEditPanel();
    closeSettingsPanel();
    closeInfoPanel();
    progressEnd();
    if (iFacebookClient) iFacebookClient->cancel();
    neb::NEBMessage::broadcast(neb::NEBControlMessage::createMessage(SELECTOR_WILL_CLOSE, self, false,
                                                                     neb::NEBControlMessage::STATE_NONE));
    // The handlers are closed while their target and tables are still connected. The links are cut
    // afterwards in both directions, table to handler and handler to panel, so that none of them
    // calls a panel that has closed.
    if (iPictureMediaHandler) iPictureMediaHandler->close();
    if (iDetailMediaHandler) iDetailMediaHandler->close();
    if (iPictureTable) iPictureTable->set_delegate(nullptr);
    if (iDetailTable) iDetailTable->set_delegate(nullptr);
    if (iPictureMediaHandler) {
        iPictureMediaHandler->set_target(nullptr);
        iPictureMediaHandler->setTableControl(nullptr);
        iPictureMediaHandler->setMessageTextView(nullptr);
    }
    if (iDetailMediaHandler) {
        iDetailMediaHandler->set_target(nullptr);
        iDetailMediaHandler->setTableControl(nullptr);
        iDetailMediaHandler->setMessageTextView(nullptr);
    }
}

// ---- messages ----

bool QKCommentFacebookPanelModule::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) {
    auto self = sharedAs<QKCommentFacebookPanelModule>();  // a close below may drop the last owner
    const std::string& selector = msg->get_selector();
    auto child = std::dynamic_pointer_cast<ui::QKBasePanelModule>(msg->get_sender());
    // These lines use the comma operator: the method runs first, then true is returned to report
    // the message as handled.
    if (selector == Container::SELECTOR_TRANSITION_ENDED) return openingEnded(), true;
    if (selector == SELECTOR_CLOSE) return childClosed(child);
    if (selector == SELECTOR_SETUP) return childSetup(child);
    if (selector == SELECTOR_REQUEST_CLOSE) return answerRequestClose(child);
    if (selector == "facebookTerms") return openPage("/terms.php", "", "Facebook Settings: Terms"), true;
    if (selector == "facebookPrivacyPolicy") return openPage("/policy.php", "", "Facebook Settings: Policy"), true;
    if (selector == "facebookPrivacySettings")
        return openPage("/settings/", "tab=privacy", "Facebook Settings: Privacy"), true;
    if (selector == "facebookLogout") return logout(), true;
    if (selector == QKMediaHandler::PROGRESS_START) return progressStart(), true;
    if (selector == QKMediaHandler::PROGRESS_END) return progressEnd(), true;
    if (selector == "detailTable") {
        // An open delete question refers to the comment selected before, so it is closed before
        // the selection moves.
        closeInfoPanel();
        const int index = cellIndexOf(msg);
        if (iDetailMediaHandler) iDetailMediaHandler->selectCellIndex(index);
        enable(iDeleteButton, deleteRule());
        // Centres the row only if the handler accepted it; after index -1 nothing is selected and
        // the list stays where it is.
        if (iDetailMediaHandler && !iDetailMediaHandler->firstSelected().isNull() && iDetailTable)
            iDetailTable->centerCellIndex(index);
        return true;
    }
    if (selector == "pictureTable") {
        closeInfoPanel();
        if (iPictureMediaHandler) {
            iPictureMediaHandler->selectCellIndex(cellIndexOf(msg));
            pictureSelected(iPictureMediaHandler->firstSelected());
        }
        return true;
    }
    if (selector == "pictureChanged") {
        if (iPictureMediaHandler) pictureSelected(iPictureMediaHandler->firstSelected());
        return true;
    }
    if (selector == "growTrans" || selector == "shrinkTrans") {
        // The details are given the selected photo again at the end of these transitions, and the
        // strip is centred on it once more.
        if (iDetailMediaHandler && iPictureMediaHandler) iDetailMediaHandler->selection(iPictureMediaHandler->firstSelected(), true);
        if (iPictureMediaHandler && iPictureTable && iPictureMediaHandler->getSelectedIndex() >= 0)
            iPictureTable->centerCellIndex(iPictureMediaHandler->getSelectedIndex());
        return true;
    }
    if (selector == "firstProgress") {
        // The detail handler is set up only when the picture walk reports its first result, not at
        // sign-in.
        if (iDetailMediaHandler) iDetailMediaHandler->setup(nullptr, nullptr);
        return true;
    }
    if (selector == "editButton") return editButtonTapped(), true;
    if (selector == "editOnTrans") return openTextEditor(), true;
    if (selector == "editOffTrans") return editOffTransEnded(), true;
    if (selector == QKCommentTextEditPanelModule::EDITING_DONE) return textEditingDone(), true;
    if (selector == QKCommentTextEditPanelModule::EDITING_CANCELED) return tearDownTextEditing(), true;
    if (selector == "deleteButton") return deleteButtonTapped(), true;
    if (selector == "QKGalleryInfoOk") return deleteConfirmed(), true;
    if (selector == "QKGalleryInfoCancel") return closeInfoPanel(), true;
    if (selector == "doneButton") return doneButton(), true;
    // Selectors not known here go on to the base class, so a new one has to be tested above this
    // line.
    return QKBasePanelModule::controlMessage(msg);
}

bool QKCommentFacebookPanelModule::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    auto self = sharedAs<QKCommentFacebookPanelModule>();
    const std::string& selector = msg->get_selector();
    const std::string& state = msg->get_state();
    // An answer after the close (the logout page's, which the client's cancel does not
    // stop) finds no panel to change.
    if (iClosed) return selector == "authentication" || selector == "getUser" || selector == "facebookLogout" ||
                        selector == "addComment" || selector == "removeComment";
    const bool progress = state == QKServiceClient::STATE_PROGRESS;
    const bool complete = state == QKServiceClient::STATE_COMPLETE;
    if (selector == "authentication") {
        if (progress) return true;
        // A completed login counts only if the client is really signed in; otherwise it falls
        // through to the message, like a failure. Cancelling closes the panel, since there is
        // nothing to show without a session.
        if (complete && iFacebookClient && iFacebookClient->loggedIn()) authenticated();
        else if (state == QKServiceClient::STATE_CANCELED) closeSelf();
        else if (iPictureMediaHandler) iPictureMediaHandler->showMessage(utils::QKUtils::localized(COULD_NOT_LOG_IN));
        return true;
    }
    if (selector == "getUser") {
        if (progress) return true;
        if (complete && hasResultId(msg)) {
            authenticated();
        } else {
            // The stored session did not yield a user. The progress ends before the login panel
            // opens, and authenticated() starts it again after a successful login.
            progressEnd();
            requestSignIn(RELOGIN_PANEL, true);
        }
        return true;
    }
    if (selector == "facebookLogout") {
        if (progress) return true;
        progressEnd();
        if (complete) {
            // Phase 2 keeps Delete off and a further logout out while the panel closes, yet lets
            // doneButton through, which holds back only in phase 1.
            iLoggingOutPhase = 2;
            closeSelf();
        } else {
            // A failed logout ends its phase: the panel works again and Done closes it.
            iLoggingOutPhase = 0;
            if (iPictureMediaHandler) enable(iEditButton, iPictureMediaHandler->firstSelected().isMap());
            enable(iDeleteButton, deleteRule());
        }
        return true;
    }
    if (selector == "addComment" || selector == "removeComment") {
        if (progress) return true;
        if (complete) {
            if (selector == "addComment") commentAdded(msg);
            else commentRemoved(msg);
        }
        // Runs after success and failure alike. A failed request changes neither list, so only the
        // progress has to be taken back.
        progressEnd();
        return true;
    }
    return false;
}

}  // namespace media
