#pragma once

// An owned, zero-filled byte buffer of a fixed size.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ts {

class CVelByteBuffer {
 public:
  explicit CVelByteBuffer(size_t nSize) : m_p(std::make_unique<uint8_t[]>(nSize)), m_nSize(nSize) {}
  uint8_t* GetData() { return m_p.get(); }
  const uint8_t* GetData() const { return m_p.get(); }
  size_t GetSize() const { return m_nSize; }

 private:
  std::unique_ptr<uint8_t[]> m_p;
  size_t m_nSize;
};

}  // namespace ts
