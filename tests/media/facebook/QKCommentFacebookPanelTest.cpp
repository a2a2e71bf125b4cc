// The comments panel and its comment editor, laid out from resource/ui/media.xml in a
// panel container on the virtual clock, against the social network's loopback stand-in:
// opening signed in and signed out, writing a comment through the editor, deleting one
// after the confirmation, close requests, the logout phases, an account without photos and
// the message lines over the tables once the editor has given the list back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BitmapData.h"
#include "aeris/core/Date.h"
#include "aeris/text/TextField.h"
#include "aeris/io/File.h"
#include "aeris/net/NetworkSettings.h"
#include "aeris/net/URLOpener.h"
#include "media/QKMediaClasses.h"
#include "media/QKMediaManager.h"
#include "media/QKServiceClient.h"
#include "media/facebook/FacebookStandIn.h"
#include "media/facebook/QKCommentDetailMediaHandler.h"
#include "media/facebook/QKCommentFacebookMediaHandler.h"
#include "media/facebook/QKCommentFacebookPanelModule.h"
#include "media/facebook/QKCommentFacebookTable.h"
#include "media/facebook/QKCommentTextEditPanelModule.h"
#include "media/facebook/QKFacebookClient.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/view/NEBText.h"
#include "support/LoopPump.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKBasePanelButton.h"
#include "ui/QKTextField.h"
#include "ui/theme/QKApplicationTheme.h"
#include "utils/QKUtils.h"

namespace media::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

constexpr const char* kCommentsAppId = "246813579";
constexpr const char* kCommentsToken = "EAAtoken-comments-5b1e";
using Panel = QKCommentFacebookPanelModule;
using Editor = QKCommentTextEditPanelModule;

// Keeps what the editor's target saw, and whether the list was given back by then.
class EditorTarget : public neb::NEBMessageHandler {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        seen.push_back(message->get_selector());
        listHeld = table && table->get_superview() != nullptr;
        return true;
    }
    std::vector<std::string> seen;
    std::shared_ptr<QKCommentFacebookTable> table;
    bool listHeld = true;
};

class CommentPanelTest : public ui::test::PanelWorld {
protected:
    static void SetUpTestSuite() { standIn = new FacebookStandIn(kCommentsAppId, kCommentsToken); }
    static void TearDownTestSuite() {
        delete standIn;
        standIn = nullptr;
    }

    CommentPanelTest() {
        QKMediaClasses::define();
        ui::test::buildApplicationTheme();
        for (const char* file : {"artwork-media.xml", "artwork-editor.xml", "panels.xml", "media.xml"})
            neb::NEBResource::loadResource(ui::test::readResourceFile(ui::test::uiResource(file)));
        Panel::defineClass();
        Editor::defineClass();
        neb::NEBClass::define<QKCommentFacebookMediaHandler, QKMediaHandler>("media::QKCommentFacebookMediaHandler");
        neb::NEBClass::define<QKCommentDetailMediaHandler, QKMediaHandler>("media::QKCommentDetailMediaHandler");
        neb::NEBClass::define<QKCommentFacebookTable, ui::QKTableControl>("media::QKCommentFacebookTable");
        for (auto [id, name] : {std::pair{"qkcommentfacebookpanelmodule", "media::QKCommentFacebookPanelModule"},
                                {"qkcommenttexteditpanelmodule", "media::QKCommentTextEditPanelModule"},
                                {"qkcommentfacebookmediahandler", "media::QKCommentFacebookMediaHandler"},
                                {"qkcommentdetailmediahandler", "media::QKCommentDetailMediaHandler"},
                                {"qkcommentfacebooktable", "media::QKCommentFacebookTable"}})
            neb::NEBClasses::registerClass(id, neb::NEBClass::find(name));
        neb::NEBClasses::consolidateClasses();

        standIn->clearRequests();
        standIn->control("{}");
        const auto& pki = ts::test::Pki();
        aeris::NetworkSettings::setCertificateAuthorityFile(pki.caPem.string());
        aeris::File::setApplicationStoragePath(home.path());
        const std::string host = standIn->host();
        neb::NEBConfiguration::initConfigs(aeris::XML::parse(
            "<config><entry name='Facebook_appID' value='" + std::string(kCommentsAppId) + "'/><entry name='Facebook_graphHost' value='" +
            host + "'/><entry name='Facebook_webHost' value='" + host + "'/><entry name='Facebook_desktopHost' value='" +
            host + "'/><entry name='Facebook_domain' value='" + host + "'/></config>"));
        aeris::URLOpener::setHandler([this](const std::string& url) { opened.push_back(url); });
        QKServiceClientManager::hooks().currentContainerView = [this] { return container; };
        QKMediaManager::hooks().progress = [this](bool running) { progress.push_back(running); };
    }
    ~CommentPanelTest() override {
        container->forceCloseChildren(nullptr);
        aeris::URLOpener::setHandler(nullptr);
        aeris::NetworkSettings::setCertificateAuthorityFile("");
        QKServiceClientManager::removeAll();
    }

