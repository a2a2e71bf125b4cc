#include <algorithm>
#include <cmath>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/Utf16.h"
#include "aeris/core/XML.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/LocaleText.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFieldType.h"
#include "neb/composite2/NEBMobileKeyboard.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBXMLResource.h"

namespace neb {

namespace {

constexpr double kKeyboardLayoutUnits = 200;

double keyNumber(const aeris::XML& key, const char* name) {
    if (!key.hasAttribute(name)) return 0;
    const double value = aeris::parseFloat(key.attribute(name));
    return std::isnan(value) ? 0 : value;
}

// Whether a text opens on the number deck: not empty and without ASCII letters or "_".
bool opensOnNumbers(const std::u16string& text) {
    if (text.empty()) return false;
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
    iTop = std::make_shared<aeris::Shape>();
    iBottom = std::make_shared<aeris::Shape>();
    iTextField = std::make_shared<aeris::TextField>();
    iTextField->setType(aeris::TextFieldType::DYNAMIC);
    iTextField->setDefaultTextFormat(aeris::TextFormat("_sans", 32, 0x000000));
    iTextField->setX(5);
    iTextField->setY(5);
    iSelection = std::make_shared<aeris::Shape>();
    // Below the deck sprites, which are added on top as the keys are built.
    int index = 0;
    for (const auto& part :
         {std::static_pointer_cast<aeris::DisplayObject>(iTop), std::static_pointer_cast<aeris::DisplayObject>(iBottom),
          std::static_pointer_cast<aeris::DisplayObject>(iTextField),
          std::static_pointer_cast<aeris::DisplayObject>(iSelection)})
        iDrawContainer->addChildAt(part, index++);
}

void NEBMobileKeyboardView::deleteGraphics() {
    for (const auto& part :
         {std::static_pointer_cast<aeris::DisplayObject>(iTop), std::static_pointer_cast<aeris::DisplayObject>(iBottom),
          std::static_pointer_cast<aeris::DisplayObject>(iTextField),
          std::static_pointer_cast<aeris::DisplayObject>(iSelection)})
        if (part) iDrawContainer->removeChild(part);
    iTop.reset();
    iBottom.reset();
    iTextField.reset();
    iSelection.reset();
}

void NEBMobileKeyboardView::refreshGraphics(const std::string& kind) {
    NEBView::refreshGraphics(kind);
    if (!iTop) return;
    const double half = std::floor(iHeight / 2);
    iTop->graphics().clear();
    iTop->graphics().beginFill(0xFFFFFF, 1);
    iTop->graphics().drawRect(0, 0, iWidth, half);
    iTop->graphics().endFill();
    iBottom->graphics().clear();
    iBottom->graphics().beginFill(0x505050, 1);
    iBottom->graphics().drawRect(0, half, iWidth, iHeight - half);
    iBottom->graphics().endFill();
    iTextField->setWidth(std::max(iWidth - 10, 0.0));
    iTextField->setHeight(std::max(half - 10, 0.0));
    if (!iKeyInfos.empty()) updateKeys();
    updateSelection();
}

// ---- keys ----

void NEBMobileKeyboardView::setup(const std::string& text, bool password) {
    iPassword = password;
    buildKeys();
    updateKeys();
    iText = aeris::toUtf16(text);
    if (opensOnNumbers(iText) && iKeyInfos.size() > 1) iCurrentDeck = 1;
    showDeck(iCurrentDeck);
    iSelectionStart = 0;
    iSelectionEnd = static_cast<std::int32_t>(iText.size());
    showText();
}

namespace {

AERIS_ARTWORK_USES("mobileKeyboardKeys");
// The key types the artwork draws a mark for: the frame labels of its clip.
constexpr const char* kMarkedKeyTypes[] = {"shift",      "delete", "numberToggle", "alphaToggle",
                                           "deckToggle", "space",  "cancel",       "ok"};
constexpr double kMarkWidth = 48, kMarkHeight = 32, kMarkLargestScale = 2;

std::shared_ptr<aeris::MovieClip> markFor(const std::string& type) {
    auto library = aeris::ArtworkLibrary::instance();
    if (!library) return nullptr;
    for (const char* marked : kMarkedKeyTypes) {
        if (type != marked) continue;
        auto clip = library->createClip("mobileKeyboardKeys");
        if (clip) clip->gotoAndStop(type);
        return clip;
    }
    return nullptr;
}

}  // namespace

void NEBMobileKeyboardView::buildKeys() {
    for (const auto& deck : iKeyInfos) iDrawContainer->removeChild(deck.sprite);
    iKeyInfos.clear();
    const aeris::XML layout =
        NEBXMLResource::getXML(iXML.hasAttribute("layout") ? iXML.attribute("layout") : "nebMobileKeyboardLayout");
    if (layout.isNull()) return;
    for (const aeris::XML& deckXML : layout.elements()) {
        Deck deck;
        deck.sprite = std::make_shared<aeris::Sprite>();
        deck.sprite->setVisible(false);
        iDrawContainer->addChild(deck.sprite);
        for (const aeris::XML& keyXML : deckXML.elements()) {
            auto key = std::make_shared<Key>();
            key->realRect = aeris::Rectangle(keyNumber(keyXML, "x"), keyNumber(keyXML, "y"), keyNumber(keyXML, "width"),
                                             keyNumber(keyXML, "height"));
            key->type = keyXML.attribute("type");
            if (key->type == KEY_TYPE_ALPHA || key->type == KEY_TYPE_CODE) key->text = keyXML.attribute("text");
            key->clip = std::make_shared<aeris::Sprite>();
            key->back = std::make_shared<aeris::Shape>();
            key->title = std::make_shared<aeris::TextField>();
            key->title->setType(aeris::TextFieldType::DYNAMIC);
            key->title->setDefaultTextFormat(aeris::TextFormat("_sans", 16, 0x000000));
            key->title->setText(aeris::toLocaleLowerCase(key->text));
            key->clip->addChild(key->back);
            key->clip->addChild(key->title);
            key->mark = markFor(key->type);
            if (key->mark) key->clip->addChild(key->mark);
            deck.sprite->addChild(key->clip);
            deck.keys.push_back(key);
        }
        iKeyInfos.push_back(std::move(deck));
    }
}

void NEBMobileKeyboardView::drawKey(Key& key) {
    auto& g = key.back->graphics();
    g.clear();
    g.lineStyle(1, 0x303030, 1);
    g.beginFill(key.pressed ? KEY_PRESSED_COLOR : KEY_BACK_COLOR, 1);
    g.drawRect(0, 0, key.rect.width, key.rect.height);
    g.endFill();
}

void NEBMobileKeyboardView::updateKeys() {
    const double sx = iWidth / kKeyboardLayoutUnits;
    const double sy = (iHeight / 2) / kKeyboardLayoutUnits;
    for (auto& deck : iKeyInfos) {
        for (auto& key : deck.keys) {
            key->rect = aeris::Rectangle(key->realRect.x * sx, iHeight / 2 + key->realRect.y * sy,
                                         key->realRect.width * sx, key->realRect.height * sy);
            key->clip->setX(key->rect.x);
            key->clip->setY(key->rect.y);
            key->title->setWidth(key->rect.width);
            key->title->setHeight(key->rect.height);
            if (key->mark) {
                const double scale =
                    std::min({kMarkLargestScale, key->rect.width / kMarkWidth, key->rect.height / kMarkHeight});
                key->mark->setScaleX(scale);
                key->mark->setScaleY(scale);
                key->mark->setX(std::round((key->rect.width - kMarkWidth * scale) / 2));
                key->mark->setY(std::round((key->rect.height - kMarkHeight * scale) / 2));
            }
            drawKey(*key);
        }
    }
}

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
    iTrackKey = getKeyForPoint(start);
    if (!iTrackKey) return;
    iTrackKey->pressed = true;
    drawKey(*iTrackKey);
    processKey(iTrackKey);
}

void NEBMobileKeyboardView::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                             const std::shared_ptr<NEBEventMessage>&) {
    // A press outside every key forgets the last key, so releasing on OK does nothing.
    const auto key = std::move(iTrackKey);
    if (!key) return;
    key->pressed = false;
    drawKey(*key);
    auto module = iModule.lock();
    if (!module) return;
    if (key->type == KEY_TYPE_OK) {
        module->set_text(get_text());
        module->done();
    } else if (key->type == KEY_TYPE_CANCEL) {
        module->close();
    }
}

