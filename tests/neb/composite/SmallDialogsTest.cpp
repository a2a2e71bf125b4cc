/*
 * Runs the sign-in dialog, the in-place editor and the one-line text prompt with simulated clicks
 * and keys, and compares the answers their recorder receives. A test starts the windows, opens a
 * dialog with a message name, finds its views in the workspace by id, gives the input and then
 * reads answers(). The recorder's keys select which values of an answer are written out, so they
 * are set before a dialog is opened. The dialogs differ in what they hand back: sign-in gives its
 * entries only on OK, while the prompt gives its text on Cancel too.
 */
#include "CompositeTestSupport.h"
#include "aeris/display/BitmapData.h"
#include "neb/composite/NEBAuthDialog.h"
#include "neb/composite/NEBSmallEdit.h"
#include "neb/controls/NEBButton.h"
#include "neb/theme/default/NEBDefaultButtonTheme.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "neb/view/NEBText.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

class SmallDialogsTest : public CompositeWorld {
public:
    // The centre of a view of the workspace, in stage coordinates.
    aeris::Point centre(const std::string& id) {
        // Only the view's origin is converted to stage coordinates and half the size is then
        // added, which is right as long as the view is not scaled. The view must exist, as there
        // is no check for null.
        auto view = inWorkspace<NEBView>(id);
        const aeris::Point global = view->get_displayObject()->localToGlobal(aeris::Point(0, 0));
        return aeris::Point(global.x + view->get_width() / 2, global.y + view->get_height() / 2);
    }
    void clickOn(const std::string& id) {
        const aeris::Point p = centre(id);
        click(p.x, p.y);
    }

protected:
    // Every text the stage shows in clear, in display order (a password field draws bullets).
    static void collectTexts(const std::shared_ptr<aeris::DisplayObject>& object, std::string& out) {
        // Walks the display tree from the object down, taking its own text before its children's.
        // The "|" after each text keeps two neighbouring fields from joining into a match that
        // neither of them holds.
        auto field = std::dynamic_pointer_cast<aeris::TextField>(object);
        if (field && !field->displayAsPassword()) out += field->text() + "|";
        if (auto container = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(object)) {
            for (int i = 0; i < container->numChildren(); ++i) collectTexts(container->getChildAt(i), out);
        }
    }
};

TEST_F(SmallDialogsTest, SignInAnswersTheEntriesOnlyOnOk) {
    // The values appear in the answer in this order, login before password. The Cancel case
    // expects neither of them, although both fields are filled by then.
    recorder->keys = {"login", "password"};
    const struct {
        const char* name;
        const char* button;
        const char* answer;
    } cases[] = {
        {"OK", "authOk", "answer auth responseOk login=ann password=s3cret"},
        {"Cancel", "authCancel", "answer auth responseCancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startWindows("");
        // "auth" is the name under which the recorder receives the answer, and "ann" fills the
        // user field in advance. Only the password is left to type.
        NEBAuthDialog::run(std::make_shared<NEBStateMessage>("auth", recorder), "Server", "Sign in to the server",
                           "ann");
        auto dialog = inWorkspace<NEBAuthDialog>("authDialog");
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->get_title(), "Server");
        EXPECT_TRUE(dialog->get_text()->get_visible());
        EXPECT_EQ(dialog->get_height(), 200) << "with a message it keeps its layout's height";
        EXPECT_EQ(dialog->get_userTextField()->get_text(), "ann");
        EXPECT_EQ(dialog->get_passwordTextField()->get_text(), "");
        EXPECT_TRUE(dialog->get_passwordTextField()->get_displayAsPassword());
        // The click gives the password field the focus; the typed keys go to the view that has it.
        clickOn("authPassword");
        type("s3cret");
        // Nothing on the stage shows the password, and the debug output never saw it.
        std::string texts;
        // This has to run while the dialog is still open, as the field holding the password goes
        // away with it.
        collectTexts(stage, texts);
        EXPECT_THAT(texts, Not(HasSubstr("s3cret")));
        clickOn(c.button);
        EXPECT_THAT(answers(), ElementsAre(c.answer));
        EXPECT_FALSE(inWorkspace<NEBAuthDialog>("authDialog")) << "deleted with its module";
        for (const auto& line : inputLog()) {
            // The answer line is the one place where the password may appear, so it is left out
            // and every other line of the log is checked.
            if (line.rfind("answer ", 0) != 0) {
                EXPECT_THAT(line, Not(HasSubstr("s3cret")));
            }
        }
    }
}