    // A session in the encrypted store, as a sign-in leaves it.
    static void signedIn() {
        utils::QKUtils::saveToEncryptedStorage(
            QKFacebookClient::PREFERENCE_STORAGE_KEY,
            aeris::Value::map({{"id", "1001"}, {"name", "Ann Example"}, {"accessToken", kCommentsToken}, {"expires", true},
                               {"expiration", aeris::Date().getTime() + 3600 * 1000.0}}));
    }

    std::shared_ptr<Panel> openPanel() {
        aeris::Point origin(0, 0);
        auto opened = std::dynamic_pointer_cast<Panel>(container->openPanel(
            nullptr, Panel::MODULE_ID, nullptr, ui::QKBasePanelModule::POSITION_MODE_FULLSCREEN, &origin, true));
        settle();
        return opened;
    }
    bool onStack(const std::shared_ptr<ui::QKBasePanelModule>& panel) const {
        const auto& stack = container->get_panelStack();
        return std::find(stack.begin(), stack.end(), panel) != stack.end();
    }
    // Runs the loop until the walk has listed the photos and their comments.
    void walked(const std::shared_ptr<Panel>& panel) {
        auto walk = panel->pictureHandler();
        EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] {
            if (walk->progressing() || walk->getChildNodes().empty()) return false;
            for (const auto& p : walk->getChildNodes())
                if (!p.get("comments").isArray()) return false;
            return true;
        }));
        loop->runUntilIdle();
    }
    bool pumpUntil(const std::function<bool()>& done) {
        const bool ok = lumora::test::pumpUntil(*loop.loop(), done);
        settle();
        return ok;
    }
    static bool send(const std::shared_ptr<neb::NEBObject>& to, const std::string& selector, int cellIndex = -1) {
        auto msg = std::make_shared<neb::NEBControlMessage>(selector, nullptr, false);
        if (cellIndex >= 0) msg->set_data(aeris::Value::map({{"cellIndex", cellIndex}}));
        return to->takeMessage(msg);
    }
    // What a tap on the button sends, to whom its layout says.
    static void press(const std::shared_ptr<neb::NEBButton>& button) {
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->get_target()) << button->get_id();
        neb::NEBControlMessage::send(button->get_target(), button->get_selector(), button);
    }
    static std::shared_ptr<neb::NEBButton> button(const std::shared_ptr<ui::QKBasePanelModule>& panel, const char* id) {
        return std::dynamic_pointer_cast<neb::NEBButton>(panel->get_view()->findViewByID(id));
    }
    std::size_t countRequests(const std::string& part) const {
        std::size_t n = 0;
        for (const auto& line : standIn->requests()) n += line.find(part) != std::string::npos;
        return n;
    }
    static int indexOf(const std::shared_ptr<Panel>& panel, const std::string& id) {
        const auto photos = panel->pictureHandler()->getChildNodes();
        for (std::size_t i = 0; i < photos.size(); ++i)
            if (photos[i].get("id").asString() == id) return static_cast<int>(i);
        return -1;
    }

    static FacebookStandIn* standIn;
    lumora::test::TempDir home;
    std::vector<std::string> opened;
    std::vector<bool> progress;
};

FacebookStandIn* CommentPanelTest::standIn = nullptr;

