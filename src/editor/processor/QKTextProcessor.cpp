/*
 * Runs the text tool between the opening and closing of its panel. setupPanel puts a temporary
 * layer and a container sprite into the document, and applyTransform keeps that layer while
 * cancelTransform or closePanel takes it out. Input from the panel, the control bar and the
 * keyboard arrives through controlMessage or the listeners of edit mode, and becomes an undo step
 * in textChanged, fontChanged or textColorChanged. Those methods leave the fields alone: the
 * step's message comes back to undoMessage, which stores the value and has the text laid out
 * again. Edit mode, held in iEditTextMode, switches both the drawing of the selection and the
 * handling of touches.
 */
#include "editor/processor/QKTextProcessor.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/InteractiveObject.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/text/TextBlock.h"
#include "aeris/text/TextElement.h"
#include "aeris/text/TextEvent.h"
#include "aeris/text/TextLine.h"
#include "aeris/window/StageText.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "editor/tool/QKTool.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/controls/NEBColorField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NEBUndoMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBView.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBaseListPanelView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKColumnListPanel.h"
#include "ui/QKControlBarHandler.h"
#include "ui/QKControlBarView.h"
#include "ui/QKPopup.h"
#include "ui/QKTextField.h"

namespace editor::processor {

using aeris::Point;
using aeris::Rectangle;

namespace kit = panelkit;

namespace {

// setupPanel and closePanel compare a module's refID with this name, so the font list, a module of
// its own, neither builds nor tears down the tool.
constexpr const char* kPanelName = "textPanel";
constexpr unsigned kBackspace = 8;

}  // namespace

// Both delayed messages start without a target, which here means "not pending". The target can't
// be set yet: self() needs a shared_ptr that already owns the object.
QKTextProcessor::QKTextProcessor()
    : iFontText(neb::NEBLocale::getStringForKey("$$$/TextProcessor/DefaultText=Text")),
      iTextBlock(std::make_shared<aeris::TextBlock>()),
      iClickOutLaterMsg(std::make_shared<neb::NEBStateMessage>(CLICKOUT_LATER, nullptr)),
      iFocusLaterMsg(std::make_shared<neb::NEBStateMessage>(FOCUS_LATER, nullptr)) {
    iPanelModuleName = kPanelName;
    iWantsTouch = true;
    iUseStartRectXY = true;
}

// stopListening works from the stored ids and a weak pointer and doesn't call shared_from_this, so
// it can run during destruction.
QKTextProcessor::~QKTextProcessor() { stopListening(); }

// Valid only while a shared_ptr owns the processor, so not for use in the constructor or
// destructor.
std::shared_ptr<neb::NEBObject> QKTextProcessor::self() {
    return std::static_pointer_cast<neb::NEBObject>(shared_from_this());
}

// A document 1000 wide allows 900; one 3000 wide would allow 2700 and is held to 2000. Without a
// model the limit is 0, so checkDimensions refuses a box of any width.
double QKTextProcessor::maxXPixels() const {
    auto model = iModel.lock();
    return std::min((model ? model->width() : 0) * 0.9, 2000.0);
}

double QKTextProcessor::maxYPixels() const {
    auto model = iModel.lock();
    return std::min((model ? model->height() : 0) * 0.9, 2000.0);
}

std::string QKTextProcessor::getCursorForPoint(app::QKEditorView&, const Point&) {
    return app::QKEditorView::CURSOR_NAME_POINTER;
}

// Null when the panel has no such object or it is of another type, so callers test the result
// before use.
std::shared_ptr<::ui::QKTextField> QKTextProcessor::textEditField() const {
    return std::dynamic_pointer_cast<::ui::QKTextField>(getPanelObject("textEditField"));
}

std::shared_ptr<neb::NEBView> QKTextProcessor::controlsContainer() const {
    return std::dynamic_pointer_cast<neb::NEBView>(getPanelObject("controlsContainer"));
}

// Looked up again at each use, since the module is held weakly; null once the module or its
// container view is gone.
std::shared_ptr<aeris::InteractiveObject> QKTextProcessor::requester() const {
    auto module = iModule.lock();
    auto container = module ? module->get_containerView() : nullptr;
    return container ? container->get_displayObject() : nullptr;
}

// ---- opening ----

void QKTextProcessor::startUI(const std::shared_ptr<app::QKModel>& model,
                              const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    // Gives the block content before the base starts the panel. setupPanel replaces it once the
    // size, colour and font for this document are set.
    iTextBlock->content = createTextElement();
    QKBaseTransformProcessor::startUI(model, module);
}

void QKTextProcessor::setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    if (!module) return;
    // The font list opens while the text panel is already running. It must return here, as the
    // steps below would insert a second temporary layer and reset the size.
    if (module->get_refID() == "fontList") {
        setupFontList(module);
        QKBaseTransformProcessor::setupPanel(module);
        return;
    }
    if (module->get_refID() != kPanelName) {
        QKBaseTransformProcessor::setupPanel(module);
        return;
    }
    auto model = iModel.lock();
    if (!model) return;
    iModule = module;
    if (auto dispatcher = module->get_refDispatcher()) dispatcher->set_delegate(self());
    iActive = true;
    iDoCoach = true;
    module->set_target(self());
    // A seventh of the document's height, rounded to the nearest whole number: 1000 / 7 = 142.86
    // gives 143.
    iFontSize = std::floor(model->height() / 7.0 + 0.5);
    // The mask drops the alpha byte, so 0xFFFF3300 is kept as 0xFF3300. The fill colour is held as
    // 24 bits throughout this class.
    iFontFillColor = editor::tool::QKTool::get_globalTextColor() & 0xFFFFFF;
    startFont();
    createParamUI(module);
    if (auto field = textEditField()) field->set_text(iFontText);
    auto layers = model->layerManager();
    iTempWorkingLayer = app::QKLayer::createLayerWithSize(model->width(), model->height());
    // One above the current layer's index: with the current layer at 2, the temporary one goes in
    // at 3.
    model->insertLayer(iTempWorkingLayer, model->getLayerIndex(layers->currentLayer().get()) + 1);
    iTextContainerSprite = std::make_shared<aeris::Sprite>();
    iTextContainerSprite->setCacheAsBitmap(true);
    // With the container and its children closed to the mouse, a touch on the text goes to what
    // lies beneath instead of to the text lines.
    iTextContainerSprite->setMouseEnabled(false);
    iTextContainerSprite->setMouseChildren(false);
    iTextContainerSprite->setDoubleClickEnabled(false);
    iTempWorkingLayer->sprite()->addChild(iTextContainerSprite);
    // Made again because the content from startUI predates the size, colour and font set above.
    // The container sprite must exist before the lines are created.
    iTextBlock->content = createTextElement();
    createLines(false);
    QKBaseTransformProcessor::setupPanel(module);
}

