#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ListenerId.h"
#include "editor/processor/QKBaseTransformProcessor.h"
#include "ui/QKControlBarItem.h"

namespace aeris {
class Event;
class Sprite;
class TextBlock;
class TextElement;
class TextLine;
class Timer;
class InteractiveObject;
}  // namespace aeris

namespace neb {
class NEBStateMessage;
}

namespace editor::app {
class QKLayer;
}

namespace ui {
class QKTextField;
}

namespace editor::processor {

// The text tool for the installed fonts ("textProcessor", panel "textPanel"): a line or
// block of text laid out by the runtime's text engine (TextBlock lines in a container
// sprite on a temporary layer above the current one), moved, scaled, rotated and skewed
// with the transform base's handles; text, font and colour changes are steps of the
// tool's own undo manager. Apply draws the container into the working bitmap and makes
// the temporary layer an ordinary one in one document step "CreateText" (layer
// insertion, selection, pixels); text that measures under 1 px records nothing and takes
// the temporary layer away as Cancel does.
//
// Typing: "startedittext" asks the panel's container for a soft keyboard; this platform
// has none, so edit mode starts at once: the container holds the keyboard focus, typed
// text and Backspace change the text (Return never enters it), a caret blinks at the
// box's right edge every 500 ms, and the next canvas tap (or Cancel) ends edit mode.
// While the box, scaled, is wider or taller than maxXPixels/maxYPixels, text may only
// get shorter.
class QKTextProcessor : public QKBaseTransformProcessor, public ::ui::QKControlBarPanelOwner {
public:
    static constexpr const char* INITIAL_FONT_IOS_JA = "Hiragino Kaku Gothic ProN";
    static constexpr const char* INITIAL_FONT_IOS = "Helvetica";
    static constexpr const char* INITIAL_FONT_DROID = "Droid Sans";
    static constexpr double INITIAL_FONT_SIZE = 100;
    static constexpr const char* CLICKOUT_LATER = "clickOutLater";
    static constexpr const char* FOCUS_LATER = "focusLater";
    static constexpr bool DO_CREATE_NEW_LAYER = true;
    static constexpr bool DO_SELECT_PIXELS = false;
    static constexpr int CARET_BLINK_MS = 500;
    static constexpr double LATER_MS = 100;

    QKTextProcessor();
    ~QKTextProcessor() override;

    // ---- the transform base ----
    void startUI(const std::shared_ptr<app::QKModel>& model,
                 const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void setupTransform() override;
    void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    // The bar holds the font and colour items of createParamUI, not the base's.
    void setupControlBarView(const std::shared_ptr<::ui::QKControlBarView>& bar) override;
    void applyTransform() override;
    void cancelTransform() override;
    void doFinalTransform() override;
    void doUpdateTransform(const aeris::Matrix& matrix) override;
    void updateSelection() override;
    void panZoomChanged() override { updateSelection(); }
    std::string getCursorForPoint(app::QKEditorView& view, const aeris::Point& point) override;
    std::string getUndoTitle() override { return "Create Text"; }
    // min(document side × 0.9, 2000).
    double maxXPixels() const override;
    double maxYPixels() const override;
    void startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                            const std::shared_ptr<neb::NEBEventMessage>& event) override;
    void endPointTracking(app::QKEditorView& view, const aeris::Point& startPoint, const aeris::Point& currentPoint,
                          const aeris::Point& previousPoint,
                          const std::shared_ptr<neb::NEBEventMessage>& event) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool undoMessage(const std::shared_ptr<neb::NEBUndoMessage>& message) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;

    // ---- editing ----
    int getTrackMode();
    void startTextEditing();
    void editTextBegin(bool softKeyboard);
    void editTextEnd();
    void softKeyboardEvent(const aeris::Event& event);
    void flarionTimerEvent();
    // Typed text (TextEvent.TEXT_INPUT) and keys (KeyboardEvent.KEY_DOWN) in edit mode.
    void flarionTextEvent(const std::string& text);
    void flarionKeyEvent(unsigned keyCode);
    void doClickOut();
    // Each records and performs one step of the tool's undo manager.
    bool textChanged(const std::string& text);
    virtual bool fontChanged(const std::string& name);
    bool textColorChanged(std::uint32_t colour);
    // False without a box, or while the scaled box passes maxXPixels or maxYPixels.
    virtual bool checkDimensions() const;