TEST_F(CommentPanelTest, WritesAndDeletesACommentThroughTheEditorAndTheConfirmation) {
    ASSERT_TRUE(standIn->started);
    signedIn();
    auto panel = openPanel();
    ASSERT_TRUE(panel);
    walked(panel);
    EXPECT_THAT(standIn->requests(), Contains(HasSubstr("GET /me?")));
    EXPECT_FALSE(panel->progressRunning()) << "the walk's end ended the progress";
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(progress.front());
    EXPECT_FALSE(panel->editButton()->get_enabled());
    EXPECT_FALSE(panel->deleteButton()->get_enabled());
    EXPECT_EQ(panel->pictureTable()->get_width(), panel->detailTable()->get_x()) << "the strip ends where the list begins";

    // A photo tapped: Edit on, Delete off (nothing chosen in the list yet).
    const int at = indexOf(panel, "a1-p1");
    ASSERT_GE(at, 0);
    panel->pictureTable()->trackCell(at, aeris::Point(0, 0));
    EXPECT_EQ(panel->pictureHandler()->firstSelected().get("id").asString(), "a1-p1");
    EXPECT_TRUE(panel->editButton()->get_enabled());
    EXPECT_FALSE(panel->deleteButton()->get_enabled());

    // Edit moves the strip away, then the editor opens with the list lent to it; a second
    // tap meanwhile opens nothing more.
    press(panel->editButton());
    EXPECT_EQ(panel->get_editingPhase(), Panel::kEditPhaseOpening);
    press(panel->editButton());
    EXPECT_TRUE(panel->editButton()->get_selected());
    settle();
    auto editor = panel->textEditPanel();
    ASSERT_TRUE(editor);
    EXPECT_EQ(panel->pictureTable()->get_y(), -panel->pictureTable()->get_height());
    EXPECT_EQ(panel->detailTable()->get_superview(), editor->get_view());
    EXPECT_FALSE(editor->shareButton()->get_enabled());
    editor->textField()->set_text("Lovely light");
    send(editor, "text");
    EXPECT_TRUE(editor->shareButton()->get_enabled());
    EXPECT_FALSE(editor->hintText()->get_visible());

    // Share: posted, the editor closed, the strip back; the new comment is shown once the
    // network took it, selected, and Delete comes on.
    press(editor->shareButton());
    EXPECT_FALSE(panel->textEditPanel());
    EXPECT_FALSE(onStack(editor));
    ASSERT_TRUE(pumpUntil([&] { return !panel->progressRunning(); }));
    EXPECT_EQ(panel->get_editingPhase(), Panel::kEditPhaseClosed);
    EXPECT_EQ(panel->detailTable()->get_superview(), panel->get_view());
    EXPECT_EQ(panel->pictureTable()->get_y(), panel->detailTable()->get_y());
    EXPECT_EQ(countRequests("POST /a1-p1/comments?format=json&access_token=" + std::string(kCommentsToken) + "&message=Lovely%20light"),
              1u);
    const aeris::Value photo = panel->pictureHandler()->firstSelected();
    ASSERT_TRUE(photo.get("comments").isArray());
    ASSERT_EQ(photo.get("comments").size(), 1u);
    const aeris::Value comment = photo.get("comments").at(0);
    EXPECT_EQ(comment.get("message").asString(), "Lovely light");
    EXPECT_EQ(comment.get("from").get("id").asString(), "1001");
    EXPECT_EQ(comment.get("from").get("name").asString(), "Ann Example");
    EXPECT_EQ(panel->detailHandler()->firstSelected(), comment);
    EXPECT_TRUE(panel->deleteButton()->get_enabled());
    // The photo's cell, drawn again: its badge counts the comment and it stays marked.
    std::shared_ptr<aeris::MovieClip> photoClip;
    for (const auto& [index, cell] : panel->pictureTable()->get_cellCache())
        if (cell->get_refObject() == photo && cell->get_displayObject()->numChildren() == 1)
            photoClip = std::dynamic_pointer_cast<aeris::MovieClip>(cell->get_displayObject()->getChildAt(0));
    ASSERT_TRUE(photoClip);
    auto badge = std::dynamic_pointer_cast<aeris::MovieClip>(photoClip->getChildByName("commentsBadge"));
    ASSERT_TRUE(badge);
    auto count = std::dynamic_pointer_cast<aeris::TextField>(badge->getChildByName("itemText"));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->text(), "1");
    auto caption = photoClip->getChildByName("itemText");
    EXPECT_EQ(photoClip->getChildIndex(badge), photoClip->getChildIndex(caption) + 1) << "right above the caption";
    EXPECT_EQ(caption->x(), 3 + 6 + badge->width());
    EXPECT_TRUE(photoClip->getChildByName("selectionIcon")->visible());
    // The list's one column of cards: the likes line, then the comment under it.
    const double top = panel->detailTable()->get_topOffset();
    EXPECT_EQ(panel->detailTable()->getCellIndexForPoint(aeris::Point(60, top + 20)), 0);
    EXPECT_EQ(panel->detailTable()->getCellIndexForPoint(aeris::Point(60, top + 45)), 1);
    panel->detailTable()->trackCell(0, aeris::Point(0, 0));
    EXPECT_EQ(panel->detailHandler()->firstSelected(), comment) << "a tap on the likes line chooses nothing";
    EXPECT_TRUE(panel->deleteButton()->get_enabled());

    // Delete asks first; a close request while it asks closes only the question.
    press(panel->deleteButton());
    auto dialog = panel->infoPanel();
    ASSERT_TRUE(dialog);
    settle();
    // On screen, just above the button stripe.
    const auto asking = dialog->get_view()->get_displayObject()->getBounds(stage);
    const auto stripe = panel->deleteButton()->get_superview()->get_displayObject()->getBounds(stage);
    EXPECT_GE(asking.y, 0);
    EXPECT_LE(asking.y + asking.height, stripe.y + 1);
    EXPECT_GT(asking.y + asking.height, stripe.y - 40);
    EXPECT_FALSE(panel->deleteButton()->get_enabled());
    auto title = dialog->get_refDispatcher()->get_objects().get("titleText").asObject<neb::NEBText>();
    EXPECT_EQ(title->get_text(), "Delete Selected Comment");
    EXPECT_TRUE(dialog->requestClose());
    settle();
    EXPECT_FALSE(onStack(dialog));
    EXPECT_TRUE(onStack(panel));
    EXPECT_TRUE(panel->deleteButton()->get_enabled()) << "the question's close sets Delete again";

    press(panel->deleteButton());
    ASSERT_TRUE(panel->infoPanel());
    press(button(panel->infoPanel(), "galleryInfoDialogOk"));
    ASSERT_TRUE(pumpUntil([&] { return !panel->progressRunning(); }));
    EXPECT_EQ(countRequests("POST /" + comment.get("id").asString() + "?format=json&access_token=" + std::string(kCommentsToken) +
                            "&method=delete"),
              1u);
    EXPECT_EQ(photo.get("comments").size(), 0u);
    EXPECT_FALSE(panel->deleteButton()->get_enabled());

    // A failed post changes nothing but the progress. The failure is aimed at the post: the
    // list's likes, asked for again at each of its reloads, may still be on their way.
    standIn->control(R"({"once": "500", "for": "POST /a1-p1/comments"})");
    send(panel->get_refDispatcher(), "editButton");
    settle();
    ASSERT_TRUE(panel->textEditPanel());
    panel->textEditPanel()->textField()->set_text("Lost");
    send(panel->textEditPanel()->get_refDispatcher(), Editor::EDITING_DONE);
    ASSERT_TRUE(pumpUntil([&] { return !panel->progressRunning(); }));
    EXPECT_EQ(
        countRequests("POST /a1-p1/comments?format=json&access_token=" + std::string(kCommentsToken) + "&message=Lost"),
        1u);
    EXPECT_EQ(photo.get("comments").size(), 0u);

    // Done closes the panel with its progress ended.
    press(button(panel, "commentFacebookDone"));
    EXPECT_FALSE(onStack(panel));
    EXPECT_FALSE(progress.back());
}

