#pragma once

// How containers hash and compare their keys: integers (and enums, pointers) by value,
// engine strings by their units (hash h = h * 33 + unit, exact comparison).

#include <cstdint>
#include <type_traits>

#include "engine/base/CVelString.h"

namespace ts {

template <typename TString>
struct CVelStringElementTraits {
  static uint32_t Hash(const TString& s) {
    using U = std::make_unsigned_t<typename TString::XCHAR>;
    const auto* p = s.GetString();
    uint32_t h = 0;
    for (; *p; ++p) h = h * 33u + static_cast<U>(*p);
    return h;
  }
  static bool CompareElements(const TString& a, const TString& b) { return a == b; }
  static int CompareElementsOrdered(const TString& a, const TString& b) {
    int n = a.Compare(b.GetString());
    return n < 0 ? -1 : n > 0 ? 1 : 0;
  }
};

template <typename T>
struct CVelElementTraits {
  static uint32_t Hash(const T& t) {
    if constexpr (std::is_pointer_v<T>) {
      auto v = reinterpret_cast<uintptr_t>(t);
      return static_cast<uint32_t>(v ^ (static_cast<uint64_t>(v) >> 32));
    } else if constexpr (sizeof(T) > 4) {
      auto v = static_cast<uint64_t>(t);
      return static_cast<uint32_t>(v ^ (v >> 32));
    } else {
      return static_cast<uint32_t>(t);
    }
  }
  static bool CompareElements(const T& a, const T& b) { return a == b; }
  static int CompareElementsOrdered(const T& a, const T& b) { return a < b ? -1 : (b < a ? 1 : 0); }
};

template <>
struct CVelElementTraits<CVelString> : CVelStringElementTraits<CVelString> {};
template <>
struct CVelElementTraits<CVelStringA> : CVelStringElementTraits<CVelStringA> {};

}  // namespace ts
