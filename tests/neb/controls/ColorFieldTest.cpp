/*
 * Checks how a colour field and a colour picker work together during one mouse gesture and after
 * it. A press makes the field call the registered select function, which stores the field as
 * handler; drags are then passed on to the picker, and reply sends the picker's answer back to the
 * field as a control message. The theme, the picker and the target write to the same inputLog, so
 * the tests can compare the order across all three. The fixture must set the current picker before
 * any press, because select dereferences it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ControlTestSupport.h"
#include "neb/controls/NEBColorField.h"
#include "neb/controls/NEBColorPickerInterface.h"
#include "neb/theme/NEBColorFieldTheme.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class LoggingColorFieldTheme : public NEBColorFieldTheme {
public:
    // Draws nothing and logs the pressed look alone, which comes from drawSelected.
    void refreshGraphics(const FieldPtr& field, const std::string&) override {
        inputLog().push_back("theme refresh " + field->get_id() + (field->get_drawSelected() ? " pressed" : ""));
    }
};

// A picker that writes down what the field asks of it and replies when told to.
class RecordingPicker : public NEBMessageHandler, public NEBColorPickerInterface {
public:
    // Makes select refuse the request, as if another field had the picker open.
    bool alreadyOpen = false;
    std::shared_ptr<NEBObject> handler;
    // Appears as 3368601 in the log, since numbers are written there in decimal.
    std::int32_t color = 0x336699;
    double alpha = 0.5;

    // The select function is static and has no object to work on, so it finds the picker here.
    // Returning a reference lets the fixture both set and clear the pointer.
    static std::shared_ptr<RecordingPicker>& current() {
        static std::shared_ptr<RecordingPicker> picker;
        return picker;
    }
    static bool select(const std::shared_ptr<NEBObject>& handler, const aeris::Point& anchor, bool supportsAlpha,
                       bool supportsNoColor, std::int32_t color, double alpha, const std::string& mode) {
        auto picker = current();
        // A refusal leaves the handler as it was and logs nothing; the false result tells the
        // field that no picker opened.
        if (picker->alreadyOpen) return false;
        picker->handler = handler;
        inputLog().push_back("picker open " + pointText(anchor) + (supportsAlpha ? " alpha" : "") +
                             (supportsNoColor ? " none" : "") + " " + aeris::numberToString(color) + " " +
                             aeris::numberToString(alpha) + " " + mode);
        return true;
    }
    std::int32_t get_colorValue() const override { return color; }
    double get_alphaValue() const override { return alpha; }
    void doCurrentMouseTracking(const aeris::Point& p) override { inputLog().push_back("picker move " + pointText(p)); }
    void doEndMouseTracking(const aeris::Point& p) override { inputLog().push_back("picker end " + pointText(p)); }
    // Needs a pick in progress, as the handler is dereferenced. It is moved to a local first, so
    // the picker has already let go of the field when the message arrives, and a new pick started
    // from within that call would not have its handler wiped. The local keeps the field alive
    // until the call returns.
    bool reply(const char* selector) {
        auto target = handler;
        handler = nullptr;
        return target->takeMessage(std::make_shared<NEBControlMessage>(selector, sharedAs<NEBObject>(), false));
    }
};

// A field "f" at (20, 100), 30 x 20, reporting "col" to "t".
class ColorFieldTest : public ControlWorld {
protected:
    ColorFieldTest() {
        NEBObject::create<LoggingColorFieldTheme>();
        picker = NEBObject::create<RecordingPicker>();
        RecordingPicker::current() = picker;
        // The picker is registered twice, as an object and as the function that opens it.
        NEBColorPickerInterface::set_instance(picker);
        NEBColorPickerInterface::set_selectColor(&RecordingPicker::select);
    }
    // The static pointer outlives the test, and the picker may still hold a field that got no
    // reply, so both references are dropped here.
    ~ColorFieldTest() override {
        picker->handler = nullptr;
        RecordingPicker::current() = nullptr;
    }

    std::shared_ptr<NEBColorField> startField(const std::string& attributes = "") {
        startWith("<colorfield id=\"f\" x=\"20\" y=\"100\" width=\"30\" height=\"20\" target=\"t\" selector=\"col\" " +
                  attributes + "/><recordingTarget id=\"t\" x=\"0\" y=\"300\" width=\"10\" height=\"10\"/>");
        return object<NEBColorField>("f");
    }

    std::shared_ptr<RecordingPicker> picker;
};

TEST_F(ColorFieldTest, OneGesturePicksAColour) {
    auto field = startField("color=\"0xFF0000\"");
    stage->mouseDown(25, 105);
    stage->mouseMove(40, 150);
    loop_->advance(700);  // held still: nothing forwarded
    stage->mouseUp(60, 200);
    // Releasing the mouse does not end the pick: the field stays pressed until the picker replies.
    EXPECT_TRUE(field->get_drawSelected());
    EXPECT_TRUE(picker->reply(NEBColorPickerInterface::NEWCOLOR));
    // The picker opens at the lower left corner of the field, y 100 + 20 = 120. The start colour
    // 0xFF0000 is logged as 16711680, and the default alpha as 1.
    EXPECT_THAT(inputLog(), ElementsAre("theme refresh f pressed", "picker open (20,120) alpha none 16711680 1 normal",
                                        "picker move (40,150)", "theme refresh f pressed", "picker end (60,200)",
                                        "theme refresh f", "t col controlStateNone value 3368601"));
    EXPECT_EQ(field->get_colorValue(), 0x336699);
    EXPECT_EQ(object<RecordingTarget>("t")->data.back().get("alphaValue").asNumber(), 0.5);
}

TEST_F(ColorFieldTest, RepliesEndThePick) {
    auto field = startField();
    auto target = object<RecordingTarget>("t");
    // A whole click comes first because it is the press that gives the picker its handler; each
    // reply uses that handler up.
    const auto pickWith = [&](const char* reply) {
        stage->mouseDown(25, 105);
        stage->mouseUp(25, 105);
        picker->reply(reply);
        EXPECT_FALSE(field->get_drawSelected()) << reply;
        EXPECT_FALSE(field->get_colorTrackMode()) << reply;
    };
    pickWith(NEBColorPickerInterface::ENDCOLOR);
    EXPECT_TRUE(target->data.empty()) << "closing without a change sends nothing";
    pickWith(NEBColorPickerInterface::NOCOLOR);
    EXPECT_EQ(field->get_colorMode(), "none");
    // No colour is reported as -1 with an alpha of 1, not with the picker's own 0.5.
    EXPECT_EQ(target->data.back().get("value").asInt(), -1);
    EXPECT_EQ(target->data.back().get("alphaValue").asNumber(), 1);
    // Runs after NOCOLOR on purpose: it shows that a new colour brings the mode back from none to
    // normal.
    pickWith(NEBColorPickerInterface::NEWCOLOR);
    EXPECT_EQ(field->get_colorMode(), "normal");
    EXPECT_EQ(target->data.back().get("value").asInt(), 0x336699);
}

TEST_F(ColorFieldTest, APressWhileAPickerIsOpenOnlyDrawsPressed) {
    auto field = startField();
    picker->alreadyOpen = true;
    stage->mouseDown(25, 105);
    stage->mouseMove(40, 150);
    stage->mouseUp(40, 150);
    // As no picker opened for this field, neither the move nor the release is forwarded. No reply
    // will come either, so the pressed look remains after the release.
    EXPECT_THAT(inputLog(), ElementsAre("theme refresh f pressed"));
    EXPECT_TRUE(field->get_drawSelected());
    EXPECT_FALSE(field->get_colorTrackMode());
}

TEST_F(ColorFieldTest, PreviewAndDisabledFieldsIgnoreThePointer) {
    for (const char* attributes : {"isPreview=\"true\"", "enabled=\"false\""}) {
        auto field = build<NEBColorField>(std::string("<colorfield ") + attributes + "/>");
        // Drops whatever building the field logged, so that the check covers just the four calls
        // below.
        inputLog().clear();
        field->startMouseTracking({1, 1}, nullptr);
        field->currentMouseTracking({1, 1}, {2, 2}, {1, 1}, true, nullptr);
        field->endMouseTracking({1, 1}, {2, 2}, {2, 2}, nullptr);
        field->mouseEnter();
        EXPECT_FALSE(field->get_drawSelected()) << attributes;
        EXPECT_THAT(inputLog(), IsEmpty()) << attributes;
    }
}

TEST_F(ColorFieldTest, AttributesAndAlphaSupport) {
    auto field = build<NEBColorField>(R"(<colorfield alpha="0.5" supportsAlpha="false" supportsNoColor="yes"
                                                      color="zz" mode="multiple"/>)");
    EXPECT_TRUE(field->get_supportsAlpha()) << "an alpha other than 1 turns alpha support on";
    // The text yes does not count as true. A field without this attribute does offer no colour, as
    // the word none in the gesture test's picker line shows, so the attribute has switched it off.
    EXPECT_FALSE(field->get_supportsNoColor());
    // The text zz is no number and gives colour 0.
    EXPECT_EQ(field->get_colorValue(), 0);
    EXPECT_EQ(field->get_colorMode(), "multiple");
}

}  // namespace
}  // namespace neb::test
