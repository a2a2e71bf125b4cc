#include "CompositeTestSupport.h"
#include "neb/controls/NEBButton.h"
#include "neb/view/NEBDialog.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// A dialog "dlg" at (100, 100), 300 x 100, with the buttons other (x 20), cancel (110)
// and ok (200) in the row y 60..84; a text field "field" at (20, 20).
class DialogTest : public CompositeWorld {
protected:
    std::shared_ptr<NEBDialog> startDialog(const std::string& attributes, const std::string& buttonAttributes = "") {
        std::string buttons;
        const struct {
            const char* id;
            int x;
            const char* selector;
        } row[] = {{"other", 20, "responseOther"}, {"cancel", 110, "responseCancel"}, {"ok", 200, "responseOk"}};
        for (const auto& b : row) {
            buttons += "<button id=\"" + std::string(b.id) + "\" x=\"" + std::to_string(b.x) +
                       "\" y=\"60\" width=\"80\" height=\"24\" selector=\"" + b.selector + "\" target=\"targetChain\"";
            if (buttonAttributes.find(b.id) != std::string::npos) buttons += " enabled=\"false\"";
            buttons += "/>";
        }
        startWindows("<dialog id=\"dlg\" x=\"100\" y=\"100\" width=\"300\" height=\"100\" initVisible=\"false\" " +
                     attributes + ">" + "<textField id=\"field\" x=\"20\" y=\"20\" width=\"200\" height=\"22\"/>" +
                     buttons + "</dialog>");
        return inWorkspace<NEBDialog>("dlg");
    }
};

