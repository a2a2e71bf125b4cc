/*
 * Opens the colour picker and the mobile keyboard through their static entry points, ends them in
 * different ways and checks what the caller is told. The picker's grid and both modules come from
 * one XML text loaded in the fixture's constructor, so expected cells and positions follow from
 * the sizes written there. Answers travel from the picker or keyboard to a delegate, which writes
 * them into the shared input log, and told() reads them back from it. Only one picker can be open
 * at a time, so a test has to end a picker before it opens the next.
 */
#include "CompositeTestSupport.h"
#include "neb/composite/NEBPickerEntries.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBColorField.h"
#include "neb/theme/NEBColorFieldTheme.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The colour picker's module for these tests: a grid of 50 x 50 cells, four to a row
// (red, green, blue, yellow; black, white), in a dialog 200 x 130 with a Cancel button.
constexpr const char* kPickerModule = R"(<resource><moduleResource id="nebColorView">
  <module id="nebColorView" mainObject="picker"><windows>
    <dialog id="pickerDialog" x="0" y="0" width="200" height="130" initVisible="false" cancelButton="pickerCancel">
      <colorview id="picker" x="0" y="0" width="200" height="100" columns="4"
                 colors="0xff0000,0x00ff00,0x0000ff,0xffff00,0x000000,0xffffff"/>
      <button id="pickerCancel" x="110" y="104" width="80" height="22" selector="responseCancel"
              target="targetChain"/>
    </dialog></windows></module></moduleResource>
  <moduleResource id="nebMobileKeyboard">
    <mobilekeyboard id="nebMobileKeyboard"><windows>
      <window id="keyboardWindow" type="tool" x="0" y="500" width="1024" height="268"/>
    </windows></mobilekeyboard></moduleResource></resource>)";

// Writes "<selector> from <sender id>" for each control message.
class Delegate : public NEBMessageHandler {
public:
    // A message without a sender is logged as "-" in place of an id, so a missing sender shows up
    // as a failed comparison and not as a null access.
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override {
        auto sender = message->get_sender();
        inputLog().push_back("delegate " + message->get_selector() + " from " + (sender ? sender->get_id() : "-"));
        return true;
    }
};

class PickerEntriesTest : public CompositeWorld {
public:
    // The module texts are loaded before any test opens a picker or keyboard, since their windows
    // are built from them. The delegate is kept in a member so that it lives as long as the test.
    PickerEntriesTest() {
        NEBColorView::installEntryPoint();
        NEBObject::create<NEBColorFieldTheme>();
        NEBResource::loadResource(aeris::XML::parse(kPickerModule));
        delegate = NEBObject::create<Delegate>();
    }
    std::shared_ptr<NEBDialog> pickerDialog() { return inWorkspace<NEBDialog>("pickerDialog"); }
    // Returns whether a picker was opened. The start colour 0x0000ff is the third entry of the
    // grid, index 2, which decides whether a later choice is reported as newcolor or endcolor.
    bool open(double x = 100, double y = 100) {
        return NEBColorView::selectColor(delegate, {x, y}, false, false, 0x0000ff, 1, "");
    }
    std::vector<std::string> told() const {
        std::vector<std::string> out;
        // rfind with position 0 matches only at the start of a line, so this is a prefix test.
        // Other lines in the shared log are left out of the comparison.
        for (const auto& line : inputLog())
            if (line.rfind("delegate ", 0) == 0) out.push_back(line);
        return out;
    }

    std::shared_ptr<Delegate> delegate;
};

// One gesture: press on the field, drag over the grid, lift on a cell.
TEST_F(PickerEntriesTest, AColourFieldPicksInOneGesture) {
    startWindows("");
    auto doc = inWorkspace<NEBWindow>("doc");
    auto made = NEBCoreUtils::createObjectTree(aeris::XML::parse(
        "<colorfield id=\"field\" x=\"20\" y=\"20\" width=\"30\" height=\"20\" color=\"0x0000ff\"/>"));
    auto field = std::dynamic_pointer_cast<NEBColorField>(made);
    ASSERT_TRUE(field);
    doc->get_contentView()->addSubview(field);
    // The field covers x 20 to 50 and y 20 to 40, so 30, 30 presses inside it. The button stays
    // down until mouseUp, with the picker opening under the same press.
    stage->mouseDown(30, 30);
    auto picker = NEBColorView::instance();
    ASSERT_TRUE(picker);
    // The field's left edge is 20 and its bottom edge is 20 + 20 = 40. All grid positions below
    // are added to this corner.
    EXPECT_EQ(pickerDialog()->get_x(), 20) << "at the field's lower left corner";
    EXPECT_EQ(pickerDialog()->get_y(), 40);
    EXPECT_EQ(picker->get_colorIdx(), 2) << "the start colour's cell";
    // Local point 60, 60 is column 60 / 50 = 1 and row 1, so the index is 1 * 4 + 1 = 5.
    stage->mouseMove(20 + 60, 40 + 60);  // white, in the second row
    EXPECT_EQ(picker->get_colorIdx(), 5);
    // Stage x 90 less the dialog's 20 gives local 70, still column 1, and local y 10 is row 0:
    // index 1.
    stage->mouseMove(30 + 60, 40 + 10);  // green
    EXPECT_EQ(picker->get_colorValue(), 0x00ff00);
    stage->mouseUp(30 + 60, 40 + 10);
    EXPECT_FALSE(NEBColorView::instance());
    EXPECT_FALSE(pickerDialog()) << "the module is gone";
    EXPECT_EQ(field->get_colorValue(), 0x00ff00);
    EXPECT_FALSE(field->get_drawSelected());
}

