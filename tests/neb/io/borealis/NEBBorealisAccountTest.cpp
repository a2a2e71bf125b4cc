// The storage service's account dialogs on a started workspace against the loopback TLS
// stand-in: captcha, creation and deletion through the real client, the password checks,
// every way a dialog ends answering its requester once, never with the password, and
// the busy state ending with each request. Also the registry rows that let UI XML declare
// the storage file systems.
#include <fstream>
#include <sstream>

#include "../../composite/CompositeTestSupport.h"
#include "aeris/net/NetworkSettings.h"
#include "neb/application/NEBApplication.h"
#include "neb/composite/NEBAlert.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/io/borealis/NEBBorealisAccount.h"
#include "neb/io/borealis/NEBBorealisClasses.h"
#include "neb/io/borealis/NEBBorealisCore.h"
#include "neb/io/borealis/NEBBorealisFileSystem.h"
#include "neb/view/NEBDialog.h"
#include "support/LoopPump.h"
#include "support/borealis/StandIn.h"
#include "support/engine/NetTestServers.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr const char* kAccountClientId = "5b1d0e7a-2c4f-4a8e-b6d3-90e1f27c4a18";

class BorealisAccountTest : public CompositeWorld {
protected:
    static void SetUpTestSuite() {
        const auto& pki = ts::test::Pki();
        standIn = new lumora::test::BorealisStandIn(pki.Crt("good"), pki.Key("good"), kAccountClientId);
    }
    // The null pointer lets the suite be set up again in the same process, as a repeated run does.
    static void TearDownTestSuite() {
        delete standIn;
        standIn = nullptr;
    }
    static inline lumora::test::BorealisStandIn* standIn = nullptr;

public:
    // Order matters: the settings and the class definitions are in place before the dialog XML is
    // loaded, and the XML before the workspace starts. The log is cleared last, so that a test
    // which expects a call to be absent sees its own traffic.
    BorealisAccountTest() {
        aeris::NetworkSettings::setCertificateAuthorityFile(ts::test::Pki().caPem.string());
        NEBBorealisCore::setServerSetting(standIn->url());
        NEBBorealisCore::setClientIdSetting(kAccountClientId);
        NEBBorealisClasses::define();
        std::ifstream in(lumora::test::sourceDir() / "resource" / "ui" / "cloudaccount.xml");
        std::stringstream text;
        text << in.rdbuf();
        NEBResource::loadResource(aeris::XML::parse(text.str()));
        // These are the values the recorder writes into an answer line when the answer carries
        // them. "password" is in the list on purpose: if a dialog ever passed it on, the line
        // would gain a password= part and the exact comparisons would fail.
        recorder->keys = {"email", "firstname", "lastname", "password", "errorCode", "errorDescription"};
        startWindows("");
        standIn->clearLog();
    }
    ~BorealisAccountTest() override {
        standIn->flag("captcha_fail", false);
        standIn->flag("captcha_broken", false);
        standIn->flag("captcha_local", false);
        NEBBorealisCore::setServerSetting("");
        NEBBorealisCore::setClientIdSetting("");
        aeris::NetworkSettings::setCertificateAuthorityFile("");
    }

    // Each request gets its own message. Its name "acct" is the second word of every expected
    // answer line, and the recorder is its target.
    NEBStateMessagePtr request() { return std::make_shared<NEBStateMessage>("acct", recorder); }
    void runCreate() {
        NEBBorealisAccount::runCreateAccountDialog(request(), "created", "progress", "failed", "cancelled");
    }
    void runDelete() {
        NEBBorealisAccount::runDeleteAccountDialog(request(), "deleted", "progress", "failed", "cancelled");
    }
    // Null means missing or no longer running, so callers can test for an open dialog in one step.
    // To check that a dialog has left the workspace, use inWorkspace instead.
    std::shared_ptr<NEBDialog> dialog(const char* id) {
        auto found = inWorkspace<NEBDialog>(id);
        return found && found->get_isRunning() ? found : nullptr;
    }
    // A wait that runs out is recorded as a failure, but the test goes on. The final runUntilIdle
    // works off what is still queued on the loop before the caller looks at counts and dialogs.
    void waitFor(const std::function<bool()>& done) {
        EXPECT_TRUE(lumora::test::pumpUntil(*loop_.loop(), done));
        loop_.loop()->runUntilIdle();
    }
    // Until the create dialog opens or the flow answers.
    void waitForCreateDialog() {
        // The second condition is needed for flows that fail before a dialog exists, such as a
        // refused captcha; waiting for the dialog alone would run out.
        waitFor([&] { return dialog("createAccount") || !answers().empty(); });
    }
    void waitForAnswer() {
        // One answer is enough to return, and an old one counts too, so a test that makes several
        // requests clears the recorder between them.
        waitFor([&] { return !answers().empty(); });
    }
    void fill(const char* id, const std::string& text) {
        auto field = inWorkspace<NEBTextField>(id);
        // The assertion leaves this helper, not the calling test, which continues with the field
        // unset.
        ASSERT_TRUE(field) << id;
        field->set_text(text);
    }
    void clickOn(const std::string& id) {
        auto view = inWorkspace<NEBView>(id);
        ASSERT_TRUE(view) << id;
        // The click goes to a point on the stage, not to the object. A view whose origin lies at
        // (100, 40) and that is 80 wide and 20 high is clicked at (140, 50).
        const aeris::Point p = view->get_displayObject()->localToGlobal(aeris::Point(0, 0));
        click(p.x + view->get_width() / 2, p.y + view->get_height() / 2);
    }
    std::int32_t busy() const { return NEBApplication::get_instance()->get_busyCount(); }
    std::string log() const { return standIn->log(); }
    // Fills the create dialog and presses Create.
    void create(const std::string& email, const std::string& password, const std::string& captcha) {
        fill("emailField", email);
        fill("firstnameField", "Nora");
        fill("lastnameField", "Eklund");
        fill("passwordField", password);
        // The repeat is the same text, so a password that is not empty passes the dialog's own
        // check and the request reaches the service.
        fill("password2Field", password);
        fill("captchaField", captcha);
        clickOn("createButton");
    }
};

