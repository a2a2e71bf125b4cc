/*
 * Holds the Pango context that text is laid out with and the list of registered faces. Adding a
 * face puts its file into fontconfig, then tells the Pango font maps to look again, then raises
 * the generation number, so a layout cached under the old number can be recognised as stale. Name
 * resolution reads the same list to turn the names of a text format into families that Pango can
 * look up.
 */
#include "aeris/text/FontLibrary.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cctype>

#include "aeris/core/Errors.h"
#include "aeris/core/Sanitizer.h"
#include "aeris/display/CairoPtr.h"
#include "aeris/text/AsciiText.h"
#include "aeris/text/Font.h"
#include "aeris/text/FontStyle.h"

#if defined(AERIS_ASAN)
// fontconfig keeps the parts of its patterns as offsets from the pattern rather than as
// pointers, so the leak checker cannot see that the configuration still holds them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace aeris {

namespace {

// Only a font map built on fontconfig can be told of the change; another kind is left alone.
void refresh(PangoFontMap* map) {
    if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
}

}  // namespace

FontLibrary& FontLibrary::instance() {
    static FontLibrary library;
    return library;
}

FontLibrary::FontLibrary() {
    FcInit();
    // Registered files live only in the running configuration: a rescan would drop them.
    FcConfigSetRescanInterval(nullptr, 0);
    // A font map of its own, separate from Pango's default one. The context holds a reference to
    // it, so the local handle may go at the end of the constructor.
    GObjectPtr<PangoFontMap> map(pango_cairo_font_map_new());
    context_.reset(pango_font_map_create_context(map.get()));
    CairoFontOptionsPtr opts(cairo_font_options_create());
    cairo_font_options_set_hint_style(opts.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(opts.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(opts.get(), CAIRO_ANTIALIAS_GRAY);
    // Pango copies the options, so the local handle need not outlive the call.
    pango_cairo_context_set_font_options(context_.get(), opts.get());
    pango_context_set_round_glyph_positions(context_.get(), FALSE);
}

FontLibrary::~FontLibrary() = default;

bool FontLibrary::isRegisteredFile(const std::string& path) const {
    return std::any_of(registered_.begin(), registered_.end(),
                       [&](const std::shared_ptr<Font>& f) { return f->path() == path; });
}

// One file may be registered under several names: each pair of path and name gets an entry, while
// fontconfig receives the file only once.
void FontLibrary::add(const std::shared_ptr<Font>& font) {
    for (const auto& f : registered_)
        if (f->path() == font->path() && f->fontName() == font->fontName()) return;
    // This has to run before the face joins the list, since the list is what tells whether the
    // file is new. A failure throws with list and generation unchanged.
    if (!isRegisteredFile(font->path()) &&
        !FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(font->path().c_str())))
        throw ArgumentError("Font file could not be registered: " + font->path(), errorIds::INVALID_FONT);
    registered_.push_back(font);
    refresh(pango_context_get_font_map(context_.get()));
    // Other Pango users in the process (artwork text) see the face too.
    refresh(pango_cairo_font_map_get_default());
    ++generation_;
}

// Works name by name and keeps their order: "Foo, _sans" gives "Foo,sans-serif" when Foo is not
// registered.
std::string FontLibrary::resolveFamilies(const std::string& fontNames, bool embedded, bool bold, bool italic) const {
    std::string out;
    for (const std::string& name : listItems(fontNames, ',', " \t")) {
        std::string key = asciiLower(name), family;
        if (embedded) {
            // The face registered under the name whose style fits best.
            const char* want = bold && italic ? FontStyle::BOLD_ITALIC
                               : bold         ? FontStyle::BOLD
                               : italic       ? FontStyle::ITALIC
                                              : FontStyle::REGULAR;
            const Font* best = nullptr;
            for (const auto& f : registered_) {
                if (asciiLower(f->fontName()) != key) continue;
                // The first face under the name is the fallback, and an exact style match replaces
                // it. With several exact matches the last one registered wins.
                if (!best || f->fontStyle() == want) best = f.get();
            }
            if (best) family = best->familyName();
        }
        // Reached with no family when the lookup is for device fonts or the name is not
        // registered.
        if (family.empty()) {
            if (key == "_sans")
                family = "sans-serif";
            else if (key == "_serif")
                family = "serif";
            else if (key == "_typewriter")
                family = "monospace";
            else
                family = name;
        }
        if (!out.empty()) out += ",";
        out += family;
    }
    // A list with nothing but blanks and commas still yields a usable family.
    return out.empty() ? std::string("serif") : out;
}

}  // namespace aeris