void QKTextProcessor::startFont() {
    // A name left from an earlier set-up is kept; the default is for a processor that has no font
    // yet.
    if (iFontName.empty()) useFont(INITIAL_FONT_DROID);
}

// Centres the box across the document and leaves three quarters of the free height above it. A 400
// x 100 box in a 1000 x 800 document lands at x = 300, y = 700 * 0.75 = 525.
void QKTextProcessor::setupTransform() {
    auto model = iModel.lock();
    const double w = model ? model->width() : 0, h = model ? model->height() : 0;
    iPosition = Point((w - iStartRect.width) * 0.5, (h - iStartRect.height) * 0.75);
    iScale = Point(1, 1);
    iSkew = Point(0, 0);
    iRotation = 0;
}

void QKTextProcessor::createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto bar = std::dynamic_pointer_cast<::ui::QKControlBarView>(getPanelObject("controlBarView"));
    fillSystemFontList();
    if (bar) {
        iControlBarView = bar;
        bar->set_target(self());
        // The bar's lists open over this panel, not in its place.
        bar->set_module(module);
        const int font = bar->addControl(nullptr, ::ui::QKControlBarView::TYPE_FONTPOPUP, "controlbar_font",
                                         "$$$/textmodule/label/title/Font=Font", nullptr,
                                         aeris::Value::array({aeris::Value(self())}), 0);
        // The handler keeps the owner weakly; the item's copy of its values would keep the
        // processor alive through the shared handler's current item.
        if (auto item = bar->getContolItemAt(font)) item->values = aeris::Value::array();
        // The index is kept for showColourInBar, which does nothing while it is still -1, as it is
        // when no bar was ever found.
        iColorItemIndex = bar->addControl(nullptr, ::ui::QKControlBarView::TYPE_COLOR, "controlbar_textColor",
                                          "$$$/textmodule/label/title/Color=Color", nullptr,
                                          aeris::Value::array({aeris::Value(static_cast<int>(iFontFillColor))}), 0);
        bar->set_containerView(module->get_containerView());
        bar->calcLayout();
    }
    if (auto dispatcher = module->get_refDispatcher()) dispatcher->set_delegate(self());
}

