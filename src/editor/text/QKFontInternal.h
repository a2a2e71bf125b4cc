#pragma once

#include <string>

#include "aeris/core/Errors.h"

namespace editor::text::fontdetail {

// A font that breaks a rule or a bound of the readers.
[[noreturn]] inline void refuse(const std::string& why) { throw aeris::Error("Font is damaged: " + why); }
// A read past the end of the font's data, as the byte buffer reports it.
[[noreturn]] inline void endOfData() {
    throw aeris::EOFError("End of file was encountered.", aeris::errorIds::END_OF_FILE);
}

}  // namespace editor::text::fontdetail
