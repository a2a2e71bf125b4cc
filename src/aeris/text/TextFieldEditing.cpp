// The user's side of TextField: keys, typed text, pointer selection, wheel and links.
#include <algorithm>
#include <cmath>

#include "aeris/core/MainLoop.h"
#include "aeris/display/FocusEvent.h"
#include "aeris/display/Keyboard.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/Stage.h"
#include "aeris/io/Clipboard.h"
#include "aeris/io/ClipboardFormats.h"
#include "aeris/text/TextEvent.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextLayout.h"
#include "aeris/text/Utf16.h"

namespace aeris {

namespace {

// A press continues a multi-click when it comes within 500 ms of the previous press and no more
// than 4 local units from it on either axis.
constexpr double kMultiClickMs = 500;
constexpr double kMultiClickSlop = 4;

bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Code points of a restrict pattern as ranges with an include flag, in order.
struct RestrictRule {
    char32_t from, to;
    bool include;
};

// Reads the pattern left to right: a caret flips between including and excluding, a backslash
// makes the next character literal, and a hyphen between two characters forms a range. "A-Z^Q"
// gives two rules, include A to Z and then exclude Q to Q. A hyphen at the end of the pattern
// stands for itself.
std::vector<RestrictRule> parseRestrict(const std::u32string& r) {
    std::vector<RestrictRule> rules;
    bool include = true;
    for (size_t i = 0; i < r.size(); ++i) {
        char32_t c = r[i];
        if (c == U'^') {
            include = !include;
            continue;
        }
        if (c == U'\\' && i + 1 < r.size()) c = r[++i];
        char32_t to = c;
        if (i + 2 < r.size() && r[i + 1] == U'-') {
            to = r[i + 2];
            // An escaped upper end needs one extra step. In "a-\z" i goes from 0 to 1, z is read
            // at index 3, and the step of 2 below leaves i on z, so the loop resumes after it.
            if (to == U'\\' && i + 3 < r.size()) to = r[++i + 2];
            i += 2;
        }
        // Ordering the two ends makes a reversed range such as "Z-A" match the same characters as
        // "A-Z".
        rules.push_back({std::min(c, to), std::max(c, to), include});
    }
    return rules;
}

// Joins surrogate pairs so that one element is one character: D83D DE00 becomes 0x10000 + (0x3D <<
// 10) + 0x200 = 1F600. A lone surrogate is kept as its own element, and fromCodePoints hands it
// back unchanged.
std::u32string codePoints(const std::u16string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (isHighSurrogate(s[i]) && i + 1 < s.size() && isLowSurrogate(s[i + 1]))
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        out += c;
    }
    return out;
}

std::u16string fromCodePoints(const std::u32string& s) {
    std::u16string out;
    for (char32_t c : s) {
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

}  // namespace

bool TextField::dispatchEvent(std::shared_ptr<Event> event) {
    if (!event) return InteractiveObject::dispatchEvent(event);
    // Keeps the field alive while its own handling runs after the listeners.
    auto self = weak_from_this().lock();
    // Marked before the listeners run, so they already find the flag on the event they receive.
    if (auto te = std::dynamic_pointer_cast<TextEvent>(event); te && displayAsPassword_) te->concealed = true;
    // Listeners come first. When one prevents the event, the built-in reaction below is skipped.
    bool proceed = InteractiveObject::dispatchEvent(event);
    if (!proceed || !self) return proceed;
    const std::string& type = event->type();
    if (type == KeyboardEvent::KEY_DOWN) {
        if (auto k = std::dynamic_pointer_cast<KeyboardEvent>(event)) onKeyDown(*k);
    } else if (type == TextEvent::TEXT_INPUT) {
        if (auto t = std::dynamic_pointer_cast<TextEvent>(event)) onTextInput(*t);
    } else if (type == MouseEvent::MOUSE_DOWN) {
        if (auto m = std::dynamic_pointer_cast<MouseEvent>(event)) onMouseDown(*m);
    } else if (type == MouseEvent::MOUSE_WHEEL) {
        if (auto m = std::dynamic_pointer_cast<MouseEvent>(event)) onMouseWheel(*m);
    } else if (type == MouseEvent::CLICK) {
        if (auto m = std::dynamic_pointer_cast<MouseEvent>(event)) onClick(*m);
    } else if (type == FocusEvent::FOCUS_IN || type == FocusEvent::FOCUS_OUT) {
        // Losing the focus in the middle of a drag also has to drop the listeners the drag put on
        // the stage.
        if (type == FocusEvent::FOCUS_OUT) endDrag();
        goalX_ = -1;
        markDirty();
    }
    return proceed;
}

// ---- keys ----

void TextField::onKeyDown(const KeyboardEvent& e) {
    bool ctrl = e.ctrlKey || e.commandKey;
    bool shift = e.shiftKey;
    bool canEdit = editable();
    // Select all and copy come before the editable check because they change no text, so a
    // selectable field that cannot be edited supports them too.
    if (ctrl && (e.keyCode == Keyboard::A || e.keyCode == Keyboard::C)) {
        if (!selectable_ && !canEdit) return;
        if (e.keyCode == Keyboard::A)
            setSelection(0, length());
        else
            copyToClipboard();
        return;
    }
    if (!canEdit) return;
    if (ctrl && e.keyCode == Keyboard::X) {
        // copyToClipboard does nothing for a password, so going on here would delete the selection
        // without having copied it.
        if (displayAsPassword_) return;
        copyToClipboard();
        userDelete(selectionBeginIndex(), selectionEndIndex());
        return;
    }
    if (ctrl && e.keyCode == Keyboard::V) {
        Value v = Clipboard::generalClipboard()->getData(ClipboardFormats::TEXT_FORMAT);
        // Pasted text takes the same path as typed text, so line breaks, restrict and the length
        // limit are handled in userInsert for both.
        if (v.isString()) userInsert(toUtf16(v.asString()));
        return;
    }
    const TextLayout& L = layout();
    const auto& lines = L.lines();
    int selB = selectionBeginIndex(), selE = selectionEndIndex();
    switch (e.keyCode) {
        case Keyboard::LEFT:
            // Without shift, an arrow key collapses a selection to the edge on its side and goes
            // no further.
            if (selB != selE && !shift)
                moveCaret(selB, false);
            else
                moveCaret(ctrl ? wordStartBefore(caret_) : previousCursor(caret_), shift);
            break;
        case Keyboard::RIGHT:
            if (selB != selE && !shift)
                moveCaret(selE, false);
            else
                moveCaret(ctrl ? wordEndAfter(caret_) : nextCursor(caret_), shift);
            break;
        case Keyboard::UP:
        case Keyboard::DOWN:
        case Keyboard::PAGE_UP:
        case Keyboard::PAGE_DOWN: {
            int line = L.lineOf(caret_);
            // A page is the number of lines now visible: with scrollV_ at 3 and the bottom line at
            // 7 it is 5. It is at least 1, so the key always asks for a move.
            int page = std::max(1, bottomScrollV() - scrollV_ + 1);
            int step = e.keyCode == Keyboard::UP        ? -1
                       : e.keyCode == Keyboard::DOWN    ? 1
                       : e.keyCode == Keyboard::PAGE_UP ? -page
                                                        : page;
            // The goal is the x position that a run of vertical moves aims for, so passing through
            // a short line does not pull the caret left for good. A negative goalX_ means that no
            // run is under way and the caret's present position starts one.
            double goal = goalX_ >= 0 ? goalX_ : lineLeft(line) + scrollH_ + L.caretX(caret_);
            int target = line + step;
            int to;
            // Moving above the first line goes to the start of the text, and below the last line
            // to its end.
            if (target < 0)
                to = 0;
            else if (target >= static_cast<int>(lines.size()))
                to = length();
            else
                to = L.caretAt(target, goal - (lineLeft(target) + scrollH_));
            moveCaret(to, shift);
            // Must follow moveCaret, which resets goalX_ to -1.
            goalX_ = goal;
            break;
        }
        case Keyboard::HOME: moveCaret(ctrl ? 0 : lines[L.lineOf(caret_)].begin, shift); break;
        case Keyboard::END: moveCaret(ctrl ? length() : lines[L.lineOf(caret_)].end, shift); break;
        case Keyboard::BACKSPACE:
            if (selB != selE)
                userDelete(selB, selE);
            else if (caret_ > 0)
                userDelete(ctrl ? wordStartBefore(caret_) : previousCursor(caret_), caret_);
            break;
        case Keyboard::DELETE:
            if (selB != selE)
                userDelete(selB, selE);
            else if (caret_ < length())
                userDelete(caret_, ctrl ? wordEndAfter(caret_) : nextCursor(caret_));
            break;
        case Keyboard::ENTER:
            // A carriage return is the field's only line break character; userInsert turns other
            // line endings into it as well.
            if (multiline_) userInsert(u"\r");
            break;
        default: break;
    }
}

void TextField::onTextInput(const TextEvent& e) {
    if (!editable()) return;
    userInsert(toUtf16(e.text));
}

// Steps back at least one unit and on to the nearest place where a caret may stand, so a surrogate
// pair or a combined character is crossed whole. With "a" followed by a pair (three units),
// position 3 leads to 1. At the start it stays at 0.
int TextField::previousCursor(int unit) const {
    const TextLayout& L = layout();
    int u = std::clamp(unit, 0, length());
    if (u == 0) return 0;
    --u;
    while (u > 0 && (!L.isCursorPosition(u) || isLowSurrogate(text_[u]))) --u;
    return u;
}

int TextField::nextCursor(int unit) const {
    const TextLayout& L = layout();
    int u = std::clamp(unit, 0, length());
    if (u == length()) return u;
    ++u;
    while (u < length() && (!L.isCursorPosition(u) || isLowSurrogate(text_[u]))) ++u;
    return u;
}

// For a password, a word move goes straight to the start, since stopping at word boundaries would
// show where the hidden words begin. Otherwise it runs back over cursor positions to a word start,
// or to 0 if there is none.
int TextField::wordStartBefore(int unit) const {
    if (displayAsPassword_) return 0;
    const TextLayout& L = layout();
    int u = previousCursor(unit);
    while (u > 0 && !L.isWordStart(u)) u = previousCursor(u);
    return u;
}

int TextField::wordEndAfter(int unit) const {
    if (displayAsPassword_) return length();
    const TextLayout& L = layout();
    int u = nextCursor(unit);
    while (u < length() && !L.isWordEnd(u)) u = nextCursor(u);
    return u;
}

bool TextField::allowed(char32_t c) const {
    if (!restrict_) return true;
    auto rules = parseRestrict(codePoints(toUtf16(*restrict_)));
    // A pattern that is set but yields no rules allows no character, unlike an unset pattern,
    // which allows all of them.
    if (rules.empty()) return false;
    // With only exclusions, everything else is allowed.
    bool anyInclude = std::any_of(rules.begin(), rules.end(), [](const RestrictRule& r) { return r.include; });
    bool ok = !anyInclude;
    // The last matching rule decides. With "A-Z^Q", Q is first accepted by A to Z and then
    // refused, while B stays accepted.
    for (const auto& r : rules)
        if (c >= r.from && c <= r.to) ok = r.include;
    return ok;
}

// The single way in for typed, pasted and Enter text. It normalizes line breaks, filters by
// restrict, cuts to the length limit, replaces the selection and then announces the change.
// Returns false, with text and selection untouched, when nothing is left to insert.
bool TextField::userInsert(std::u16string text) {
    std::u16string norm;
    for (size_t i = 0; i < text.size(); ++i) {
        // Dropping the first half of a CR LF pair leaves the LF to become a single CR, so "a\r\nb"
        // turns into "a\rb" and not into two breaks.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
        norm += text[i] == u'\n' ? u'\r' : text[i];
    }
    // A one-line field takes the first line of what arrives.
    if (!multiline_) norm = norm.substr(0, norm.find(u'\r'));
    std::u32string cps;
    for (char32_t c : codePoints(norm))
        if (c == U'\r' || allowed(c)) cps += c;
    int selB = selectionBeginIndex(), selE = selectionEndIndex();
    if (maxChars_ > 0) {
        // The selected text is about to go, so its units count as free. With a limit of 10, a
        // length of 8 and 3 units selected there is room for 5.
        int room = maxChars_ - (length() - (selE - selB));
        std::u32string kept;
        int used = 0;
        for (char32_t c : cps) {
            // The limit counts UTF-16 units. A pair needs two, and with only one left the loop
            // stops before it instead of splitting it.
            int w = c >= 0x10000 ? 2 : 1;
            if (used + w > room) break;
            kept += c;
            used += w;
        }
        cps = kept;
    }
    std::u16string insert = fromCodePoints(cps);
    if (insert.empty()) return false;
    replaceRange(selB, selE, insert, formatIdOf(defaultFormat_));
    anchor_ = caret_ = selB + static_cast<int>(insert.size());
    goalX_ = -1;
    scrollToCaret();
    // Sent last, so that listeners see the new text with the caret and scroll position already
    // settled.
    dispatchEvent(std::make_shared<Event>(Event::CHANGE, true));
    return true;
}

void TextField::userDelete(int begin, int end) {
    // An empty range changes nothing and sends no CHANGE event.
    if (begin >= end) return;
    replaceRange(begin, end, u"", formatIdOf(defaultFormat_));
    anchor_ = caret_ = begin;
    goalX_ = -1;
    scrollToCaret();
    dispatchEvent(std::make_shared<Event>(Event::CHANGE, true));
}

// Leaving the anchor in place is what extends a selection; otherwise both ends meet at the caret.
// Any move made through here ends a vertical run by clearing goalX_.
void TextField::moveCaret(int to, bool extend) {
    caret_ = std::clamp(to, 0, length());
    if (!extend) anchor_ = caret_;
    goalX_ = -1;
    scrollToCaret();
    markDirty();
}

// Scrolls just far enough to show the caret. scrollV_ and bottomScrollV() count lines from 1,
// while layout lines count from 0, hence the shifts by one.
void TextField::scrollToCaret() {
    const TextLayout& L = layout();
    const auto& lines = L.lines();
    int line = L.lineOf(caret_);
    if (line < scrollV_ - 1) {
        setScrollV(line + 1);
    } else if (line > bottomScrollV() - 1) {
        double visible = boxHeight_ - 4;
        const auto& l = lines[line];
        int top = line;
        while (top > 0 && l.y + l.ascent + l.descent - lines[top - 1].y <= visible + 1e-9) --top;
        setScrollV(top + 1);
    }
    double x = lineLeft(line) + scrollH_ + L.caretX(caret_) - 2;  // in the scrolled content
    // The 4 is a gap of 2 on each side. With a box 104 wide the room is 100, so a caret at 150.3
    // scrolls to 52, which puts it 98.3 into the view.
    double room = std::max(1.0, boxWidth_ - 4);
    if (x < scrollH_)
        setScrollH(static_cast<int>(std::floor(x)));
    else if (x > scrollH_ + room - 1)
        setScrollH(static_cast<int>(std::ceil(x - room + 1)));
}

void TextField::copyToClipboard() const {
    // A password never leaves the field.
    if (displayAsPassword_) return;
    int b = selectionBeginIndex(), e = selectionEndIndex();
    // With nothing selected, the clipboard keeps what it has.
    if (b == e) return;
    Clipboard::generalClipboard()->setData(ClipboardFormats::TEXT_FORMAT, Value(toUtf8(text_.substr(b, e - b))));
}

// ---- pointer ----

void TextField::onMouseDown(const MouseEvent& e) {
    if (!selectable_) return;
    Point p = globalToLocal(Point(e.stageX, e.stageY));
    double now = MainLoop::instance()->now();
    bool again = now - lastPressTime_ <= kMultiClickMs && std::fabs(p.x - lastPressX_) <= kMultiClickSlop &&
                 std::fabs(p.y - lastPressY_) <= kMultiClickSlop;
    // The count keeps growing past 3, so further quick presses still select the paragraph.
    pressCount_ = again ? pressCount_ + 1 : 1;
    lastPressTime_ = now;
    lastPressX_ = p.x;
    lastPressY_ = p.y;
    int pos = caretAtPoint(p.x, p.y);
    if (pressCount_ == 2) {
        const TextLayout& L = layout();
        int b = pos, en = pos;
        // A double click on a password takes all of it, so word boundaries stay hidden here too.
        if (displayAsPassword_) {
            b = 0, en = length();
        } else {
            while (b > 0 && !L.isWordStart(b)) b = previousCursor(b);
            while (en < length() && !L.isWordEnd(en)) en = nextCursor(en);
        }
        setSelection(b, en);
    } else if (pressCount_ >= 3) {
        setSelection(paragraphStart(pos), paragraphEnd(pos));
    } else {
        moveCaret(pos, e.shiftKey);
    }
    // Follow the pointer anywhere on the stage until the button is released.
    endDrag();
    auto s = stage();
    if (!s) return;
    dragging_ = true;
    dragStage_ = s;
    // The stage holds these callbacks, so a weak reference keeps a drag from prolonging the
    // field's life.
    std::weak_ptr<TextField> weak = std::static_pointer_cast<TextField>(shared_from_this());
    auto move = [weak](const std::shared_ptr<Event>& ev) {
        auto self = weak.lock();
        auto m = std::dynamic_pointer_cast<MouseEvent>(ev);
        if (self && m && self->dragging_) self->dragTo(m->stageX, m->stageY);
    };
    auto up = [weak](const std::shared_ptr<Event>&) {
        if (auto self = weak.lock()) self->endDrag();
    };
    // Each of the four registrations leaves its id in dragListeners_, which is how endDrag finds
    // them again.
    for (bool capture : {true, false}) {
        dragListeners_.push_back(s->addEventListener(MouseEvent::MOUSE_MOVE, move, capture));
        dragListeners_.push_back(s->addEventListener(MouseEvent::MOUSE_UP, up, capture));
    }
}

void TextField::dragTo(double stageX, double stageY) {
    Point p = globalToLocal(Point(stageX, stageY));
    // The height is clamped to the box, so a pointer above or below it picks a position on the
    // edge line.
    int pos = caretAtPoint(p.x, std::clamp(p.y, 0.0, std::max(0.0, boxHeight_ - 1)));
    // Past the top or bottom edge the text scrolls a line at a time.
    if (p.y < 0 && scrollV_ > 1) pos = std::min(pos, layout().lines()[scrollV_ - 2].begin);
    if (p.y > boxHeight_ && bottomScrollV() < numLines()) pos = std::max(pos, layout().lines()[bottomScrollV()].begin);
    if (pos == caret_) return;
    // Only the caret moves; the anchor stays where the press left it, which makes the selection
    // follow the pointer.
    caret_ = pos;
    scrollToCaret();
    markDirty();
}

// Can be called with no drag under way, as onMouseDown does. If the stage is already gone, only
// the field's own records are cleared.
void TextField::endDrag() {
    dragging_ = false;
    if (auto d = dragStage_.lock())
        for (ListenerId id : dragListeners_) d->removeEventListener(id);
    dragListeners_.clear();
    dragStage_.reset();
}

void TextField::onMouseWheel(const MouseEvent& e) {
    if (!mouseWheelEnabled_ || e.delta == 0) return;
    setScrollV(scrollV_ - e.delta);
}

void TextField::onClick(const MouseEvent& e) {
    // A click that ends with text selected counts as selecting, so it does not follow a link.
    if (selectionBeginIndex() != selectionEndIndex()) return;
    Point p = globalToLocal(Point(e.stageX, e.stageY));
    int i = getCharIndexAtPoint(p.x, p.y);
    if (i < 0) return;
    const std::string url = formatAt(i).url.value_or("");
    static const std::string scheme = "event:";
    // Only "event:" links are handled here: "event:open" sends LINK with the text "open". Other
    // addresses, and text without a link, end at this check.
    if (url.compare(0, scheme.size(), scheme) != 0) return;
    dispatchEvent(std::make_shared<TextEvent>(TextEvent::LINK, true, false, url.substr(scheme.size())));
}

}  // namespace aeris