void QKTextProcessor::setupControlBarView(const std::shared_ptr<::ui::QKControlBarView>& bar) { iControlBarView = bar; }

// ---- closing ----

void QKTextProcessor::closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    // A delayed message may still be waiting. Without its target it no longer leads back to this
    // processor after the panel has closed.
    iClickOutLaterMsg->set_target(nullptr);
    iFocusLaterMsg->set_target(nullptr);
    if (module && module->get_refID() == kPanelName) {
        // The bar's handlers are shared: none keeps an item of this panel as its current one.
        if (auto bar = iControlBarView.lock())
            for (const auto& item : bar->get_contolItemList())
                if (item->handler && item->handler->get_currentControl() == item)
                    item->handler->set_currentControl(nullptr);
        // Edit mode ends before the teardown below, because editTextEnd shows the panel's view and
        // entry again and redraws the selection, and those need the module and the layer.
        if (iEditTextMode) editTextEnd();
        // Needed outside edit mode as well: startTextEditing may have left listeners waiting for a
        // soft keyboard. After editTextEnd it finds empty lists and does nothing more.
        stopListening();
        clearTextBlock();
        // After Apply the layer stays in the document, so the live text has to leave the layer's
        // sprite rather than remain over the drawn pixels.
        if (iTextContainerSprite)
            if (auto parent = iTextContainerSprite->parent()) parent->removeChild(iTextContainerSprite);
        iTextContainerSprite = nullptr;
        // Closed without Apply or Cancel (the document going): no layer is left behind.
        if (iTempWorkingLayer) dropTempLayer();
        iActive = false;
    }
    QKBaseTransformProcessor::closePanel(module);
}

// Can be called twice: the pointer is cleared the first time, so a later call removes nothing. If
// the model is already gone, just the pointer is dropped.
void QKTextProcessor::dropTempLayer() {
    if (auto model = iModel.lock(); model && iTempWorkingLayer) model->removeLayer(iTempWorkingLayer);
    iTempWorkingLayer = nullptr;
}

// The base runs first, while iTempWorkingLayer still names the layer to commit. Afterwards the
// pointer alone is cleared and the layer stays, so closePanel finds nothing to remove.
void QKTextProcessor::applyTransform() {
    QKBaseTransformProcessor::applyTransform();
    iTempWorkingLayer = nullptr;
    iActive = false;
}

void QKTextProcessor::cancelTransform() {
    dropTempLayer();
    iActive = false;
    QKBaseTransformProcessor::cancelTransform();
}

// ---- steps ----

neb::NEBUndoGroupPtr QKTextProcessor::openTextStep(const char* titleKey) {
    // Creates the group without recording it. The caller adds its message, calls preSubmit and
    // then hands the group to the undo manager, in that order.
    return iUndoManager->createGroup(neb::NEBLocale::getStringForKey(titleKey), "xxx", self());
}

