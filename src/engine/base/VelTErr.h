#pragma once

namespace ts {

// Error kinds that travel beside an engine error text.
enum : int {
  VelTErr_None = 0,
  VelTErr_General = 5,
  VelTErr_AccessDenied = 6,
  VelTErr_DiskFull = 8,
  VelTErr_Stopped = 10,
};

// The error kind an engine operation fills beside its error text; other kinds (1-4, 7,
// 9, 11) belong to the layers that set them.
class VelTErr {
 public:
  constexpr VelTErr() = default;
  constexpr VelTErr(int nKind) : m_nKind(nKind) {}
  constexpr VelTErr& operator=(int nKind) {
    m_nKind = nKind;
    return *this;
  }
  constexpr operator int() const { return m_nKind; }
  constexpr bool operator==(int nKind) const { return m_nKind == nKind; }
  constexpr bool operator!=(int nKind) const { return m_nKind != nKind; }

 private:
  int m_nKind = VelTErr_None;
};

// Kinds that end a running job as a whole rather than failing one item.
constexpr bool VelIsNetworkErrorKind(int nKind) {
  return nKind == 10 || nKind == 1 || nKind == 2 || nKind == 9 || nKind == 11 || nKind == 8;
}

}  // namespace ts
