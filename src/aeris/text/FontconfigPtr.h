#pragma once

#include <memory>

typedef struct _FcPattern FcPattern;
typedef struct _FcCharSet FcCharSet;
typedef struct _FcFontSet FcFontSet;
typedef struct _FcObjectSet FcObjectSet;

namespace aeris {

// Owners of fontconfig handles. The release calls are out of line so that this header
// does not pull in fontconfig.h.
struct FontconfigRelease {
    void operator()(FcPattern* pattern) const;
    void operator()(FcCharSet* chars) const;
    void operator()(FcFontSet* fonts) const;
    void operator()(FcObjectSet* objects) const;
};

using FcPatternPtr = std::unique_ptr<FcPattern, FontconfigRelease>;
using FcCharSetPtr = std::unique_ptr<FcCharSet, FontconfigRelease>;
using FcFontSetPtr = std::unique_ptr<FcFontSet, FontconfigRelease>;
using FcObjectSetPtr = std::unique_ptr<FcObjectSet, FontconfigRelease>;

}  // namespace aeris
