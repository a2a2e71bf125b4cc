/*
 * Builds the keys from the XML layout, scales them to the view, and edits a UTF-16 text through
 * key presses. A press finds a key on the current deck and runs processKey, which edits the text,
 * changes shift or switches decks; the release un-presses the key and, for OK or Cancel, calls the
 * module. Edits end in showText, which fills the text field before updateSelection measures it.
 * iSelectionStart and iSelectionEnd count UTF-16 units in iText, and the two are equal when there
 * is only a caret.
 */
#include <algorithm>
#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/Utf16.h"
#include "aeris/core/XML.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/LocaleText.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFieldType.h"
#include "neb/composite2/NEBMobileKeyboard.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NullReference.h"
#include "neb/resource/NEBXMLResource.h"
#include "neb/theme/NEBTheme.h"
#include "neb/theme/default/NEBThemeClips.h"

namespace neb {

namespace {

constexpr double kKeyboardLayoutUnits = 200;

AERIS_ARTWORK_USES("NEBMobileKeyboardClip", "selection", "top", "textfield", "bottom");
AERIS_ARTWORK_USES("NEBMobileKeyboardKey", "icon", "title", "back");
// The icon artwork is drawn in a box of this size and scaled into the key, at most twice.
constexpr double kIconWidth = 48, kIconHeight = 32, kIconLargestScale = 2;
constexpr double kSelectionAlpha = 0.4;

// The standard font on a field of the artwork; the theme may put a copy in its place, so
// the field is looked up again.
std::shared_ptr<aeris::TextField> withStandardFont(const std::shared_ptr<aeris::MovieClip>& clip, const char* name,
                                                   double size, double alpha) {
    auto field = std::dynamic_pointer_cast<aeris::TextField>(clip->getChildByName(name));
    auto theme = NEBTheme::get_instance();
    // Null when the clip has no text field of that name, which both callers turn into a null
    // reference error; without a theme the field is returned as the artwork has it.
    if (!field || !theme) return field;
    theme->setStandardFont(*field, size, alpha);
    return std::dynamic_pointer_cast<aeris::TextField>(clip->getChildByName(name));
}

// A missing or unreadable number gives 0, so no NaN gets into a key's rectangle.
double keyNumber(const aeris::XML& key, const char* name) {
    if (!key.hasAttribute(name)) return 0;
    const double value = aeris::parseFloat(key.attribute(name));
    return std::isnan(value) ? 0 : value;
}

// Whether a text opens on the number deck: not empty and without ASCII letters or "_".
bool opensOnNumbers(const std::u16string& text) {
    if (text.empty()) return false;
    // "12-34" opens on the numbers, "A4" does not; a text of only accented letters such as "é"
    // counts as having no letters here.
    return std::none_of(text.begin(), text.end(),
                        [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; });
}

}  // namespace

std::string NEBMobileKeyboardView::get_text() const { return aeris::toUtf8(iText); }

void NEBMobileKeyboardView::postCreate() {
    NEBView::postCreate();
    iModule = std::dynamic_pointer_cast<NEBMobileKeyboard>(NEBCoreUtils::getObjectForID(iXML.attribute("module")));
}

// ---- graphics ----

void NEBMobileKeyboardView::initGraphics() {
    const std::string owner = "the on-screen keyboard";
    auto clip = themeclips::load("NEBMobileKeyboardClip", {"selection", "top", "textfield", "bottom"}, owner);
    // Keep the returned field and not one looked up earlier, since setting the font may have
    // replaced it in the clip.
    auto field = withStandardFont(clip, "textfield", 32, 1);
    if (!field) throwNullReference("text field \"textfield\" of artwork clip \"NEBMobileKeyboardClip\" for " + owner);
    field->setType(aeris::TextFieldType::DYNAMIC);
    field->setX(5);
    field->setY(5);
    // The members are set only after the check above, so a throw leaves them as they were.
    iClip = clip;
    iTop = clip->getChildByName("top");
    iBottom = clip->getChildByName("bottom");
    iTextField = field;
    iSelection = clip->getChildByName("selection");
    // Below the deck sprites, which are added on top as the keys are built.
    iDrawContainer->addChildAt(iClip, 0);
}

// The other four pointers refer to parts of the clip and are dropped with it. Afterwards
// refreshGraphics stops after the base call, and showText and updateSelection return early,
// because each tests for null.
void NEBMobileKeyboardView::deleteGraphics() {
    if (iClip) iDrawContainer->removeChild(iClip);
    iClip.reset();
    iTop.reset();
    iBottom.reset();
    iTextField.reset();
    iSelection.reset();
}

void NEBMobileKeyboardView::refreshGraphics(const std::string& kind) {
    NEBView::refreshGraphics(kind);
    if (!iClip) return;
    // Rounding down the upper half and giving the rest to the lower one leaves no gap: a height of
    // 601 splits into 300 and 301.
    const double half = std::floor(iHeight / 2);
    iTop->setX(0);
    iTop->setY(0);
    iTop->setWidth(iWidth);
    iTop->setHeight(half);
    iBottom->setX(0);
    iBottom->setY(half);
    iBottom->setWidth(iWidth);
    iBottom->setHeight(iHeight - half);
    // The field sits at 5, 5, so taking off 10 leaves the same border on the far sides; the limit
    // of 0 keeps a tiny view from giving a negative size.
    iTextField->setWidth(std::max(iWidth - 10, 0.0));
    iTextField->setHeight(std::max(half - 10, 0.0));
    if (!iKeyInfos.empty()) updateKeys();
    updateSelection();
}

// ---- keys ----

void NEBMobileKeyboardView::setup(const std::string& text, bool password) {
    iPassword = password;
    // New keys have no scaled rectangle and new deck sprites are hidden, so updateKeys and
    // showDeck must follow before a key can be seen or hit.
    buildKeys();
    updateKeys();
    iText = aeris::toUtf16(text);
    if (opensOnNumbers(iText) && iKeyInfos.size() > 1) iCurrentDeck = 1;
    showDeck(iCurrentDeck);
    // The whole text starts out selected, so the first typed character replaces it and the first
    // delete clears it.
    iSelectionStart = 0;
    iSelectionEnd = static_cast<std::int32_t>(iText.size());
    showText();
}

int NEBMobileKeyboardView::iconFrameFor(const std::string& type) {
    static const std::pair<const char*, int> frames[] = {
        {KEY_TYPE_DELETE, 2},      {KEY_TYPE_SHIFT, 3},        {KEY_TYPE_CANCEL, 4},     {KEY_TYPE_OK, 5},
        {KEY_TYPE_ALPHATOGGLE, 6}, {KEY_TYPE_NUMBERTOGGLE, 7}, {KEY_TYPE_DECKTOGGLE, 8},
    };
    for (const auto& [name, frame] : frames)
        if (type == name) return frame;
    return 1;
}

void NEBMobileKeyboardView::buildKeys() {
    // The old deck sprites must leave the container before the list is cleared, since the list is
    // what tells which sprites to remove.
    for (const auto& deck : iKeyInfos) iDrawContainer->removeChild(deck.sprite);
    iKeyInfos.clear();
    const aeris::XML layout =
        NEBXMLResource::getXML(iXML.hasAttribute("layout") ? iXML.attribute("layout") : "nebMobileKeyboardLayout");
    // Without a layout the deck list stays empty, and getKeyForPoint then finds no key for any
    // press.
    if (layout.isNull()) return;
    for (const aeris::XML& deckXML : layout.elements()) {
        Deck deck;
        deck.sprite = std::make_shared<aeris::Sprite>();
        // Decks lie on top of each other in the same area, so each stays hidden until showDeck
        // picks one.
        deck.sprite->setVisible(false);
        iDrawContainer->addChild(deck.sprite);
        for (const aeris::XML& keyXML : deckXML.elements()) {
            auto key = std::make_shared<Key>();
            key->realRect = aeris::Rectangle(keyNumber(keyXML, "x"), keyNumber(keyXML, "y"), keyNumber(keyXML, "width"),
                                             keyNumber(keyXML, "height"));
            key->type = keyXML.attribute("type");
            // Other key types keep an empty text and so an empty title; they are recognised by
            // their icon.
            if (key->type == KEY_TYPE_ALPHA || key->type == KEY_TYPE_CODE) key->text = keyXML.attribute("text");
            const std::string owner = "a key of the on-screen keyboard";
            key->clip = themeclips::load("NEBMobileKeyboardKey", {"icon", "title", "back"}, owner);
            key->back = std::dynamic_pointer_cast<aeris::MovieClip>(key->clip->getChildByName("back"));
            key->icon = std::dynamic_pointer_cast<aeris::MovieClip>(key->clip->getChildByName("icon"));
            key->title = withStandardFont(key->clip, "title", 10, 0.8);
            if (!key->back || !key->icon || !key->title)
                throwNullReference("\"back\", \"icon\" or \"title\" of artwork clip \"NEBMobileKeyboardKey\" for " +
                                   owner);
            key->title->setType(aeris::TextFieldType::DYNAMIC);
            key->title->setText(aeris::toLocaleLowerCase(key->text));
            key->icon->gotoAndStop(iconFrameFor(key->type));
            key->back->gotoAndStop(1);
            deck.sprite->addChild(key->clip);
            deck.keys.push_back(key);
        }
        iKeyInfos.push_back(std::move(deck));
    }
}

void NEBMobileKeyboardView::drawKey(Key& key) { key.back->gotoAndStop(key.pressed ? 2 : 1); }

void NEBMobileKeyboardView::updateKeys() {
    // In a view of 800 x 600, sx is 4 and sy is 300 / 200 = 1.5, so a key at 10, 20 of size 40 x
    // 40 gets the rectangle 40, 330, 160 x 60.
    const double sx = iWidth / kKeyboardLayoutUnits;
    const double sy = (iHeight / 2) / kKeyboardLayoutUnits;
    for (auto& deck : iKeyInfos) {
        for (auto& key : deck.keys) {
            // The rectangle is in view coordinates, with the lower half's offset already added,
            // because getKeyForPoint compares it directly with the pointer position.
            key->rect = aeris::Rectangle(key->realRect.x * sx, iHeight / 2 + key->realRect.y * sy,
                                         key->realRect.width * sx, key->realRect.height * sy);
            key->clip->setX(key->rect.x);
            key->clip->setY(key->rect.y);
            key->back->setX(0);
            key->back->setY(0);
            key->back->setWidth(key->rect.width);
            key->back->setHeight(key->rect.height);
            // The title is centred in the key by the artwork's alignment and its own height.
            const double titleHeight = key->title->textHeight() + 4;
            key->title->setX(0);
            key->title->setWidth(key->rect.width);
            key->title->setHeight(titleHeight);
            key->title->setY(std::floor((key->rect.height - titleHeight) / 2));
            // One scale for both directions keeps the icon's proportions. A key of 160 x 60 gives
            // the smallest of 2, 3.33 and 1.875, so the icon is 90 x 60 and starts at x = 35, y =
            // 0.
            const double scale =
                std::min({kIconLargestScale, key->rect.width / kIconWidth, key->rect.height / kIconHeight});
            key->icon->setScaleX(scale);
            key->icon->setScaleY(scale);
            key->icon->setX(std::round((key->rect.width - kIconWidth * scale) / 2));
            key->icon->setY(std::round((key->rect.height - kIconHeight * scale) / 2));
            drawKey(*key);
        }
    }
}

// Only the current deck is searched, so keys of hidden decks at the same place are not hit. If
// rectangles overlap, the key that comes first in the layout wins. The index check also covers an
// empty deck list.
std::shared_ptr<NEBMobileKeyboardView::Key> NEBMobileKeyboardView::getKeyForPoint(const aeris::Point& point) const {
    if (iCurrentDeck < 0 || iCurrentDeck >= static_cast<std::int32_t>(iKeyInfos.size())) return nullptr;
    for (const auto& key : iKeyInfos[static_cast<std::size_t>(iCurrentDeck)].keys)
        if (key->rect.contains(point.x, point.y)) return key;
    return nullptr;
}

void NEBMobileKeyboardView::showDeck(std::int32_t deck) {
    for (std::size_t i = 0; i < iKeyInfos.size(); ++i)
        iKeyInfos[i].sprite->setVisible(static_cast<std::int32_t>(i) == deck);
    iCurrentDeck = deck;
}

// ---- pointer ----

void NEBMobileKeyboardView::startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>&) {
    // Kept until the release, which acts on this key and not on the one under the pointer by then.
    iTrackKey = getKeyForPoint(start);
    if (!iTrackKey) return;
    iTrackKey->pressed = true;
    drawKey(*iTrackKey);
    // This may switch decks, but iTrackKey still holds the pressed key, so the release can reset
    // its look even when its deck is hidden.
    processKey(iTrackKey);
}