// The sign-in dialog on the default button look: OK with the Return look, Cancel plain,
// and the message drawn where the layout puts it.
TEST_F(SmallDialogsTest, SignInScreenshot) {
    // The themes and the button's image resource are set up before the dialog is shown, because
    // the pixel checks below depend on the look they give.
    NEBObject::create<NEBDefaultTheme>();
    NEBObject::create<NEBDefaultButtonTheme>();
    NEBResource::loadResource(
        aeris::XML::parse("<resource><imageResource id=\"pushButton\" className=\"pushButton\"/></resource>"));
    startWindows("");
    NEBAuthDialog::run(std::make_shared<NEBStateMessage>("auth", recorder), "Server", "Sign in to the server");
    auto dialog = inWorkspace<NEBAuthDialog>("authDialog");
    // The free width is 1024 - 360 = 664, half of it 332.
    EXPECT_EQ(dialog->get_x(), std::floor((1024 - 360) / 2.0)) << "centred";
    // The free height is 768 - 200 = 568, and a third of it, 189.33, is rounded down to 189.
    EXPECT_EQ(dialog->get_y(), std::floor((768 - 200) / 3.0)) << "at a third of the free height";
    auto shot = std::make_shared<aeris::BitmapData>(1024, 768, false, 0xFFFFFFFF);
    shot->draw(stage);
    // Reads the pixel at an offset from the view's upper left corner, so the checks do not depend
    // on where the dialog was placed.
    auto at = [&](const char* id, double dx, double dy) {
        const aeris::Point p = inWorkspace<NEBView>(id)->get_displayObject()->localToGlobal({dx, dy});
        return shot->getPixel(static_cast<int>(p.x), static_cast<int>(p.y));
    };
    EXPECT_EQ(at("authOk", 3, 4), 0x2F6FB8u);
    EXPECT_EQ(at("authCancel", 3, 4), 0x3D3D3Du);
    // Counts the pixels in one row, 8 below the message's top, that differ from the background.
    // One is enough, so the check does not depend on the exact shape of the letters.
    int inked = 0;
    for (int x = 0; x < 120; ++x) inked += at("authMessage", x, 8) != 0x323232 ? 1 : 0;
    EXPECT_GT(inked, 0) << "the message is drawn";
    press(aeris::Keyboard::ESCAPE);
}

TEST_F(SmallDialogsTest, SignInWithoutMessageIsShort) {
    startWindows("");
    NEBAuthDialog::run(std::make_shared<NEBStateMessage>("auth", recorder), "Server");
    auto dialog = inWorkspace<NEBAuthDialog>("authDialog");
    // Without a message the dialog is 40 lower than the 200 of its layout, and the text view is
    // hidden.
    EXPECT_EQ(dialog->get_height(), 160);
    EXPECT_FALSE(dialog->get_text()->get_visible());
    press(aeris::Keyboard::ESCAPE);
    EXPECT_THAT(answers(), ElementsAre("answer auth responseCancel"));
}

