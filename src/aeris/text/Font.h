#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Object.h"

namespace aeris {

// A font face: one registered from a font file shipped with the application (embedded)
// or one installed on the system (device).
//
// An embedded face is made from its file (Font::fromFile) and registered once with
// registerFont; text fields with embedFonts on then find it by fontName. fontName is the
// family name inside the file unless the registration gives another one, so that a
// shipped face can stand in for the family name the interface asks for.
//
// Device faces are found through fontconfig. The names "_sans", "_serif" and
// "_typewriter" stand for the system's default sans-serif, serif and monospaced faces,
// and a family that is not installed falls back to the system's nearest match.
class Font : public Object {
public:
    // Reads the face in a font file. fontName empty: the family name in the file.
    // Raises ArgumentError when the file is missing or holds no font.
    static std::shared_ptr<Font> fromFile(const std::string& path, const std::string& fontName = "");

    // Makes the face available to text fields with embedFonts on. Registering the same
    // file under the same name again does nothing.
    static void registerFont(const std::shared_ptr<Font>& font);
    // The file of an installed face of `family` (for registering a system package's face
    // under an interface name without shipping a copy); empty when none is installed.
    static std::string deviceFontFile(const std::string& family, bool bold = false, bool italic = false);
    // The registered faces, and with `enumerateDeviceFonts` the system's faces too.
    static std::vector<std::shared_ptr<Font>> enumerateFonts(bool enumerateDeviceFonts = false);

    const std::string& fontName() const { return fontName_; }
    const std::string& fontStyle() const { return fontStyle_; }  // FontStyle
    const std::string& fontType() const { return fontType_; }    // FontType
    // The family name the file itself gives (equal to fontName unless renamed).
    const std::string& familyName() const { return family_; }
    const std::string& path() const { return path_; }
    // Whether the face has a glyph for every character of the UTF-8 text.
    bool hasGlyphs(const std::string& text) const;

    std::string className() const override { return "Font"; }

    Font(std::string path, std::string fontName, std::string family, std::string fontStyle, std::string fontType);
    ~Font() override;

private:
    void takeCharSet(void* pattern);

    std::string path_;
    std::string fontName_;
    std::string family_;
    std::string fontStyle_;
    std::string fontType_;
    struct CharSet;
    std::shared_ptr<CharSet> chars_;
};

using FontPtr = std::shared_ptr<Font>;

}  // namespace aeris
