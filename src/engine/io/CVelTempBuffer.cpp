/*
 * Picks the inline array or the heap by size; the destructor wipes whichever served before it is
 * freed.
 */
#include "engine/io/CVelTempBuffer.h"

#include <openssl/crypto.h>

namespace ts {

CVelTempBuffer::CVelTempBuffer(size_t nSize) : m_nSize(nSize) {
  if (nSize > sizeof m_inline) m_pHeap = std::make_unique<uint8_t[]>(nSize);
}

CVelTempBuffer::~CVelTempBuffer() {
  OPENSSL_cleanse(m_pHeap ? m_pHeap.get() : m_inline, m_pHeap ? m_nSize : sizeof m_inline);
}

}  // namespace ts
