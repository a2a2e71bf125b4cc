#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/ListenerId.h"
#include "aeris/display/InteractiveObject.h"
#include "aeris/display/Rectangle.h"
#include "aeris/text/TextFieldAutoSize.h"
#include "aeris/text/TextFieldType.h"
#include "aeris/text/TextFormat.h"
#include "aeris/text/TextLineMetrics.h"

namespace aeris {

class KeyboardEvent;
class MouseEvent;
class StyleSheet;
class TextEvent;
class TextLayout;

// A box of text laid out with Pango: shown text (DYNAMIC) or text the user edits (INPUT).
//
// Text is UTF-8; paragraph breaks read back as "\r" (a "\n" or a "\r\n" pair set by code
// becomes one "\r"). Character positions (selection, caret, getCharBoundaries, maxChars,
// length, format ranges) count UTF-16 code units, as script strings do; aeris/text/Utf16.h
// converts.
//
// Geometry: the box (width, height) holds the text inside a 2-pixel gutter on every
// side. textWidth/textHeight measure the text without the gutter; autoSize fits the box
// to textWidth + 4 and textHeight + 4 (only the height with wordWrap). Setting width or
// height resizes the box and never scales the text. Text is clipped to the box.
//
// Editing (INPUT with the keyboard focus): characters arrive as TextEvent.TEXT_INPUT
// (aeris/text/TextInput.h sends them to the focus; preventDefault keeps them out), editing
// keys as KeyboardEvent.KEY_DOWN: arrows, Home/End (with Ctrl: whole text), Page Up/Down,
// Backspace, Delete, Enter (multiline only), Shift to extend the selection, Ctrl/Cmd with
// A, C, X, V for select all, copy, cut, paste. The field acts after every listener has
// seen the event, and not when one prevented its default. maxChars and restrict limit
// what the user enters; code is not limited. Event.CHANGE follows every user edit and no
// change made by code. Event.SCROLL follows every change of scrollH or scrollV.
//
// displayAsPassword: the text is drawn and measured as bullets, one per code unit; copy
// and cut do nothing, so the text reaches the clipboard never; the field's own text is
// still readable by code through text().
//
// Rich text: every character has a complete TextFormat; setTextFormat changes ranges,
// defaultTextFormat is the format of text set with setText and of what the user types.
class TextField : public InteractiveObject {
public:
    TextField();
    ~TextField() override;

    std::string className() const override { return "TextField"; }

    // ---- text ----
    std::string text() const;
    // The whole text in the default format; selection and scroll positions kept within it.
    void setText(const std::string& text);
    std::string htmlText() const;
    void setHtmlText(const std::string& html);
    // Adds at the end in the format of the last character.
    void appendText(const std::string& text);
    // Replaces [begin, end) in the format of the first replaced character (of the one
    // before when nothing is replaced). RangeError for positions outside the text.
    void replaceText(int beginIndex, int endIndex, const std::string& text);
    // The selection becomes `text` in the default format; the caret ends after it.
    void replaceSelectedText(const std::string& text);
    int length() const { return static_cast<int>(text_.size()); }

    // ---- formats ----
    TextFormat defaultTextFormat() const { return defaultFormat_; }
    // Fields left unset keep their current value.
    void setDefaultTextFormat(const TextFormat& format);
    // The properties common to [begin, end); -1 for both: the whole text.
    TextFormat getTextFormat(int beginIndex = -1, int endIndex = -1) const;
    // The set fields of `format` applied to [begin, end) (-1: the whole text; end -1: one
    // character). Paragraph properties extend to the whole paragraphs touched.
    void setTextFormat(const TextFormat& format, int beginIndex = -1, int endIndex = -1);
    uint32_t textColor() const;
    // The colour of the whole text and of the default format.
    void setTextColor(uint32_t rgb);
    std::shared_ptr<StyleSheet> styleSheet() const { return styleSheet_; }
    // Styles the htmlText set from now on; a field with a style sheet is not editable.
    void setStyleSheet(const std::shared_ptr<StyleSheet>& sheet);

