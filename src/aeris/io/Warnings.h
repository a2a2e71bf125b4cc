#pragma once

#include <string_view>

namespace aeris {

// Reports a problem the runtime recovered from (a damaged store read as empty). Never
// pass secrets or stored values.
void logWarning(std::string_view message);

}  // namespace aeris