TEST_F(SmallDialogsTest, InPlaceEditReportsChangesAndEndsOnce) {
    // The expected lists give the full order of messages: setup on opening, one textChanged for
    // the one typed letter, then a single response.
    const struct {
        const char* name;
        std::function<void(SmallDialogsTest&)> end;
        std::vector<std::string> answers;
    } cases[] = {
        {"Return",
         [](SmallDialogsTest& t) { t.press(aeris::Keyboard::ENTER); },
         {"answer edit setup", "answer edit textChanged", "answer edit responseOk"}},
        {"Escape",
         [](SmallDialogsTest& t) { t.press(aeris::Keyboard::ESCAPE); },
         {"answer edit setup", "answer edit textChanged", "answer edit responseCancel"}},
        // A button's end waits for the end of the click, and keeps its response.
        {"the Cancel button",
         [](SmallDialogsTest& t) { t.clickOn("inplaceCancel"); },
         {"answer edit setup", "answer edit textChanged", "answer edit responseCancel"}},
        {"the OK button",
         [](SmallDialogsTest& t) { t.clickOn("inplaceOk"); },
         {"answer edit setup", "answer edit textChanged", "answer edit responseOk"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startWindows("");
        // The rectangle gives position and width only. Its height of 10 is not used, and the
        // editor comes out 26 high.
        auto editor = NEBInplaceEdit::edit(recorder, "edit", "name", aeris::Rectangle(120, 40, 200, 10));
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->get_x(), 120);
        EXPECT_EQ(editor->get_y(), 40);
        EXPECT_EQ(editor->get_width(), 200);
        EXPECT_EQ(editor->get_height(), 26) << "as high as its layout";
        EXPECT_EQ(editor->get_focusView(), editor->get_textField());
        // The first message is the setup one, and its sender gives the receiver access to the
        // editor before anything is typed.
        EXPECT_EQ(recorder->answers.front()->get_sender(), editor);
        // The editor has the focus from the start, so no click is needed. End puts the caret
        // behind "name", so that the letter is appended and gives "names".
        press(aeris::Keyboard::END);
        type("s");
        EXPECT_EQ(editor->get_content(), "names");
        c.end(*this);
        // The whole list is compared, so a second response from the same end would fail here as an
        // extra entry.
        EXPECT_EQ(answers(), c.answers);
        EXPECT_FALSE(inWorkspace<NEBInplaceEdit>("inplaceEditor"));
        // The messages are kept apart from the log. Without this, front() in the next case would
        // still return this case's setup message.
        recorder->answers.clear();
    }
}

TEST_F(SmallDialogsTest, ADelayedEndWaitsForTheEventAndASecondEndWins) {
    startWindows("");
    auto editor = NEBInplaceEdit::edit(recorder, "edit", "x", aeris::Rectangle(0, 500, 200, 10));
    // Removes the setup answer, so that the log holds only what the two ends produce.
    inputLog().clear();
    editor->stopModal(NEBDialog::RESPONSE_OK);
    EXPECT_THAT(answers(), IsEmpty()) << "delayed until the event is processed";
    // The second end does not wait: it answers at once with its own response and replaces the
    // pending OK.
    editor->stopModal(NEBDialog::RESPONSE_CANCEL);
    EXPECT_THAT(answers(), ElementsAre("answer edit responseCancel"));
    // This broadcast is what a delayed end waits for. Sending it by hand shows that the replaced
    // OK is not delivered late, and the last check that the editor no longer listens for
    // broadcasts.
    NEBMessage::broadcast(NEBControlMessage::createMessage("NEBEventProcessed", nullptr, false, "controlStateNone"));
    EXPECT_THAT(answers(), ElementsAre("answer edit responseCancel")) << "the pending end does nothing";
    EXPECT_FALSE(NEBMessage::isRegisterForBroadcast(std::nullopt, editor));
}

TEST_F(SmallDialogsTest, PromptAnswersTheTextForEveryResponse) {
    // With this key set, each expected line shows the text as it stood when the dialog ended,
    // whichever response ended it.
    recorder->keys = {"resultString"};
    const struct {
        const char* name;
        std::function<void(SmallDialogsTest&)> input;
        const char* answer;
    } cases[] = {
        {"OK unchanged", [](SmallDialogsTest& t) { t.clickOn("buttonOk"); },
         "answer newFolder responseOk resultString=untitled"},
        {"Return after typing",
         [](SmallDialogsTest& t) {
             // The click sets the focus but may put the caret in the middle of the text. End moves
             // it behind "untitled" before the typing starts.
             t.clickOn("textField");
             t.press(aeris::Keyboard::END);
             t.type(" 2");
             t.press(aeris::Keyboard::ENTER);
         },
         "answer newFolder responseOk resultString=untitled 2"},
        {"Cancel after typing",
         [](SmallDialogsTest& t) {
             t.clickOn("textField");
             t.press(aeris::Keyboard::END);
             t.type("x");
             t.clickOn("buttonCancel");
         },
         "answer newFolder responseCancel resultString=untitledx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startWindows("");
        NEBSmallEdit::runSmallEdit(recorder, "newFolder", "New folder", "Name of the folder:", "untitled", "Create",
                                   "Cancel");
        auto dialog = inWorkspace<NEBDialog>("smallEditDialog");
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->get_title(), "New folder");
        EXPECT_EQ(inWorkspace<NEBText>("text")->get_text(), "Name of the folder:");
        EXPECT_EQ(inWorkspace<NEBButton>("buttonOk")->get_title(), "Create");
        // Centred across: (1024 - 320) / 2 = 352. Down the screen it stands 40 above the middle:
        // 324 - 40 = 284.
        EXPECT_EQ(dialog->get_x(), (1024 - 320) / 2);
        EXPECT_EQ(dialog->get_y(), (768 - 120) / 2 - 40);
        // The input is expected to end the dialog in every case, so the answer and the removed
        // module can be checked directly after it.
        c.input(*this);
        EXPECT_THAT(answers(), ElementsAre(c.answer));
        EXPECT_FALSE(inWorkspace<NEBDialog>("smallEditDialog")) << "deleted with its module";
    }
}

}  // namespace
}  // namespace neb::test
