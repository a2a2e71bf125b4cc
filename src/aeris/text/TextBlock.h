#pragma once

#include <memory>
#include <vector>

#include "aeris/core/Object.h"

namespace aeris {

class TextElement;
class TextLine;

// The text engine's block: it breaks its content (one TextElement) into TextLines on
// Pango, one line per call, at word boundaries that fit the width (a word longer than
// the width breaks between characters), and at the text's own paragraph breaks ("\n",
// "\r", U+2029). Lines are laid out without hinting, so they measure alike at any scale.
// Main thread only.
class TextBlock : public Object {
public:
    std::shared_ptr<TextElement> content;

    // The line after `previousLine` (the first with none); null when the content is
    // used up, or empty, or `previousLine` is not one of this block's valid lines.
    // `lineOffset` and `fitSomething` are accepted as the runtime's; a line always holds
    // at least one character.
    std::shared_ptr<TextLine> createTextLine(const std::shared_ptr<TextLine>& previousLine = nullptr,
                                             double width = 1000000, double lineOffset = 0, bool fitSomething = false);
    std::shared_ptr<TextLine> firstLine() const { return lines_.empty() ? nullptr : lines_.front(); }
    std::shared_ptr<TextLine> lastLine() const { return lines_.empty() ? nullptr : lines_.back(); }
    // Drops the lines from `first` to `last` (both included) from the block; they keep
    // drawing wherever they are shown.
    void releaseLines(const std::shared_ptr<TextLine>& first, const std::shared_ptr<TextLine>& last);

    std::string className() const override { return "TextBlock"; }

private:
    std::vector<std::shared_ptr<TextLine>> lines_;
};

}  // namespace aeris
