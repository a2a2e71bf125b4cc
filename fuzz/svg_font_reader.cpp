// An SVG font on arbitrary text: a font or an error, never a fault; a font that reads
// also measures and draws.
// fuzz-max-len: 1048576
// fuzz-link: editor_text
// fuzz-cover: editor/text/QKFontPathData.cpp editor/text/QKFontFiles.cpp editor/text/QKFontDrawing.cpp

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "aeris/core/Errors.h"
#include "aeris/core/XML.h"
#include "NullVectorTarget.h"
#include "editor/text/QKFontUtils.h"

using fuzz::NullTarget;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const aeris::XML svg = aeris::XML::parse(std::string_view(reinterpret_cast<const char*>(data), size));
        auto font = editor::text::QKFontUtils::parseSVGFont(svg);
        NullTarget target;
        aeris::Point pen;
        editor::text::QKFontUtils::drawString(u"AB\u00C4 x", *font, 12, pen, target, 1, 0, -1);
        editor::text::QKFontUtils::getOffsetForXPos(u"ABC", 10, *font, 12);
    } catch (const aeris::Error&) {
    }
    return 0;
}