TEST_F(PickerEntriesTest, OnePickerAtATimePlacedInsideTheWorkspace) {
    startWindows("");
    // At 974, 700 the dialog would reach to 1174, 830, beyond the 1024 x 768 workspace. It is
    // moved back to 824, 638.
    EXPECT_TRUE(open(1024 - 50, 700));
    EXPECT_EQ(pickerDialog()->get_x(), 1024 - 200);
    EXPECT_EQ(pickerDialog()->get_y(), 768 - 130);
    EXPECT_FALSE(open()) << "a second picker while one is open";
    auto picker = NEBColorView::instance();
    // The tracking end takes a point in stage coordinates, which is why the later calls convert
    // their cell positions with localToGlobal.
    picker->doEndMouseTracking({2000, 2000});
    EXPECT_TRUE(NEBColorView::instance()) << "lifted outside the grid: still open";
    EXPECT_EQ(picker->get_colorValue(), 0x0000ff) << "with the start colour";
    EXPECT_THAT(told(), IsEmpty());
    // Local 60, 10 is the green cell, which differs from the blue start colour, so the delegate
    // gets newcolor.
    picker->doEndMouseTracking(pickerDialog()->get_displayObject()->localToGlobal({60, 10}));
    EXPECT_THAT(told(), ElementsAre("delegate newcolor from picker"));
    // told() reads the whole log, so the first run's answer has to go before the second run is
    // compared.
    inputLog().clear();
    ASSERT_TRUE(open());
    auto again = NEBColorView::instance();
    // Local x 110 is column 2, the blue cell. Choosing the start colour again counts as no change
    // and is answered with endcolor.
    again->doEndMouseTracking(pickerDialog()->get_displayObject()->localToGlobal({110, 10}));
    EXPECT_THAT(told(), ElementsAre("delegate endcolor from picker")) << "the start colour chosen again";
}

// Every end of a run closes the picker for good, so that the next one opens.
TEST_F(PickerEntriesTest, EveryEndClearsThePickerAndItsModule) {
    const struct {
        const char* name;
        std::function<void(PickerEntriesTest&)> end;
    } cases[] = {
        {"Escape", [](PickerEntriesTest& t) { t.press(aeris::Keyboard::ESCAPE); }},
        {"the Cancel button",
         [](PickerEntriesTest& t) {
             // The button spans 110 to 190 by 104 to 126 in the dialog, so the offset 150, 115 is
             // its centre.
             auto d = t.pickerDialog();
             t.click(d->get_x() + 150, d->get_y() + 115);
         }},
        {"the close box",
         [](PickerEntriesTest& t) {
             auto d = t.pickerDialog();
             t.click(d->get_x() + 5, d->get_y() + 5);
         }},
        {"another response", [](PickerEntriesTest& t) { t.pickerDialog()->stopModal(NEBDialog::RESPONSE_OTHER); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startWindows("");
        ASSERT_TRUE(open(300, 300));
        c.end(*this);
        // The exact match also demands that nothing is answered twice, and that no answer of the
        // previous case, including its reopened picker, is still in the log.
        EXPECT_THAT(told(), ElementsAre("delegate endcolor from picker"));
        EXPECT_FALSE(NEBColorView::instance());
        EXPECT_FALSE(NEBColorPickerInterface::get_instance());
        EXPECT_FALSE(pickerDialog());
        EXPECT_TRUE(open()) << "opens again";
        // The reopened picker has to be closed here, because the next case could not open its own
        // while this one is up.
        pickerDialog()->stopModal(NEBDialog::RESPONSE_CANCEL);
    }
}

TEST_F(PickerEntriesTest, TheKeyboardOpensForATextAndHandsItBack) {
    startWindows("");
    EXPECT_FALSE(NEBMobileKeyboard::active());
    NEBMobileKeyboard::editText("secret", delegate, true);
    ASSERT_TRUE(NEBMobileKeyboard::active());
    auto keyboard = NEBMobileKeyboard::instance();
    EXPECT_TRUE(keyboard->get_password());
    EXPECT_EQ(keyboard->get_text(), "secret");
    EXPECT_TRUE(inWorkspace<NEBWindow>("keyboardWindow")->get_visible());
    EXPECT_EQ(keyboard->getKeyboardWindow(), inWorkspace<NEBWindow>("keyboardWindow"));
    keyboard->set_text("secrets");
    // done() is called with a text that differs from the one handed in, and the delegate is told
    // of the change. Afterwards both the active state and the keyboard's window are gone.
    keyboard->done();
    EXPECT_THAT(told(), ElementsAre("delegate NEBMobileKeyboardTextChange from nebMobileKeyboard"));
    EXPECT_FALSE(NEBMobileKeyboard::active());
    EXPECT_FALSE(inWorkspace<NEBWindow>("keyboardWindow"));
    NEBCompositeClasses::define();
    // get_editText() returns a callable, hence the second pair of parentheses. This time the
    // password flag is false, so the check also shows that the flag of the first keyboard was not
    // carried over.
    NEBMobileKeyboardInterface::get_editText()("plain", delegate, false);
    EXPECT_FALSE(NEBMobileKeyboard::instance()->get_password()) << "opened through the controls' entry point";
    NEBMobileKeyboard::instance()->close();
}

}  // namespace
}  // namespace neb::test
