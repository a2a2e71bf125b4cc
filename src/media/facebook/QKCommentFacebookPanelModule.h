#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "ui/QKBasePanelModule.h"

namespace neb {
class NEBButton;
class NEBStateMessage;
class NEBText;
class NEBView;
}  // namespace neb

namespace media {

class QKCommentDetailMediaHandler;
class QKCommentFacebookMediaHandler;
class QKCommentFacebookTable;
class QKCommentTextEditPanelModule;
class QKFacebookClient;

// The comments panel (module "commentFacebookPanelModule"): the user's photos in a strip
// (the comment walk on "pictureTable"), the chosen photo's likes and comments beside it
// (the detail list on "detailTable"), Edit (writes a comment in the editor panel laid
// over the strip), Delete (after a confirmation), Done and the settings panel (account,
// the network's terms, policy and privacy pages, logout).
//
// It signs in (login panel "facebookLoginPanelModule") or looks the user up once its
// opening ends (the transition's end, or at once when placed full screen), then starts
// the walk. A comment is shown once the network
// has taken it; a deleted one goes once the network confirms. A logout that fails ends
// its phase: Done, Edit and Delete work again. Progress goes to the media browser's
// application hooks. Main thread only.
class QKCommentFacebookPanelModule : public ui::QKBasePanelModule {
public:
    static constexpr const char* MODULE_ID = "commentFacebookPanelModule";
    static constexpr const char* LOGIN_PANEL = "facebookLoginPanelModule";
    static constexpr const char* RELOGIN_PANEL = "mediaLoginPanelModule";
    static constexpr const char* SETTINGS_PANEL = "facebookSettingsPanelModule";
    static constexpr const char* INFO_PANEL = "galleryInfoDialogPanelModule";
    static constexpr const char* EDIT_PANEL = "commentEditTextPanelModule";
    static constexpr const char* PRIVACY_PANEL = "changePrivacyListPanelModule";
    static constexpr const char* COULD_NOT_LOG_IN =
        "$$$/QKCommentFacebookMediaHandler/Could not log in to Facebook=Could not log in to Facebook";
    static constexpr const char* DELETE_TITLE =
        "$$$/QKCommentFacebookPanelModule/Delete Selected Comment=Delete Selected Comment";
    static constexpr const char* DELETE_SUBTITLE = "$$$/QKCommentFacebookPanelModule/Are you sure?=Are you sure?";
    static constexpr const char* ACCOUNT_TEXT = "$$$/QKCommentFacebookPanelModule/Facebook ID=Facebook ID: %1";

    static constexpr int kPictCellSizeWidth = 206;
    static constexpr int kPictCellSizeHeight = 230;
    static constexpr int kCmmtCellSizeWidth = 406;
    static constexpr int kCmmtCellSizeHeight = 200;
    static constexpr int kEditPhaseClosed = 0;
    static constexpr int kEditPhaseOpening = 1;
    static constexpr int kEditPhaseOpen = 2;
    static constexpr int kEditPhaseClosing = 3;
    static constexpr int kStripMoveMs = 300;
    // The room the layout gives the stripe and, in portrait, at least the strip.
    static constexpr int kStripeHeight = 56;
    static constexpr int kDetailWidth = 480;

    QKCommentFacebookPanelModule();
    static void defineClass();

    void setup() override;
    // Laid out again for the window's new size.
    void containerResized() override;
    void didSetup() override;
    void close() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    std::string className() const override { return "QKCommentFacebookPanelModule"; }

    void closeInfoPanel();
    void closeTextEditPanel();
    // The end of the opening (its transition's, or the set-up of a panel placed without
    // one): the first signs in or looks the user up; later ones do nothing.
    void openingEnded();
    void authenticated();
    void progressStart();
    void progressEnd();
    void keyboardComingUp() {}
    void keyboardWentDown();
    void pictureSelected(const aeris::Value& photo);
    void tearDownTextEditing();

