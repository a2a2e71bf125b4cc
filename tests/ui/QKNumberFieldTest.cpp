// The number field and the keypad handler: the key rules in a dot and a comma locale,
// range and digits, where the keypad opens, and that however the keypad closes the owner
// gets a number within the range.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NumberFormatter.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKNumberField.h"

namespace ui::test {
namespace {

using ::testing::ElementsAre;
// Serves the last range test as opening value and as lower bound; since NaN compares unequal to
// itself, the checks there go through std::isnan.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The framework's locale with the number forms of one region.
class RegionLocale : public neb::NEBLocale {
public:
    // Swaps the formatter inside the locale object itself, so code that formats through this
    // locale sees the region from its next call on.
    void useRegion(const std::string& region) { iNumberFormatter = std::make_shared<neb::NumberFormatter>(region); }
};

// Fixture for fields placed in the shared panel world. It keeps each field it made so that the
// destructor can delete them, and gives them one logging target named "target".
class NumberFieldTest : public PanelWorld {
protected:
    NumberFieldTest() {
        app = WorkspaceApplication::start();
        useRegion("en-US");
        std::ifstream in(lumora::test::sourceDir() / "resource" / "ui" / "keypad.xml");
        std::stringstream text;
        text << in.rdbuf();
        // The keypad layout comes from the application's own resource file, so the key ids used in
        // the tests have to match the ids in keypad.xml.
        neb::NEBResource::loadResource(aeris::XML::parse(text.str()));
        neb::NEBResource::loadResource(
            aeris::XML::parse("<resource><imageResource id='numberField' className='numberField'/></resource>"));
        // The handler is one shared instance. It is reset here and again in the destructor because
        // it keeps range and text between openings, which would otherwise leak from test to test.
        QKNumberKeyboardHandler::resetForTesting();
    }
    ~NumberFieldTest() override {
        // Open keypads go first, while the fields they belong to still exist; the field views are
        // deleted last.
        container->forceCloseChildren(nullptr);
        QKNumberKeyboardHandler::resetForTesting();
        // The flag is static and shared by all fields, so a test that set it would silence the
        // fields of the tests after it.
        QKNumberField::set_dontSend(false);
        for (auto& f : fields) f->deleteView();
    }
    void useRegion(const std::string& region) {
        // The locale is not handed to anybody here, so creating it has to be enough to make it the
        // current one. The "3," expected after a switch to de-DE depends on that.
        auto locale = neb::NEBObject::create<RegionLocale>();
        locale->useRegion(region);
    }
    // Builds the field from markup, so range and digits can be passed as attributes the way a
    // layout would. The text is set after the view is in place. The lostFocusSelector is what
    // shows up in the log as "target:done".
    std::shared_ptr<QKNumberField> field(const std::string& text, double x = 100, double y = 100,
                                         const std::string& attributes = "") {
        auto f = std::dynamic_pointer_cast<QKNumberField>(neb::NEBCoreUtils::createObjectTree(
            aeris::XML::parse("<qknumberfield id='width' width='100' height='40' lostFocusSelector='done' " +
                              attributes + "/>")));
        mainView->addSubview(f);
        f->moveTo(x, y);
        f->set_text(text);
        f->set_containerView(container);
        f->set_target(to);
        fields.push_back(f);
        return f;
    }
    // Press and release at the same point inside the field, then the loop runs until transitions
    // are over. The same gesture opens the keypad and, when it is open, closes it.
    void tap(const std::shared_ptr<QKNumberField>& f) {
        f->startMouseTracking({5, 5}, nullptr);
        f->endMouseTracking({5, 5}, {5, 5}, {5, 5}, nullptr);
        settle();
    }
    // Feeds keys straight into the field and so bypasses the keypad's buttons and their messages.
    static void keys(const std::shared_ptr<QKNumberField>& f, std::initializer_list<const char*> ids) {
        for (const char* id : ids) f->processKey(id);
    }
    std::shared_ptr<WorkspaceApplication> app;
    std::shared_ptr<LogTarget> to = target("target");
    std::vector<std::shared_ptr<QKNumberField>> fields;
};

TEST_F(NumberFieldTest, KeysEditTheTextByTheRules) {
    // The first digit after opening replaces the text, later ones append: "12" with 7 gives "7",
    // then 3 gives "73". Any other key ends the replacing: minus makes "-12", so 4 gives "-124",
    // and even an unknown key lets 1 turn "48" into "481". A sign survives when its zero is
    // replaced or its last digit is deleted.
    struct Case {
        const char* start;
        std::vector<const char*> keys;
        const char* text;
    } cases[] = {
        {"0", {"Key5"}, "5"},
        {"-0", {"Key5"}, "-5"},
        {"12", {"Key7"}, "7"},
        {"12", {"Key7", "Key3"}, "73"},
        {"12", {"KeyMinus", "Key4"}, "-124"},
        {"3", {"KeyDot", "KeyDot"}, "3."},
        {"5", {"KeyDel"}, "0"},
        {"-5", {"KeyDel"}, "-0"},
        {"", {"KeyDel"}, ""},
        {"48", {"KeyClear"}, "0"},
        {"48", {"KeyUnknown", "Key1"}, "481"},
    };
    auto f = field("");
    for (const auto& c : cases) {
        f->set_text(c.start);
        // Puts the field back into the state where the next digit replaces the text; without it
        // the keys of the previous case would make this one append.
        f->setupPanel(nullptr);  // as the keypad opening does
        for (const char* key : c.keys) f->processKey(key);
        EXPECT_EQ(f->get_text(), c.text) << c.start;
    }
    // The field was built under en-US, so this also shows that the separator is looked up when the
    // key is pressed. The second dot key is ignored as before.
    useRegion("de-DE");
    f->set_text("3");
    f->setupPanel(nullptr);
    keys(f, {"KeyDot", "KeyDot"});
    EXPECT_EQ(f->get_text(), "3,") << "the locale's separator";
}

TEST_F(NumberFieldTest, TheCloseKeyClampsWithinTheRangeInTheLocalesForm) {
    // The first two rows give the bounds in reverse order, and the range still spans 5 to 10: 12
    // becomes 10 and 3 becomes 5. With one digit an in-range 50 is rewritten as "50.0"; with -1
    // digits it stays "50".
    struct Case {
        double lo, hi;
        int digits;
        const char* typed;
        const char* text;
    } cases[] = {
        {10, 5, -1, "12", "10"}, {10, 5, -1, "3", "5"}, {0, 100, 1, "150", "100.0"},
        {0, 100, 1, "50", "50.0"}, {0, 100, -1, "50", "50"},
    };
    auto f = field("");
    for (const auto& c : cases) {
        f->set_minValue(c.lo);
        f->set_maxValue(c.hi);
        f->set_clampDigits(c.digits);
        f->set_text(c.typed);
        f->processKey(QKNumberKeys::KEY_CLOSE);
        EXPECT_EQ(f->get_text(), c.text) << c.typed;
    }
    useRegion("de-DE");
    // The range 0 to 100 is left over from the last row, but its digits were -1, hence the new
    // digit count before the close key.
    f->set_text("150");
    f->set_clampDigits(1);
    f->processKey(QKNumberKeys::KEY_CLOSE);
    EXPECT_EQ(f->get_text(), "100,0");
}

TEST_F(NumberFieldTest, TheKeypadOpensAboveBelowLeftOrRight) {
    // The expected point is the middle of the field edge that faces the keypad. For the 100 x 40
    // field at 100,300 that is 150,340 below it and 200,320 to its right. In these rows a
    // container taller than wide opens above or below, a wider one to the sides.
    struct Case {
        double cw, ch, x, y;
        int mode;
        double px, py;
    } cases[] = {
        {600, 1000, 100, 300, QKBasePanelModule::POSITION_MODE_FLOAT_BOTTOM, 150, 340},
        {600, 1000, 100, 400, QKBasePanelModule::POSITION_MODE_FLOAT_TOP, 150, 400},
        {1024, 768, 100, 300, QKBasePanelModule::POSITION_MODE_FLOAT_RIGHT, 200, 320},
        {1024, 768, 400, 300, QKBasePanelModule::POSITION_MODE_FLOAT_LEFT, 400, 320},
        // No room for it on the side the edges choose: pushed back inside it lay over the
        // field; on the side with more room instead.
        {1280, 800, 215, 300, QKBasePanelModule::POSITION_MODE_FLOAT_RIGHT, 315, 320},
        {500, 600, 100, 330, QKBasePanelModule::POSITION_MODE_FLOAT_TOP, 150, 330},
    };
    for (const auto& c : cases) {
        mainView->sizeTo(c.cw, c.ch);
        container->sizeTo(c.cw, c.ch);
        // The expected mode depends on the container's size, so a resize that did not take effect
        // stops the test here instead of failing later as a wrong mode.
        ASSERT_EQ(container->get_height(), c.ch);
        ASSERT_EQ(container->get_width(), c.cw);
        auto f = field("12", c.x, c.y);
        tap(f);
        auto panel = f->get_panel();
        ASSERT_TRUE(panel) << c.x << "," << c.y;
        EXPECT_EQ(panel->get_positionMode(), c.mode) << c.x << "," << c.y;
        ASSERT_TRUE(panel->get_position());
        EXPECT_EQ(panel->get_position()->x, c.px);
        EXPECT_EQ(panel->get_position()->y, c.py);
        // Besides checking the toggle, this leaves no keypad open when the next row resizes the
        // container.
        tap(f);
        EXPECT_FALSE(f->get_panel()) << "a second tap closes it";
    }
}

TEST_F(NumberFieldTest, HoweverTheKeypadClosesTheOwnerGetsANumberInRange) {
    auto f = field("42", 100, 100, "minValue='0' maxValue='100' clampDigits='1'");
    tap(f);
    ASSERT_TRUE(f->get_panel());
    // The keys reach the field through the keypad's own buttons.
    auto panel = f->get_panel();
    // Looks the button up by its id in the keypad's dispatcher and sends that object with the key
    // message, so the field has to work out the key from the button.
    auto press = [&](const char* id) {
        neb::NEBControlMessage::send(panel->get_refDispatcher(), QKNumberKeys::SELECTOR_KEY,
                                     panel->get_refDispatcher()->getReference(aeris::Value(id)));
    };
    press("Key1");
    press("Key5");
    press("Key0");
    // The range is not applied while typing: 1 replaces 42, then 15 and 150 follow, and 150 stands
    // until the keypad closes.
    EXPECT_EQ(f->get_text(), "150");
    tap(f);  // closed by a tap, not by the close key
    EXPECT_EQ(f->get_text(), "100.0");
    EXPECT_THAT(log, ElementsAre("target:done"));

    // Closed by the container for its own reasons.
    log.clear();
    tap(f);
    // The text was "100.0": minus turns it into "-100.0" and 9 is appended, so closing has a value
    // below the range to bring up to 0, written with one digit.
    keys(f, {"KeyMinus", "Key9"});
    container->closeChildren(nullptr);
    settle();
    EXPECT_FALSE(f->get_panel());
    EXPECT_EQ(f->get_text(), "0.0");
    EXPECT_THAT(log, ElementsAre("target:done"));

    // A text that is no number keeps the last number, within the range.
    log.clear();
    // Without fixed digits the fallback can be compared as "64" rather than "64.0".
    f->set_clampDigits(-1);
    f->set_text("64");
    tap(f);
    f->set_text(".");
    tap(f);
    EXPECT_EQ(f->get_text(), "64");
    auto bare = field("n/a", 300, 100);
    // This field has held no number since it was made, so there is no last value to return to and
    // 0 is used.
    bare->clamp(false);
    EXPECT_EQ(bare->get_text(), "0") << "nothing to fall back on: still a number";

    // dontSend: no message, and the field is clean.
    log.clear();
    QKNumberField::set_dontSend(true);
    tap(f);
    keys(f, {"Key7"});
    tap(f);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(f->get_dirty());
}

// Runs the handler that serves owners without a number field; it reports to the same logging
// target.
class KeyboardHandlerTest : public NumberFieldTest {
protected:
    // Returns the shared instance, so a pointer taken at the first opening stays good for later
    // ones in the same test. Without a range argument the handler goes on with the one it has.
    std::shared_ptr<QKNumberKeyboardHandler> open(double value, std::optional<aeris::Point> at = aeris::Point{100, 300},
                                                  std::optional<std::vector<double>> range = std::nullopt) {
        QKNumberKeyboardHandler::openNumberKeyboard(value, to, at, container, nullptr, range);
        settle();
        return QKNumberKeyboardHandler::get_instance();
    }
    void close() {
        QKNumberKeyboardHandler::get_instance()->processKey(QKNumberKeys::KEY_CLOSE);
        settle();
    }
};

TEST_F(KeyboardHandlerTest, EditsAreReportedAndAChangedTextIsFinal) {
    auto h = open(12.5);
    EXPECT_EQ(h->get_text(), "12.5");
    ASSERT_TRUE(h->get_panel());
    // The first digit replaces 12.5 as it does in a field. That is one change message, and closing
    // adds the final one because 3 differs from the opening text.
    h->processKey("Key3");
    EXPECT_EQ(h->get_text(), "3");
    close();
    EXPECT_FALSE(h->get_panel());
    EXPECT_THAT(log, ElementsAre("target:QKKeyboardValueChangedSelector", "target:QKKeyboardValueFinalChangedSelector"));

    log.clear();
    open(40);
    h->processKey("KeyMinus");
    EXPECT_EQ(h->get_text(), "-40");
    h->processKey("KeyMinus");
    close();
    EXPECT_THAT(log, ElementsAre("target:QKKeyboardValueChangedSelector", "target:QKKeyboardValueChangedSelector"))
        << "the text is back where it started: nothing final";

    open(7);
    // A trailing separator is kept in the text while the value reads as 7. The first delete
    // removes the separator, the second the last digit, which leaves "0" instead of an empty text.
    h->processKey("KeyDot");
    EXPECT_EQ(h->get_text(), "7.");
    EXPECT_EQ(h->getValue(), 7);
    h->processKey("KeyDel");
    h->processKey("KeyDel");
    EXPECT_EQ(h->get_text(), "0");
    close();
}

TEST_F(KeyboardHandlerTest, ValuesAreClampedAndNeverNaN) {
    // The range lists minimum, maximum and digits. Passing true to getValue clamps the result,
    // while false gives the number as typed, 150 here.
    auto h = open(150, aeris::Point{100, 300}, std::vector<double>{0, 100, 0});
    EXPECT_EQ(h->getValue(false), 150);
    EXPECT_EQ(h->getValue(true), 100);
    close();
    EXPECT_EQ(h->get_text(), "100") << "closing brings the text into the range";
    EXPECT_EQ(log.back(), "target:QKKeyboardValueFinalChangedSelector");
    // No range is passed, so -5 is still held against 0 to 100 from the opening before.
    open(-5);
    EXPECT_EQ(h->getValue(true), 0);
    close();

    open(3, aeris::Point{100, 300}, std::vector<double>{1, 10, 2});
    close();
    open(3);
    EXPECT_EQ(h->get_minValue(), 1) << "a range is kept for the next opening";
    EXPECT_EQ(h->get_maxValue(), 10);
    EXPECT_EQ(h->get_clampDigits(), 2);
    close();

    // Neither the opening value nor the lower bound is a number, and no point is given. The
    // handler must still hand out a number, and it is 0.
    open(NaN, std::nullopt, std::vector<double>{NaN, 10, 0});
    EXPECT_FALSE(std::isnan(h->getValue(false)));
    EXPECT_FALSE(std::isnan(h->getValue(true)));
    EXPECT_EQ(h->getValue(true), 0);
}

TEST_F(KeyboardHandlerTest, TheKeypadOpensBelowHighPointsAndAboveLowOnes) {
    // The two points pin the switch from below to above somewhere past 200 and no later than 300.
    auto h = open(1, aeris::Point{100, 200});
    EXPECT_EQ(h->get_panel()->get_positionMode(), QKBasePanelModule::POSITION_MODE_FLOAT_BOTTOM);
    close();
    open(1, aeris::Point{100, 300});
    EXPECT_EQ(h->get_panel()->get_positionMode(), QKBasePanelModule::POSITION_MODE_FLOAT_TOP);
    // Opening again while open only closes.
    open(5, aeris::Point{100, 300});
    EXPECT_FALSE(h->get_panel());
    EXPECT_EQ(h->get_text(), "1");
}

}  // namespace
}  // namespace ui::test