// iFontText is read here as the old value, so it must not be changed before the call. Typing "s"
// after "Text" records "Text" and "Texts", and undo brings "Text" back through undoMessage.
bool QKTextProcessor::textChanged(const std::string& text) {
    auto group = openTextStep("$$$/TextProcessor/Set Text=Set Text");
    group->createMessage("setText", self())->setValue("text", iFontText, text);
    group->preSubmit();
    iUndoManager->addGroup(group);
    return true;
}

bool QKTextProcessor::fontChanged(const std::string& name) {
    auto group = openTextStep("$$$/TextProcessor/Set Font=Set Font");
    group->createMessage("setFontName", self())->setValue("fontName", iFontName, name);
    group->preSubmit();
    iUndoManager->addGroup(group);
    return true;
}

// Both colours are recorded without alpha; 24 bits fit a signed int, so the cast back in
// undoMessage loses nothing.
bool QKTextProcessor::textColorChanged(std::uint32_t colour) {
    auto group = openTextStep("$$$/TextProcessor/Set Text Color=Set Text Color");
    group->createMessage("setFillColor", self())
        ->setValue("fillColor", static_cast<int>(iFontFillColor), static_cast<int>(colour & 0xFFFFFF));
    group->preSubmit();
    iUndoManager->addGroup(group);
    return true;
}

// Absolute values are used because a mirrored box has a negative scale. A box 600 wide at scale 2
// counts as 1200 and fails against a limit of 900; a box exactly at the limit passes. Rotation and
// skew are not taken into account.
bool QKTextProcessor::checkDimensions() const {
    if (!iTextContainerSprite) return false;
    if (std::fabs(iStartRect.width * iScale.x) > maxXPixels()) return false;
    if (std::fabs(iStartRect.height * iScale.y) > maxYPixels()) return false;
    return true;
}

// Carries out this tool's steps when they are first done as well as when they are undone or
// redone, so a change to the text, font or colour belongs here and not in the callers. Selectors
// it doesn't know go to the base, which has steps of its own.
bool QKTextProcessor::undoMessage(const std::shared_ptr<neb::NEBUndoMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == "setText") {
        iFontText = message->getValue("text").asString();
        // The block lays out the element it holds, so a new element has to be in place before
        // createLines runs.
        iTextBlock->content = createTextElement();
        createLines(true);
        showTextInPanel();
        return true;
    }
    if (selector == "setFontName") {
        useFont(message->getValue("fontName").asString());
        return true;
    }
    if (selector == "setFillColor") {
        iFontFillColor = static_cast<std::uint32_t>(message->getValue("fillColor").asInt()) & 0xFFFFFF;
        // The shared tool colour follows undo too, and the next setupPanel starts from it.
        editor::tool::QKTool::set_globalTextColor(iFontFillColor);
        iTextBlock->content = createTextElement();
        createLines(true);
        showColourInBar();
        return true;
    }
    if (selector == "setFontSize") {
        iFontSize = message->getValue("fontSize").asNumber();
        return true;
    }
    return QKBaseTransformProcessor::undoMessage(message);
}

void QKTextProcessor::showTextInPanel() {
    // Text typed into the entry already matches and is left alone. The entry is rewritten when the
    // change came from undo, redo or typing on the canvas.
    if (auto field = textEditField(); field && field->get_text() != iFontText) field->set_text(iFontText);
}

void QKTextProcessor::showColourInBar() {
    auto bar = iControlBarView.lock();
    if (!bar || iColorItemIndex < 0 || !bar->getContolItemAt(iColorItemIndex)) return;
    bar->setControlValues(iColorItemIndex, aeris::Value::array({aeris::Value(static_cast<int>(iFontFillColor))}));
    bar->updateItem(iColorItemIndex);
}

