/*
 * Drives one text field through a simulated stage and compares what it does with what its target
 * hears. startField builds the field from markup and has to run before platform(), command() or
 * the input helpers are used. Input arrives as mouse, key, touch and text events or as control
 * messages. Results are read from the field itself, from the runtime field its theme holds, from
 * the input log and, for undo, from the manager's group stack. The touch cursor mode and the
 * keyboard hook are static, so the tests that change them put them back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "neb/view/NEBMobileKeyboardInterface.h"

#include <map>

#include "ControlTestSupport.h"
#include "aeris/display/Keyboard.h"
#include "aeris/io/Clipboard.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFieldType.h"
#include "aeris/text/TextInput.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBClipboard.h"
#include "neb/core/NEBMenuItemInterface.h"
#include "neb/theme/NEBTextFieldTheme.h"

namespace neb::test {
namespace {

using testing::ElementsAre;

// Passed as the sender of a test message, so that the title the field gives to an Undo or Redo
// item can be read back.
class RecordingMenuItem : public NEBObject, public NEBMenuItemInterface {
public:
    std::string title;
    void set_checked(bool) override {}
    void set_title(const std::string& t) override { title = t; }
};

// A text field "f" at (20, 100), 200 x 22, reporting to "t" with the selector "changed".
class TextFieldTest : public ControlWorld {
protected:
    // platform() asks this same theme object for the runtime field, so it has to live as long as
    // the test.
    TextFieldTest() { theme = NEBObject::create<PlainTextFieldTheme>(); }

    // The extra attributes land inside the textField tag behind the fixed ones. They must be
    // complete name="value" pairs and must not repeat id, x, y, width, height, target or selector,
    // because XML forbids a duplicate attribute.
    std::shared_ptr<NEBTextField> startField(const std::string& attributes = "") {
        startWith(
            "<textField id=\"f\" x=\"20\" y=\"100\" width=\"200\" height=\"22\" target=\"t\" "
            "selector=\"changed\" " +
            attributes + "/><recordingTarget id=\"t\" x=\"0\" y=\"300\" width=\"10\" height=\"10\"/>");
        field = object<NEBTextField>("f");
        return field;
    }
    // The runtime field behind the control. Its text can lag behind the control's: set_text alone
    // does not reach it, a refreshGraphics or a showValue message does.
    std::shared_ptr<aeris::TextField> platform() { return theme->getTextField(field); }
    // A click into the field: it takes the focus and closes a typing run.
    void click() {
        // The middle of the field: 20 + 200 / 2 = 120 and 100 + 22 / 2 = 111.
        stage->mouseDown(120, 111);
        stage->mouseUp(120, 111);
    }
    // Clicks in a row at one place select a word: the End key puts the caret back at the end.
    void clickToEnd() {
        click();
        stage->keyDown(aeris::Keyboard::END);
        stage->keyUp(aeris::Keyboard::END);
    }
    void type(const std::string& text) {
        // One input event per char, so "ab" is two edits and two messages. A char is one byte, so
        // the text must be ASCII; a longer UTF-8 character would be split.
        for (char c : text) aeris::sendTextInput(stage, std::string(1, c));
    }
    void shortcut(std::uint32_t key) {
        aeris::InputModifiers ctrl;
        ctrl.ctrl = true;
        stage->keyDown(key, 0, ctrl);
        stage->keyUp(key, 0, ctrl);
    }
    // Returns whether the field accepted the message. With isTest set it is a question about
    // availability: the text stays as it is, and an Undo or Redo question also writes the title
    // into the sender.
    bool command(const char* selector, bool isTest = false, const NEBObjectPtr& sender = nullptr) {
        return field->takeMessage(std::make_shared<NEBControlMessage>(selector, sender, isTest));
    }
    static std::vector<std::string> messages() {
        std::vector<std::string> out;
        // Log lines start with the id of the control that was told. Matching "t " with its space
        // keeps the recording target's lines and leaves out an id that merely begins with t.
        for (const auto& line : inputLog())
            if (line.rfind("t ", 0) == 0) out.push_back(line);
        return out;
    }
    std::shared_ptr<NEBClipboard> clipboard() { return NEBClipboard::get_generalClipboard(); }
    // The fallback tells a clipboard without a text entry from one that holds an empty text.
    std::string clipboardText() { return clipboard()->getTextData(NEBClipboard::FORMAT_TEXT).value_or("<none>"); }

    std::shared_ptr<PlainTextFieldTheme> theme;
    std::shared_ptr<NEBTextField> field;
};

TEST_F(TextFieldTest, TypingReportsEachEditWithTheText) {
    startField();
    click();
    type("ab");
    EXPECT_EQ(field->get_text(), "ab");
    EXPECT_THAT(messages(),
                ElementsAre("t changed controlStateCommit value a", "t changed controlStateCommit value ab"));
    // The target took both edits, so nothing is left to report. Without a target the field stays
    // dirty, as the lost focus test shows.
    EXPECT_FALSE(field->get_dirty());
}

TEST_F(TextFieldTest, KeysOfSingleAndMultiLineFields) {
    // The rows share one field and depend on their order, because the field keeps the selector of
    // the last message it sent. Row three sends nothing and so still shows NEBTextFieldKeyDown
    // from row two, and the last row still shows "done" from the one before.
    const struct {
        bool multiline;
        const char* returnSelector;
        std::uint32_t key;
        std::vector<std::string> sent;
        const char* selectorAfter;
    } cases[] = {
        {false, "", aeris::Keyboard::UP, {"t NEBTextFieldKeyUp controlStateCommit value x"}, "NEBTextFieldKeyUp"},
        {false, "", aeris::Keyboard::DOWN, {"t NEBTextFieldKeyDown controlStateCommit value x"}, "NEBTextFieldKeyDown"},
        {true, "", aeris::Keyboard::UP, {}, "NEBTextFieldKeyDown"},
        {false, "done", aeris::Keyboard::ENTER, {"t done controlStateCommit value x"}, "done"},
        {false, "", aeris::Keyboard::ENTER, {}, "done"},
    };
    startField("text=\"x\"");
    click();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.multiline ? "multi-line" : "single-line") + " return '" + c.returnSelector +
                     "' key " + std::to_string(c.key));
        field->set_multiline(c.multiline);
        field->set_returnSelector(c.returnSelector);
        // Emptied per row, so that the comparison sees just the messages of this key.
        inputLog().clear();
        stage->keyDown(c.key);
        stage->keyUp(c.key);
        EXPECT_EQ(messages(), c.sent);
        EXPECT_EQ(field->get_selector(), c.selectorAfter);
    }
}

TEST_F(TextFieldTest, ShortcutsCutCopyAndPasteThroughTheGeneralClipboard) {
    startField("text=\"hello\"");
    click();
    // Positions 1 to 4 of "hello" are "ell". Copying leaves the selection standing, so the cut
    // that follows removes the same three letters and leaves "ho". With the caret at 2, the end,
    // the paste gives "hoell".
    platform()->setSelection(1, 4);
    shortcut(aeris::Keyboard::C);
    EXPECT_EQ(clipboardText(), "ell");
    shortcut(aeris::Keyboard::X);
    EXPECT_EQ(field->get_text(), "ho");
    platform()->setSelection(2, 2);
    shortcut(aeris::Keyboard::V);
    EXPECT_EQ(field->get_text(), "hoell");
    EXPECT_EQ(messages().back(), "t changed controlStateCommit value hoell");
}

// The runtime field reads its line breaks back as CR.
TEST_F(TextFieldTest, PastedLineEndsBecomeOneBreakEach) {
    // A CR directly followed by LF is one break; a lone CR or a lone LF is one as well. In
    // "a\r\r\nb\r" the first CR stands alone, the CR LF pair makes the second break, and the
    // closing CR is kept, which gives "a\r\rb\r".
    const struct {
        const char* pasted;
        const char* stored;
    } cases[] = {
        {"a\r\nb", "a\rb"},
        {"a\rb", "a\rb"},
        {"a\r\r\nb\r", "a\r\rb\r"},
        {"a\n\nb", "a\r\rb"},
    };
    startField("multiline=\"true\"");
    click();
    for (const auto& c : cases) {
        field->set_text("");
        // Brings the emptied text to the runtime field. Without it the paste would go into the
        // text left by the previous row.
        field->refreshGraphics();
        clipboard()->setTextData(NEBClipboard::FORMAT_TEXT, c.pasted);
        shortcut(aeris::Keyboard::V);
        EXPECT_EQ(field->get_text(), c.stored);
        EXPECT_EQ(platform()->text(), c.stored);
    }
}

TEST_F(TextFieldTest, EditCommandsAnswerAndDisabledFieldsRefuse) {
    startField("text=\"abc\"");
    // Nothing on our clipboard nor on the system's.
    clipboard()->clear();
    aeris::Clipboard::generalClipboard()->clear();
    // Paste with nothing to paste stays available and changes nothing.
    EXPECT_TRUE(command(NEBControlMessage::SELECTOR_PASTE));
    EXPECT_EQ(field->get_text(), "abc");
    EXPECT_TRUE(command(NEBControlMessage::SELECTOR_SELECTALL));
    EXPECT_EQ(platform()->selectionEndIndex(), 3);
    // Delete acts on the selection, which the select-all above stretched over all three letters,
    // so the field ends up empty.
    EXPECT_TRUE(command(NEBControlMessage::SELECTOR_DELETE));
    EXPECT_EQ(field->get_text(), "");
    field->set_enabled(false);
    // A disabled field refuses both the question and the command itself, so a menu greys the item
    // and a shortcut does nothing.
    for (const char* selector :
         {NEBControlMessage::SELECTOR_CUT, NEBControlMessage::SELECTOR_COPY, NEBControlMessage::SELECTOR_PASTE,
          NEBControlMessage::SELECTOR_SELECTALL, NEBControlMessage::SELECTOR_DELETE}) {
        EXPECT_FALSE(command(selector, true)) << selector;
        EXPECT_FALSE(command(selector)) << selector;
    }
}

TEST_F(TextFieldTest, TypingRunsBecomeUndoGroups) {
    auto manager = NEBObject::create<NEBUndoManager>();
    startField();
    field->set_undoManager(manager);
    click();
    type("abc");
    // Three keystrokes without a click between them are one run, so a single undo takes back "abc"
    // as a whole.
    ASSERT_EQ(manager->get_groupStack().size(), 1u);
    EXPECT_EQ(manager->getUndoString(), "Undo Typing");
    manager->undoGroup();
    EXPECT_EQ(field->get_text(), "");
    // The control and the runtime field are compared separately, since an undo has to reach both.
    EXPECT_EQ(platform()->text(), "");
    manager->redoGroup();
    EXPECT_EQ(field->get_text(), "abc");
    EXPECT_EQ(platform()->caretIndex(), 3);

    // A click between runs separates them; a cut inside a run is a group of its own.
    clickToEnd();
    type("d");
    clickToEnd();
    type("e");
    EXPECT_EQ(manager->get_groupStack().size(), 3u);
    // No click comes before "f", so it joins the run of "e" and the count stays at three. The cut
    // of "a" makes the fourth group and "g" the fifth.
    type("f");
    platform()->setSelection(0, 1);
    shortcut(aeris::Keyboard::X);
    // The cut left "bcdef", five characters, so position 5 is the end of the text.
    platform()->setSelection(5, 5);
    type("g");
    EXPECT_EQ(field->get_text(), "bcdefg");
    EXPECT_EQ(manager->get_groupStack().size(), 5u);
    manager->undoGroup();
    EXPECT_EQ(field->get_text(), "bcdef");
    manager->undoGroup();
    EXPECT_EQ(field->get_text(), "abcdef");
    // Undo and Redo commands reach the manager.
    EXPECT_TRUE(command(NEBUndoManager::SELECTOR_UNDO));
    // The groups left were "abc", "d" and "ef". The command undoes the last one, so "e" and "f" go
    // together.
    EXPECT_EQ(field->get_text(), "abcd");
}

TEST_F(TextFieldTest, ATouchInTheFieldClosesTheTypingRun) {
    auto manager = NEBObject::create<NEBUndoManager>();
    startField();
    field->set_undoManager(manager);
    click();
    type("a");
    stage->touchBegin(1, 150, 111);
    stage->touchEnd(1, 150, 111);
    // Puts the caret behind "a" wherever the touch left it, so that "b" is appended and the text
    // can be compared.
    stage->keyDown(aeris::Keyboard::END);
    type("b");
    EXPECT_EQ(field->get_text(), "ab");
    EXPECT_EQ(manager->get_groupStack().size(), 2u);
    manager->undoGroup();
    EXPECT_EQ(field->get_text(), "a");
}

// With no undo manager the field keeps a single step of its own. It leads back to the text last
// set, not to the start of a typing run, so "xy" goes in one step.
TEST_F(TextFieldTest, LocalUndoGoesBackToTheTextLastSet) {
    startField("text=\"start\"");
    auto item = NEBObject::create<RecordingMenuItem>();
    EXPECT_FALSE(command(NEBUndoManager::SELECTOR_UNDO, true, item));
    click();
    type("xy");
    // Redo is refused until something has been undone.
    EXPECT_FALSE(command(NEBUndoManager::SELECTOR_REDO, true, item));
    EXPECT_TRUE(command(NEBUndoManager::SELECTOR_UNDO, true, item));
    EXPECT_EQ(item->title, "Undo Text Edit");
    EXPECT_TRUE(command(NEBUndoManager::SELECTOR_UNDO));
    EXPECT_EQ(field->get_text(), "start");
    EXPECT_EQ(platform()->text(), "start");
    // One step is all there is: after it Undo is refused and Redo is offered, and the redo brings
    // back "startxy".
    EXPECT_FALSE(command(NEBUndoManager::SELECTOR_UNDO, true, item));
    EXPECT_TRUE(command(NEBUndoManager::SELECTOR_REDO, true, item));
    EXPECT_EQ(item->title, "Redo Text Edit");
    EXPECT_TRUE(command(NEBUndoManager::SELECTOR_REDO));
    EXPECT_EQ(field->get_text(), "startxy");
    field->set_enabled(false);
    EXPECT_FALSE(command(NEBUndoManager::SELECTOR_UNDO));
}

TEST_F(TextFieldTest, APasswordStaysOutOfClipboardAndUndo) {
    auto manager = NEBObject::create<NEBUndoManager>();
    startField("displayAsPassword=\"true\"");
    // Put there first, so that a password reaching the clipboard would replace it and be noticed.
    clipboard()->setTextData(NEBClipboard::FORMAT_TEXT, "kept");
    click();
    type("secret");
    platform()->setSelection(0, 6);
    shortcut(aeris::Keyboard::C);
    shortcut(aeris::Keyboard::X);
    // Copy and Cut are still answered with true, in the question as in the command, yet they
    // neither fill the clipboard nor remove the selected text.
    EXPECT_TRUE(command(NEBControlMessage::SELECTOR_COPY));
    EXPECT_TRUE(command(NEBControlMessage::SELECTOR_CUT));
    EXPECT_TRUE(command(NEBControlMessage::SELECTOR_CUT, true));
    EXPECT_EQ(clipboardText(), "kept");
    EXPECT_EQ(field->get_text(), "secret");
    // Local mode keeps nothing to undo to.
    EXPECT_FALSE(command(NEBUndoManager::SELECTOR_UNDO, true));
    field->set_undoManager(manager);
    // Typing into a password field gives the manager no group, since a group would hold the
    // password's text.
    type("!");
    EXPECT_TRUE(manager->get_groupStack().empty());
    // A field made a password field after an edit forgets what it could go back to.
    field->set_displayAsPassword(false);
    field->set_undoManager(nullptr);
    // With the flag off and no manager this is an ordinary edit that local undo could take back.
    // Setting the flag again has to drop that state.
    type("?");
    field->set_displayAsPassword(true);
    EXPECT_FALSE(command(NEBUndoManager::SELECTOR_UNDO, true));
}

TEST_F(TextFieldTest, OnlyTheExactTrueSetsTheFlags) {
    // The upper-case "TRUE" does not count, while the lower-case "true" beside it does.
    startField("displayAsPassword=\"TRUE\" multiline=\"true\"");
    EXPECT_FALSE(field->get_displayAsPassword());
    EXPECT_TRUE(field->get_multiline());
    EXPECT_FALSE(platform()->displayAsPassword());
}

TEST_F(TextFieldTest, ShowValueSetsAndShowsTheText) {
    startField("text=\"a\"");
    field->set_text("b");
    EXPECT_EQ(platform()->text(), "a");
    auto message = std::make_shared<NEBControlMessage>("showValue", nullptr, false);
    // The value is set on the local copy after the message was made. The test counts on that copy
    // still being tied to the message, as "c" has to arrive with it.
    Value data = message->get_data();
    data.set("value", Value(std::string("c")));
    EXPECT_TRUE(field->takeMessage(message));
    EXPECT_EQ(platform()->text(), "c");
}

TEST_F(TextFieldTest, LostFocusIsSentOnlyForAnEditNoTargetAccepted) {
    startField("lostFocusSelector=\"left\"");
    click();
    type("a");
    // The target has already accepted "a", so losing the focus adds no "left" message to the log.
    stage->setFocus(nullptr);
    EXPECT_THAT(messages(), ElementsAre("t changed controlStateCommit value a"));
    // Without a target nothing is accepted, so every focus loss tries again.
    field->set_target(nullptr);
    click();
    type("b");
    EXPECT_TRUE(field->get_dirty());
    stage->setFocus(nullptr);
    EXPECT_TRUE(field->get_dirty());
    // With no target the log can show nothing. The selector left behind is the sign that the lost
    // focus message was tried.
    EXPECT_EQ(field->get_selector(), "left");
}

TEST_F(TextFieldTest, ScrollingFollowsTheFieldWithoutFeedingBack) {
    startField("multiline=\"true\"");
    // Ten lines in a field 22 high leave room to scroll.
    field->set_text("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
    field->refreshGraphics();
    auto runtime = platform();
    const double line = runtime->getLineMetrics(0).height;
    ASSERT_GT(line, 0);
    // Three whole lines and one pixel lie above the view. scrollV counts from 1, so the first
    // visible line is the fourth.
    field->set_scrollOffset(aeris::Point(0, line * 3 + 1));
    field->scrollContent();
    EXPECT_EQ(runtime->scrollV(), 4);
    // The field's own scroll event was not copied back.
    EXPECT_EQ(field->get_scrollOffset().y, line * 3 + 1);
    // The same line again leaves the field alone; a scroll of the field moves the offset.
    field->scrollContent();
    EXPECT_EQ(runtime->scrollV(), 4);
    runtime->setScrollV(2);
    EXPECT_EQ(field->get_scrollOffset().y, line);
    Value size = Value::map();
    field->getContentSize(size);
    // The height is chosen so that the largest offset, height minus the 22 of the field, is
    // maxScrollV - 1 lines and reaches exactly the last scroll position.
    EXPECT_EQ(size.get("height").asNumber(), line * (runtime->maxScrollV() - 1) + 22);
}

TEST_F(TextFieldTest, AnInactiveWindowsFieldTakesNoInput) {
    startField("text=\"x\"");
    auto window = object<NEBView>("doc");
    window->windowActivationChanged(false);
    EXPECT_EQ(platform()->type(), aeris::TextFieldType::DYNAMIC);
    EXPECT_FALSE(platform()->selectable());
    window->windowActivationChanged(true);
    EXPECT_EQ(platform()->type(), aeris::TextFieldType::INPUT);
    EXPECT_TRUE(platform()->selectable());
    // A disabled field is left as its theme made it.
    field->set_enabled(false);
    window->windowActivationChanged(false);
    EXPECT_EQ(platform()->type(), aeris::TextFieldType::INPUT);
}

TEST_F(TextFieldTest, InTouchCursorModeTheFieldIsPassive) {
    NEBFramework::set_touchCursorMode(NEBFramework::TOUCH_CURSOR_MODE_FORCE);
    startField("text=\"x\"");
    // The mode is back to none before the checks, so what they see was taken over while the field
    // was being built.
    NEBFramework::set_touchCursorMode(NEBFramework::TOUCH_CURSOR_MODE_NONE);
    EXPECT_EQ(platform()->type(), aeris::TextFieldType::DYNAMIC);
    EXPECT_FALSE(platform()->selectable());
    EXPECT_FALSE(platform()->mouseEnabled());
}

// A keyboard stand-in: remembers what editText was given; hands back its text.
struct KeyboardCall {
    std::string text;
    // Weak, so that this global record does not keep the field alive after its test.
    std::weak_ptr<NEBObject> target;
    bool password = false;
    int calls = 0;
};
KeyboardCall gKeyboardCall;

// Sent as the sender of the keyboard's message. The field fetches the new text from it through
// get_keyboardText.
class StandInKeyboard : public NEBObject, public NEBMobileKeyboardInterface {
public:
    std::shared_ptr<NEBWindow> getKeyboardWindow() override { return nullptr; }
    std::string get_keyboardText() const override { return text; }
    std::string text;
};

TEST_F(TextFieldTest, InTouchCursorModeATapHandsTheTextToTheKeyboardAndTakesItBack) {
    gKeyboardCall = {};
    NEBMobileKeyboardInterface::set_editText([](const std::string& text, const NEBObjectPtr& target, bool password) {
        gKeyboardCall.text = text;
        gKeyboardCall.target = target;
        gKeyboardCall.password = password;
        ++gKeyboardCall.calls;
    });
    // Set before the field is built and left on during the clicks, unlike in the test above.
    NEBFramework::set_touchCursorMode(NEBFramework::TOUCH_CURSOR_MODE_FORCE);
    startField("text=\"start\" displayAsPassword=\"true\" returnSelector=\"done\"");
    click();
    EXPECT_EQ(gKeyboardCall.calls, 1);
    EXPECT_EQ(gKeyboardCall.text, "start");
    // The keyboard gets the real text even for a password field, together with the flag that tells
    // it to hide the characters.
    EXPECT_TRUE(gKeyboardCall.password);
    EXPECT_EQ(gKeyboardCall.target.lock(), field);

    auto keyboard = NEBObject::create<StandInKeyboard>();
    keyboard->text = "typed on the keyboard";
    field->takeMessage(std::make_shared<NEBControlMessage>("NEBMobileKeyboardTextChange", keyboard, false,
                                                           NEBControlMessage::STATE_NONE));
    EXPECT_EQ(field->get_text(), "typed on the keyboard");
    const auto sent = messages();
    // The lines below index from the end. With fewer than two messages, size() - 2 would wrap
    // around, so the test stops here.
    ASSERT_GE(sent.size(), 2u);
    // The edit is reported first, then the return selector, as if Enter had been pressed after
    // typing.
    EXPECT_EQ(sent[sent.size() - 2].rfind("t changed", 0), 0u) << sent[sent.size() - 2];
    EXPECT_EQ(sent.back().rfind("t done", 0), 0u) << sent.back();

    // A disabled field opens no keyboard.
    field->set_enabled(false);
    click();
    EXPECT_EQ(gKeyboardCall.calls, 1);
    NEBFramework::set_touchCursorMode(NEBFramework::TOUCH_CURSOR_MODE_NONE);
    NEBMobileKeyboardInterface::set_editText(nullptr);
}

}  // namespace
}  // namespace neb::test