void NEBMobileKeyboardView::processKey(const std::shared_ptr<Key>& key) {
    const std::string& type = key->type;
    const auto decks = static_cast<std::int32_t>(iKeyInfos.size());
    if (type == KEY_TYPE_ALPHA || type == KEY_TYPE_CODE) {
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
        showDeck(iCurrentDeck + 1 > 2 ? 1 : iCurrentDeck + 1);
        updateKeys();
    }
}

// ---- editing ----

void NEBMobileKeyboardView::insertKey(const std::string& utf8) {
    const std::u16string text = aeris::toUtf16(utf8);
    iText = iText.substr(0, static_cast<std::size_t>(iSelectionStart)) + text +
            iText.substr(static_cast<std::size_t>(iSelectionEnd));
    iSelectionStart = iSelectionEnd = iSelectionStart + static_cast<std::int32_t>(text.size());
    if (iShiftState != 0) toggleShift(0);
    showText();
}

void NEBMobileKeyboardView::deleteSelection() {
    if (iSelectionStart != iSelectionEnd) {
        iText.erase(static_cast<std::size_t>(iSelectionStart),
                    static_cast<std::size_t>(iSelectionEnd - iSelectionStart));
        iSelectionEnd = iSelectionStart;
    } else if (iSelectionStart > 0) {
        // A character outside the basic plane goes as a whole.
        const bool pair = iSelectionStart > 1 && iText[static_cast<std::size_t>(iSelectionStart - 1)] >= 0xDC00 &&
                          iText[static_cast<std::size_t>(iSelectionStart - 1)] <= 0xDFFF;
        const std::int32_t width = pair ? 2 : 1;
        iText.erase(static_cast<std::size_t>(iSelectionStart - width), static_cast<std::size_t>(width));
        iSelectionStart = iSelectionEnd = iSelectionStart - width;
    }
    if (iShiftState != 0) toggleShift(0);
    showText();
}

void NEBMobileKeyboardView::toggleShift(std::int32_t state) {
    iShiftState = state;
    for (auto& deck : iKeyInfos)
        for (auto& key : deck.keys)
            if (key->type == KEY_TYPE_SHIFT && key->mark)
                key->mark->gotoAndStop(state != 0 ? "shiftOn" : "shift");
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
    auto& g = iSelection->graphics();
    g.clear();
    const auto first = iTextField->getCharBoundaries(iSelectionStart);
    const auto last = iTextField->getCharBoundaries(iSelectionEnd - 1);
    const double h = iTextField->numLines() > 0 ? iTextField->getLineMetrics(0).height : 0;
    const double fx = iTextField->x(), fy = iTextField->y();
    if (iSelectionStart == iSelectionEnd) {
        g.beginFill(0x000000, 1);
        if (last)
            g.drawRect(fx + last->x + last->width, fy + last->y, 2, h);
        else
            g.drawRect(fx + 2, fy + 2, 2, h);
        g.endFill();
    } else if (first && last) {
        g.beginFill(0x000000, 0.3);
        g.drawRect(fx + first->x, fy + first->y, last->x + last->width - first->x, h);
        g.endFill();
    }
}

}  // namespace neb
