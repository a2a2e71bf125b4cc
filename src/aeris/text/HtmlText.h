#pragma once

#include <string>
#include <utility>
#include <vector>

#include "aeris/text/TextFormat.h"

namespace aeris {

class StyleSheet;

// The runtime's HTML subset of text fields: <p align class>, <br>, <li>, <b>, <i>, <u>,
// <font face size color letterSpacing kerning>, <a href target>, <span class>,
// <textformat leading indent leftMargin rightMargin blockIndent tabStops>, character
// entities. Unknown tags are dropped with their text kept; the parser never fails.
class HtmlText {
public:
    struct Run {
        std::u16string text;
        TextFormat format;  // complete
    };

    // Runs of text with their formats, `base` (complete) under every tag. Paragraph breaks
    // are "\r"; without `multiline` paragraphs and breaks run together.
    static std::vector<Run> parse(const std::string& html, const TextFormat& base, const StyleSheet* styles,
                                  bool multiline, bool condenseWhite);

    // The HTML form of a text with one complete format per unit.
    static std::string generate(const std::u16string& text, const std::vector<uint32_t>& formatIds,
                                const std::vector<TextFormat>& formats, const TextFormat& emptyFormat);
};

}  // namespace aeris
