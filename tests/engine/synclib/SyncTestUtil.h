#pragma once

#include <string>

#include "engine/base/CVelString.h"
#include "engine/base/VelStringUtil.h"
#include "engine/io/TsStrStream.h"

namespace ts::test {

inline std::u16string U(const CVelString& s) {
  return std::u16string(s.GetString(), static_cast<size_t>(s.GetLength()));
}

inline std::string Narrow(const CVelStringA& s) {
  return std::string(s.GetString(), static_cast<size_t>(s.GetLength()));
}

}  // namespace ts::test