bool QKTextProcessor::fieldTextChanged() {
    auto field = textEditField();
    if (!field) return false;
    const std::string text = field->get_text();
    // checkDimensions measures the text already laid out, not the new one. Once the box is over
    // the limit, a new text must be shorter in UTF-8 bytes: from "Text", "Tex" is accepted and
    // "Test" is refused.
    if (!checkDimensions() && text.size() >= iFontText.size()) return false;
    return textChanged(text);
}

bool QKTextProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& sel = message->get_selector();
    if (sel == ::ui::QKBaseContainerView::SELECTOR_TRANSITION_ENDED) {
        // setupPanel sets the flag and the first finished transition clears it, so the coach marks
        // show once for each opening of the panel.
        if (iDoCoach) {
            auto framework = neb::NEBFramework::get_instance();
            const bool iOS = framework && framework->get_os() == "NEBOSIOS";
            QKProcessorHost::instance()->showCoachMarks(iOS ? "coachMarksAddTextIOS" : "coachMarksAddTextDroid");
        }
        iDoCoach = false;
        return true;
    }
    if (sel == "startedittext") {
        startTextEditing();
        return true;
    }
    if (sel == "QKPopupOpenMenu") {
        if (auto popup = std::dynamic_pointer_cast<::ui::QKPopup>(message->get_sender()))
            if (auto menu = popup->get_menuPanelModule())
                if (auto list = menu->get_listView()) list->set_maximumHeight(600);
        return true;
    }
    if (sel == ::ui::QKBasePanelModule::SELECTOR_SETUP) {
        setupPanel(std::dynamic_pointer_cast<::ui::QKBasePanelModule>(message->get_sender()));
        return true;
    }
    if (sel == "QKPanelModuleClose") return true;
    if (sel == "QKPanelImageProcessorCancel") {
        // The first Cancel in edit mode just leaves that mode and keeps the text; a second one
        // reaches the base and cancels the tool.
        if (iEditTextMode) {
            editTextEnd();
            return true;
        }
        return QKBaseTransformProcessor::controlMessage(message);
    }
    if (sel == "systemFontName") {
        if (auto popup = std::dynamic_pointer_cast<::ui::QKPopup>(message->get_sender()))
            fontByIndex(popup->get_selectedItem());
        return true;
    }
    if (sel == "fontfaceBold" || sel == "fontfaceItalic") return true;
    if (sel == "textChanged" || sel == "textEditFieldChanged") return fieldTextChanged();
    if (sel == ::ui::QKTextField::CHANGE_CLICKIN) {
        // Focus came back to the entry within the delay, so the pending click-out is called off.
        iClickOutLaterMsg->set_target(nullptr);
        return true;
    }
    if (sel == ::ui::QKTextField::CHANGE_CLICKOUT) {
        // The touch that took focus from the entry must not also start dragging the text;
        // getTrackMode uses the flag up.
        iEditTextIgnoreTouch = true;
        // A target that is already set means a click-out is pending, so a second one isn't queued.
        if (!iClickOutLaterMsg->get_target()) {
            iClickOutLaterMsg->set_target(self());
            iClickOutLaterMsg->sendLater(LATER_MS);
        }
        return true;
    }
    if (sel == ::ui::QKTextField::CLEAR_HIT_START) {
        // Pressing the clear button takes the focus from the entry, which would otherwise count as
        // clicking out. CLEAR_HIT_END gives the focus back after LATER_MS.
        iClickOutLaterMsg->set_target(nullptr);
        if (auto field = textEditField()) field->set_skipRefocus(true);
        return true;
    }
    if (sel == ::ui::QKTextField::CLEAR_HIT_END) {
        iFocusLaterMsg->set_target(self());
        iFocusLaterMsg->sendLater(LATER_MS);
        return true;
    }
    if (sel == "colorChanged") {
        if (auto field = std::dynamic_pointer_cast<neb::NEBColorField>(message->get_sender()))
            return textColorChanged(static_cast<std::uint32_t>(field->get_colorValue()));
        return true;
    }
    if (sel == "controlbar_textColor") {
        return textColorChanged(static_cast<std::uint32_t>(message->get_data().get("color").asInt()));
    }
    if (sel.rfind("fontNameIdx_", 0) == 0) {
        // The prefix is 12 characters long, so "fontNameIdx_7" gives index 7. A suffix without
        // digits gives 0.
        fontByIndex(std::atoi(sel.c_str() + 12));
        return true;
    }
    return QKBaseTransformProcessor::controlMessage(message);
}