TEST_F(DialogTest, EachWayOfEndingAnswersOnceWithItsState) {
    const std::string all = "okButton=\"ok\" cancelButton=\"cancel\" otherButton=\"other\"";
    const struct {
        const char* name;
        std::string attributes;
        std::string disabled;  // ids of disabled buttons
        std::function<void(DialogTest&)> input;
        const char* answer;  // null: no answer, still running
    } cases[] = {
        {"Return", all, "", [](DialogTest& t) { t.press(aeris::Keyboard::ENTER); }, "answer S A"},
        {"Escape", all, "", [](DialogTest& t) { t.press(aeris::Keyboard::ESCAPE); }, "answer S B"},
        {"Ctrl+D", all, "", [](DialogTest& t) { t.press('D', 'd', true); }, "answer S C"},
        {"a bare d", all, "", [](DialogTest& t) { t.press('D', 'd'); }, nullptr},
        {"the close box", all, "", [](DialogTest& t) { t.click(105, 105); }, "answer S B"},
        {"the OK button", all, "", [](DialogTest& t) { t.click(340, 170); }, "answer S A"},
        {"the Cancel button", all, "", [](DialogTest& t) { t.click(250, 170); }, "answer S B"},
        {"the other button", all, "", [](DialogTest& t) { t.click(160, 170); }, "answer S C"},
        {"Escape, Cancel disabled", all, "cancel", [](DialogTest& t) { t.press(aeris::Keyboard::ESCAPE); }, nullptr},
        {"Return, OK disabled", all, "ok", [](DialogTest& t) { t.press(aeris::Keyboard::ENTER); }, nullptr},
        {"Ctrl+D, other disabled", all, "other", [](DialogTest& t) { t.press('D', 'd', true); }, nullptr},
        {"Escape without a Cancel button", "okButton=\"ok\"", "",
         [](DialogTest& t) { t.press(aeris::Keyboard::ESCAPE); }, nullptr},
        {"Ctrl+D without an other button", "okButton=\"ok\" cancelButton=\"cancel\"", "",
         [](DialogTest& t) { t.press('D', 'd', true); }, nullptr},
        {"a button id naming no button", "okButton=\"field\"", "",
         [](DialogTest& t) { t.press(aeris::Keyboard::ENTER); }, nullptr},
        {"the close box without buttons", "", "", [](DialogTest& t) { t.click(105, 105); }, "answer S B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dialog = startDialog(c.attributes, c.disabled);
        ASSERT_TRUE(dialog);
        dialog->startModal(std::make_shared<NEBStateMessage>("S", recorder), "A", "B", "C");
        ASSERT_TRUE(workspace->get_isModal());
        c.input(*this);
        if (c.answer) {
            EXPECT_THAT(answers(), ElementsAre(c.answer));
            EXPECT_FALSE(workspace->get_isModal());
            EXPECT_FALSE(dialog->get_visible());
        } else {
            EXPECT_THAT(answers(), IsEmpty());
            EXPECT_TRUE(workspace->get_isModal());
            dialog->stopModal("neither");
        }
        // A run ends once.
        inputLog().clear();
        dialog->stopModal(NEBDialog::RESPONSE_OK);
        EXPECT_THAT(answers(), IsEmpty());
    }
}

TEST_F(DialogTest, KeysOfTheDialogAreConsumedAndLettersStayTextInAField) {
    auto dialog = startDialog("okButton=\"ok\" cancelButton=\"cancel\" otherButton=\"other\"");
    dialog->runModal(recorder, "typed");
    auto field = inWorkspace<NEBTextField>("field");
    click(150, 131);
    ASSERT_EQ(dialog->get_focusView(), field);
    type("dad");
    EXPECT_EQ(field->get_text(), "dad");
    EXPECT_THAT(answers(), IsEmpty());
    press('D', 'd', true);
    EXPECT_THAT(answers(), ElementsAre("answer typed responseOther"));
    EXPECT_EQ(field->get_text(), "dad") << "Ctrl+D is no text";
}

TEST_F(DialogTest, RunModalAnswersWithDefaultStatesAndOpenRunsWithoutTarget) {
    auto dialog = startDialog("okButton=\"ok\"");
    dialog->runModal(recorder, "S");
    press(aeris::Keyboard::ENTER);
    EXPECT_THAT(answers(), ElementsAre("answer S responseOk"));

    // "open": a visible dialog declines; a hidden one accepts, and only a real command runs it.
    EXPECT_TRUE(
        dialog->takeMessage(std::make_shared<NEBControlMessage>(NEBControlMessage::SELECTOR_OPEN, nullptr, true)));
    EXPECT_FALSE(dialog->get_visible());
    EXPECT_TRUE(
        dialog->takeMessage(std::make_shared<NEBControlMessage>(NEBControlMessage::SELECTOR_OPEN, nullptr, false)));
    EXPECT_TRUE(dialog->get_visible());
    EXPECT_FALSE(
        dialog->takeMessage(std::make_shared<NEBControlMessage>(NEBControlMessage::SELECTOR_OPEN, nullptr, false)));
    inputLog().clear();
    press(aeris::Keyboard::ENTER);  // the answer has no target: dropped
    EXPECT_THAT(answers(), IsEmpty());
    EXPECT_FALSE(dialog->get_visible());
    EXPECT_EQ(dialog->get_stateMessage()->get_state(), "responseOk");

    // Another response name closes and sends the answer with its state unchanged.
    dialog->runModal(recorder, "S");
    dialog->stopModal("elsewhere");
    EXPECT_THAT(answers(), ElementsAre("answer S None"));
}

TEST_F(DialogTest, PlacementAndClickModality) {
    startWindows(
        "<dialog id=\"centred\" width=\"300\" height=\"100\" centerPosition=\"true\" initVisible=\"false\"/>"
        "<dialog id=\"click\" x=\"700\" y=\"500\" width=\"100\" height=\"50\" clickModal=\"true\" "
        "initVisible=\"false\"/>"
        "<window id=\"tools\" type=\"tool\" x=\"650\" y=\"0\" width=\"100\" height=\"100\"/>",
        1024, 700);
    auto centred = inWorkspace<NEBDialog>("centred");
    EXPECT_EQ(centred->get_type(), NEBWindow::TYPE_DIALOG);
    EXPECT_EQ(centred->get_layer(), NEBWindow::LAYER_DIALOG);
    centred->runModal(recorder, "c");
    EXPECT_EQ(centred->get_x(), 362);
    EXPECT_EQ(centred->get_y(), 200);
    EXPECT_FALSE(inWorkspace<NEBWindow>("doc")->get_active());
    centred->stopModal(NEBDialog::RESPONSE_CANCEL);
    EXPECT_TRUE(inWorkspace<NEBWindow>("doc")->get_active());

    auto clickModal = inWorkspace<NEBDialog>("click");
    clickModal->runModal(recorder, "k");
    EXPECT_TRUE(clickModal->get_active());
    EXPECT_TRUE(inWorkspace<NEBWindow>("doc")->get_active()) << "a click-modal dialog leaves the others active";
    click(300, 300);  // a press outside ends it with OK
    EXPECT_FALSE(clickModal->get_visible());
    EXPECT_THAT(answers(), ElementsAre("answer c responseCancel", "answer k responseOk"));

    // Opened by the workspace without a run, it closes the same way and answers no one.
    inputLog().clear();
    workspace->openDialog(clickModal);
    clickModal->stopModal(NEBDialog::RESPONSE_OK);
    EXPECT_FALSE(clickModal->get_visible());
    EXPECT_FALSE(workspace->get_isModal());
    EXPECT_THAT(answers(), IsEmpty());
}

}  // namespace
}  // namespace neb::test