    int get_editingPhase() const { return iEditingPhase; }
    int get_loggingOutPhase() const { return iLoggingOutPhase; }
    bool progressRunning() const { return iProgressRunning; }
    std::shared_ptr<QKFacebookClient> client() const { return iFacebookClient; }
    std::shared_ptr<QKCommentFacebookMediaHandler> pictureHandler() const { return iPictureMediaHandler; }
    std::shared_ptr<QKCommentDetailMediaHandler> detailHandler() const { return iDetailMediaHandler; }
    std::shared_ptr<QKCommentFacebookTable> pictureTable() const { return iPictureTable; }
    std::shared_ptr<QKCommentFacebookTable> detailTable() const { return iDetailTable; }
    std::shared_ptr<neb::NEBButton> editButton() const { return iEditButton; }
    std::shared_ptr<neb::NEBButton> deleteButton() const { return iDeleteButton; }
    std::shared_ptr<ui::QKBasePanelModule> infoPanel() const { return iInfoPanelModule; }
    std::shared_ptr<ui::QKBasePanelModule> settingsPanel() const { return iSettingsPanelModule; }
    std::shared_ptr<QKCommentTextEditPanelModule> textEditPanel() const { return iTextEditPanelModule; }

private:
    template <class T>
    std::shared_ptr<T> part(const std::shared_ptr<neb::NEBReferenceDispatcher>& refs, const std::string& name) const;
    std::shared_ptr<neb::NEBStateMessage> request(const std::string& selector);
    void requestSignIn(const std::string& loginPanel, bool withSuperMsg);
    bool deleteRule() const;
    void layout();
    void placeDetails();
    static void enable(const std::shared_ptr<neb::NEBButton>& button, bool enabled);
    void track(const std::string& page) const;
    void closeSelf();
    void closeSettingsPanel();
    void openPage(const std::string& path, const std::string& query, const std::string& page) const;

    bool childClosed(const std::shared_ptr<ui::QKBasePanelModule>& child);
    bool childSetup(const std::shared_ptr<ui::QKBasePanelModule>& child);
    bool answerRequestClose(const std::shared_ptr<ui::QKBasePanelModule>& requester);
    void editButtonTapped();
    void openTextEditor();
    void textEditingDone();
    void editOffTransEnded();
    void commentAdded(const std::shared_ptr<neb::NEBStateMessage>& msg);
    void deleteButtonTapped();
    void deleteConfirmed();
    void commentRemoved(const std::shared_ptr<neb::NEBStateMessage>& msg);
    void logout();
    void doneButton();

    std::shared_ptr<QKFacebookClient> iFacebookClient;
    bool iTransitioningOn = true;
    int iEditingPhase = kEditPhaseClosed;
    // The window was resized while a comment was written.
    bool iLayoutDue = false;
    int iLoggingOutPhase = 0;
    bool iProgressRunning = false;
    bool iClosed = false;
    std::shared_ptr<ui::QKBasePanelModule> iSettingsPanelModule;
    std::shared_ptr<ui::QKBasePanelModule> iInfoPanelModule;
    std::shared_ptr<ui::QKBasePanelModule> iDeleteConfirmPanelModule;
    std::shared_ptr<QKCommentTextEditPanelModule> iTextEditPanelModule;

    std::shared_ptr<neb::NEBView> iHolderView;
    std::shared_ptr<neb::NEBView> iButtonStripe;
    std::shared_ptr<neb::NEBButton> iDoneButton;
    std::shared_ptr<neb::NEBText> iTitleText;
    std::shared_ptr<neb::NEBButton> iEditButton;
    std::shared_ptr<neb::NEBButton> iDeleteButton;
    std::shared_ptr<QKCommentFacebookTable> iPictureTable;
    std::shared_ptr<QKCommentFacebookTable> iDetailTable;
    std::shared_ptr<QKCommentFacebookMediaHandler> iPictureMediaHandler;
    std::shared_ptr<QKCommentDetailMediaHandler> iDetailMediaHandler;
    std::shared_ptr<neb::NEBText> iDetailMessageText;
    // What the layout lays over the detail list (its message line among them), in order.
    std::vector<std::weak_ptr<neb::NEBView>> iOverDetailTable;
    // Where the layout put the detail list (the editor borrows it and gives it back).
    double iDetailX = 0, iDetailY = 0, iDetailWidth = 0, iDetailHeight = 0;
};

}  // namespace media
