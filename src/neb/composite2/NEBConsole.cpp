/*
 * Shows plain text as rows of equal height, drawn into one bitmap the size of the view, with the
 * selection on a shape above it. The text is held as UTF-16 and layoutText cuts it at line breaks
 * into rows that never wrap, so a row's position follows from its index, the row height and the
 * scroll offset. A single text field measures, draws and locates characters for whichever row was
 * last put into it. New text goes through layout, scroll update, drawing and selection in that
 * order, since each step reads what the one before has set. Scrolling moves the pixels already
 * drawn where it can and draws just the uncovered strip.
 */
#include "neb/composite2/NEBConsole.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/Conversions.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/core/Utf16.h"
#include "aeris/core/XML.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/LocaleText.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFieldAutoSize.h"
#include "aeris/text/TextFieldType.h"
#include "neb/core/NEBClipboard.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBDragMessage.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/theme/NEBTheme.h"
#include "neb/view/NEBWindow.h"

namespace neb {

namespace {

constexpr std::int32_t kConsoleQuickPressMs = 300;
// Length of iTabArray; updateTextStyle writes that many entries by index, so postCreate sizes the
// array first.
constexpr int kConsoleTabCount = 64;

bool isLineBreakUnit(char16_t c) { return c == u'\r' || c == u'\n'; }

// Hexadecimal with an optional 0x, or decimal; text that is no number gives 0.
std::int32_t consoleInteger(const std::string& text) {
    const double value = aeris::parseInt(text);
    return std::isnan(value) ? 0 : aeris::toInt32(value);
}

}  // namespace

const char* const NEBConsole::cWordBreakLUT =
    "11111111111111111111111111111111"
    "11111111111111110000000000111111"
    "10000000000000000000000000011110"
    "10000000000000000000000000011111";

// Starts with one empty row, because getParIndexForOffset takes size() - 1 and needs at least one
// entry even before a layout has run.
NEBConsole::NEBConsole() { iParagraphInfos.emplace_back(); }

NEBConsole::~NEBConsole() = default;

void NEBConsole::construct(const aeris::XML& xml) {
    auto theme = NEBTheme::get_instance();
    // Chosen before the base construct runs, so anything it calls already sees the theme's
    // colours. The background carries an alpha byte, as the bitmap is filled with it as ARGB; the
    // text colour is plain RGB.
    if (theme && theme->get_isDarkTheme()) {
        iBackColor = 0xFF666666;
        iTextColor = 0xFFFFFF;
    }
    iSelectionColor = theme ? static_cast<std::uint32_t>(theme->get_hiliteColor()) : 0;
    NEBView::construct(xml);
    iCanHaveFocus = true;
}

void NEBConsole::readXML() {
    NEBView::readXML();
    // Leaves the colour as it is when the attribute is absent.
    auto hex = [this](const char* name, std::uint32_t& into) {
        if (iXML.hasAttribute(name)) into = static_cast<std::uint32_t>(NEBTheme::parseHexColor(iXML.attribute(name)));
    };
    hex("color", iTextColor);
    hex("backColor", iBackColor);
    hex("selectionColor", iSelectionColor);
    if (iXML.hasAttribute("font")) iTextFont = iXML.attribute("font");
    if (iXML.hasAttribute("fontSize")) {
        const double size = aeris::parseFloat(iXML.attribute("fontSize"));
        iTextSize = std::isnan(size) ? 0 : size;
    }
    if (iXML.hasAttribute("tabSize")) iTabSize = consoleInteger(iXML.attribute("tabSize"));
    if (iXML.hasAttribute("maxChars")) iMaxChars = consoleInteger(iXML.attribute("maxChars"));
}

void NEBConsole::postCreate() {
    NEBView::postCreate();
    // The bitmap data has to exist before the Bitmap that displays it. iBitmap is still null here,
    // so replaceBitmap only creates the data.
    replaceBitmap();
    iBitmap = std::make_shared<aeris::Bitmap>(iBitmapData);
    iDrawContainer->addChild(iBitmap);
    iBitmapScrollPos = aeris::Point();
    // Never on the display list: it only measures and is drawn into the bitmap.
    iRenderTextField = std::make_shared<aeris::TextField>();
    iRenderTextField->setType(aeris::TextFieldType::DYNAMIC);
    iRenderTextField->setAutoSize(aeris::TextFieldAutoSize::LEFT);
    iRenderTextField->setBackground(false);
    iRenderTextField->setBorder(false);
    iTabArray.assign(kConsoleTabCount, 0);
    updateTextStyle();
    iSelectionLayer = std::make_shared<aeris::Shape>();
    // Added after the bitmap, so the translucent selection lies over the text.
    iDrawContainer->addChild(iSelectionLayer);
}

// Gives the view a fresh bitmap in its current size, at least 1 x 1 as an empty bitmap cannot be
// created. It holds background only, so a caller with text to show must follow with
// updateViewPixmap.
void NEBConsole::replaceBitmap() {
    if (iBitmapData) iBitmapData->dispose();
    iBitmapData = std::make_shared<aeris::BitmapData>(std::max(1, static_cast<int>(iWidth)),
                                                      std::max(1, static_cast<int>(iHeight)), true, iBackColor);
    if (iBitmap) iBitmap->setBitmapData(iBitmapData);
}

// Derives tab stops and row height from the font. The field is first given iTabSize spaces: if
// they measure 40, the stops are 40, 80, 120 and so on. Row widths measured earlier are not
// refreshed here.
void NEBConsole::updateTextStyle() {
    if (!iRenderTextField) return;
    aeris::TextFormat format(iTextFont, iTextSize, iTextColor & 0xFFFFFF);
    iRenderTextField->setDefaultTextFormat(format);
    // The field is about to hold measuring text instead of a row, so the cached row must not be
    // taken as still rendered.
    iRenderedValid = false;
    iRenderTextField->setText(std::string(static_cast<std::size_t>(std::max(iTabSize, 0)), ' '));
    iTabWidth = static_cast<std::int32_t>(std::lround(iRenderTextField->textWidth()));
    for (int k = 0; k < kConsoleTabCount; ++k) iTabArray[static_cast<std::size_t>(k)] = iTabWidth * (k + 1.0);
    format.tabStops = iTabArray;
    iRenderTextField->setDefaultTextFormat(format);
    iRenderTextField->setTextFormat(format);
    // A capital and a descender together give the full height of a line; every row uses this
    // height plus one.
    iRenderTextField->setText("Mg");
    iParagraphHeight = iRenderTextField->textHeight() + 1;
}

std::string NEBConsole::get_text() const { return aeris::toUtf8(iText); }

// ---- line breaks and the whole text ----

std::u16string NEBConsole::filterLineBreaks(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            if (i > 0 && text[i - 1] == u'\r') continue;
            out.push_back(u'\r');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Keeps the end of the text when it is too long: with iMaxChars 5, "abcdefgh" becomes "defgh". The
// limit applies before CR LF pairs shrink to one unit, so the stored text can be shorter still. A
// limit of zero or less leaves no text.
void NEBConsole::setText(const std::string& text) {
    std::u16string units = aeris::toUtf16(text);
    const auto max = static_cast<std::size_t>(std::max(iMaxChars, 0));
    if (units.size() > max) units.erase(0, units.size() - max);
    iText = filterLineBreaks(units);
    layoutText();
    updateScroll();
    updateViewPixmap();
    updateSelection();
}

void NEBConsole::clearText() {
    // The old offsets would point past the end of the emptied text, so they are reset before
    // setText redraws the selection.
    iSelStart = iSelEnd = iSelAnchor = 0;
    setText("");
}

void NEBConsole::openConsoleWindow() {
    if (auto window = getWindow()) window->showWindow(true);
}

// ---- layout ----

void NEBConsole::renderParagraph(const NEBParagraphInfo& info) {
    // Start and length are clamped to the text, so a row reaching past its end renders what is
    // there instead of throwing.
    const auto begin = std::min(static_cast<std::size_t>(std::max(info.charPos, 0)), iText.size());
    const std::u16string_view text =
        std::u16string_view(iText).substr(begin, static_cast<std::size_t>(std::max(info.charLength, 0)));
    // Measuring and then drawing the same row lays it out once.
    if (iRenderedValid && text == iRenderedText) return;
    iRenderedText.assign(text);
    iRenderedValid = true;
    iRenderTextField->setText(aeris::toUtf8(text));
}

double NEBConsole::measureParagraph(const NEBParagraphInfo& info) {
    if (info.charLength <= 0 || !iRenderTextField) return 0;
    renderParagraph(info);
    return iRenderTextField->textWidth() + 4;
}

// Rebuilds all rows from iText. The loop runs one step past the last unit to close the final row,
// so empty text gives one empty row and a trailing break adds another. "ab\rc" gives position 0
// with length 2 and position 3 with length 1; the break belongs to neither length.
void NEBConsole::layoutText() {
    iParagraphInfos.clear();
    const auto length = static_cast<std::int32_t>(iText.size());
    std::int32_t start = 0;
    for (std::int32_t i = 0; i <= length; ++i) {
        if (i < length && !isLineBreakUnit(iText[static_cast<std::size_t>(i)])) continue;
        NEBParagraphInfo info;
        info.charPos = start;
        info.charLength = i - start;
        info.textWidth = measureParagraph(info);
        iParagraphInfos.push_back(std::move(info));
        start = i + 1;
    }
    recomputeContentSize();
}

void NEBConsole::recomputeContentSize() {
    iWidestParagraph = 0;
    for (const auto& info : iParagraphInfos) iWidestParagraph = std::max(iWidestParagraph, info.textWidth);
    iWidestStale = false;
    iTextWidth = std::max(get_defMinWidth(), iWidestParagraph) + iLeftIndent;
    iTextHeight = static_cast<double>(iParagraphInfos.size()) * iParagraphHeight + 2 * iVerticalMargin;
}

// Binary search over rows sorted by position. A row also holds the offset just after its last
// character, where its break stands: in "ab\rc" offset 2 is in row 0 and offset 3 in row 1. An
// offset past the text ends at the last row.
std::int32_t NEBConsole::getParIndexForOffset(std::int32_t offset) const {
    auto holds = [&](std::size_t i) {
        const auto& r = iParagraphInfos[i];
        return r.charPos <= offset && offset <= r.charPos + r.charLength;
    };
    std::size_t lo = 0;
    std::size_t hi = iParagraphInfos.size() - 1;
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (holds(mid)) return static_cast<std::int32_t>(mid);
        if (offset < iParagraphInfos[mid].charPos)
            hi = mid;
        else
            lo = mid;
    }
    return static_cast<std::int32_t>(holds(lo) ? lo : hi);
}

aeris::Rectangle NEBConsole::getParagraphRect(std::int32_t start, std::int32_t end) {
    const std::int32_t p = getParIndexForOffset(start);
    aeris::Rectangle rect(0, p * iParagraphHeight + iVerticalMargin, std::max(iWidth, iTextWidth + iLeftIndent),
                          iParagraphHeight);
    // An end of -1 means the start row alone. With row height 15 and margin 2, rows 2 to 4 start
    // at 32 and end at 77, so the height is 45.
    if (end != -1) rect.height = (getParIndexForOffset(end) + 1) * iParagraphHeight + iVerticalMargin - rect.y;
    rect.x -= iScrollOffset.x;
    rect.y -= iScrollOffset.y;
    return rect;
}

// Gives the caret rectangle in view coordinates, or nothing when the field reports no bounds for
// the character. An empty row has no character to ask about and gets a fixed place at the indent.
std::optional<aeris::Rectangle> NEBConsole::getCharBoundsForOffset(std::int32_t offset) {
    const std::int32_t p = getParIndexForOffset(offset);
    const auto& r = iParagraphInfos[static_cast<std::size_t>(p)];
    aeris::Rectangle rect;
    if (r.charLength == 0) {
        rect = aeris::Rectangle(iLeftIndent + 2, p * iParagraphHeight + 1 + iVerticalMargin, CURSOR_WIDTH,
                                iParagraphHeight - 1);
    } else {
        renderParagraph(r);
        const std::int32_t column = offset - r.charPos;
        std::optional<aeris::Rectangle> bounds;
        // No character stands at the end of a row, so the caret takes the right edge of the last
        // one.
        if (column >= r.charLength) {
            bounds = iRenderTextField->getCharBoundaries(r.charLength - 1);
            if (bounds) bounds->x += bounds->width;
        } else {
            bounds = iRenderTextField->getCharBoundaries(std::max(column, 0));
        }
        if (!bounds) return std::nullopt;
        rect = aeris::Rectangle(bounds->x + iLeftIndent, iVerticalMargin + 1 + p * iParagraphHeight, CURSOR_WIDTH,
                                iParagraphHeight - 1);
    }
    rect.x -= iScrollOffset.x;
    rect.y -= iScrollOffset.y;
    return rect;
}

// Scrolls just far enough to bring the caret into view: in a view 100 high, a caret ending at 112
// scrolls by 12. Returns false when nothing had to move.
bool NEBConsole::scrollToOffset(std::int32_t offset) {
    const auto r = getCharBoundsForOffset(offset);
    if (!r) return false;
    bool scrolled = false;
    if (r->bottom() > iHeight) iScrollOffset.y += r->bottom() - iHeight, scrolled = true;
    if (r->y < 0) iScrollOffset.y += r->y, scrolled = true;
    if (r->right() > iWidth) iScrollOffset.x += r->right() - iWidth, scrolled = true;
    if (r->x < 0) iScrollOffset.x += r->x, scrolled = true;
    if (!scrolled) return false;
    scrollContent();
    updateScrollBars();
    return true;
}

bool NEBConsole::scrollToNiceOffset(std::int32_t offset) {
    const auto r = getCharBoundsForOffset(offset);
    if (!r) return false;
    // A caret outside the view is brought to the edge of the middle half, which leaves context
    // around it. In a view 100 high that half runs from 25 to 75, so a caret ending at 112 scrolls
    // by 37 and ends at 75.
    const aeris::Rectangle m(iWidth / 4, iHeight / 4, iWidth / 2, iHeight / 2);
    bool scrolled = false;
    if (r->bottom() > iHeight) iScrollOffset.y += r->bottom() - m.bottom(), scrolled = true;
    if (r->y < 0) iScrollOffset.y += r->y - m.y, scrolled = true;
    if (r->right() > iWidth) iScrollOffset.x += r->right() - m.right(), scrolled = true;
    if (r->x < 0) iScrollOffset.x += r->x - m.x, scrolled = true;
    if (!scrolled) return false;
    scrollContent();
    updateScrollBars();
    return true;
}

void NEBConsole::getContentSize(Value& size) {
    size.set("width", iTextWidth);
    size.set("height", iTextHeight);
}

// ---- drawing ----

void NEBConsole::rowsFor(double top, double height, std::int32_t& first, std::int32_t& last, double& rowTop) const {
    const double rows = static_cast<double>(iParagraphInfos.size());
    const double firstRow = std::floor((iScrollOffset.y + top - iVerticalMargin) / iParagraphHeight);
    const double lastRow = std::ceil((iScrollOffset.y + top + height - iVerticalMargin) / iParagraphHeight);
    first = static_cast<std::int32_t>(std::max(firstRow, 0.0));
    last = static_cast<std::int32_t>(std::clamp(lastRow, 0.0, rows));
    rowTop = first * iParagraphHeight + iVerticalMargin - iScrollOffset.y;
}

void NEBConsole::updateViewPixmap(const std::optional<aeris::Rectangle>& rect) {
    if (!iBitmapData || !iRenderTextField) return;
    const aeris::Rectangle area = rect.value_or(aeris::Rectangle(0, 0, iWidth, iHeight));
    iBitmapData->fillRect(area, iBackColor);
    std::int32_t first = 0, last = 0;
    double ty = 0;
    rowsFor(area.y, area.height, first, last, ty);
    const double tx = iLeftIndent - iScrollOffset.x;
    for (std::int32_t i = first; i < last; ++i, ty += iParagraphHeight) {
        const auto& info = iParagraphInfos[static_cast<std::size_t>(i)];
        if (info.charLength <= 0) continue;
        renderParagraph(info);
        // Passing rect as the clip keeps a partly covered row from being drawn again over pixels
        // outside the cleared area, which would thicken its smooth edges.
        iBitmapData->draw(iRenderTextField, aeris::Matrix(1, 0, 0, 1, tx, ty), std::nullopt, "", rect, false);
    }
}

void NEBConsole::scrollContent() {
    // Whole pixels only, since the bitmap is shifted by integers; a fraction would let old and new
    // rows drift apart.
    iScrollOffset.x = std::round(iScrollOffset.x);
    iScrollOffset.y = std::round(iScrollOffset.y);
    const double dx = iScrollOffset.x - iBitmapScrollPos.x;
    const double dy = iScrollOffset.y - iBitmapScrollPos.y;
    // True when exactly one axis moved, the case where a single strip is uncovered. Scrolling down
    // by 15 in a view 100 high shifts the pixels up by 15 and redraws from y 85. A move on both
    // axes, or by more than the view's size, redraws everything.
    if ((dx != 0) != (dy != 0)) {
        if (std::abs(dx) > iWidth || std::abs(dy) > iHeight) {
            updateViewPixmap();
        } else {
            aeris::Rectangle strip(0, 0, iWidth, iHeight);
            if (dx < 0) strip.width = -dx;
            if (dx > 0) strip.x = iWidth - dx, strip.width = dx;
            if (dy < 0) strip.height = -dy;
            if (dy > 0) strip.y = iHeight - dy, strip.height = dy;
            if (iBitmapData) iBitmapData->scroll(static_cast<int>(-dx), static_cast<int>(-dy));
            updateViewPixmap(strip);
        }
    } else if (dx != 0) {
        updateViewPixmap();
    }
    updateSelection();
    // Recorded last, because the distances above are measured from the position the bitmap was
    // drawn at.
    iBitmapScrollPos = iScrollOffset;
}

void NEBConsole::updateSelection() {
    if (!iSelectionLayer || !iRenderTextField) return;
    auto& g = iSelectionLayer->graphics();
    g.clear();
    if (iSelStart == iSelEnd) return;
    // An x of -1 marks that no block has begun; a real block starts at 0 or further right.
    aeris::Rectangle block(-1, 0, iWidth, 0);
    iSelectionLayer->setBlendMode("normal");
    std::int32_t first = 0, last = 0;
    double top = 0;
    rowsFor(0, iHeight, first, last, top);
    g.beginFill(iSelectionColor & 0xFFFFFF, 0.3);
    for (std::int32_t i = first; i < last; ++i, top += iParagraphHeight) {
        const auto& r = iParagraphInfos[static_cast<std::size_t>(i)];
        const std::int32_t end = r.charPos + r.charLength;
        if (end < iSelStart || r.charPos >= iSelEnd) continue;
        // Rows wholly inside the selection are adjacent, so they grow one rectangle instead of
        // being rendered and measured singly. In "ab\rcd\ref" with 1 to 7 selected, "cd" goes this
        // way, while the first and last rows need character bounds.
        if (iSelStart < r.charPos && end < iSelEnd) {
            if (block.x == -1) {
                block.x = std::max(iLeftIndent - iScrollOffset.x, 0.0);
                block.y = top;
                block.width = iWidth - block.x;
                block.height = iParagraphHeight;
            } else {
                block.height += iParagraphHeight;
            }
            continue;
        }
        renderParagraph(r);
        const double textEnd = (r.charLength > 0 ? iRenderTextField->textWidth() + 2 : 2) + iLeftIndent;
        double left = iSelStart == end ? textEnd : iLeftIndent;
        if (r.charPos < iSelStart) {
            if (auto b = iRenderTextField->getCharBoundaries(iSelStart - r.charPos)) left = b->x + iLeftIndent;
        }
        // A selection that runs on past this row covers its break too and is drawn to the far
        // right; one that ends exactly at the row's end stops at the text.
        double right = iSelEnd == end ? textEnd : std::max(iTextWidth, iWidth);
        if (iSelEnd < end) {
            if (auto b = iRenderTextField->getCharBoundaries(iSelEnd - r.charPos)) right = b->x + iLeftIndent;
        }
        const double x = std::max(left - iScrollOffset.x, 0.0);
        const double width = std::min(right - iScrollOffset.x, iWidth) - x;
        if (width > 0) g.drawRect(x, top, width, iParagraphHeight);
    }
    if (block.x != -1) g.drawRect(block.x, block.y, block.width, block.height);
    g.endFill();
}

void NEBConsole::resizeView(double width, double height) {
    const double w = std::max(width, iMinWidth);
    const double h = std::max(height, iMinHeight);
    if (w == iWidth && h == iHeight) return;
    iWidth = w;
    iHeight = h;
    // Before postCreate there is no bitmap, so just the size is kept and postCreate builds from
    // it. Rows do not wrap, so a new width calls for a redraw but no new layout.
    if (!iBitmap) return;
    replaceBitmap();
    updateViewPixmap();
    updateSelection();
}

}  // namespace neb
