#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace aeris {

// Character and paragraph formatting of text in a TextField. A value: copy it, change
// it and hand it back (setTextFormat, setDefaultTextFormat).
//
// Every field is optional. An unset field leaves that property alone when the format is
// applied; getTextFormat over a range leaves unset what differs within the range.
// Sizes, margins, indents, leading, letter spacing and tab stops are in pixels; colours
// are 0xRRGGBB.
//
// Character properties: font, size, color, bold, italic, underline, url, target,
// letterSpacing, kerning. The others are paragraph properties and always apply to
// whole paragraphs.
class TextFormat {
public:
    TextFormat() = default;
    explicit TextFormat(std::optional<std::string> font, std::optional<double> size = {},
                        std::optional<uint32_t> color = {}, std::optional<bool> bold = {},
                        std::optional<bool> italic = {}, std::optional<bool> underline = {},
                        std::optional<std::string> url = {}, std::optional<std::string> target = {},
                        std::optional<std::string> align = {}, std::optional<double> leftMargin = {},
                        std::optional<double> rightMargin = {}, std::optional<double> indent = {},
                        std::optional<double> leading = {});

    // Font family name, or a list of names separated by commas (the first present one
    // is used). "_sans", "_serif" and "_typewriter" name the system's default faces.
    std::optional<std::string> font;
    std::optional<double> size;
    std::optional<uint32_t> color;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;
    // A link: "event:<text>" makes a click send TextEvent.LINK with <text>.
    std::optional<std::string> url;
    std::optional<std::string> target;
    std::optional<double> letterSpacing;
    std::optional<bool> kerning;

    std::optional<std::string> align;  // TextFormatAlign
    std::optional<double> leftMargin;
    std::optional<double> rightMargin;
    std::optional<double> indent;       // first line of each paragraph
    std::optional<double> blockIndent;  // every line of the paragraph
    std::optional<double> leading;      // extra space below each line
    std::optional<bool> bullet;
    std::optional<std::vector<double>> tabStops;

    // The fields set in `other` replace this format's.
    void apply(const TextFormat& other);
    // Only the paragraph fields of `other`.
    void applyParagraph(const TextFormat& other);
    // Keeps the fields that are equal in both; the others become unset.
    void intersect(const TextFormat& other);
    bool hasParagraphFields() const;

    // The format of a new text field's text: every field set.
    static TextFormat defaults();

    bool operator==(const TextFormat& other) const = default;
};

}  // namespace aeris
