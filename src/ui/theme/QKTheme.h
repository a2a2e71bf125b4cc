#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "neb/theme/default/NEBDefaultTheme.h"
#include "utils/QKTableControlHelper.h"

namespace aeris {
class MovieClip;
class TextField;
}  // namespace aeris

namespace ui {

// The application's theme object: the user-interface font (name, bold name, embedded or
// device faces, size and vertical deltas, the smallest text-field height), the font sizes
// and text alphas, the view frame lines, and the pool of artwork clips that controls take
// and give back instead of making new ones.
//
// The font comes from the string table, read once the element and the family themes are
// built: the keys "$$$/private/QKThemeFontMac/..." where the runtime's system description
// holds "Mac", the ".../QKThemeFontWin/..." keys elsewhere (Linux among them). On Android
// (the framework's os, through utils::QKRuntime) the size delta and the height grow by 1.
// With the font embedded, postCreate registers the font resources "nebUIFont" and
// "nebUIBoldFont".
//
// Element attributes "smallFontSize", "normalFontSize", "largeFontSize",
// "disabledFontAlpha", "hiliteFontAlpha", "selectedFontAlpha" and "fontHeight" replace the
// defaults 9, 10, 12, 0.3, 0.8, 0.9 and 22; so do the string table's size and y deltas
// (default 0). An empty text gives 0; a text that is no number keeps the default.
//
// Main thread only.
class QKTheme : public neb::NEBDefaultTheme, public utils::QKApplicationThemeFonts {
public:
    // The device face for Japanese text on iOS.
    static constexpr const char* JAPANESE_SYSTEM_FONT_NAME = "Hiragino Kaku Gothic ProN";
    // The background colour that marks a text field as a copy made by cloneTextField:
    // setFontToTextField changes such a field in place.
    static constexpr std::uint32_t CLONE_MARKER = 0x123456;

    QKTheme() = default;

    // The running theme as the application's; the null-reference error when the running
    // theme is not one.
    static std::shared_ptr<QKTheme> instance();

    void readXML() override;
    void postCreate() override;

    virtual double get_fontSizeDelta() const { return iThemeFontSizeDelta; }
    virtual double get_fontYDelta() const { return iThemeFontYDelta; }
    virtual double get_fontHeight() const { return iThemeFontHeight; }
    // Neither applies the Japanese face of setFontToTextField.
    virtual std::string getStandardBoldFontName() const { return iThemeBoldFont; }

    // A new field that copies the given one (geometry, name, options, text, formats,
    // filters and look; no background) and carries the clone marker. Not added anywhere.
    static std::shared_ptr<aeris::TextField> cloneTextField(const aeris::TextField& field);
    // Gives the field the theme font at size + the size delta, regular or bold, and the
    // embedding flag; moves it down by the y delta the first time only. A field that is
    // no copy yet is replaced in its parent by a marked copy at its index and under its
    // name (callers fetch it again by name); the target is made at least fontHeight high
    // and, unless alpha is -1, takes the alpha: as its alpha with embedded fonts, as the
    // grey of black text with device fonts. Without a parent the field keeps the font and
    // the null-reference error follows.
    virtual void setFontToTextField(aeris::TextField& field, double size, double alpha, bool bold);
    void setStandardFont(aeris::TextField& field, double size, double alpha = -1) override;
    void setStandardBoldFont(aeris::TextField& field, double size, double alpha = -1) override;
    double fontHeight() const override { return get_fontHeight(); }
    double normalFontSize() const override { return get_normalFontSize(); }

    std::string className() const override { return "QKTheme"; }

    // The clip pool, by artwork resource id: the clip released last under the id comes
    // back first; without one, a new clip of the resource (the null-reference error when
    // no image resource has the id; null when its picture is no clip). The caller takes
    // a clip off the display list before releasing it. A clip already in the pool is not
    // pooled again, and each "image" holder of the clip and of its faces is emptied on
    // release, so the next owner never shows the last one's picture.
    static bool hasClip(const std::string& id);
    static std::shared_ptr<aeris::MovieClip> loadClip(const std::string& id);
    static void releaseClip(const std::shared_ptr<aeris::MovieClip>& clip, const std::string& id);
    // Empties the pool, as a new run starts.
    static void resetPoolForTesting();

protected:
    void readThemeFont() override;
    double numberAttribute(const char* name, double current) const override;

    std::string iThemeBoldFont;
    double iThemeFontHeight = 22;
};

}  // namespace ui
