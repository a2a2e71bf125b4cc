#pragma once

// A byte buffer for one call: up to 128 bytes inside the object, the heap beyond. Its
// bytes are wiped when it goes, since it holds passwords on their way through.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/base/VelAssert.h"

namespace ts {

class CVelTempBuffer {
 public:
  explicit CVelTempBuffer(size_t nSize);
  ~CVelTempBuffer();
  CVelTempBuffer(const CVelTempBuffer&) = delete;
  CVelTempBuffer& operator=(const CVelTempBuffer&) = delete;

  uint8_t* GetData() {
    VEL_ASSERT_MSG(m_nSize > 0, "m_nSize > 0", "vel-crypt");
    return m_pHeap ? m_pHeap.get() : m_inline;
  }
  size_t GetSize() const { return m_nSize; }
  bool IsOnHeap() const { return m_pHeap != nullptr; }

 private:
  uint8_t m_inline[128];
  std::unique_ptr<uint8_t[]> m_pHeap;
  size_t m_nSize;
};

}  // namespace ts