void NEBMobileKeyboardView::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                             const std::shared_ptr<NEBEventMessage>&) {
    // A press outside every key forgets the last key, so releasing on OK does nothing.
    const auto key = std::move(iTrackKey);
    if (!key) return;
    key->pressed = false;
    drawKey(*key);
    // The locked pointer keeps the module alive through the calls below.
    auto module = iModule.lock();
    if (!module) return;
    if (key->type == KEY_TYPE_OK) {
        // The module must have the edited text before done runs.
        module->set_text(get_text());
        module->done();
    } else if (key->type == KEY_TYPE_CANCEL) {
        module->close();
    }
}

// OK, Cancel and unknown types match no branch and do nothing on press. The deck count checks keep
// showDeck from choosing a deck the layout lacks, which would hide them all.
void NEBMobileKeyboardView::processKey(const std::shared_ptr<Key>& key) {
    const std::string& type = key->type;
    const auto decks = static_cast<std::int32_t>(iKeyInfos.size());
    if (type == KEY_TYPE_ALPHA || type == KEY_TYPE_CODE) {
        // The case is chosen before the call, because insertKey switches shift off.
        insertKey(iShiftState != 0 ? aeris::toLocaleUpperCase(key->text) : aeris::toLocaleLowerCase(key->text));
    } else if (type == KEY_TYPE_DELETE) {
        deleteSelection();
    } else if (type == KEY_TYPE_SPACE) {
        insertKey(" ");
    } else if (type == KEY_TYPE_SHIFT) {
        toggleShift((iShiftState + 1) % 2);
    } else if (type == KEY_TYPE_NUMBERTOGGLE && decks > 1) {
        showDeck(1);
        updateKeys();
        if (iShiftState != 0) toggleShift(0);
    } else if (type == KEY_TYPE_ALPHATOGGLE) {
        showDeck(0);
    } else if (type == KEY_TYPE_DECKTOGGLE && decks > 2) {
        // From deck 2 the next index would be 3, so it goes back to 1; deck 0 is reached through
        // the alpha toggle.
        showDeck(iCurrentDeck + 1 > 2 ? 1 : iCurrentDeck + 1);
        updateKeys();
    }
}