TEST_F(BorealisAccountTest, CreateShowsTheCaptchaAndAnswersWithoutThePassword) {
    runCreate();
    // The loop has not turned since runCreate, so the count was raised inside the call itself.
    EXPECT_EQ(busy(), 1) << "busy from the start until the captcha image is there";
    waitForCreateDialog();
    ASSERT_TRUE(dialog("createAccount"));
    EXPECT_EQ(busy(), 0);
    // The dialog reports to the account object through its own state message, and the account in
    // turn answers the requester; this is the way from the one to the other.
    auto account = std::dynamic_pointer_cast<NEBBorealisAccount>(dialog("createAccount")->get_stateMessage()->get_target());
    ASSERT_TRUE(account);
    ASSERT_TRUE(account->get_captchaImageView());
    EXPECT_TRUE(account->get_captchaImageView()->get_image()) << "the image the service named is shown";
    EXPECT_EQ(inWorkspace<NEBTextField>("passwordField")->get_text(), "");

    create("nora@example.test", "s3cret pw", "k7q");
    EXPECT_FALSE(inWorkspace<NEBDialog>("createAccount")) << "the dialog and its module go at once";
    EXPECT_EQ(busy(), 1) << "busy while the creation runs";
    waitForAnswer();
    // The whole list is matched, so a second answer or an additional key fails as well.
    EXPECT_THAT(answers(), ElementsAre("answer acct created email=nora@example.test firstname=Nora lastname=Eklund"));
    EXPECT_EQ(busy(), 0);
    // The dash stands where the log writes "ticket" for calls that carry one. The match stops
    // after "cap-" because the service chooses the rest of the id.
    EXPECT_THAT(log(), HasSubstr("create_account.brl - email=nora@example.test password=s3cret pw first_name=Nora "
                                 "last_name=Eklund email_ok=true captcha_id=cap-"));
    EXPECT_THAT(log(), HasSubstr("captcha_phrase=k7q"));

    // The new account signs in to delete itself; the ticket comes from what was typed.
    inputLog().clear();
    // Without clearing, waitForAnswer would find the creation's answer and return at once.
    recorder->answers.clear();
    runDelete();
    // No captcha has to be fetched here, so the dialog is open when runDelete returns.
    ASSERT_TRUE(dialog("deleteAccount"));
    EXPECT_EQ(busy(), 0) << "nothing runs while the dialog asks";
    fill("emailField1", "nora@example.test");
    fill("passwordField1", "s3cret pw");
    clickOn("deleteOk");
    EXPECT_EQ(busy(), 1);
    waitForAnswer();
    EXPECT_THAT(answers(), ElementsAre("answer acct deleted"));
    EXPECT_EQ(busy(), 0);
    EXPECT_FALSE(inWorkspace<NEBDialog>("deleteAccount"));
    EXPECT_THAT(log(), HasSubstr("delete_account.brl ticket email=nora@example.test"));
}

TEST_F(BorealisAccountTest, PasswordsEmptyOrDifferentKeepTheDialogOpen) {
    // The second row fixes which message wins: with "" and "abc" the user is told that the
    // passwords differ, not that one is missing. The request for a password appears when both
    // fields are empty.
    const struct {
        const char* password;
        const char* repeated;
        const char* alert;
    } cases[] = {
        {"", "", "Please enter a Password !"},
        {"", "abc", "Passwords are not equal !"},
        {"abc", "abd", "Passwords are not equal !"},
    };
    runCreate();
    waitForCreateDialog();
    ASSERT_TRUE(dialog("createAccount"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.password) + "/" + c.repeated);
        fill("passwordField", c.password);
        fill("password2Field", c.repeated);
        clickOn("createButton");
        auto alert = inWorkspace<NEBAlert>("alert");
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->get_mainText()->get_text(), c.alert);
        // The alert has to be closed before the next row, which clicks the create button of the
        // same dialog again.
        clickOn("alertOk");
        EXPECT_FALSE(inWorkspace<NEBAlert>("alert"));
        EXPECT_TRUE(dialog("createAccount"));
    }
    EXPECT_THAT(answers(), IsEmpty()) << "the alert's own answer is not the requester's";
    EXPECT_THAT(log(), Not(HasSubstr("create_account.brl")));
    EXPECT_EQ(busy(), 0);
    // Cancelling shows that the dialog still works after three refusals, and gives the requester
    // its first answer.
    clickOn("createCancel");
    EXPECT_THAT(answers(), ElementsAre("answer acct cancelled"));
}

