/*
 * Drives text fields through a stage the way a user would, with keys, typed text, pointer and
 * wheel, and checks text, selection, scroll position and events afterwards. Most tests build an
 * Editing, whose run() replays a list of Act values against the focused field. Selection indices
 * count UTF-16 units, and line breaks read back as \r. Time comes from a virtual main loop, so
 * double-click timing is set by advance() and not by the clock. The general clipboard is shared
 * between tests, so those that use it first give it known contents.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TextTestSupport.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/display/Stage.h"
#include "aeris/io/Clipboard.h"
#include "aeris/io/ClipboardFormats.h"
#include "aeris/text/TextEvent.h"
#include "aeris/text/TextFieldType.h"
#include "aeris/text/TextInput.h"

using namespace aeris;
using aeris::test::field;

namespace {

constexpr uint32_t BACKSPACE = 8, ENTER = 13, END = 35, HOME = 36, LEFT = 37, UP = 38, RIGHT = 39, DOWN = 40, DEL = 46,
                   KEY_A = 65, KEY_C = 67, KEY_V = 86, KEY_X = 88;

// One user action: a key (with modifiers) or typed text.
struct Act {
    // A non-null typed makes the act text input, and key and modifiers are then ignored. The
    // helpers below fill the fields by position, so the declaration order here matters.
    uint32_t key = 0;
    bool shift = false;
    bool ctrl = false;
    const char* typed = nullptr;
};
Act key(uint32_t k) { return Act{k}; }
Act shiftKey(uint32_t k) { return Act{k, true}; }
Act ctrlKey(uint32_t k) { return Act{k, false, true}; }
Act type(const char* t) { return Act{0, false, false, t}; }

// An input field with the focus on a stage, counting its change events.
struct Editing {
    // The loop scope is declared first so that it exists before the stage and the field are
    // created and is destroyed after them, since members are torn down in reverse order.
    MainLoop::Scope loop{MainLoop::createVirtual()};
    StagePtr stage = Stage::create(400, 300);
    TextFieldPtr tf;
    int changes = 0;

    // The field is given its text, type and size before the CHANGE listener is attached, so
    // changes starts at 0 for the user's edits. The listener captures this, so an Editing must
    // stay where it was built and not be copied or moved.
    explicit Editing(const std::string& text, bool multiline = false) {
        tf = field(text, 16);
        tf->setType(TextFieldType::INPUT);
        tf->setMultiline(multiline);
        tf->setWidth(380);
        tf->setHeight(200);
        stage->addChild(tf);
        stage->setFocus(tf);
        tf->addEventListener(Event::CHANGE, [this](const EventPtr&) { ++changes; });
    }

    // Sends the acts in order to the stage, not to the field, so focus decides who receives them.
    // Each key is pressed and released with the same modifiers before the next act starts.
    void run(const std::vector<Act>& acts) {
        for (const Act& a : acts) {
            if (a.typed) {
                sendTextInput(stage, a.typed);
            } else {
                InputModifiers m;
                m.shift = a.shift;
                m.ctrl = a.ctrl;
                stage->keyDown(a.key, 0, m);
                stage->keyUp(a.key, 0, m);
            }
        }
    }
};

}  // namespace

TEST(TextFieldEdit, KeysEditTheTextAndMoveTheSelection) {
    struct Case {
        const char* name;
        const char* text;
        // Both ends count UTF-16 units, so "a" followed by a surrogate pair has its end at 3, not
        // 2.
        int selB, selE;  // before
        std::vector<Act> acts;
        const char* result;
        int resB, resE;
    };
    // Moves stop at the ends: in "left and right" the caret goes 1, 2, 3, 3 and then back to 2.
    // Word moves land on the start of a word, so from 13 in "one two three" ctrl+left goes to 8
    // and then to 4.
    const std::vector<Case> cases = {
        {"typing inserts at the caret", "ac", 1, 1, {type("b")}, "abc", 2, 2},
        {"typing replaces the selection", "hello", 1, 4, {type("EL")}, "hELo", 3, 3},
        {"backspace deletes before", "abc", 3, 3, {key(BACKSPACE)}, "ab", 2, 2},
        {"backspace at the start does nothing", "abc", 0, 0, {key(BACKSPACE)}, "abc", 0, 0},
        {"delete removes after", "abc", 0, 0, {key(DEL)}, "bc", 0, 0},
        {"delete removes the selection", "abcdef", 1, 5, {key(DEL)}, "af", 1, 1},
        {"left and right", "abc", 1, 1, {key(RIGHT), key(RIGHT), key(RIGHT), key(LEFT)}, "abc", 2, 2},
        {"shift extends", "abcdef", 1, 1, {shiftKey(RIGHT), shiftKey(RIGHT)}, "abcdef", 1, 3},
        {"left collapses a selection to its start", "abcdef", 1, 4, {key(LEFT)}, "abcdef", 1, 1},
        {"right collapses a selection to its end", "abcdef", 1, 4, {key(RIGHT)}, "abcdef", 4, 4},
        {"home and end", "abc", 1, 1, {key(END)}, "abc", 3, 3},
        {"shift home selects to the start", "abc", 2, 2, {shiftKey(HOME)}, "abc", 0, 2},
        {"ctrl+a selects all", "abc", 1, 1, {ctrlKey(KEY_A)}, "abc", 0, 3},
        {"ctrl+left goes by words", "one two three", 13, 13, {ctrlKey(LEFT), ctrlKey(LEFT)}, "one two three", 4, 4},
        {"ctrl+backspace deletes a word", "one two", 7, 7, {ctrlKey(BACKSPACE)}, "one ", 4, 4},
        {"enter in a one-line field adds nothing", "ab", 1, 1, {key(ENTER)}, "ab", 1, 1},
        {"typed line breaks keep the first line", "", 0, 0, {type("x\ny")}, "x", 1, 1},
        {"a surrogate pair goes as one", "a\xF0\x9D\x84\x9E", 3, 3, {key(BACKSPACE)}, "a", 1, 1},
        {"left steps over a surrogate pair", "a\xF0\x9D\x84\x9E", 3, 3, {key(LEFT)}, "a\xF0\x9D\x84\x9E", 1, 1},
        {"accented text", "Mär", 3, 3, {key(LEFT), key(BACKSPACE)}, "Mr", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new field and stage, so no selection or text carries over from the row
        // before.
        Editing ed(c.text);
        ed.tf->setSelection(c.selB, c.selE);
        ed.run(c.acts);
        EXPECT_EQ(ed.tf->text(), c.result);
        EXPECT_EQ(ed.tf->selectionBeginIndex(), c.resB);
        EXPECT_EQ(ed.tf->selectionEndIndex(), c.resE);
    }
}

TEST(TextFieldEdit, MultilineFieldsTakeEnterAndMoveByLines) {
    Editing ed("first\rsecond\rthird", true);
    ed.tf->setSelection(2, 2);
    ed.run({key(DOWN)});
    EXPECT_EQ(ed.tf->getLineIndexOfChar(ed.tf->caretIndex()), 1);
    ed.run({key(DOWN), key(DOWN)});
    EXPECT_EQ(ed.tf->caretIndex(), ed.tf->length());  // past the last line: the end
    // From the end, two presses reach the first line, the third goes to its start and the fourth
    // has nowhere left to go.
    ed.run({key(UP), key(UP), key(UP), key(UP)});
    EXPECT_EQ(ed.tf->caretIndex(), 0);
    // End stops before the line's \r, at index 5, so Enter and the x land between "first" and the
    // old break.
    ed.run({key(END), key(ENTER), type("x")});
    EXPECT_EQ(ed.tf->text(), "first\rx\rsecond\rthird");
    // Up and down keep the column they started from across a short line.
    Editing col("abcdefgh\rab\rabcdefgh", true);
    col.tf->setSelection(6, 6);
    col.run({key(DOWN), key(DOWN)});
    // The third line starts at 12, because "abcdefgh\r" takes 9 units and "ab\r" takes 3. The
    // caret must be back at column 6 although the middle line has only two characters.
    EXPECT_EQ(col.tf->caretIndex(), 12 + 6);
}

// Setting, appending and replacing through the API must stay silent; only edits that arrive as
// user input raise CHANGE.
TEST(TextFieldEdit, ChangeFollowsUserEditsOnly) {
    Editing ed("abc");
    ed.tf->setText("code");
    ed.tf->appendText("!");
    ed.tf->replaceText(0, 1, "C");
    ed.tf->replaceSelectedText("x");
    EXPECT_EQ(ed.changes, 0);
    ed.tf->setSelection(5, 5);
    ed.run({type("1"), key(BACKSPACE), key(LEFT), key(HOME)});
    // The typed 1 and the backspace count one each; the two caret moves count nothing.
    EXPECT_EQ(ed.changes, 2);
    ed.run({key(BACKSPACE)});  // nothing to delete at the start
    EXPECT_EQ(ed.changes, 2);
}

TEST(TextFieldEdit, ListenersCanKeepInputOut) {
    Editing ed("abc");
    ed.tf->setSelection(3, 3);
    // The event arrives before the text is inserted, so preventDefault() keeps it out. The
    // returned handle is kept because removing the listener needs it.
    auto block = ed.tf->addEventListener(TextEvent::TEXT_INPUT, [](const EventPtr& e) {
        if (std::static_pointer_cast<TextEvent>(e)->text == "x") e->preventDefault();
    });
    ed.run({type("x"), type("y")});
    EXPECT_EQ(ed.tf->text(), "abcy");
    ed.tf->removeEventListener(block);
    // A key whose default a listener prevents edits nothing.
    ed.stage->addEventListener(
        KeyboardEvent::KEY_DOWN, [](const EventPtr& e) { e->preventDefault(); }, true);
    // The last argument above registers the listener for the capture phase, so the stage sees the
    // key on its way to the focused field and can cancel it there.
    ed.run({key(BACKSPACE)});
    EXPECT_EQ(ed.tf->text(), "abcy");
    // Only the y got through; the blocked x and the cancelled backspace raised no CHANGE.
    EXPECT_EQ(ed.changes, 1);
}

TEST(TextFieldEdit, MaxCharsAndRestrictLimitTheUserNotTheCode) {
    struct Case {
        const char* name;
        // The limit counts the whole text in UTF-16 units, not just what is typed, and 0 means no
        // limit.
        int maxChars;
        std::optional<std::string> restrict;
        const char* typed;
        const char* result;
    };
    // Typed text is filtered and cut, not rejected as a whole: with 2 of 4 units used, "xyz"
    // leaves "xy". In a restrict pattern ^ switches from allowing to excluding, so "a-z^aeiou"
    // lets h, l, l out of "hello". A pair needs two units, so with one left it is dropped
    // entirely. A restrict of nullopt filters nothing.
    const std::vector<Case> cases = {
        {"room for two", 4, std::nullopt, "xyz", "abxy"},
        {"full", 2, std::nullopt, "x", "ab"},
        {"digits only", 0, "0-9", "a1b2", "ab12"},
        {"all but digits", 0, "^0-9", "a1b2", "abab"},
        {"letters but not vowels", 0, "a-z^aeiou", "hello", "abhll"},
        {"escaped dash", 0, "\\-", "a-b", "ab-"},
        {"nothing allowed", 0, "", "xyz", "ab"},
        {"a pair does not split at the limit", 3, std::nullopt, "\xF0\x9D\x84\x9E", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editing ed("ab");
        ed.tf->setMaxChars(c.maxChars);
        ed.tf->setRestrict(c.restrict);
        ed.tf->setSelection(2, 2);
        ed.run({type(c.typed)});
        EXPECT_EQ(ed.tf->text(), c.result);
        // Text set by code passes both the character limit and the filter untouched.
        ed.tf->setText("code may 123 exceed every limit");
        EXPECT_EQ(ed.tf->text(), "code may 123 exceed every limit");
    }
}

TEST(TextFieldEdit, OnlyInputFieldsWithTheFocusTakeTyping) {
    Editing ed("abc");
    ed.tf->setSelection(3, 3);
    ed.tf->setType(TextFieldType::DYNAMIC);
    // The field still has the focus here; it is the DYNAMIC type that makes it ignore typing.
    ed.run({type("x"), key(BACKSPACE)});
    EXPECT_EQ(ed.tf->text(), "abc");
    ed.tf->setType(TextFieldType::INPUT);
    ed.stage->setFocus(nullptr);
    // Without a focus the stage itself hears the typing.
    std::string heard;
    // Event listeners hold the text by reference, so heard must outlive the stage's use of this
    // one.
    ed.stage->addEventListener(TextEvent::TEXT_INPUT,
                               [&](const EventPtr& e) { heard += std::static_pointer_cast<TextEvent>(e)->text; });
    ed.run({type("x")});
    EXPECT_EQ(ed.tf->text(), "abc");
    EXPECT_EQ(heard, "x");
    // A click gives an input field the focus; typing then reaches it.
    auto b = ed.tf->getCharBoundaries(1);
    // Character boxes are in the field's own coordinates. They serve as stage coordinates because
    // the field sits unscaled at 0, 0. One pixel inside the left edge of b puts the caret before
    // it, which gives "axbc".
    ed.stage->mouseDown(b->x + 1, b->y + b->height / 2);
    ed.stage->mouseUp(b->x + 1, b->y + b->height / 2);
    EXPECT_EQ(ed.stage->focus(), ed.tf);
    ed.run({type("x")});
    EXPECT_EQ(ed.tf->text(), "axbc");
}

TEST(TextFieldEdit, ClipboardCopyCutAndPaste) {
    Editing ed("hello world", true);
    auto clip = Clipboard::generalClipboard();
    // The clipboard outlives a single test, so leftovers are cleared before anything is copied.
    clip->clear();
    ed.tf->setSelection(0, 5);
    ed.run({ctrlKey(KEY_C)});
    EXPECT_EQ(clip->getData(ClipboardFormats::TEXT_FORMAT).asString(), "hello");
    ed.tf->setSelection(5, 11);
    ed.run({ctrlKey(KEY_X)});
    EXPECT_EQ(ed.tf->text(), "hello");
    EXPECT_EQ(clip->getData(ClipboardFormats::TEXT_FORMAT).asString(), " world");
    clip->setData(ClipboardFormats::TEXT_FORMAT, Value("a\r\nb\nc"));
    // Both \r\n and \n in the pasted text turn into a single \r. End first collapses the caret to
    // the end, so the paste appends.
    ed.run({key(END), ctrlKey(KEY_V)});
    EXPECT_EQ(ed.tf->text(), "helloa\rb\rc");
    // The cut and the paste are the two changes; copying raises none.
    EXPECT_EQ(ed.changes, 2);
}

TEST(TextFieldEdit, PasswordsNeverLeaveTheField) {
    Editing ed("", false);
    ed.tf->setDisplayAsPassword(true);
    std::vector<std::string> seen;
    ed.tf->addEventListener(TextEvent::TEXT_INPUT, [&](const EventPtr& e) { seen.push_back(e->toString()); });
    ed.run({type("s3cret")});
    // Code still reads the text; the event's text form does not show it.
    EXPECT_EQ(ed.tf->text(), "s3cret");
    // A typed string arrives as one event, not one per character. This must be an ASSERT because
    // the next line reads seen[0].
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].find("s3cret"), std::string::npos);
    auto clip = Clipboard::generalClipboard();
    clip->setData(ClipboardFormats::TEXT_FORMAT, Value("before"));
    // Copy and cut are both refused on a password field: the clipboard keeps "before", and the cut
    // does not delete the selected text either.
    ed.run({ctrlKey(KEY_A), ctrlKey(KEY_C), ctrlKey(KEY_X)});
    EXPECT_EQ(clip->getData(ClipboardFormats::TEXT_FORMAT).asString(), "before");
    EXPECT_EQ(ed.tf->text(), "s3cret");
    // Word moves cannot hint at word breaks inside a password.
    ed.tf->setText("two words");
    ed.tf->setSelection(9, 9);
    ed.run({ctrlKey(LEFT)});
    // In a plain field ctrl+left would stop at 4, before "words"; here the whole text counts as
    // one word.
    EXPECT_EQ(ed.tf->caretIndex(), 0);
}

TEST(TextFieldEdit, PointerSelection) {
    Editing ed("alpha beta gamma");
    auto center = [&](int i) {
        auto b = ed.tf->getCharBoundaries(i);
        return Point(b->x + b->width / 2, b->y + b->height / 2);
    };
    // Half a pixel inside the left edge is nearer to the front of the character than to its end,
    // so a press there puts the caret before character i.
    auto left = [&](int i) {
        auto b = ed.tf->getCharBoundaries(i);
        return Point(b->x + 0.5, b->y + b->height / 2);
    };
    // Press and drag.
    Point p = left(6), q = left(10);
    // Index 6 is the b of "beta" and 10 is the space after it, so the drag selects units 6 to 10.
    ed.stage->mouseDown(p.x, p.y);
    ed.stage->mouseMove(q.x, q.y);
    ed.stage->mouseUp(q.x, q.y);
    EXPECT_EQ(ed.tf->selectedText(), "beta");
    // Dragging beyond the field keeps following the pointer.
    ed.stage->mouseDown(p.x, p.y);
    // x = 395 lies right of the field, which ends at 380, but still on the 400 wide stage. The
    // selection runs on to the end of the text.
    ed.stage->mouseMove(395, q.y);
    ed.stage->mouseUp(395, q.y);
    EXPECT_EQ(ed.tf->selectedText(), "beta gamma");
    // A second press within the double-click time selects the word.
    MainLoop::instance()->advance(1000);
    Point w = center(12);
    ed.stage->mouseDown(w.x, w.y);
    ed.stage->mouseUp(w.x, w.y);
    // 100 ms keeps the two presses within the double-click time, whereas the 1000 ms advances
    // before and after stop presses of separate steps from pairing up.
    MainLoop::instance()->advance(100);
    ed.stage->mouseDown(w.x, w.y);
    ed.stage->mouseUp(w.x, w.y);
    EXPECT_EQ(ed.tf->selectedText(), "gamma");
    // Shift+press extends from the anchor.
    MainLoop::instance()->advance(1000);
    ed.tf->setSelection(0, 0);
    Point e = left(5);
    InputModifiers shift;
    shift.shift = true;
    // The anchor is the caret set at 0, so a shifted press before index 5 selects 0 to 5.
    ed.stage->mouseDown(e.x, e.y, shift);
    ed.stage->mouseUp(e.x, e.y, shift);
    EXPECT_EQ(ed.tf->selectedText(), "alpha");
    // A field that is not selectable ignores the pointer.
    ed.tf->setSelectable(false);
    ed.tf->setType(TextFieldType::DYNAMIC);
    ed.tf->setSelection(0, 0);
    ed.stage->mouseDown(q.x, q.y);
    ed.stage->mouseUp(q.x, q.y);
    EXPECT_EQ(ed.tf->caretIndex(), 0);
}

TEST(TextFieldEdit, CaretMovesKeepItInView) {
    Editing ed("", true);
    // Room for exactly two lines: twice the line height plus 2 pixels of gutter at the top and
    // bottom.
    ed.tf->setHeight(ed.tf->getLineMetrics(0).height * 2 + 4);
    int scrolls = 0;
    ed.tf->addEventListener(Event::SCROLL, [&](const EventPtr&) { ++scrolls; });
    ed.run({type("1"), key(ENTER), type("2"), key(ENTER), type("3"), key(ENTER), type("4")});
    EXPECT_EQ(ed.tf->scrollV(), 3);
    EXPECT_EQ(ed.tf->bottomScrollV(), 4);
    ed.run({ctrlKey(HOME)});
    EXPECT_EQ(ed.tf->scrollV(), 1);
    EXPECT_GE(scrolls, 3);
    // Long one-line text scrolls sideways to follow the caret.
    Editing wide("");
    wide.tf->setWidth(60);
    wide.run({type("a long line that runs past the box")});
    EXPECT_GT(wide.tf->scrollH(), 0);
    EXPECT_EQ(wide.tf->scrollH(), wide.tf->maxScrollH());
    wide.run({key(HOME)});
    EXPECT_EQ(wide.tf->scrollH(), 0);
}

TEST(TextFieldEdit, LinksAndTheWheel) {
    // This test builds its stage by hand, so it needs its own virtual loop for the advance() calls
    // in click.
    MainLoop::Scope loop{MainLoop::createVirtual()};
    auto stage = Stage::create(300, 100);
    auto tf = field("", 16);
    tf->setMultiline(true);
    tf->setHtmlText("<a href='event:open'>open</a> <a href='http://example.invalid/'>web</a><br>2<br>3<br>4");
    tf->setWidth(300);
    tf->setHeight(tf->getLineMetrics(0).height * 2 + 4);
    stage->addChild(tf);
    std::vector<std::string> links;
    stage->addEventListener(TextEvent::LINK,
                            [&](const EventPtr& e) { links.push_back(std::static_pointer_cast<TextEvent>(e)->text); });
    auto click = [&](int i) {
        auto b = tf->getCharBoundaries(i);
        stage->mouseDown(b->x + b->width / 2, b->y + b->height / 2);
        stage->mouseUp(b->x + b->width / 2, b->y + b->height / 2);
        // Waiting a second keeps the next click from counting as the second half of a double
        // click.
        MainLoop::instance()->advance(1000);
    };
    click(1);
    click(6);  // not an "event:" link
    // A LINK event carries what follows "event:" in the href. The web link at index 6 must not
    // raise one.
    EXPECT_EQ(links, std::vector<std::string>{"open"});

    // A negative delta scrolls down by that many lines, from 1 to 3, which is also the furthest
    // position for four lines with two in view.
    stage->mouseWheel(10, 10, -2);
    EXPECT_EQ(tf->scrollV(), 3);
    stage->mouseWheel(10, 10, 1);
    EXPECT_EQ(tf->scrollV(), 2);
    tf->setMouseWheelEnabled(false);
    stage->mouseWheel(10, 10, 1);
    EXPECT_EQ(tf->scrollV(), 2);
}