TEST_F(CommentPanelTest, LogoutHoldsDoneUntilItEndsAndAFailedOneEndsItsPhase) {
    ASSERT_TRUE(standIn->started);
    signedIn();
    auto panel = openPanel();
    ASSERT_TRUE(panel);
    walked(panel);
    send(panel->get_refDispatcher(), "pictureTable", 0);
    ASSERT_TRUE(panel->editButton()->get_enabled());

    // A close request while the editor is open cancels the editing only.
    send(panel->get_refDispatcher(), "editButton");
    settle();
    auto editor = panel->textEditPanel();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->requestClose());
    EXPECT_FALSE(onStack(editor));
    EXPECT_TRUE(onStack(panel));
    settle();
    EXPECT_EQ(panel->get_editingPhase(), Panel::kEditPhaseClosed);

    // The settings show the account; its pages open in the browser on the set host.
    auto settingsButton =
        std::dynamic_pointer_cast<ui::QKBasePanelButton>(panel->get_view()->findViewByID("commentFacebookSettings"));
    ASSERT_TRUE(settingsButton);
    auto settings = settingsButton->openPanel(aeris::Point(10, 10));
    settle();
    ASSERT_TRUE(settings);
    EXPECT_EQ(panel->settingsPanel(), settings);
    auto account = settings->get_refDispatcher()->get_objects().get("accountText").asObject<neb::NEBText>();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->get_text(), "Facebook ID: Ann Example");
    press(button(settings, "facebookSettingsPrivacy"));
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), "https://" + standIn->host() + "/settings/?tab=privacy");
    press(button(settings, "facebookSettingsTerms"));
    EXPECT_EQ(opened.back(), "https://" + standIn->host() + "/terms.php");

    // Logout under way: the settings close, Done is ignored, Edit and Delete are off.
    press(button(settings, "facebookSettingsLogout"));
    EXPECT_FALSE(panel->settingsPanel());
    EXPECT_EQ(panel->get_loggingOutPhase(), 1);
    EXPECT_FALSE(panel->editButton()->get_enabled());
    send(panel->get_refDispatcher(), "doneButton");
    EXPECT_TRUE(onStack(panel));

    // A failed answer ends the phase: the panel works again and Done closes it.
    auto failed = std::make_shared<neb::NEBStateMessage>("facebookLogout", panel, QKServiceClient::STATE_ERROR);
    failed->set_data(aeris::Value::map({{"error", "down"}}));
    panel->takeMessage(failed);
    EXPECT_EQ(panel->get_loggingOutPhase(), 0);
    EXPECT_FALSE(panel->progressRunning());
    EXPECT_TRUE(panel->editButton()->get_enabled());
    send(panel->get_refDispatcher(), "doneButton");
    EXPECT_FALSE(onStack(panel));
    EXPECT_FALSE(onStack(settings));
    // An answer reaching the closed panel changes nothing (its buttons are gone).
    auto late = std::make_shared<neb::NEBStateMessage>("facebookLogout", panel, QKServiceClient::STATE_ERROR);
    late->set_data(aeris::Value::map({{"error", "down"}}));
    EXPECT_NO_THROW(panel->takeMessage(late));
    // (The client's own logout still ends the session here; its late answer changes
    // nothing of the closed panel.)
    auto ended = target("out");
    neb::NEBMessage::registerForBroadcast(QKFacebookClient::SELECTOR_LOGOUT, ended);
    const bool out = pumpUntil([&] { return !log.empty() && log.back() == "out:QKFacebookClientLogout"; });
    neb::NEBMessage::unregisterForBroadcast(QKFacebookClient::SELECTOR_LOGOUT, ended);
    ASSERT_TRUE(out);

    // A logout that completes closes the panel by itself, the account forgotten.
    signedIn();
    panel->client()->readPrefs();
    auto again = openPanel();
    ASSERT_TRUE(again);
    walked(again);
    send(again->get_refDispatcher(), "facebookLogout");
    EXPECT_TRUE(pumpUntil([&] { return !onStack(again); }));
    EXPECT_EQ(again->get_loggingOutPhase(), 2);
    EXPECT_FALSE(again->client()->loggedIn());
    EXPECT_EQ(countRequests("GET /logout.php?"), 2u) << "one page load per logout";
}