TEST_F(BorealisAccountTest, EveryOtherEndAnswersOnce) {
    using Step = std::function<void(BorealisAccountTest&)>;
    // A row without a step ends before any dialog opens, so sawDialog is false there. Error keys
    // appear when the service itself reported an error; a missing or unacceptable image leaves the
    // bare state.
    const struct {
        const char* name;
        Step run;
        const char* answer;
        bool sawDialog;
    } cases[] = {
        {"create cancelled", [](BorealisAccountTest& t) { t.clickOn("createCancel"); }, "answer acct cancelled", true},
        // The dialog ended otherwise (its close box, another response): a cancel too.
        {"create ended otherwise",
         [](BorealisAccountTest& t) { t.dialog("createAccount")->stopModal(NEBDialog::RESPONSE_OTHER); },
         "answer acct cancelled", true},
        {"wrong captcha text",
         [](BorealisAccountTest& t) { t.create("otto@example.test", "pw2", "xyz"); },
         "answer acct failed errorCode=1010 errorDescription=the text does not match the image", true},
        {"captcha refused", nullptr, "answer acct failed errorCode=1020 errorDescription=no captcha now", false},
        {"captcha image missing", nullptr, "answer acct failed", false},
        // The server may name only a download over TLS, never a file of this machine.
        {"captcha at a local path", nullptr, "answer acct failed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inputLog().clear();
        recorder->answers.clear();
        // Each flag is written for each row, which also switches off the one the previous row set.
        // The rows are picked by name, so renaming one means changing its comparison here too.
        standIn->flag("captcha_fail", std::string(c.name) == "captcha refused");
        standIn->flag("captcha_broken", std::string(c.name) == "captcha image missing");
        standIn->flag("captcha_local", std::string(c.name) == "captcha at a local path");
        runCreate();
        waitForCreateDialog();
        EXPECT_EQ(static_cast<bool>(dialog("createAccount")), c.sawDialog);
        // An empty std::function throws when called.
        if (c.run) c.run(*this);
        waitForAnswer();
        EXPECT_THAT(answers(), ElementsAre(c.answer));
        EXPECT_EQ(busy(), 0);
        EXPECT_FALSE(inWorkspace<NEBDialog>("createAccount"));
    }
}

TEST_F(BorealisAccountTest, DeleteRefusedOrCancelledAnswersOnce) {
    using Step = std::function<void(BorealisAccountTest&)>;
    const struct {
        const char* name;
        Step run;
        const char* answer;
    } cases[] = {
        {"wrong password",
         [](BorealisAccountTest& t) {
             t.fill("emailField1", "ann@example.test");
             t.fill("passwordField1", "not it");
             t.clickOn("deleteOk");
         },
         "answer acct failed errorCode=1002 errorDescription=wrong login or password"},
        {"cancelled", [](BorealisAccountTest& t) { t.clickOn("deleteCancel"); }, "answer acct cancelled"},
        {"ended otherwise",
         [](BorealisAccountTest& t) { t.dialog("deleteAccount")->stopModal(NEBDialog::RESPONSE_OTHER); },
         "answer acct cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inputLog().clear();
        recorder->answers.clear();
        runDelete();
        ASSERT_TRUE(dialog("deleteAccount"));
        c.run(*this);
        waitForAnswer();
        EXPECT_THAT(answers(), ElementsAre(c.answer));
        EXPECT_EQ(busy(), 0);
        EXPECT_FALSE(inWorkspace<NEBDialog>("deleteAccount"));
    }
    // The log is not cleared between the rows, so this one check covers all three.
    EXPECT_THAT(log(), Not(HasSubstr("delete_account.brl"))) << "no ticket, no deletion";
}

// UI XML declares the storage file systems and the account object by their element names.
TEST_F(BorealisAccountTest, RegistryBuildsTheDeclaredClasses) {
    auto fs = std::dynamic_pointer_cast<NEBBorealisFileSystem>(NEBCoreUtils::createObjectTree(aeris::XML::parse(
        "<borealisFileSystem id=\"cloudFS\" domain=\"fs\" auth=\"ann@example.test,pass word&amp;1\"/>")));
    ASSERT_TRUE(fs);
    EXPECT_EQ(fs->get_domain(), "fs");
    EXPECT_FALSE(fs->get_hasAccountInfo()) << "credentials never come from the element";
    // The object is found under its id because building it from the element registered it.
    EXPECT_EQ(NEBFileSystem::findById("cloudFS"), fs);
    EXPECT_TRUE(std::dynamic_pointer_cast<NEBBorealisAccount>(
        NEBCoreUtils::createObjectTree(aeris::XML::parse("<borealisAccount id=\"otherAccount\"/>"))));
}

}  // namespace
}  // namespace neb::test