    // ---- settings ----
    const std::string& type() const { return type_; }
    // TextFieldType; ArgumentError otherwise.
    void setType(const std::string& type);
    bool selectable() const { return selectable_; }
    void setSelectable(bool v);
    bool multiline() const { return multiline_; }
    void setMultiline(bool v);
    bool wordWrap() const { return wordWrap_; }
    void setWordWrap(bool v);
    bool displayAsPassword() const { return displayAsPassword_; }
    void setDisplayAsPassword(bool v);
    const std::string& autoSize() const { return autoSize_; }
    // TextFieldAutoSize; ArgumentError otherwise.
    void setAutoSize(const std::string& mode);
    bool embedFonts() const { return embedFonts_; }
    void setEmbedFonts(bool v);
    bool background() const { return background_; }
    void setBackground(bool v);
    uint32_t backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(uint32_t rgb);
    bool border() const { return border_; }
    void setBorder(bool v);
    uint32_t borderColor() const { return borderColor_; }
    void setBorderColor(uint32_t rgb);
    // 0: no limit.
    int maxChars() const { return maxChars_; }
    void setMaxChars(int n);
    // The characters the user may enter: nullopt allows all, "" none; ranges "a-z",
    // "^" excludes what follows, "\\" escapes.
    const std::optional<std::string>& restrict() const { return restrict_; }
    void setRestrict(const std::optional<std::string>& r) { restrict_ = r; }
    bool condenseWhite() const { return condenseWhite_; }
    void setCondenseWhite(bool v) { condenseWhite_ = v; }
    bool alwaysShowSelection() const { return alwaysShowSelection_; }
    void setAlwaysShowSelection(bool v);
    bool mouseWheelEnabled() const { return mouseWheelEnabled_; }
    void setMouseWheelEnabled(bool v) { mouseWheelEnabled_ = v; }
    bool useRichTextClipboard() const { return useRichTextClipboard_; }
    void setUseRichTextClipboard(bool v) { useRichTextClipboard_ = v; }
    // Kept for code that reads them back; the drawing does not change with them.
    const std::string& antiAliasType() const { return antiAliasType_; }
    void setAntiAliasType(const std::string& v) { antiAliasType_ = v; }
    const std::string& gridFitType() const { return gridFitType_; }
    void setGridFitType(const std::string& v) { gridFitType_ = v; }
    double sharpness() const { return sharpness_; }
    void setSharpness(double v) { sharpness_ = v; }
    double thickness() const { return thickness_; }
    void setThickness(double v) { thickness_ = v; }

    // ---- box and measuring ----
    void setWidth(double v) override;
    void setHeight(double v) override;
    double textWidth() const;
    double textHeight() const;
    int numLines() const;
    // RangeError for a line that does not exist.
    TextLineMetrics getLineMetrics(int lineIndex) const;
    // The box of a character in the field's coordinates (gutter and scrolling included);
    // nullopt outside the text.
    std::optional<Rectangle> getCharBoundaries(int charIndex) const;
    // The character under a point in the field's coordinates, -1 for none.
    int getCharIndexAtPoint(double x, double y) const;
    // The line under a point, -1 outside the lines.
    int getLineIndexAtPoint(double x, double y) const;
    // RangeError outside the text (the end of the text belongs to the last line).
    int getLineIndexOfChar(int charIndex) const;
    int getLineOffset(int lineIndex) const;
    int getLineLength(int lineIndex) const;
    std::string getLineText(int lineIndex) const;
    int getFirstCharInParagraph(int charIndex) const;
    int getParagraphLength(int charIndex) const;

    // ---- scrolling: scrollH in pixels, scrollV a 1-based line ----
    int scrollH() const { return scrollH_; }
    void setScrollH(int v);
    int maxScrollH() const;
    int scrollV() const { return scrollV_; }
    void setScrollV(int v);
    int maxScrollV() const;
    int bottomScrollV() const;

    // ---- selection ----
    int selectionBeginIndex() const { return std::min(anchor_, caret_); }
    int selectionEndIndex() const { return std::max(anchor_, caret_); }
    int caretIndex() const { return caret_; }
    // Clamped to the text; the caret goes to endIndex.
    void setSelection(int beginIndex, int endIndex);
    std::string selectedText() const;

