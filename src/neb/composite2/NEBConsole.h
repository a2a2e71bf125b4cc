#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "neb/core/NEBConsoleInterface.h"
#include "neb/view/NEBView.h"

namespace aeris {
class Bitmap;
class BitmapData;
class Shape;
class TextField;
}  // namespace aeris

namespace neb {

class NEBDragMessage;

// One paragraph of the console: its first offset and its length without the line break
// that ends it; textWidth is the measured width + 4 (0 when empty).
struct NEBParagraphInfo {
    std::int32_t charPos = 0;
    std::int32_t charLength = 0;
    Value syntaxData = Value::map();
    double textWidth = 0;
};

// A read-only scrolling text: paragraphs separated by single carriage returns, one line
// each, no wrapping, one font with 64 tab stops. Offsets count UTF-16 code units, as the
// runtime's text fields do; the text is handed in and out as UTF-8.
//
// The records always cover the text: record i+1 starts one past the end of record i (the
// break), there is one more record than breaks, and
//   content width  = max(defMinWidth, widest textWidth) + leftIndent,
//   content height = records x paragraphHeight + 2 x verticalMargin,
// paragraph i's row starting at y = verticalMargin + i x paragraphHeight.
//
// The visible rows are cached in one bitmap the size of the view; a scroll along one axis
// moves the pixels and draws only the uncovered strip. Selection rectangles live in a
// translucent shape above it; an empty selection draws nothing (no caret).
//
// Pointer: press places, a quick second press selects a word (letters of every script,
// digits and "_" make words), a third the paragraph; shift extends from the anchor; a
// slow press on the selection drags it out with its own clipboard ("neb:text" and the
// console under "tcTextView"), leaving the general clipboard alone. Commands: "copy" (line
// feeds for the line breaks, as other programs expect), "selectall", "cleartext", and the
// context-menu items of contextMenuItems().
//
// appendText keeps at most maxChars units: it cuts a tenth of the maximum more than
// needed from the start, so trimming happens rarely; an append longer than the maximum
// keeps its own last maxChars units. CR LF and lone LF arriving through setText or
// appendText become one CR.
class NEBConsole : public NEBView, public NEBConsoleInterface {
public:
    static constexpr std::int32_t CURSOR_WIDTH = 2;
    static constexpr std::int32_t TRAVEL_SHIFT = 1;
    static constexpr std::int32_t TRAVEL_WORD = 2;
    static constexpr std::int32_t TRACK_SELECT_CHAR = 0;
    static constexpr std::int32_t TRACK_SELECT_WORD = 1;
    static constexpr std::int32_t TRACK_SELECT_LINE = 2;
    static constexpr std::int32_t TRACK_SELECT_DRAG = 3;
    static constexpr const char* SELECTOR_CLEARTEXT = "cleartext";
    static constexpr const char* FORMAT_TEXTVIEW = "tcTextView";
    static constexpr const char* CONTEXTMENU_TEST_SELECTOR = "NEBContextMenuTest";
    static constexpr const char* CONTEXTMENU_SETUP_SELECTOR = "NEBContextMenuSetup";
    // Entry k is '0' for a word character of code k, '1' for a break.
    static const char* const cWordBreakLUT;

    // One item the console adds to the context menu (the title a localisation key).
    struct ContextMenuItem {
        std::string title;
        std::string selector;
        bool separatorBefore = false;
    };

    NEBConsole();
    ~NEBConsole() override;

    std::string get_text() const;
    std::int32_t get_selectionStart() const { return iSelStart; }
    std::int32_t get_selectionEnd() const { return iSelEnd; }
    const std::vector<NEBParagraphInfo>& get_paragraphInfos() const { return iParagraphInfos; }
    std::uint32_t get_backColor() const { return iBackColor; }
    void set_backColor(std::uint32_t color) { iBackColor = color; }
    std::uint32_t get_textColor() const { return iTextColor; }
    void set_textColor(std::uint32_t color) { iTextColor = color; }
    const std::string& get_textFont() const { return iTextFont; }
    void set_textFont(const std::string& font) { iTextFont = font; }
    double get_textSize() const { return iTextSize; }
    void set_textSize(double size) { iTextSize = size; }
    std::uint32_t get_selectionColor() const { return iSelectionColor; }
    void set_selectionColor(std::uint32_t color) { iSelectionColor = color; }
    std::int32_t get_numTabs() const { return iTabSize; }
    void set_numTabs(std::int32_t size) { iTabSize = size; }
    std::int32_t get_maxChars() const { return iMaxChars; }
    void set_maxChars(std::int32_t chars) { iMaxChars = chars; }
    bool get_canDragText() const { return iCanDragText; }
    void set_canDragText(bool can) { iCanDragText = can; }
    double get_paragraphHeight() const { return iParagraphHeight; }
    double get_verticalMargin() const { return iVerticalMargin; }
    double get_leftIndent() const { return iLeftIndent; }
    std::int32_t get_tabWidth() const { return iTabWidth; }
    std::int32_t get_mouseSelectMode() const { return iMouseSelectMode; }
    // The drag in progress; null once it is released.
    const std::shared_ptr<NEBDragMessage>& get_dragMessage() const { return iDragMessage; }
    const std::shared_ptr<aeris::BitmapData>& get_bitmapData() const { return iBitmapData; }
    const std::shared_ptr<aeris::Shape>& get_selectionLayer() const { return iSelectionLayer; }

