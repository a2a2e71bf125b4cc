#pragma once

#include <string>

#include "aeris/core/Object.h"

namespace aeris {

// The face a text element asks the text engine for: a family name, weight ("normal",
// "bold"), posture ("normal", "italic") and where to look it up ("device": installed
// faces; "embeddedCFF": faces registered with Font::registerFont). A family that is not
// installed lays out in the face fontconfig substitutes for it. `renderingMode` and
// `cffHinting` are kept for callers; layout is never hinted (FontLibrary).
class FontDescription : public Object {
public:
    static constexpr const char* WEIGHT_NORMAL = "normal";
    static constexpr const char* WEIGHT_BOLD = "bold";
    static constexpr const char* POSTURE_NORMAL = "normal";
    static constexpr const char* POSTURE_ITALIC = "italic";
    static constexpr const char* LOOKUP_DEVICE = "device";
    static constexpr const char* LOOKUP_EMBEDDED_CFF = "embeddedCFF";

    explicit FontDescription(std::string fontName = "_serif", std::string fontWeight = WEIGHT_NORMAL,
                             std::string fontPosture = POSTURE_NORMAL, std::string fontLookup = LOOKUP_DEVICE,
                             std::string renderingMode = "cff", std::string cffHinting = "horizontalStem")
        : fontName(std::move(fontName)),
          fontWeight(std::move(fontWeight)),
          fontPosture(std::move(fontPosture)),
          fontLookup(std::move(fontLookup)),
          renderingMode(std::move(renderingMode)),
          cffHinting(std::move(cffHinting)) {}

    std::string fontName;
    std::string fontWeight;
    std::string fontPosture;
    std::string fontLookup;
    std::string renderingMode;
    std::string cffHinting;

    std::string className() const override { return "FontDescription"; }
};

}  // namespace aeris
