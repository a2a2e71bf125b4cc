#pragma once

#include <memory>

#include "aeris/display/DisplayObject.h"
#include "aeris/text/GObjectPtr.h"

typedef struct _PangoLayout PangoLayout;

namespace aeris {

class TextBlock;

// One line the text engine broke out of a TextBlock, shown as a display object: its
// origin is the left end of its baseline, so it spans from −ascent to +descent in y and
// from 0 to textWidth in x; its bounds are those logical extents joined with the ink that
// reaches past them, so that they hold every pixel it draws. Made only by
// TextBlock::createTextLine.
class TextLine : public DisplayObject {
public:
    std::string className() const override { return "TextLine"; }

    double ascent() const { return ascent_; }
    double descent() const { return descent_; }
    double textWidth() const { return textWidth_; }
    double textHeight() const { return ascent_ + descent_; }
    // The line's first byte of the block's UTF-8 text and its length in bytes, the
    // paragraph break after it included.
    int textBlockBeginIndex() const { return begin_; }
    int rawTextLength() const { return length_; }
    std::shared_ptr<TextBlock> textBlock() const { return block_.lock(); }
    std::shared_ptr<TextLine> previousLine() const { return previous_.lock(); }
    std::shared_ptr<TextLine> nextLine() const { return next_.lock(); }

    Rectangle contentBounds(const Matrix& m, bool withStrokes) const override;
    Rectangle inkBounds(const Matrix& m) const override;
    bool contentHitTest(double x, double y) const override;
    void renderContent(cairo_t* cr, const Matrix& m, const ColorTransform& ct, bool coverage) const override;

    TextLine(GObjectPtr<PangoLayout> layout, int begin, int length, std::uint32_t color, double alpha);
    ~TextLine() override;

private:
    friend class TextBlock;
    GObjectPtr<PangoLayout> layout_;
    int begin_;
    int length_;
    std::uint32_t color_;
    double alpha_;
    double ascent_ = 0, descent_ = 0, textWidth_ = 0;
    Rectangle ink_;
    std::weak_ptr<TextBlock> block_;
    std::weak_ptr<TextLine> previous_, next_;
};

}  // namespace aeris
