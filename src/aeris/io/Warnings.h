#pragma once

#include <string_view>

namespace aeris {

// Reports a problem the runtime recovered from (a damaged store read as empty). Never
// pass secrets or stored values.
void logWarning(std::string_view message);

// Reports a fault the program went on without (a settings file left out), as an error.
void logError(std::string_view message);

// A line for whoever looks into the runtime's behaviour: written only when LUMORA_DEBUG
// is set. The same care as logWarning.
void logDebug(std::string_view message);

}  // namespace aeris