    // ---- fonts (QKTextProcessorFonts.cpp) ----
    virtual void useFont(const std::string& name);
    // The installed fonts the application does not bring, sorted by name ignoring case,
    // each name once; the shown names localised for "ko", "ja" and "zh-CN".
    void fillSystemFontList();
    void updateFontPopup(const std::string&) {}
    static std::string displayFontName(const std::string& language, const std::string& fontName);

    // ---- layout and rendering ----
    std::shared_ptr<aeris::TextElement> createTextElement() const;
    virtual void createLines(bool updateSelection);
    void clearTextBlock();
    void doCreateText();
    bool useStageText() const { return false; }

    // ---- state, for tests ----
    const std::string& fontName() const { return iFontName; }
    double fontSize() const { return iFontSize; }
    const std::string& fontText() const { return iFontText; }
    std::uint32_t fontFillColor() const { return iFontFillColor; }
    bool active() const { return iActive; }
    bool editTextMode() const { return iEditTextMode; }
    bool editTextBlinkState() const { return iEditTextBlinkState; }
    const std::vector<std::string>& systemFontList() const { return iSystemFontList; }
    const std::vector<std::string>& displayFontList() const { return iDisplayFontList; }
    const std::vector<std::shared_ptr<aeris::TextLine>>& textLines() const { return iTextLines; }
    const std::shared_ptr<app::QKLayer>& tempWorkingLayer() const { return iTempWorkingLayer; }
    const std::shared_ptr<aeris::Sprite>& textContainerSprite() const { return iTextContainerSprite; }
    double cursorHeight() const { return iCursorHeight; }

    std::string className() const override { return "QKTextProcessor"; }

protected:
    // The face the panel's set-up starts with (the installed-fonts default when none).
    virtual void startFont();
    // Whether the container holds drawn text to commit.
    virtual bool hasDrawnText() const { return !iTextLines.empty(); }
    std::shared_ptr<neb::NEBObject> self();
    neb::NEBUndoGroupPtr openTextStep(const char* titleKey);
    std::shared_ptr<::ui::QKTextField> textEditField() const;
    std::shared_ptr<neb::NEBView> controlsContainer() const;
    // The display object of the panel's container view: where typing arrives.
    std::shared_ptr<aeris::InteractiveObject> requester() const;
    virtual void createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void setupFontList(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void fontByIndex(int index);
    void dropTempLayer();
    void stopListening();
    bool fieldTextChanged();
    // The panel's entry and the bar's colour item show the values an undo step brings back.
    void showTextInPanel();
    void showColourInBar();

    std::string iFontName;
    double iFontSize = INITIAL_FONT_SIZE;
    std::string iFontText;
    std::uint32_t iFontFillColor = 0xFF3300;
    double iFontHorzSkew = 0;
    std::shared_ptr<aeris::TextBlock> iTextBlock;
    std::vector<std::shared_ptr<aeris::TextLine>> iTextLines;
    std::shared_ptr<app::QKLayer> iTempWorkingLayer;
    std::shared_ptr<aeris::Sprite> iTextContainerSprite;
    bool iActive = false;
    std::vector<std::string> iSystemFontList;
    std::vector<std::string> iDisplayFontList;
    bool iDoCoach = true;
    double iCursorHeight = 40;
    bool iEditTextMode = false;
    std::shared_ptr<aeris::Timer> iEditTextTimer;
    bool iEditTextBlinkState = true;
    bool iEditTextSoftKeyboard = false;
    bool iEditTextIgnoreTouch = false;
    double iEditTextFieldOldWidth = 0;
    std::shared_ptr<neb::NEBStateMessage> iClickOutLaterMsg;
    std::shared_ptr<neb::NEBStateMessage> iFocusLaterMsg;
    // What `requester` listens to while asked for a keyboard or in edit mode.
    std::weak_ptr<aeris::InteractiveObject> iListening;
    std::vector<aeris::ListenerId> iKeyboardListeners;
    std::vector<aeris::ListenerId> iSoftKeyboardListeners;
    int iColorItemIndex = -1;
};

}  // namespace editor::processor