bool QKTextProcessor::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& sel = message->get_selector();
    if (sel == CLICKOUT_LATER) {
        // Cleared before the work is done, to mark the message as no longer pending; otherwise the
        // next CHANGE_CLICKOUT would not schedule it again.
        message->set_target(nullptr);
        doClickOut();
        return true;
    }
    if (sel == FOCUS_LATER) {
        message->set_target(nullptr);
        if (auto field = textEditField()) field->assignFocus();
        return true;
    }
    return false;
}

void QKTextProcessor::doClickOut() {
    if (iEditTextFieldOldWidth <= 0) return;
    if (auto field = textEditField()) field->sizeTo(iEditTextFieldOldWidth, field->get_height());
    if (auto controls = controlsContainer()) controls->set_visible(true);
    iEditTextFieldOldWidth = 0;
}

// ---- edit mode ----

void QKTextProcessor::startTextEditing() {
    auto target = requester();
    if (target) {
        // The listeners hold the processor weakly, so the container, which may outlive it, doesn't
        // keep it alive.
        std::weak_ptr<aeris::Object> weak = shared_from_this();
        auto relay = [weak](const aeris::EventPtr& event) {
            if (auto p = std::dynamic_pointer_cast<QKTextProcessor>(weak.lock())) p->softKeyboardEvent(*event);
        };
        // Registered before the keyboard is requested, so that an activation raised during the
        // request is not missed.
        for (const char* type :
             {aeris::SoftKeyboardEvent::SOFT_KEYBOARD_ACTIVATING, aeris::SoftKeyboardEvent::SOFT_KEYBOARD_ACTIVATE,
              aeris::SoftKeyboardEvent::SOFT_KEYBOARD_DEACTIVATE})
            iSoftKeyboardListeners.push_back(target->addEventListener(type, relay));
        iListening = target;
        if (iTextContainerSprite && iTextContainerSprite->stage()) {
            const Point a = iTextContainerSprite->localToGlobal(Point(0, 0));
            const Point b = iTextContainerSprite->localToGlobal(Point(iStartRect.width, iStartRect.height));
            // The box's corners in stage coordinates, to be kept in view above the keyboard. The
            // minimum of 8 keeps the rectangle usable for empty text or when a rotation puts b to
            // the left of or above a.
            target->setSoftKeyboardInputAreaOfInterest(
                Rectangle(a.x, a.y, std::max(8.0, b.x - a.x), std::max(8.0, b.y - a.y)));
            iTextContainerSprite->stage()->setStageFocusRect(false);
        }
        target->setNeedsSoftKeyboard(true);
        // If the request is granted, edit mode starts from the SOFT_KEYBOARD_ACTIVATING event, not
        // here. If not, the listeners are taken off again and edit mode starts at once with the
        // ordinary keyboard.
        if (target->requestSoftKeyboard()) {
            iEditTextIgnoreTouch = true;
            return;
        }
        for (auto id : iSoftKeyboardListeners) target->removeEventListener(id);
        iSoftKeyboardListeners.clear();
    }
    editTextBegin(false);
}

// SOFT_KEYBOARD_ACTIVATE needs no action, since edit mode has already begun at ACTIVATING.
void QKTextProcessor::softKeyboardEvent(const aeris::Event& event) {
    if (event.type() == aeris::SoftKeyboardEvent::SOFT_KEYBOARD_ACTIVATING)
        editTextBegin(true);
    else if (event.type() == aeris::SoftKeyboardEvent::SOFT_KEYBOARD_DEACTIVATE)
        editTextEnd();
}