// ---- editing ----

void NEBMobileKeyboardView::insertKey(const std::string& utf8) {
    const std::u16string text = aeris::toUtf16(utf8);
    // Replaces the selection, or inserts at the caret when both ends are equal. With "hello"
    // selected from 1 to 3, typing "x" gives "h" + "x" + "lo" and puts the caret at 2.
    iText = iText.substr(0, static_cast<std::size_t>(iSelectionStart)) + text +
            iText.substr(static_cast<std::size_t>(iSelectionEnd));
    iSelectionStart = iSelectionEnd = iSelectionStart + static_cast<std::int32_t>(text.size());
    if (iShiftState != 0) toggleShift(0);
    showText();
}

void NEBMobileKeyboardView::deleteSelection() {
    // With a selection only that range goes, and the caret moves to its start; otherwise the
    // character before the caret goes, and at position 0 the text stays as it is.
    if (iSelectionStart != iSelectionEnd) {
        iText.erase(static_cast<std::size_t>(iSelectionStart),
                    static_cast<std::size_t>(iSelectionEnd - iSelectionStart));
        iSelectionEnd = iSelectionStart;
    } else if (iSelectionStart > 0) {
        // A character outside the basic plane goes as a whole.
        const bool pair = iSelectionStart > 1 && iText[static_cast<std::size_t>(iSelectionStart - 1)] >= 0xDC00 &&
                          iText[static_cast<std::size_t>(iSelectionStart - 1)] <= 0xDFFF;
        // For "a" followed by an emoji the text has three units; with the caret at 3, the unit at
        // index 2 is a low surrogate, so two units are erased and the caret lands at 1.
        const std::int32_t width = pair ? 2 : 1;
        iText.erase(static_cast<std::size_t>(iSelectionStart - width), static_cast<std::size_t>(width));
        iSelectionStart = iSelectionEnd = iSelectionStart - width;
    }
    if (iShiftState != 0) toggleShift(0);
    showText();
}

