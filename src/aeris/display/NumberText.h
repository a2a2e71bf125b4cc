#pragma once

#include <string>

namespace aeris {

// Shortest text that reads back as the same double ("1", "0.5", "NaN"); used by the
// geometry classes' toString().
std::string numberText(double v);

}  // namespace aeris