    // ---- display list hooks ----
    bool isFocusable() const override;
    bool dispatchEvent(std::shared_ptr<Event> event) override;
    Rectangle contentBounds(const Matrix& m, bool withStrokes) const override;
    bool contentHitTest(double x, double y) const override;
    void renderContent(cairo_t* cr, const Matrix& m, const ColorTransform& ct, bool coverage) const override;

private:
    // What changed, for the work after a change.
    enum Change : unsigned { Content = 1, Layout = 2, Look = 4 };
    void changed(unsigned what);
    const TextLayout& layout() const;
    void applyAutoSize();
    void clampScroll(bool notify);
    void notifyScroll(int oldH, int oldV);
    bool hasFocus() const;
    bool editable() const;

    // Text changes, in UTF-16 units with one format id for the inserted units.
    void replaceRange(int begin, int end, const std::u16string& text, uint32_t formatId);
    uint32_t formatIdOf(const TextFormat& complete);
    void compactFormats();
    const TextFormat& formatAt(int unit) const;
    TextFormat lastFormat() const;
    int paragraphStart(int unit) const;
    int paragraphEnd(int unit) const;

    // Geometry of the layout inside the box.
    double availableWidth() const;
    double lineLeft(int line) const;  // x of the line's origin in field coordinates
    double lineTop(int line) const;   // y of the line's top in field coordinates
    double scrollTop() const;

    // User editing.
    void onKeyDown(const KeyboardEvent& e);
    void onTextInput(const TextEvent& e);
    void onMouseDown(const MouseEvent& e);
    void onMouseWheel(const MouseEvent& e);
    void onClick(const MouseEvent& e);
    void dragTo(double stageX, double stageY);
    void endDrag();
    bool userInsert(std::u16string text);
    void userDelete(int begin, int end);
    void moveCaret(int to, bool extend);
    void scrollToCaret();
    int caretAtPoint(double x, double y) const;
    int previousCursor(int unit) const;
    int nextCursor(int unit) const;
    int wordStartBefore(int unit) const;
    int wordEndAfter(int unit) const;
    bool allowed(char32_t c) const;
    void copyToClipboard() const;

    std::u16string text_;
    mutable std::u16string shown_;  // bullets for a password field
    std::vector<uint32_t> formatIds_;
    std::vector<TextFormat> formats_;
    TextFormat defaultFormat_;
    std::shared_ptr<StyleSheet> styleSheet_;

    std::string type_ = TextFieldType::DYNAMIC;
    bool selectable_ = true;
    bool multiline_ = false;
    bool wordWrap_ = false;
    bool displayAsPassword_ = false;
    std::string autoSize_ = TextFieldAutoSize::NONE;
    bool embedFonts_ = false;
    bool background_ = false;
    uint32_t backgroundColor_ = 0xFFFFFF;
    bool border_ = false;
    uint32_t borderColor_ = 0x000000;
    int maxChars_ = 0;
    std::optional<std::string> restrict_;
    bool condenseWhite_ = false;
    bool alwaysShowSelection_ = false;
    bool mouseWheelEnabled_ = true;
    bool useRichTextClipboard_ = false;
    std::string antiAliasType_ = "normal";
    std::string gridFitType_ = "pixel";
    double sharpness_ = 0;
    double thickness_ = 0;

    double boxWidth_ = 100;
    double boxHeight_ = 100;
    int scrollH_ = 0;
    int scrollV_ = 1;
    int anchor_ = 0;
    int caret_ = 0;
    double goalX_ = -1;  // caret x kept across up/down moves

    mutable std::unique_ptr<TextLayout> layout_;
    mutable bool layoutValid_ = false;
    mutable uint64_t layoutGeneration_ = 0;

    // Pointer selection in progress.
    bool dragging_ = false;
    std::vector<ListenerId> dragListeners_;
    std::weak_ptr<EventDispatcher> dragStage_;
    double lastPressTime_ = -1e9;
    double lastPressX_ = 0, lastPressY_ = 0;
    int pressCount_ = 0;
};

using TextFieldPtr = std::shared_ptr<TextField>;

}  // namespace aeris