void NEBMobileKeyboardView::toggleShift(std::int32_t state) {
    iShiftState = state;
    // Every deck is updated, not just the visible one, so a later showDeck finds titles and shift
    // icons already right.
    for (auto& deck : iKeyInfos)
        for (auto& key : deck.keys)
            if (key->type == KEY_TYPE_SHIFT)
                key->icon->gotoAndStop(state != 0 ? "shiftOn" : "shift");
            else if (key->type == KEY_TYPE_ALPHA)
                key->title->setText(state != 0 ? aeris::toLocaleUpperCase(key->text)
                                               : aeris::toLocaleLowerCase(key->text));
}

void NEBMobileKeyboardView::showText() {
    if (!iTextField) return;
    // A password is never drawn: the field shows one bullet per character.
    iTextField->setDisplayAsPassword(iPassword);
    iTextField->setText(aeris::toUtf8(iText));
    updateSelection();
}

void NEBMobileKeyboardView::updateSelection() {
    if (!iSelection || !iTextField) return;
    // The boundaries are relative to the field, which is why the field's position is added below.
    // The end is exclusive, so the last selected character is at iSelectionEnd - 1; for a caret
    // that is the character before it.
    const auto first = iTextField->getCharBoundaries(iSelectionStart);
    const auto last = iTextField->getCharBoundaries(iSelectionEnd - 1);
    // Without any line the height is 0, and place then hides the mark.
    const double h = iTextField->numLines() > 0 ? iTextField->getLineMetrics(0).height : 0;
    const double fx = iTextField->x(), fy = iTextField->y();
    // The artwork's mark is the caret; stretched over a range it lies over the text, so
    // it is faded there.
    const auto place = [&](double x, double y, double width, double alpha) {
        iSelection->setVisible(h > 0);
        iSelection->setX(x);
        iSelection->setY(y);
        iSelection->setWidth(width);
        iSelection->setHeight(h);
        iSelection->setAlpha(alpha);
    };
    if (iSelectionStart == iSelectionEnd) {
        // The caret stands at the right edge of the character before it; with no such character,
        // as at the start of the text, it goes 2 units inside the field's corner.
        if (last)
            place(fx + last->x + last->width, fy + last->y, 2, 1);
        else
            place(fx + 2, fy + 2, 2, 1);
    } else if (first && last) {
        // Reaches from the first character's left edge to the last one's right edge: 10 to 40 + 8
        // gives a width of 38.
        place(fx + first->x, fy + first->y, last->x + last->width - first->x, kSelectionAlpha);
    } else {
        // A range whose ends cannot be measured has no place to be drawn, so the mark is hidden
        // until a later update.
        iSelection->setVisible(false);
    }
}

}  // namespace neb
