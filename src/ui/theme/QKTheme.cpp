/*
 * Supplies the application's fonts to the controls and keeps a pool of artwork clips for reuse.
 * Font settings come from the theme element and the string table, and each font call then applies
 * them to a text field, which is swapped for a marked copy the first time. The pool is shared by
 * the whole process, not held by a theme object: loadClip takes a clip out, releaseClip clears its
 * image holders and puts it back.
 */
#include "ui/theme/QKTheme.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Conversions.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/io/Capabilities.h"
#include "aeris/text/Font.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFormat.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NullReference.h"
#include "neb/resource/NEBFontResource.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKRuntime.h"

namespace ui {

namespace {

// A clip is in the set exactly while one of the idle lists holds it. The raw pointers stay valid
// because those lists own the clips, so both members must change together.
struct ClipPool {
    std::unordered_map<std::string, std::vector<std::shared_ptr<aeris::MovieClip>>> idle;
    // Every clip in `idle`, whatever its id.
    std::unordered_set<const aeris::MovieClip*> pooled;
};

ClipPool& clipPool() {
    // Built on the first call, so it does not depend on the order in which static objects are set
    // up.
    static ClipPool pool;
    return pool;
}

const aeris::ClassState::Entry kQKThemePoolState(&QKTheme::resetPoolForTesting);

// The text as a number; a text that is no number keeps the fallback (the empty text is 0).
double numberOr(const std::string& text, double fallback) {
    const double value = aeris::toNumber(text);
    return std::isnan(value) ? fallback : value;
}

void emptyImageHolder(const aeris::DisplayObjectContainer& parent) {
    auto holder = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(parent.getChildByName("image"));
    while (holder && holder->numChildren() > 0) holder->removeChildAt(0);
}

}  // namespace

std::shared_ptr<QKTheme> QKTheme::instance() {
    auto theme = std::dynamic_pointer_cast<QKTheme>(neb::NEBTheme::get_instance());
    if (!theme) neb::throwNullReference("QKTheme.instance");
    return theme;
}

void QKTheme::readXML() {
    // Read before the base class does its part: readThemeFont adds 1 to the height on Android, and
    // reading the attribute afterwards would overwrite that. A "fontHeight" of 24 ends as 25
    // there.
    iThemeFontHeight = numberAttribute("fontHeight", iThemeFontHeight);
    NEBDefaultTheme::readXML();
}

double QKTheme::numberAttribute(const char* name, double current) const {
    return iXML.hasAttribute(name) ? numberOr(iXML.attribute(name), current) : current;
}

void QKTheme::readThemeFont() {
    const bool mac = aeris::Capabilities::os().find("Mac") != std::string::npos;
    const std::string prefix = mac ? "$$$/private/QKThemeFontMac/" : "$$$/private/QKThemeFontWin/";
    // Each key carries its default after the equals sign, so a size delta absent from the table
    // reads as 0.
    iThemeFont = neb::NEBLocale::getStringForKey(prefix + "FontName=_sans");
    iThemeBoldFont = neb::NEBLocale::getStringForKey(prefix + "FontBoldName=_sans");
    // Just the exact text "true" turns embedding on; "True" or "1" leaves device fonts in use.
    iThemeFontEmbed = neb::NEBLocale::getStringForKey(prefix + "Embedded=false") == "true";
    iThemeFontSizeDelta = numberOr(neb::NEBLocale::getStringForKey(prefix + "SizeDelta=0"), 0);
    iThemeFontYDelta = numberOr(neb::NEBLocale::getStringForKey(prefix + "YDelta=0"), 0);
    if (utils::QKRuntime::os() == neb::NEBFramework::OS_ANDROID) {
        iThemeFontSizeDelta += 1;
        // The size delta was set afresh above but the height was not, so a second call on the same
        // object would raise the height again.
        iThemeFontHeight += 1;
    }
}

void QKTheme::postCreate() {
    // "nebUIFont" as the default theme registers it, then the bold face.
    NEBDefaultTheme::postCreate();
    if (!iThemeFontEmbed) return;
    // Without a bold font resource the registration is skipped and start-up goes on.
    if (auto bold = neb::NEBFontResource::createFont("nebUIBoldFont")) aeris::Font::registerFont(bold);
}

std::shared_ptr<aeris::TextField> QKTheme::cloneTextField(const aeris::TextField& field) {
    auto copy = NEBDefaultTheme::cloneTextField(field);
    // The colour does not show while the background is off, so it can serve as the mark. A copy
    // with its background on keeps its own colour and stays unmarked.
    if (!copy->background()) copy->setBackgroundColor(CLONE_MARKER);
    return copy;
}

void QKTheme::setFontToTextField(aeris::TextField& field, double size, double alpha, bool bold) {
    const bool japanese =
        aeris::Capabilities::language() == "ja" && utils::QKRuntime::os() == neb::NEBFramework::OS_IOS;
    // The face is the regular one even for bold text; the bold flag on the format selects the
    // weight. A size of 12 with a delta of 1 gives 13.
    aeris::TextFormat format(japanese ? std::string(JAPANESE_SYSTEM_FONT_NAME) : iThemeFont,
                             size + iThemeFontSizeDelta);
    format.bold = bold;
    field.setDefaultTextFormat(format);
    field.setEmbedFonts(iThemeFontEmbed);
    // A marked field was moved when it was copied: moving it at every refresh would let
    // it drift down.
    const bool isCopy = field.backgroundColor() == CLONE_MARKER;
    // The move comes before the copy is made, so the copy starts at the shifted place and its mark
    // stops later calls from shifting it again.
    if (!isCopy) field.setY(field.y() + iThemeFontYDelta);
    auto parent = field.parent();
    if (!parent) neb::throwNullReference("QKTheme.setFontToTextField: parent of the text field \"" + field.name() + "\"");
    // This reference keeps the field alive when its parent lets go of it below.
    auto self = field.sharedAs<aeris::DisplayObject>();
    const int index = parent->getChildIndex(self);
    std::shared_ptr<aeris::TextField> copy = isCopy ? nullptr : cloneTextField(field);
    aeris::TextField& target = copy ? *copy : field;
    // The height is only ever raised: with a minimum of 22, a field 18 high becomes 22 and one 30
    // high stays as it is.
    if (target.height() < iThemeFontHeight) target.setHeight(iThemeFontHeight);
    applyTextAlpha(target, alpha, iThemeFontEmbed);
    if (!copy) return;
    parent->removeChild(self);
    // The index was read while the field was still a child, so the copy lands at the same depth
    // among its siblings.
    parent->addChildAt(copy, index);
}

void QKTheme::setStandardFont(aeris::TextField& field, double size, double alpha) {
    setFontToTextField(field, size, alpha, false);
}

void QKTheme::setStandardBoldFont(aeris::TextField& field, double size, double alpha) {
    setFontToTextField(field, size, alpha, true);
}

bool QKTheme::hasClip(const std::string& id) {
    auto found = clipPool().idle.find(id);
    // A list stays in the map after its last clip is taken, so finding the id is not enough.
    return found != clipPool().idle.end() && !found->second.empty();
}

std::shared_ptr<aeris::MovieClip> QKTheme::loadClip(const std::string& id) {
    ClipPool& pool = clipPool();
    if (hasClip(id)) {
        auto& idle = pool.idle[id];
        auto clip = idle.back();
        idle.pop_back();
        // Once out of the set the clip counts as in use, and a later release is accepted again.
        pool.pooled.erase(clip.get());
        return clip;
    }
    auto image = neb::NEBImageResource::loadImage(id);
    if (!image) neb::throwNullReference("QKTheme.loadClip(\"" + id + "\")");
    return image->getMovieClip();
}

void QKTheme::releaseClip(const std::shared_ptr<aeris::MovieClip>& clip, const std::string& id) {
    ClipPool& pool = clipPool();
    // A second release would hand one clip to two owners.
    if (!clip || !pool.pooled.insert(clip.get()).second) return;
    // The image holders of the clip and of its faces give up the last owner's picture.
    emptyImageHolder(*clip);
    // Faces are the direct children only; an image holder nested deeper keeps its content.
    for (int i = 0; i < clip->numChildren(); ++i) {
        if (auto face = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(clip->getChildAt(i))) {
            emptyImageHolder(*face);
        }
    }
    // The id must be the one the clip was loaded under, or a later loadClip would return the wrong
    // artwork.
    pool.idle[id].push_back(clip);
}

void QKTheme::resetPoolForTesting() {
    clipPool().idle.clear();
    // Clearing the set matters as much as the lists: a stale pointer could match a new clip at the
    // same address, and its release would be ignored.
    clipPool().pooled.clear();
}

}  // namespace ui
