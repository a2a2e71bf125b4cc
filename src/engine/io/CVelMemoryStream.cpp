#include "engine/io/CVelMemoryStream.h"

#include <cstring>

#include "engine/base/VelAssert.h"

namespace ts {

void CVelMemoryStream::SetReadBuffer(const void* pData, int nLen) {
  if (pData) {
    m_begin = static_cast<const uint8_t*>(pData);
    m_end = m_begin + (nLen > 0 ? nLen : 0);
  } else {
    m_begin = m_aData.data();
    m_end = m_begin + m_aData.size();
  }
  static const uint8_t kNothing = 0;
  if (!m_begin) m_begin = m_end = &kNothing;
  m_read = m_begin;
  m_bWrite = false;
}

bool CVelMemoryStream::Read(void* pBuf, unsigned nLen, int* pnRead, CVelString&) {
  VEL_ASSERT_MSG(!m_bWrite && m_begin != nullptr, "!m_bWrite && m_begin", "vel-file");
  if (m_read >= m_end) return false;
  size_t nLeft = static_cast<size_t>(m_end - m_read);
  size_t n = nLen < nLeft ? nLen : nLeft;
  if (pBuf && n) std::memcpy(pBuf, m_read, n);
  m_read += n;
  *pnRead = static_cast<int>(n);
  return true;
}

bool CVelMemoryStream::Write(const void* pBuf, unsigned nLen, CVelString&) {
  VEL_ASSERT_MSG(m_bWrite, "m_bWrite", "vel-file");
  const auto* p = static_cast<const uint8_t*>(pBuf);
  m_aData.insert(m_aData.end(), p, p + nLen);
  return true;
}

bool CVelMemoryStream::Seek(int nOffset, int nOrigin) {
  VEL_ASSERT_MSG(!m_bWrite && m_begin != nullptr, "!m_bWrite && m_begin", "vel-file");
  VEL_ASSERT_MSG(nOrigin >= 0 && nOrigin <= 2, "nOrigin", "vel-file");
  int64_t nBase = nOrigin == 0 ? 0 : nOrigin == 1 ? (m_read - m_begin) : (m_end - m_begin);
  int64_t nPos = nOrigin == 2 ? nBase - nOffset : nBase + nOffset;
  const int64_t nLen = m_end - m_begin;
  if (nPos > nLen) {
    m_read = m_end;
    return false;
  }
  if (nPos < 0) {
    m_read = m_begin;
    return false;
  }
  m_read = m_begin + nPos;
  return true;
}

int64_t CVelMemoryStream::GetLength() {
  return m_bWrite ? static_cast<int64_t>(m_aData.size()) : static_cast<int64_t>(m_end - m_begin);
}

int64_t CVelMemoryStream::GetPosition() {
  return m_bWrite ? static_cast<int64_t>(m_aData.size()) : static_cast<int64_t>(m_read - m_begin);
}

bool CVelMemoryStream::EndOfFile() {
  VEL_ASSERT_MSG(!m_bWrite, "!m_bWrite", "vel-file");
  return m_read >= m_end;
}

}  // namespace ts
