#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/display/Matrix.h"
#include "aeris/display/Rectangle.h"

namespace aeris {

class SvgDrawing;

// A text element of the artwork, as the TextField it becomes.
struct ArtworkText {
    std::string text;  // lines separated by "\n"
    std::string font = "_sans";
    double size = 16;
    uint32_t color = 0x000000;
    double alpha = 1;
    bool bold = false;
    bool italic = false;
    std::string anchor = "start";  // start, middle or end of the line at x
    double x = 0;                  // the anchor point on the first baseline
    double y = 0;
    std::optional<double> width;  // the box, when the artwork gives one
    std::optional<double> height;
    bool input = false;
    bool wordWrap = false;
    bool operator==(const ArtworkText&) const = default;
};

struct ArtworkClipData;

// One thing a frame shows, in drawing order.
struct ArtworkPiece {
    enum class Kind {
        Drawing,   // vector artwork drawn by librsvg
        Text,      // a TextField
        Clip,      // a named group: a clip of its own, with frames or one
        Instance,  // a clip of another artwork file
    };
    Kind kind = Kind::Drawing;
    std::string name;  // empty for unnamed drawing and text
    Matrix matrix;     // placement in the clip
    std::shared_ptr<const SvgDrawing> drawing;
    std::shared_ptr<const ArtworkText> text;
    std::shared_ptr<const ArtworkClipData> clip;
    std::string instanceOf;
};

struct ArtworkFrame {
    std::string label;
    std::vector<ArtworkPiece> pieces;
};

struct ArtworkClipData {
    std::vector<ArtworkFrame> frames;
    std::optional<Rectangle> scale9Grid;
};

// One artwork file: an SVG document whose top-level groups are the frames of a clip.
//
//  - Frames: every top-level <g> is a frame, in document order; data-label names it.
//    A document without top-level groups is one frame of everything it draws.
//  - Named children: a direct child of a frame with an id is a child of that name. Ids
//    are unique in a file, so a name shown in several frames is written name--anything
//    in the others (the part from "--" on is not part of the name).
//  - A named <text> becomes a TextField (font-family, font-size, fill, font-weight,
//    font-style, text-anchor, opacity; data-width/data-height give the box, data-type
//    "input" makes it editable, data-wrap "true" wraps words). Unnamed text directly in a
//    frame becomes an unnamed TextField.
//  - A named <g> becomes a child clip: with data-frames its direct <g> children are its
//    frames, otherwise its content is its one frame; its named children are reached as
//    "group.child". A named <g data-clip="otherId"/> is a clip of another artwork file.
//  - Anything else named (rect, path, use, image ...) is a child drawing; unnamed
//    elements in a row draw as one unnamed child. A named element's transform is its
//    placement (x, y, scale, rotation); everything else keeps its SVG meaning.
//  - data-scale9-grid="x y w h" on the root or a named group sets the clip's scale9Grid.
//  - <defs> and <style> serve every frame; images must be embedded (data: URLs).
//
// Main thread only (drawings hold librsvg handles).
class ArtworkDocument {
public:
    // Raises ArgumentError, naming the clip and the fault, for a document that cannot be
    // read as artwork.
    static std::shared_ptr<const ArtworkDocument> parse(const std::string& id, const std::string& svg);
    // Raises ArgumentError for a missing or unreadable file too.
    static std::shared_ptr<const ArtworkDocument> load(const std::string& id, const std::filesystem::path& file);

    const std::string& id() const { return id_; }
    const std::shared_ptr<const ArtworkClipData>& clip() const { return clip_; }
    // Things that load but are probably mistakes (drawing outside any frame, ids inside
    // unnamed groups that no code can reach).
    const std::vector<std::string>& warnings() const { return warnings_; }

    ArtworkDocument(std::string id, std::shared_ptr<const ArtworkClipData> clip, std::vector<std::string> warnings);

private:
    std::string id_;
    std::shared_ptr<const ArtworkClipData> clip_;
    std::vector<std::string> warnings_;
};

// Parses an SVG transform list ("translate(10 5) rotate(45)"); nullopt when malformed.
std::optional<Matrix> parseSvgTransform(const std::string& text);

}  // namespace aeris