TEST_F(CommentPanelTest, SignedOutItAsksForTheSignInAndCancellingClosesIt) {
    ASSERT_TRUE(standIn->started);
    auto panel = openPanel();
    ASSERT_TRUE(panel);
    auto manager = QKServiceClientManager::get_instance();
    EXPECT_TRUE(manager->get_isActive()) << "the browser's sign-in panel is over the comments";
    ASSERT_FALSE(opened.empty());
    EXPECT_THAT(opened.back(), HasSubstr("/dialog/oauth?client_id="));
    // A close request while signed out goes to the sign-in, which ends as canceled.
    EXPECT_TRUE(panel->requestClose());
    EXPECT_FALSE(manager->get_isActive());
    EXPECT_FALSE(onStack(panel));
}

// An account without albums or published photos: once the walk has nothing more to come,
// the strip says so in its text, which lies over the strip's table.
TEST_F(CommentPanelTest, AnAccountWithoutPhotosSaysSoOverTheStrip) {
    ASSERT_TRUE(standIn->started);
    standIn->control(R"({"albums": "none"})");
    signedIn();
    auto panel = openPanel();
    ASSERT_TRUE(panel);
    auto text = std::dynamic_pointer_cast<neb::NEBText>(panel->get_view()->findViewByID("commentFacebookPictureText"));
    ASSERT_TRUE(text);
    ASSERT_TRUE(pumpUntil([&] { return !panel->pictureHandler()->progressing() && !text->get_text().empty(); }));
    EXPECT_EQ(text->get_text(), "No images available");
    EXPECT_TRUE(text->get_visible());
    EXPECT_TRUE(panel->pictureHandler()->getChildNodes().empty());
    const auto& views = text->get_superview()->get_subviews();
    const auto at = [&](const std::shared_ptr<neb::NEBView>& view) { return std::find(views.begin(), views.end(), view); };
    EXPECT_GT(at(text), at(panel->pictureTable())) << "the text is drawn over the table";
}

