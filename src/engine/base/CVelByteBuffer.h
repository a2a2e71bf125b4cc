#pragma once

// An owned, zero-filled byte buffer of a fixed size.
//
// The buffered file reads and writes (engine/io/TsLocalFile.h) also keep their reading
// state here: how many bytes the last refill delivered, the next byte to hand out (or,
// when writing, how many bytes are held), one pushed-back byte and the end-of-file mark.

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

  // Reading: bytes of the last refill and the index of the next one; writing: m_nPos
  // counts the bytes held. A fresh buffer reads as used up, so the first read refills.
  size_t m_nFill = 0;
  size_t m_nPos = 0;
  int m_nPushedBack = -1;  // -1 none, else the byte to deliver next
  bool m_bEof = false;

 private:
  std::unique_ptr<uint8_t[]> m_p;
  size_t m_nSize;
};

}  // namespace ts
