#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "editor/text/QKFontUtils.h"

namespace fonttest {

// Every call a glyph drawing makes, as text: "M x y", "L x y", "Q cx cy x y", "F colour
// alpha", "E".
class RecordingTarget final : public editor::text::QKVectorTarget {
public:
    std::vector<std::string> calls;
    void moveTo(double x, double y) override { add("M", {x, y}); }
    void lineTo(double x, double y) override { add("L", {x, y}); }
    void curveTo(double cx, double cy, double x, double y) override { add("Q", {cx, cy, x, y}); }
    void beginFill(std::uint32_t colour, double alpha) override { add("F", {double(colour), alpha}); }
    void endFill() override { calls.push_back("E"); }

private:
    void add(const char* op, std::initializer_list<double> values) {
        std::string text = op;
        for (double v : values) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, " %g", v);
            text += buffer;
        }
        calls.push_back(text);
    }
};

// One font of the built-in font list.
struct ListedFont {
    std::string fontName, resourceName, path;
    editor::text::QKFontOffsets offsets;
    bool isOTF = false;
};
// The font list the build writes (the fonts' CMF files beside it).
std::vector<ListedFont> builtInFonts();
// One font element of a font list.
ListedFont listedFont(const std::string& markup, const std::string& folder);

// The font tool's small CFF font (made once per run): its OpenType bytes and its entry,
// whose otf position is 8 + the tool's prefix (the body starts with the prefix).
struct TinyFont {
    std::vector<std::uint8_t> otf;
    std::vector<std::uint8_t> prefix;
    ListedFont entry;
    // A CMF file of the (possibly changed) OpenType bytes.
    std::vector<std::uint8_t> cmf(const std::vector<std::uint8_t>& otfBytes) const;
};
const TinyFont& tinyFont();

std::vector<std::uint8_t> fileBytes(const std::string& path);
aeris::ByteArrayPtr byteArray(const std::vector<std::uint8_t>& bytes);
// A CFF INDEX of the given items (offSize 1 or 2, whichever fits).
std::vector<std::uint8_t> cffIndex(const std::vector<std::vector<std::uint8_t>>& items);
// A CMF file: "CWS", version 10, the length, and the zlib-compressed body.
std::vector<std::uint8_t> cmfFile(const std::vector<std::uint8_t>& body);
// The font tool's standard output for args.
std::string fontToolOutput(const std::string& args);

}  // namespace fonttest
