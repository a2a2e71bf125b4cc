/*
 * Opens the on-screen keyboard for a target view, presses its keys through stage mouse events and
 * checks the text, deck, shift state, messages and drawn pixels. A test calls open(), which starts
 * the workspace the first time and stores the current panel and view; key(), pointOf() and tap()
 * then work on the deck shown at that moment. NEBMobileKeyboard holds the one open keyboard, so a
 * test that opens several closes each with cancel or OK before the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../controls/ControlTestSupport.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Utf16.h"
#include "aeris/display/BitmapData.h"
#include "aeris/text/TextField.h"
#include "neb/composite2/NEBComposite2Classes.h"
#include "neb/composite2/NEBMobileKeyboard.h"
#include "neb/resource/NEBResource.h"
#include "support/TempDir.h"

namespace neb::test {
namespace {

using Key = NEBMobileKeyboardView::Key;

// Writes down, when the target hears from the keyboard, what the keyboard says then.
class KeyboardTarget : public NEBView {
public:
    // One entry for each message: the selector, the text the keyboard holds at that moment, and "
    // from it" if the sender is the open keyboard.
    std::vector<std::string> heard;
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override {
        auto open = NEBMobileKeyboard::instance();
        heard.push_back(message->get_selector() + " " + (open ? open->get_text() : std::string("<none>")) +
                        (open == message->get_sender() ? " from it" : ""));
        return true;
    }
};

// The application's keyboard resource on a 1024 x 768 workspace; keys are pressed by
// the stage point in the middle of the first key of a type (or text) on the shown deck.
class MobileKeyboardTest : public ControlWorld {
protected:
    MobileKeyboardTest() {
        // The classes have to be defined before startWith() parses XML that uses the
        // keyboardTarget element.
        NEBComposite2Classes::define();
        defineTestClass<KeyboardTarget>("keyboardTarget", "neb::test::KeyboardTarget");
        std::ifstream file(lumora::test::sourceDir() / "resource/framework/nebMobileKeyboard.xml");
        std::stringstream all;
        all << file.rdbuf();
        // The file's root just groups the resources, so its child elements are loaded one by one.
        for (const aeris::XML& resource : aeris::XML::parse(all.str()).elements()) NEBResource::loadResource(resource);
    }

    void open(const std::string& text, bool password = false) {
        // The workspace and the target are made once; a second open() in the same test reuses
        // them, and the target keeps what it has heard.
        if (!target) {
            startWith("<keyboardTarget id=\"t\" x=\"0\" y=\"300\" width=\"10\" height=\"10\"/>");
            target = object<KeyboardTarget>("t");
        }
        // Cleared first, so that a failed check below leaves null and not the keyboard of an
        // earlier open(). The ASSERT macros return from open() alone, not from the test that
        // called it.
        view = nullptr;
        keyboard = nullptr;
        NEBMobileKeyboard::editText(text, target, password);
        keyboard = std::dynamic_pointer_cast<NEBMobileKeyboardPanel>(NEBMobileKeyboard::instance());
        ASSERT_TRUE(keyboard);
        view = keyboard->get_view();
        ASSERT_TRUE(view);
    }
    std::shared_ptr<Key> key(const std::string& typeOrText) {
        // The search covers the shown deck alone, so "Q" is not found while the numbers are up. It
        // compares the key's stored text and not its label: key("Q") finds the key also while its
        // title reads "q".
        for (const auto& k : view->get_keyInfos()[static_cast<std::size_t>(view->get_currentDeck())].keys)
            if (k->type == typeOrText || (!k->text.empty() && k->text == typeOrText)) return k;
        ADD_FAILURE() << "no key " << typeOrText << " on deck " << view->get_currentDeck();
        return nullptr;
    }
    aeris::Point pointOf(const std::string& typeOrText) {
        const auto k = key(typeOrText);
        // Key rectangles are in the view's coordinates, and the stage takes its own.
        return view->get_displayObject()->localToGlobal(
            aeris::Point(k->rect.x + k->rect.width / 2, k->rect.y + k->rect.height / 2));
    }
    void tap(const std::string& typeOrText) {
        const auto p = pointOf(typeOrText);
        stage->mouseDown(p.x, p.y);
        stage->mouseUp(p.x, p.y);
    }
    static bool same(const std::shared_ptr<aeris::BitmapData>& a, const std::shared_ptr<aeris::BitmapData>& b) {
        // compare() gives the number 0 for equal bitmaps; any other answer, a number or not,
        // counts as different.
        const Value result = a->compare(b);
        return result.isNumber() && result.asNumber() == 0;
    }
    std::pair<int, int> selection() const { return {view->get_selectionStart(), view->get_selectionEnd()}; }

    std::shared_ptr<KeyboardTarget> target;
    std::shared_ptr<NEBMobileKeyboardPanel> keyboard;
    std::shared_ptr<NEBMobileKeyboardView> view;
};

TEST_F(MobileKeyboardTest, TheOpeningTextChoosesTheDeckAndIsSelected) {
    const struct {
        const char* text;
        // Deck 0 has the letters and deck 1 the numbers. An empty text, a letter such as "x" or an
        // underscore opens deck 0. The accented letters of the last case don't count as letters
        // here, so that text opens deck 1.
        int deck;
    } cases[] = {{"", 0}, {"2048", 1}, {"12_3", 0}, {"x1", 0}, {"\xC3\xA9\xC3\xA9 1", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        open(c.text);
        EXPECT_EQ(view->get_currentDeck(), c.deck);
        // Selection offsets count UTF-16 units: the last text is 6 bytes but 4 units.
        const int length = static_cast<int>(aeris::toUtf16(c.text).size());
        EXPECT_EQ(selection(), std::make_pair(0, length));
        int visible = 0;
        for (const auto& deck : view->get_keyInfos()) visible += deck.sprite->visible() ? 1 : 0;
        EXPECT_EQ(visible, 1);
        tap("cancel");
        EXPECT_FALSE(NEBMobileKeyboard::active());
    }
}

TEST_F(MobileKeyboardTest, KeysEditTheText) {
    open("2048");
    // The steps run on one keyboard, so each row is the state after all the rows above it. Taking
    // out or moving a step changes what the later ones must expect.
    const struct {
        const char* key;
        const char* text;
        std::pair<int, int> selection;
        int deck;
        int shift;
    } steps[] = {
        {"7", "7", {1, 1}, 1, 0},  // the first key replaces the whole selection
        {"alphaToggle", "7", {1, 1}, 0, 0},
        {"shift", "7", {1, 1}, 0, 1},
        {"Q", "7Q", {2, 2}, 0, 0},  // shift is one-shot
        {"shift", "7Q", {2, 2}, 0, 1},
        {"shift", "7Q", {2, 2}, 0, 0},
        {"W", "7Qw", {3, 3}, 0, 0},
        {"space", "7Qw ", {4, 4}, 0, 0},
        {"delete", "7Qw", {3, 3}, 0, 0},
        {"shift", "7Qw", {3, 3}, 0, 1},
        {"numberToggle", "7Qw", {3, 3}, 1, 0},  // turns shift off
        {"deckToggle", "7Qw", {3, 3}, 2, 0},
        {"deckToggle", "7Qw", {3, 3}, 1, 0},
        {"delete", "7Q", {2, 2}, 1, 0},
        {"delete", "7", {1, 1}, 1, 0},
        {"delete", "", {0, 0}, 1, 0},
        {"delete", "", {0, 0}, 1, 0},  // nothing before the caret
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.key);
        tap(s.key);
        EXPECT_EQ(view->get_text(), s.text);
        EXPECT_EQ(selection(), s.selection);
        EXPECT_EQ(view->get_currentDeck(), s.deck);
        EXPECT_EQ(view->get_shiftState(), s.shift);
    }
}

TEST_F(MobileKeyboardTest, LabelsFollowShiftOnlyOnLetterKeys) {
    open("abc");
    tap("shift");
    EXPECT_EQ(key("Q")->title->text(), "Q");
    tap("numberToggle");
    EXPECT_EQ(view->get_shiftState(), 0);
    // Set by a direct call, since the number deck was just reached with shift off. A key such as
    // "1" must keep its label even with shift on.
    view->toggleShift(1);
    EXPECT_EQ(key("1")->title->text(), "1");
    tap("deckToggle");
    tap("alphaToggle");
    EXPECT_EQ(view->get_shiftState(), 1) << "the other deck keys keep shift";
    EXPECT_EQ(key("Q")->title->text(), "Q");
    // The opening text is still selected, so this letter replaces "abc". It also uses up the
    // shift, and the label goes back to "q".
    tap("Q");
    EXPECT_EQ(view->get_text(), "Q");
    EXPECT_EQ(key("Q")->title->text(), "q");
}

TEST_F(MobileKeyboardTest, OkSubmitsOnReleaseWherever) {
    open("hello");
    tap("W");
    const auto ok = pointOf("ok");
    stage->mouseDown(ok.x, ok.y);
    EXPECT_TRUE(NEBMobileKeyboard::active()) << "OK acts on release";
    EXPECT_TRUE(key("ok")->pressed);
    // The release is far from the key. The press chose OK, and the place of the release doesn't
    // matter.
    stage->mouseMove(5, 5);
    stage->mouseUp(5, 5);
    // Exactly one message, with "w": the first tap replaced the selected "hello".
    EXPECT_THAT(target->heard, testing::ElementsAre("NEBMobileKeyboardTextChange w from it"));
    EXPECT_FALSE(NEBMobileKeyboard::active());
    EXPECT_FALSE(NEBMobileKeyboard::instance());
    EXPECT_FALSE(NEBMobileKeyboardInterface::get_instance());
}

TEST_F(MobileKeyboardTest, CancelAndStrayPressesSendNothing) {
    open("hello");
    // A press outside every key and a release on OK do nothing.
    const auto ok = pointOf("ok");
    // This point is above the keys, which start at y 384 on a workspace 768 high.
    const auto gap = view->get_displayObject()->localToGlobal(aeris::Point(500, 100));
    stage->mouseDown(gap.x, gap.y);
    // The release is over OK, but no key was pressed before it, so the keyboard stays open.
    stage->mouseUp(ok.x, ok.y);
    EXPECT_TRUE(NEBMobileKeyboard::active());
    tap("cancel");
    EXPECT_TRUE(target->heard.empty());
    EXPECT_FALSE(NEBMobileKeyboard::active());
    // The test's own pointer keeps the panel alive after it closed, so its emptied text can still
    // be read.
    EXPECT_EQ(keyboard->get_text(), "");
}

TEST_F(MobileKeyboardTest, APasswordIsNeverDrawn) {
    open("secret", true);
    tap("X");
    EXPECT_EQ(view->get_text(), "x");
    auto field = view->get_textField();
    EXPECT_TRUE(field->displayAsPassword());
    // The drawn text area of a password matches the same number of bullets, not the letters.
    auto shoot = [&] {
        auto shot = std::make_shared<aeris::BitmapData>(400, 60, false, 0xFFFFFFFF);
        shot->draw(field);
        return shot;
    };
    const auto masked = shoot();
    // Proves that masking changes the picture at all; without this the comparison with bullets
    // below would mean little.
    field->setDisplayAsPassword(false);
    const auto plain = shoot();
    field->setDisplayAsPassword(true);
    EXPECT_FALSE(same(masked, plain));
    // The text is now "xA", two letters of different shape and case.
    tap("shift");
    tap("A");
    const auto bullets = shoot();
    // Writes two plain bullets straight into the field with masking off. An equal picture means
    // that neither the shape nor the width of the letters shows.
    field->setText("\xE2\x80\xA2\xE2\x80\xA2");
    field->setDisplayAsPassword(false);
    EXPECT_TRUE(same(bullets, shoot())) << "two bullets, whatever the letters";
}

TEST_F(MobileKeyboardTest, TheWindowFillsTheWorkspaceAndKeysScaleWithIt) {
    open("");
    auto window = view->getWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->get_width(), 1024);
    EXPECT_EQ(window->get_height(), 768);
    const auto q = key("Q");
    // The keys fill the lower half of the 768, in four rows of 96, and a letter key is a tenth of
    // the width, 102.4.
    EXPECT_EQ(q->rect, aeris::Rectangle(0, 384, 1024 / 10.0, 384 / 4.0));
    EXPECT_TRUE(view->get_keyInfos()[0].sprite->visible());
}

}  // namespace
}  // namespace neb::test

namespace neb::test {
namespace {

// The artwork's colours (resource/artwork/NEBMobileKeyboardKey.svg and
// NEBMobileKeyboardClip.svg): a key's back at frame 1 and 2, and the text area.
constexpr std::uint32_t kKeyBack = 0x3D3D3D, kKeyPressed = 0x2F6FB8, kTextArea = 0x232323, kSelected = 0x39536F;

TEST_F(MobileKeyboardTest, AScreenshotShowsTheDeckAndThePressedKey) {
    open("abc");
    auto shoot = [&] {
        auto shot = std::make_shared<aeris::BitmapData>(1024, 768, false, 0xFF808080);
        shot->draw(view->get_displayObject());
        return shot;
    };
    auto corner = [&](const std::string& name) {
        const auto k = key(name);
        // Four pixels in from the key's corner is on its back and clear of the title and the icon.
        return std::make_pair(static_cast<int>(k->rect.x) + 4, static_cast<int>(k->rect.y) + 4);
    };
    // Found while the letters are shown, because key() can't find "Q" on the number deck. The same
    // point is read again there.
    const auto q = corner("Q");
    const auto ok = corner("ok");
    auto shot = shoot();
    // The colour constants have no alpha, so full alpha is added before the comparison.
    EXPECT_EQ(shot->getPixel32(q.first, q.second), 0xFF000000u | kKeyBack);
    EXPECT_EQ(shot->getPixel32(900, 100), 0xFF000000u | kTextArea) << "the text area";
    EXPECT_EQ(shot->getPixel32(10, 10), 0xFF000000u | kSelected) << "the opening text selected: the accent at 0.4";
    const auto p = pointOf("ok");
    stage->mouseDown(p.x, p.y);
    shot = shoot();
    EXPECT_EQ(shot->getPixel32(ok.first, ok.second), 0xFF000000u | kKeyPressed);
    EXPECT_EQ(shot->getPixel32(q.first, q.second), 0xFF000000u | kKeyBack);
    // The release submits and closes this keyboard, so the next open() makes a new view. shoot()
    // reads the view member at each call and so draws the new one.
    stage->mouseUp(p.x, p.y);
    // The number deck replaces the letters: where Q was, 1 is now.
    open("2048");
    shot = shoot();
    EXPECT_EQ(shot->getPixel32(q.first, q.second), 0xFF000000u | kKeyBack);
    EXPECT_FALSE(view->get_keyInfos()[0].sprite->visible());
    tap("cancel");
}

}  // namespace
}  // namespace neb::test

namespace neb::test {
namespace {

// Each key shows the icon frame of its type; its back is at frame 2 only while the finger
// is on it.
TEST_F(MobileKeyboardTest, KeysShowTheIconOfTheirTypeAndTheirPressedBack) {
    const struct {
        const char* type;
        int frame;
    } frames[] = {{"alpha", 1},        {"code", 1},       {"space", 1},        {"delete", 2},
                  {"shift", 3},        {"cancel", 4},     {"ok", 5},           {"alphaToggle", 6},
                  {"numberToggle", 7}, {"deckToggle", 8}, {"somethingElse", 1}};
    // A type without an icon of its own, known or not, falls back to frame 1.
    for (const auto& f : frames) EXPECT_EQ(NEBMobileKeyboardView::iconFrameFor(f.type), f.frame) << f.type;
    open("");
    // Covers the hidden decks too, whose keys must be ready before they are first shown.
    for (const auto& deck : view->get_keyInfos())
        for (const auto& k : deck.keys) {
            EXPECT_EQ(k->icon->currentFrame(), NEBMobileKeyboardView::iconFrameFor(k->type)) << k->type << k->text;
            EXPECT_EQ(k->back->currentFrame(), 1) << k->type << k->text;
        }
    const auto p = pointOf("space");
    stage->mouseDown(p.x, p.y);
    EXPECT_EQ(key("space")->back->currentFrame(), 2);
    EXPECT_EQ(key("Q")->back->currentFrame(), 1);
    stage->mouseUp(p.x, p.y);
    EXPECT_EQ(key("space")->back->currentFrame(), 1);
    tap("shift");
    // Shift on shows the frame labelled "shiftOn"; turning it off brings back frame 3, the one for
    // the key's type.
    EXPECT_EQ(key("shift")->icon->currentLabel(), "shiftOn") << "shift on";
    tap("shift");
    EXPECT_EQ(key("shift")->icon->currentFrame(), 3);
    // The text at 32, the titles at 10 at 0.8 in the standard font, each key's back over the key.
    EXPECT_EQ(view->get_textField()->defaultTextFormat().size.value_or(0), 32);
    const auto q = key("Q");
    EXPECT_EQ(q->title->defaultTextFormat().size.value_or(0), 10);
    EXPECT_EQ(q->back->width(), q->rect.width);
    EXPECT_EQ(q->back->height(), q->rect.height);
    tap("cancel");
}

}  // namespace
}  // namespace neb::test

namespace neb::test {
namespace {

// Without its artwork the keyboard fails naming the clip, and keeps nothing half made.
TEST_F(MobileKeyboardTest, WithoutItsArtworkTheKeyboardFailsNamingTheClip) {
    auto bare = NEBObject::create<NEBMobileKeyboardView>();
    // Graphics the view may already hold are dropped first, so that the null checks at the end
    // speak of the failed initGraphics() alone.
    bare->deleteGraphics();
    const auto library = aeris::ArtworkLibrary::instance();
    lumora::test::TempDir empty;
    // The library instance is shared by the whole process. It is swapped for one over an empty
    // directory, where no clip can be found, and put back at the end for the tests that follow.
    aeris::ArtworkLibrary::setInstance(std::make_shared<aeris::ArtworkLibrary>(empty.path()));
    try {
        bare->initGraphics();
        ADD_FAILURE() << "no error";
    } catch (const aeris::Error& error) {
        // The quotes are part of the search, so the message has to give the clip's exact name and
        // not a longer one that contains it.
        EXPECT_NE(std::string(error.what()).find("\"NEBMobileKeyboardClip\""), std::string::npos) << error.what();
    }
    EXPECT_FALSE(bare->get_clip());
    EXPECT_FALSE(bare->get_textField());
    aeris::ArtworkLibrary::setInstance(library);
}

}  // namespace
}  // namespace neb::test