void QKTextProcessor::editTextBegin(bool softKeyboard) {
    // A second pass would add the listeners again, and each typed character would then enter the
    // text twice.
    if (iEditTextMode) return;
    if (auto target = requester()) {
        std::weak_ptr<aeris::Object> weak = shared_from_this();
        iKeyboardListeners.push_back(
            target->addEventListener(aeris::TextEvent::TEXT_INPUT, [weak](const aeris::EventPtr& e) {
                auto p = std::dynamic_pointer_cast<QKTextProcessor>(weak.lock());
                auto text = std::dynamic_pointer_cast<aeris::TextEvent>(e);
                if (p && text) p->flarionTextEvent(text->text);
            }));
        iKeyboardListeners.push_back(
            target->addEventListener(aeris::KeyboardEvent::KEY_DOWN, [weak](const aeris::EventPtr& e) {
                auto p = std::dynamic_pointer_cast<QKTextProcessor>(weak.lock());
                auto key = std::dynamic_pointer_cast<aeris::KeyboardEvent>(e);
                if (p && key) p->flarionKeyEvent(key->keyCode);
            }));
        iListening = target;
    }
    if (auto module = iModule.lock())
        if (auto view = module->get_view()) view->set_visible(false);
    // The entry floats above the stage on its own: it leaves with the panel.
    if (auto field = textEditField()) field->set_visible(false);
    // Must be set before updateSelection below, which draws the caret in this mode and the
    // transform handles otherwise.
    iEditTextMode = true;
    iEditTextBlinkState = true;
    iEditTextSoftKeyboard = softKeyboard;
    if (iEditTextTimer) iEditTextTimer->stop();
    // A repeat count of 0 lets the timer run until it is stopped.
    iEditTextTimer = std::make_shared<aeris::Timer>(CARET_BLINK_MS, 0);
    std::weak_ptr<aeris::Object> weak = shared_from_this();
    iEditTextTimer->addEventListener(aeris::TimerEvent::TIMER, [weak](const aeris::EventPtr&) {
        if (auto p = std::dynamic_pointer_cast<QKTextProcessor>(weak.lock())) p->flarionTimerEvent();
    });
    iEditTextTimer->start();
    clearSelection();
    updateSelection();
}

// Takes off both sets of listeners and gives up the keyboard focus, but only if this container
// still holds it. If the container is already gone, just the ids are dropped. Repeated calls do no
// harm.
void QKTextProcessor::stopListening() {
    if (auto target = iListening.lock()) {
        for (auto id : iKeyboardListeners) target->removeEventListener(id);
        for (auto id : iSoftKeyboardListeners) target->removeEventListener(id);
        target->setNeedsSoftKeyboard(false);
        if (auto stage = target->stage(); stage && stage->focus() == target) stage->setFocus(nullptr);
    }
    iKeyboardListeners.clear();
    iSoftKeyboardListeners.clear();
    iListening.reset();
}

void QKTextProcessor::editTextEnd() {
    stopListening();
    if (auto module = iModule.lock())
        if (auto view = module->get_view()) view->set_visible(true);
    if (auto field = textEditField()) field->set_visible(true);
    // Cleared before updateSelection, so that the base draws its handles again in place of the
    // caret.
    iEditTextMode = false;
    iEditTextSoftKeyboard = false;
    if (iEditTextTimer) {
        // Its listener holds the processor weakly; a stopped timer is dropped with it.
        iEditTextTimer->stop();
        iEditTextTimer = nullptr;
    }
    initSelection();
    updateSelection();
}

void QKTextProcessor::flarionTimerEvent() {
    if (!iEditTextMode) return;
    iEditTextBlinkState = !iEditTextBlinkState;
    updateSelection();
}

void QKTextProcessor::flarionTextEvent(const std::string& text) {
    if (text == "\r") return;
    // Text is added at the end, as there is no insertion point, which is why the caret stands at
    // the box's right edge. Over the size limit the input is dropped, while Backspace still works.
    if (checkDimensions()) textChanged(iFontText + text);
}