    // ---- NEBConsoleInterface ----
    void appendText(const std::string& text) override;
    // Also empties the selection.
    void clearText() override;
    void openConsoleWindow() override;

    // ---- text and layout ----
    // Keeps the last maxChars units; the selection offsets stay as they are.
    void setText(const std::string& text);
    static std::u16string filterLineBreaks(std::u16string_view text);
    void layoutText();
    // The paragraph holding the offset (a break and the text's end belong to the one before;
    // offsets beyond the text give the last).
    std::int32_t getParIndexForOffset(std::int32_t offset) const;
    // View coordinates of the rows from start's paragraph to end's (end -1: one row).
    aeris::Rectangle getParagraphRect(std::int32_t start, std::int32_t end = -1);
    // The caret rectangle in view coordinates; none when the field measures no character.
    std::optional<aeris::Rectangle> getCharBoundsForOffset(std::int32_t offset);
    bool scrollToOffset(std::int32_t offset);
    bool scrollToNiceOffset(std::int32_t offset);
    void updateTextStyle();
    // Redraws the rows meeting `rect` (view coordinates), all of them without one.
    void updateViewPixmap(const std::optional<aeris::Rectangle>& rect = std::nullopt);
    void updateSelection();

    // ---- edits in place (no redraw, no selection change) ----
    bool insertText(const std::string& text, std::int32_t offset = -1);
    void insertChar(const std::string& text, std::int32_t offset = -1);
    bool removeText(std::int32_t start = -1, std::int32_t end = -1);
    void updateParagraph(std::int32_t index, std::int32_t delta);
    void updateParagraphOffsets(std::int32_t from, std::int32_t delta);

    // ---- selection ----
    void setSelection(std::int32_t start, std::int32_t end = -1);
    std::int32_t getWordOffset(std::int32_t offset, bool backward) const;
    std::int32_t getCharOffsetForPoint(const aeris::Point& point);
    std::vector<ContextMenuItem> contextMenuItems() const;

    // ---- overrides ----
    void readXML() override;
    void postCreate() override;
    bool msgCopy(const std::shared_ptr<NEBControlMessage>& message) override;
    bool msgSelectAll(const std::shared_ptr<NEBControlMessage>& message) override;
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override;
    void resizeView(double width, double height) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<NEBEventMessage>& msg) override;
    std::string getCursorForPoint(const aeris::Point& point) override;
    void getContentSize(Value& size) override;
    void scrollContent() override;

    std::string className() const override { return "NEBConsole"; }

protected:
    void construct(const aeris::XML& xml) override;

    // Puts units [begin, begin + length) of the text into the hidden field.
    void renderParagraph(const NEBParagraphInfo& info);
    double measureParagraph(const NEBParagraphInfo& info);
    // The content size from every record.
    void recomputeContentSize();
    // Sets a record's width, keeping the widest one known without a pass over the list.
    void setParagraphWidth(NEBParagraphInfo& info, double width);
    bool isBreakAt(std::int32_t offset) const;
    bool pointOverSelection(const aeris::Point& point) const;
    void startTextDrag(const aeris::Point& point, const std::shared_ptr<NEBEventMessage>& msg);
    // The rows [first, last) that meet a band of the view and the top of the first.
    void rowsFor(double top, double height, std::int32_t& first, std::int32_t& last, double& rowTop) const;
    void replaceBitmap();

    std::u16string iText;
    std::vector<NEBParagraphInfo> iParagraphInfos;
    double iTextWidth = 0;
    double iTextHeight = 0;
    double iWidestParagraph = 0;
    bool iWidestStale = false;
    double iVerticalMargin = 4;
    double iParagraphHeight = 0;
    double iLeftIndent = 6;
    std::int32_t iMaxChars = 500000;
    std::vector<double> iTabArray;
    std::int32_t iTabSize = 4;
    std::int32_t iTabWidth = 0;
    std::int32_t iSelStart = 0;
    std::int32_t iSelEnd = 0;
    std::int32_t iSelAnchor = 0;
    bool iSelectionChanged = false;
    std::uint32_t iBackColor = 0xFFFFFFFF;
    std::uint32_t iTextColor = 0;
    std::string iTextFont = "Courier";
    double iTextSize = 12;
    std::uint32_t iSelectionColor = 0;
    bool iCanDragText = true;
    std::int32_t iMouseSelectMode = TRACK_SELECT_CHAR;
    std::int32_t iLastSelOffset = 0;
    std::int32_t iLastClickTime = 0;
    bool iClicked = false;
    std::int32_t iClickCount = 0;
    std::shared_ptr<NEBDragMessage> iDragMessage;
    std::shared_ptr<aeris::BitmapData> iBitmapData;
    std::shared_ptr<aeris::Bitmap> iBitmap;
    std::shared_ptr<aeris::Shape> iSelectionLayer;
    aeris::Point iBitmapScrollPos;
    std::shared_ptr<aeris::TextField> iRenderTextField;
    // The text the field holds now (valid while it holds a paragraph).
    std::u16string iRenderedText;
    bool iRenderedValid = false;
};

}  // namespace neb