// The window turned while the panel is open, to portrait and back: the panel is laid out
// anew each time, the strip beside the list and then over it, all of it and the stripe's Done
// (at its right end) inside the window. Before, it kept the layout of the window it opened in.
TEST_F(CommentPanelTest, TheWindowTurnedWhileItShowsLaysItOutAnew) {
    ASSERT_TRUE(standIn->started);
    signedIn();
    mainView->set_sizeBehaveX(neb::NEBView::SIZE_BEHAVIOUR_SCALE);
    mainView->set_sizeBehaveY(neb::NEBView::SIZE_BEHAVIOUR_SCALE);
    auto panel = openPanel();
    ASSERT_TRUE(panel);
    walked(panel);
    auto done = std::dynamic_pointer_cast<neb::NEBView>(panel->get_view()->findViewByID("commentFacebookDone"));
    ASSERT_TRUE(done);
    auto box = [&](const std::shared_ptr<neb::NEBView>& view) {
        const aeris::Point a = view->get_displayObject()->localToGlobal(aeris::Point(0, 0));
        const aeris::Point b =
            view->get_displayObject()->localToGlobal(aeris::Point(view->get_width(), view->get_height()));
        return aeris::Rectangle(a.x, a.y, b.x - a.x, b.y - a.y);
    };
    for (const auto& [turnedW, turnedH] : {std::pair{480.0, 640.0}, std::pair{W, H}}) {
        const double w = turnedW, h = turnedH;
        SCOPED_TRACE(ui::test::num(w) + " x " + ui::test::num(h));
        container->sizeTo(w, h);
        settle();
        auto inside = [&](const aeris::Rectangle& r) {
            return r.width > 0 && r.x >= -0.5 && r.y >= -0.5 && r.x + r.width <= w + 0.5 && r.y + r.height <= h + 0.5;
        };
        const aeris::Rectangle strip = box(panel->pictureTable()), details = box(panel->detailTable()), end = box(done);
        EXPECT_TRUE(inside(strip) && inside(details) && inside(end));
        if (h > w)
            EXPECT_LE(strip.y + strip.height, details.y + 0.5) << "the details lie below the photos";
        else
            EXPECT_LE(strip.x + strip.width, details.x + 0.5) << "the details lie beside the photos";
        EXPECT_NEAR(std::max(strip.x + strip.width, details.x + details.width), w, 0.5)
            << "a bare stretch at the right";
        EXPECT_NEAR(end.x + end.width, w - 20, 0.5) << "Done is not at the stripe's right end";
        EXPECT_GE(panel->pictureTable()->get_columnCount(), 1);
    }
}

