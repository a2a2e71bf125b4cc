#pragma once

#include <string>

#include "engine/base/CVelString.h"

namespace ts::test {

// A string's UTF-16 units, for comparing with u"" literals.
inline std::u16string U(const CVelString& s) {
  return std::u16string(s.GetString(), static_cast<size_t>(s.GetLength()));
}

}  // namespace ts::test
