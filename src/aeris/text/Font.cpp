/*
 * Turns fontconfig patterns into Font objects, from one file or from a listing of the system's
 * faces. Both ways share the helper that reads family and style, and then copy the pattern's
 * character set so that glyph questions can be answered after the pattern is gone. Registration
 * itself is left to FontLibrary, whose list also decides which files the device listing skips.
 */
#include "aeris/text/Font.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "aeris/core/Errors.h"
#include "aeris/text/FontLibrary.h"
#include "aeris/text/FontStyle.h"
#include "aeris/text/FontType.h"
#include "aeris/text/FontconfigPtr.h"

namespace aeris {

// Defined here so that the header needs no fontconfig type.
struct Font::CharSet {
    FcCharSetPtr set;
};

namespace {

// The string found belongs to the pattern, so it is copied out; a missing property gives an empty
// string.
std::string patternString(FcPattern* p, const char* object) {
    FcChar8* s = nullptr;
    if (FcPatternGetString(p, object, 0, &s) == FcResultMatch && s) return reinterpret_cast<const char*>(s);
    return {};
}

// A pattern without a weight or slant keeps the defaults and counts as regular. Demibold and
// heavier count as bold, and an oblique slant counts as italic, so several faces of a family can
// share one style.
std::string styleOf(FcPattern* p) {
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(p, FC_SLANT, 0, &slant);
    bool bold = weight >= FC_WEIGHT_DEMIBOLD;
    bool italic = slant != FC_SLANT_ROMAN;
    if (bold && italic) return FontStyle::BOLD_ITALIC;
    if (bold) return FontStyle::BOLD;
    if (italic) return FontStyle::ITALIC;
    return FontStyle::REGULAR;
}

std::shared_ptr<Font> fontOf(FcPattern* p, const std::string& path, const std::string& name, const char* type) {
    std::string family = patternString(p, FC_FAMILY);
    return std::make_shared<Font>(path, name.empty() ? family : name, family, styleOf(p), type);
}

}  // namespace

Font::Font(std::string path, std::string fontName, std::string family, std::string fontStyle, std::string fontType)
    : path_(std::move(path)),
      fontName_(std::move(fontName)),
      family_(std::move(family)),
      fontStyle_(std::move(fontStyle)),
      fontType_(std::move(fontType)) {}

Font::~Font() = default;

std::shared_ptr<Font> Font::fromFile(const std::string& path, const std::string& fontName) {
    // With the error code passed in, a path that cannot be examined reads as "not a regular file"
    // instead of raising a filesystem exception.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw ArgumentError("Font file not found: " + path, errorIds::INVALID_FONT);
    int count = 0;
    // Index 0 reads the first face of a collection file.
    FcPatternPtr p(FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &count));
    if (!p) throw ArgumentError("Not a font file: " + path, errorIds::INVALID_FONT);
    auto font = fontOf(p.get(), path, fontName, FontType::EMBEDDED);
    font->takeCharSet(p.get());
    if (font->family_.empty()) throw ArgumentError("Font without a family name: " + path, errorIds::INVALID_FONT);
    return font;
}

void Font::registerFont(const std::shared_ptr<Font>& font) {
    if (!font) throw ArgumentError("Font.registerFont: null font", errorIds::INVALID_FONT);
    FontLibrary::instance().add(font);
}

// The weight and slant are wishes, not conditions: a family with only a regular face can still
// answer a request for bold.
std::string Font::deviceFontFile(const std::string& family, bool bold, bool italic) {
    FcPatternPtr p(FcPatternCreate());
    FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(p.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(p.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // fontconfig expects both substitutions, in this order, before a match: the configuration's
    // rules first, then defaults for what is still unset.
    FcConfigSubstitute(nullptr, p.get(), FcMatchPattern);
    FcDefaultSubstitute(p.get());
    FcResult result;
    FcPatternPtr match(FcFontMatch(nullptr, p.get(), &result));
    // Only a face of the family asked for: fontconfig would otherwise answer any face.
    if (match && patternString(match.get(), FC_FAMILY) == family) return patternString(match.get(), FC_FILE);
    return {};
}

std::vector<std::shared_ptr<Font>> Font::enumerateFonts(bool enumerateDeviceFonts) {
    std::vector<std::shared_ptr<Font>> out = FontLibrary::instance().registered();
    if (!enumerateDeviceFonts) return out;
    // An empty pattern matches every face; the object set names the properties the listed patterns
    // will carry, so one left out here could not be read below.
    FcPatternPtr pat(FcPatternCreate());
    FcObjectSetPtr os(FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_FILE, FC_CHARSET, nullptr));
    FcFontSetPtr fs(FcFontList(nullptr, pat.get(), os.get()));
    std::set<std::pair<std::string, std::string>> seen;
    std::vector<std::shared_ptr<Font>> device;
    if (fs) {
        for (int i = 0; i < fs->nfont; ++i) {
            FcPattern* p = fs->fonts[i];
            std::string file = patternString(p, FC_FILE);
            // Registered files are part of the same configuration and would otherwise be listed a
            // second time as device faces.
            if (FontLibrary::instance().isRegisteredFile(file)) continue;
            auto f = fontOf(p, file, "", FontType::DEVICE);
            if (f->familyName().empty()) continue;
            // One face per name and style: a light and a regular face both come out as "regular",
            // and the first one listed stays.
            if (!seen.insert({f->fontName(), f->fontStyle()}).second) continue;
            f->takeCharSet(p);
            device.push_back(f);
        }
    }
    // Just the device faces are sorted; the registered ones stay in front in the order of their
    // registration.
    std::sort(device.begin(), device.end(), [](const FontPtr& a, const FontPtr& b) {
        return std::tie(a->fontName_, a->fontStyle_) < std::tie(b->fontName_, b->fontStyle_);
    });
    out.insert(out.end(), device.begin(), device.end());
    return out;
}

void Font::takeCharSet(void* pattern) {
    FcCharSet* cs = nullptr;
    if (FcPatternGetCharSet(static_cast<FcPattern*>(pattern), FC_CHARSET, 0, &cs) == FcResultMatch && cs) {
        chars_ = std::make_shared<CharSet>();
        // The set read above belongs to the pattern. FcCharSetCopy takes a reference of its own,
        // which keeps it alive once the pattern is destroyed.
        chars_->set.reset(FcCharSetCopy(cs));
    }
}

// Without a character set the answer is false, even for empty text; with one, empty text gives
// true.
bool Font::hasGlyphs(const std::string& text) const {
    if (!chars_ || !chars_->set) return false;
    const auto* s = reinterpret_cast<const FcChar8*>(text.data());
    int len = static_cast<int>(text.size());
    while (len > 0) {
        FcChar32 c = 0;
        int n = FcUtf8ToUcs4(s, &c, len);
        // Malformed or cut-off UTF-8 counts as a missing glyph, and stopping here also keeps the
        // loop from standing still.
        if (n <= 0) return false;
        if (!FcCharSetHasChar(chars_->set.get(), c)) return false;
        s += n;
        len -= n;
    }
    return true;
}

}  // namespace aeris