// The message lines lie over the tables. The editor borrows the list and gives it back,
// whether the comment is shared or the editing cancelled; a photo without comments must
// then still say so, drawn over the list, and the strip's line stays over the strip.
TEST_F(CommentPanelTest, TheMessageLinesStayOverTheTablesAfterTheEditorGivesTheListBack) {
    ASSERT_TRUE(standIn->started);
    signedIn();
    auto panel = openPanel();
    ASSERT_TRUE(panel);
    walked(panel);
    auto line = [&](const char* id) { return std::dynamic_pointer_cast<neb::NEBText>(panel->get_view()->findViewByID(id)); };
    auto detailText = line("commentFacebookDetailText");
    auto pictureText = line("commentFacebookPictureText");
    ASSERT_TRUE(detailText && pictureText);
    auto above = [](const std::shared_ptr<neb::NEBView>& text, const std::shared_ptr<neb::NEBView>& table) {
        const auto& views = text->get_superview()->get_subviews();
        const auto at = [&](const std::shared_ptr<neb::NEBView>& view) { return std::find(views.begin(), views.end(), view); };
        return table->get_superview() == text->get_superview() && at(text) > at(table);
    };
    // Shown on screen: hiding the line changes pixels where it lies.
    auto drawn = [&](const std::shared_ptr<neb::NEBText>& text) {
        auto shot = [&] {
            auto bitmap = std::make_shared<aeris::BitmapData>(static_cast<int>(W), static_cast<int>(H), false, 0);
            bitmap->draw(container->get_displayObject());
            return bitmap;
        };
        const auto shown = shot();
        text->set_visible(false);
        const auto hidden = shot();
        text->set_visible(true);
        const auto r = text->get_displayObject()->getBounds(stage);
        for (int y = std::max(0, static_cast<int>(r.y)); y < std::min(static_cast<int>(H), static_cast<int>(r.y + r.height)); ++y)
            for (int x = std::max(0, static_cast<int>(r.x)); x < std::min(static_cast<int>(W), static_cast<int>(r.x + r.width)); ++x)
                if (shown->getPixel32(x, y) != hidden->getPixel32(x, y)) return true;
        return false;
    };
    const std::string none = "No comments for this image";
    const auto laidOut = panel->get_view()->get_subviews();
    auto choose = [&](const std::string& id) {
        const int at = indexOf(panel, id);
        ASSERT_GE(at, 0) << id;
        send(panel->get_refDispatcher(), "pictureTable", at);
        ASSERT_EQ(panel->pictureHandler()->firstSelected().get("id").asString(), id);
    };
    auto sayNone = [&](const char* when) {
        EXPECT_EQ(detailText->get_text(), none) << when;
        EXPECT_TRUE(detailText->get_visible()) << when;
        EXPECT_TRUE(above(detailText, panel->detailTable())) << when;
        EXPECT_TRUE(drawn(detailText)) << when;
        EXPECT_TRUE(above(pictureText, panel->pictureTable())) << when;
        EXPECT_TRUE(panel->get_view()->get_subviews() == laidOut) << when << ": the list back at its place";
    };
    choose("a2-p2");
    sayNone("before any editing");

    // Shared on another photo: the list back, that photo's comment shown, no text.
    choose("a2-p1");
    send(panel->get_refDispatcher(), "editButton");
    settle();
    ASSERT_TRUE(panel->textEditPanel());
    EXPECT_EQ(panel->detailTable()->get_superview(), panel->textEditPanel()->get_view());
    panel->textEditPanel()->textField()->set_text("Bright");
    send(panel->textEditPanel()->get_refDispatcher(), Editor::EDITING_DONE);
    ASSERT_TRUE(pumpUntil([&] { return !panel->progressRunning(); }));
    ASSERT_EQ(panel->get_editingPhase(), Panel::kEditPhaseClosed);
    ASSERT_TRUE(panel->pictureHandler()->firstSelected().get("comments").size() > 0);
    EXPECT_EQ(detailText->get_text(), "");
    choose("a2-p2");
    sayNone("after a share");

    // Cancelled on the photo without comments: it still says so.
    send(panel->get_refDispatcher(), "editButton");
    settle();
    ASSERT_TRUE(panel->textEditPanel());
    EXPECT_FALSE(detailText->get_visible()) << "hidden while the list is lent";
    send(panel->textEditPanel()->get_refDispatcher(), Editor::EDITING_CANCELED);
    settle();
    ASSERT_EQ(panel->get_editingPhase(), Panel::kEditPhaseClosed);
    sayNone("after a cancel");
}