void QKTextProcessor::flarionKeyEvent(unsigned keyCode) {
    if (keyCode != kBackspace) return;
    // For "é", bytes C3 A9, the loop removes A9 and the line after it removes C3. Stopping at the
    // first byte would leave broken UTF-8.
    std::string text = iFontText;
    // One character is one UTF-8 sequence: drop the continuation bytes with their lead.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty()) text.pop_back();
    textChanged(text);
}

void QKTextProcessor::updateSelection() {
    if (!iEditTextMode) {
        QKBaseTransformProcessor::updateSelection();
        return;
    }
    auto view = canvas();
    auto sprite = view ? view->get_tempTrackSprite() : nullptr;
    if (!sprite) return;
    auto& g = sprite->graphics();
    // Cleared before the blink test, so the hidden half of the blink leaves no caret behind.
    g.clear();
    if (!iEditTextBlinkState) return;
    // The ends of the box's right edge go through the text's transform into bitmap coordinates and
    // then into view coordinates, so the caret follows rotation, scale and zoom.
    const aeris::Matrix m = getTransformMatrix();
    const double x = iStartRect.x + iStartRect.width;
    const Point top = view->bitmapToViewPoint(m.transformPoint(Point(x, iStartRect.y)));
    const Point bottom = view->bitmapToViewPoint(m.transformPoint(Point(x, iStartRect.y + iStartRect.height)));
    for (const auto& [thickness, colour] : {std::pair<double, std::uint32_t>{4, 0x000000}, {1, 0xFFFFFF}}) {
        g.lineStyle(thickness, colour, 0.8, false, "normal", "", "", 3);
        g.moveTo(top.x, top.y);
        g.lineTo(bottom.x, bottom.y);
    }
}

// ---- touches ----

int QKTextProcessor::getTrackMode() {
    if (iEditTextMode) return TRACK_NONE;
    // Asking for the mode uses up the flag: the first call after a click-out returns TRACK_NONE,
    // the next TRACK_TRANSLATE. Call it once per touch.
    if (iEditTextIgnoreTouch) {
        iEditTextIgnoreTouch = false;
        return TRACK_NONE;
    }
    return TRACK_TRANSLATE;
}

void QKTextProcessor::startPointTracking(app::QKEditorView& view, const Point& point,
                                         const std::shared_ptr<neb::NEBEventMessage>& event) {
    if (getTrackMode() == TRACK_NONE) {
        iTrackMode = TRACK_NONE;
        return;
    }
    QKBaseTransformProcessor::startPointTracking(view, point, event);
}

void QKTextProcessor::endPointTracking(app::QKEditorView& view, const Point& startPoint, const Point& currentPoint,
                                       const Point& previousPoint, const std::shared_ptr<neb::NEBEventMessage>& event) {
    if (iEditTextMode) {
        // With a soft keyboard, the first touch to end after edit mode began merely clears this
        // flag, and the next one ends the mode. Without one, the first touch ends it.
        if (iEditTextSoftKeyboard)
            iEditTextSoftKeyboard = false;
        else
            editTextEnd();
    } else {
        QKBaseTransformProcessor::endPointTracking(view, startPoint, currentPoint, previousPoint, event);
        // A tap, not a drag: typing goes to the panel's text, as its tip says.
        constexpr double kTapSlop = 4;
        // Both axes are tested separately and the limit is included: a move of (3, 4) is a tap,
        // (5, 0) is a drag.
        if (std::abs(currentPoint.x - startPoint.x) <= kTapSlop && std::abs(currentPoint.y - startPoint.y) <= kTapSlop)
            if (auto field = textEditField(); field && field->get_visible()) {
                field->assignFocus();
                field->handleTextFocus(true);
            }
    }
    iTrackMode = TRACK_NONE;
}

}  // namespace editor::processor
