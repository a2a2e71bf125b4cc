#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "aeris/text/GObjectPtr.h"
#include "aeris/text/TextFormat.h"

typedef struct _PangoLayout PangoLayout;
typedef struct _cairo cairo_t;

namespace aeris {

class ColorTransform;

// The Pango layout of a text field's text: lines, their metrics and the geometry of
// characters, in the text's own space (the first line's top-left at 0,0; no gutter,
// alignment or scrolling, which the field adds). Positions are UTF-16 code units of the
// text; "\r" separates paragraphs.
class TextLayout {
public:
    struct Line {
        int begin = 0;      // first unit
        int end = 0;        // one past the last unit, the paragraph break left out
        int next = 0;       // first unit of the next line (end of text for the last)
        int paragraph = 0;  // first unit of the line's paragraph
        double x = 0;       // where the line starts (first-line indent)
        double y = 0;       // top of the line
        double width = 0;
        double ascent = 0;
        double descent = 0;
        double leading = 0;
    };

    // Every unit's format is formats[formatIds[unit]], a complete format. `lastFormat`
    // measures empty lines (an empty text, or the line after a final break); paragraph
    // properties come from each paragraph's first character. wrapWidth < 0: no wrapping.
    struct Input {
        const std::u16string* text = nullptr;
        const std::vector<uint32_t>* formatIds = nullptr;
        const std::vector<TextFormat>* formats = nullptr;
        TextFormat lastFormat;
        bool embedFonts = false;
        double wrapWidth = -1;
    };

    TextLayout();
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    void build(const Input& in);

    const std::vector<Line>& lines() const { return lines_; }
    double textWidth() const { return textWidth_; }
    double textHeight() const { return textHeight_; }
    int length() const { return static_cast<int>(unitByte_.size()) - 1; }

    int lineOf(int unit) const;
    // The line whose band holds y (clamped to the first and last line).
    int lineAtY(double y) const;
    // The character box of a unit: x and width from Pango, y and height the line's.
    struct Box {
        double x, y, width, height;
    };
    Box charBox(int unit) const;
    // The unit under x on a line, or -1 when x lies beyond the line's characters.
    int charAt(int line, double x) const;
    // The caret position nearest to x on a line.
    int caretAt(int line, double x) const;
    double caretX(int unit) const;
    // The x spans covering units [begin, end) on a line.
    std::vector<std::pair<double, double>> spans(int line, int begin, int end) const;

    bool isCursorPosition(int unit) const;
    bool isWordStart(int unit) const;
    bool isWordEnd(int unit) const;

    // Draws a line with its left end at x and its baseline at y, colours passed through
    // `ct`; `coverage` draws opaque black (for masks).
    void drawLine(cairo_t* cr, int line, double x, double baseline, const ColorTransform& ct, bool coverage) const;

private:
    void applyAttributes(const ColorTransform& ct, bool coverage) const;
    int byteToUnit(int byte) const;

    GObjectPtr<PangoLayout> layout_;
    Input input_;
    std::vector<int> unitByte_;   // byte offset of every unit, and the end
    std::vector<int> charUnit_;   // unit of every code point, and the end
    std::vector<uint8_t> flags_;  // per unit: cursor position, word start, word end
    std::vector<Line> lines_;
    double textWidth_ = 0;
    double textHeight_ = 0;
    mutable std::string colorKey_;
};

}  // namespace aeris