// The editor alone, on a list of its own: the field fitted to the view's width, the
// hint and Share, the preview's move, and the list given back before each report.
TEST_F(CommentPanelTest, TheEditorFitsItsFieldAndGivesTheListBackBeforeReporting) {
    struct Fit {
        double right;  // the field's right edge, from the view's right side
        double change;
    } fits[] = {{500, 0}, {480, -10}, {540, 12}, {490, 0}, {528, 0}};
    for (const auto& f : fits) {
        aeris::Point origin(0, 0);
        auto target = neb::NEBObject::create<EditorTarget>();
        auto editor = std::dynamic_pointer_cast<Editor>(container->openPanel(
            nullptr, "commentEditTextPanelModule", target, ui::QKBasePanelModule::POSITION_MODE_FULLSCREEN, &origin));
        ASSERT_TRUE(editor);
        auto refs = editor->get_refDispatcher();
        auto field = refs->get_objects().get("editTextField").asObject<ui::QKTextField>();
        auto hint = refs->get_objects().get("hintText").asObject<neb::NEBText>();
        const double W = editor->get_view()->get_width();
        field->sizeTo(W - f.right - field->get_x(), field->get_height());
        const double fieldWidth = field->get_width(), hintWidth = hint->get_width();
        auto list = neb::NEBObject::create<QKCommentFacebookTable>();
        list->postCreate();
        mainView->addSubview(list);
        target->table = list;
        editor->setupTextEditing(list, "", "");
        EXPECT_EQ(field->get_width() - fieldWidth, f.change) << f.right;
        EXPECT_EQ(hint->get_width() - hintWidth, f.change) << f.right;
        EXPECT_EQ(list->get_superview(), editor->get_view());

        if (f.right == 500) {
            // Share follows the text once typed; the hint stays hidden.
            field->set_text("a");
            send(editor, "text");
            EXPECT_TRUE(editor->shareButton()->get_enabled());
            EXPECT_FALSE(hint->get_visible());
            field->set_text("");
            send(editor, "text");
            EXPECT_FALSE(editor->shareButton()->get_enabled());
            EXPECT_FALSE(hint->get_visible());

            // Leaving the field moves the preview down 100 ms later, unless it is touched first.
            auto preview = editor->bottomImageView();
            const double under = field->get_y() + field->get_height() + 2;
            const double bottom = editor->get_view()->get_height() - preview->get_height();
            EXPECT_EQ(preview->get_y(), std::max(under, std::trunc((editor->get_view()->get_height() + 1) / 2 -
                                                                   preview->get_height())));
            send(editor, ui::QKTextField::CHANGE_CLICKOUT);
            loop->advance(50);
            send(editor, ui::QKTextField::CHANGE_CLICKIN);
            loop->advance(100);
            EXPECT_NE(preview->get_y(), bottom);
            send(editor, ui::QKTextField::CHANGE_CLICKOUT);
            loop->advance(99);
            EXPECT_NE(preview->get_y(), bottom);
            loop->advance(2);
            EXPECT_EQ(preview->get_y(), bottom);
        }
        const char* report = f.right == 480 ? Editor::EDITING_DONE : Editor::EDITING_CANCELED;
        send(refs, report);
        ASSERT_FALSE(target->seen.empty());
        EXPECT_EQ(target->seen.back(), report) << f.right;
        EXPECT_FALSE(target->listHeld) << "the list is given back before the report";
        container->closePanel(editor);
        settle();
        list->deleteView();
    }
}

}  // namespace
}  // namespace media::test
