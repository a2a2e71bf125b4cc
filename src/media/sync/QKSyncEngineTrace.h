#pragma once

#include <functional>
#include <string>

namespace media {

// The wrapper's diagnostic lines: through the extension's trace, never shown to the user
// and never holding a token or password; a test may take them instead.
void syncTrace(const std::string& line);
void setSyncTraceOutputForTesting(std::function<void(const std::string&)> output);

}  // namespace media
