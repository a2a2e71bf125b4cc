#include "aeris/window/StageText.h"

#include "aeris/core/Errors.h"
#include "aeris/display/FocusEvent.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/display/Keyboard.h"
#include "aeris/display/Stage.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFieldType.h"
#include "aeris/text/TextFormat.h"

namespace aeris {

std::shared_ptr<StageText> StageText::create(const StageTextInitOptions& options) {
    return std::make_shared<StageText>(options);
}

StageText::StageText(const StageTextInitOptions& options)
    : field_(std::make_shared<TextField>()), multiline_(options.multiline) {
    field_->setType(TextFieldType::INPUT);
    field_->setMultiline(multiline_);
    field_->setWordWrap(multiline_);
    field_->setVisible(false);
    applyFormat();
}

StageText::~StageText() {
    detach();
    if (auto parent = field_->parent()) parent->removeChild(field_);
}

void StageText::applyFormat() {
    TextFormat f(fontFamily_, fontSize_, color_, fontWeight_ == "bold");
    field_->setDefaultTextFormat(f);
    field_->setTextFormat(f);
}

void StageText::place() {
    field_->setX(viewPort_.x);
    field_->setY(viewPort_.y);
    field_->setWidth(viewPort_.width);
    field_->setHeight(viewPort_.height);
    field_->setVisible(visible_ && viewPort_.width > 0 && viewPort_.height > 0 && !stage_.expired());
}

void StageText::setViewPort(const Rectangle& r) {
    if (r.width < 0 || r.height < 0)
        throw RangeError("a view port cannot have a negative size", errorIds::OUT_OF_BOUNDS);
    viewPort_ = r;
    place();
}

void StageText::setVisible(bool v) {
    visible_ = v;
    place();
}

void StageText::setStage(const std::shared_ptr<Stage>& stage) {
    if (disposed_ || stage == stage_.lock()) return;
    detach();
    if (stage) attach(stage);
    place();
}

void StageText::attach(const std::shared_ptr<Stage>& stage) {
    stage_ = stage;
    if (!listening_) {
        field_->addEventListener(Event::CHANGE, this, &StageText::onFieldChange);
        field_->addEventListener(KeyboardEvent::KEY_DOWN, this, &StageText::onFieldKey);
        field_->addEventListener(KeyboardEvent::KEY_UP, this, &StageText::onFieldKey);
        field_->addEventListener(FocusEvent::FOCUS_IN, this, &StageText::onFieldFocus);
        field_->addEventListener(FocusEvent::FOCUS_OUT, this, &StageText::onFieldFocus);
        listening_ = true;
    }
    stage->addChild(field_);
    // Whatever the display list adds later still lies under the entry.
    std::weak_ptr<StageText> weak = sharedAs<StageText>();
    addedListener_ = stage->addEventListener(Event::ADDED, [weak](const std::shared_ptr<Event>&) {
        if (auto self = weak.lock()) self->keepOnTop();
    });
}

void StageText::detach() {
    auto stage = stage_.lock();
    stage_.reset();
    if (!stage) return;
    if (addedListener_) stage->removeEventListener(addedListener_);
    addedListener_ = ListenerId{};
    // Losing the stage loses the focus, with its events.
    if (stage->focus() == field_) stage->setFocus(nullptr);
    if (field_->parent().get() == stage.get()) stage->removeChild(field_);
}

void StageText::keepOnTop() {
    auto stage = stage_.lock();
    if (!stage || field_->parent().get() != stage.get()) return;
    int n = stage->numChildren();
    if (n > 0 && stage->getChildAt(n - 1) != field_) stage->setChildIndex(field_, n - 1);
}

std::string StageText::text() const { return field_->text(); }
void StageText::setText(const std::string& text) { field_->setText(text); }

void StageText::setEditable(bool v) {
    editable_ = v;
    field_->setType(v ? TextFieldType::INPUT : TextFieldType::DYNAMIC);
}

bool StageText::displayAsPassword() const { return field_->displayAsPassword(); }
void StageText::setDisplayAsPassword(bool v) { field_->setDisplayAsPassword(v); }
const std::optional<std::string>& StageText::restrict() const { return field_->restrict(); }
void StageText::setRestrict(const std::optional<std::string>& r) { field_->setRestrict(r); }
int StageText::maxChars() const { return field_->maxChars(); }
void StageText::setMaxChars(int n) { field_->setMaxChars(n); }

void StageText::setFontFamily(const std::string& f) {
    fontFamily_ = f;
    applyFormat();
}
void StageText::setFontSize(int size) {
    fontSize_ = size;
    applyFormat();
}
void StageText::setFontWeight(const std::string& w) {
    fontWeight_ = w;
    applyFormat();
}
void StageText::setColor(uint32_t rgb) {
    color_ = rgb & 0xFFFFFF;
    applyFormat();
}

void StageText::assignFocus() {
    if (auto stage = stage_.lock()) stage->setFocus(field_);
}

bool StageText::hasFocus() const {
    auto stage = stage_.lock();
    return stage && stage->focus() == field_;
}

void StageText::selectRange(int beginIndex, int endIndex) { field_->setSelection(beginIndex, endIndex); }
int StageText::selectionAnchorIndex() const { return field_->selectionBeginIndex(); }
int StageText::selectionActiveIndex() const { return field_->caretIndex(); }

void StageText::dispose() {
    if (disposed_) return;
    detach();
    place();
    disposed_ = true;
}

void StageText::onFieldChange() { dispatchEvent(std::make_shared<Event>(Event::CHANGE)); }

void StageText::onFieldKey(const std::shared_ptr<Event>& e) {
    auto key = std::dynamic_pointer_cast<KeyboardEvent>(e);
    if (!key) return;
    auto copy = std::make_shared<KeyboardEvent>(*key);
    if (!dispatchEvent(copy)) {
        e->preventDefault();
        return;
    }
    // Escape puts the keyboard away, as closing a device's keyboard does.
    if (key->type() == KeyboardEvent::KEY_DOWN && key->keyCode == Keyboard::ESCAPE)
        if (auto stage = stage_.lock(); stage && stage->focus() == field_) stage->setFocus(nullptr);
}

void StageText::onFieldFocus(const std::shared_ptr<Event>& e) {
    bool in = e->type() == FocusEvent::FOCUS_IN;
    dispatchEvent(std::make_shared<FocusEvent>(in ? FocusEvent::FOCUS_IN : FocusEvent::FOCUS_OUT, false));
    dispatchEvent(std::make_shared<SoftKeyboardEvent>(in ? SoftKeyboardEvent::SOFT_KEYBOARD_ACTIVATE
                                                         : SoftKeyboardEvent::SOFT_KEYBOARD_DEACTIVATE));
}

}  // namespace aeris
