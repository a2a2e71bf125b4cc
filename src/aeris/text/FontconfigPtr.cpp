/*
 * Gives each kind of fontconfig handle back through its own destroy call; overloading on the
 * pointer type lets one deleter serve four owners.
 */
#include "aeris/text/FontconfigPtr.h"

#include <fontconfig/fontconfig.h>

namespace aeris {

void FontconfigRelease::operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
void FontconfigRelease::operator()(FcCharSet* chars) const { FcCharSetDestroy(chars); }
void FontconfigRelease::operator()(FcFontSet* fonts) const { FcFontSetDestroy(fonts); }
void FontconfigRelease::operator()(FcObjectSet* objects) const { FcObjectSetDestroy(objects); }

}  // namespace aeris
