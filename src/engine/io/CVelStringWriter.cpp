/*
 * Turns text into the bytes of one encoding and passes them straight to the stream, with no buffer
 * kept between calls. WriteLine uses WriteString for the text and WriteChar for the line end; for
 * encodings with a mark both go through WriteBom first, and the m_bBomWritten flag keeps it to one
 * mark per writer.
 */
#include "engine/io/CVelStringWriter.h"

#include <cstddef>
#include <vector>

#include "engine/base/VelAssert.h"
#include "engine/base/VelStringUtil.h"

namespace ts {

bool CVelStringWriter::WriteBom(CVelString& sErr) {
  if (m_bBomWritten) return true;
  static const unsigned char kLe[] = {0xFF, 0xFE};
  static const unsigned char kBe[] = {0xFE, 0xFF};
  static const unsigned char kUtf8[] = {0xEF, 0xBB, 0xBF};
  bool bOk = true;
  if (m_encoding == enUnicodeLE)
    bOk = m_pStream->Write(kLe, 2, sErr);
  else if (m_encoding == enUnicodeBE)
    bOk = m_pStream->Write(kBe, 2, sErr);
  else if (m_encoding == enUtf8)
    bOk = m_pStream->Write(kUtf8, 3, sErr);
  // Set only on success, so a mark that failed is tried again by the next write. For enUnicode no
  // mark is written and only the flag is set.
  if (bOk) m_bBomWritten = true;
  return bOk;
}

bool CVelStringWriter::WriteString(const CVelString& s, CVelString& sErr) {
  switch (m_encoding) {
    case enLatin1: {
      CVelStringA a;
      RfUnicodeToNarrow(a, s);
      return m_pStream->Write(a.GetString(), static_cast<unsigned>(a.GetLength()), sErr);
    }
    case enAnsi:
    case enUtf8: {
      if (m_encoding == enUtf8 && !WriteBom(sErr)) return false;
      CVelStringA a;
      RfUnicodeToCodePage(a, s, m_encoding == enUtf8 ? 65001 : 0);
      return m_pStream->Write(a.GetString(), static_cast<unsigned>(a.GetLength()), sErr);
    }
    case enUnicode:
    case enUnicodeLE: {
      if (!WriteBom(sErr)) return false;
      std::vector<unsigned char> bytes;
      bytes.reserve(static_cast<size_t>(s.GetLength()) * 2);
      for (int i = 0; i < s.GetLength(); ++i) {
        // Low byte first whatever the machine's own order: 0x20AC becomes AC 20.
        bytes.push_back(static_cast<unsigned char>(s[i] & 0xFF));
        bytes.push_back(static_cast<unsigned char>(s[i] >> 8));
      }
      return m_pStream->Write(bytes.data(), static_cast<unsigned>(bytes.size()), sErr);
    }
    default: VEL_ASSERT_MSG(false, "encoding not valid for WriteString", "vel-file");
  }
}

bool CVelStringWriter::WriteLine(const CVelString& s, CVelString& sErr) {
  if (!WriteString(s, sErr)) return false;
  if (!s.IsEmpty() && s[s.GetLength() - 1] == u'\n') return true;
  // At most two characters of line end are written; a null or empty m_szEol adds none.
  for (int i = 0; i < 2 && m_szEol && m_szEol[i]; ++i)
    if (!WriteChar(m_szEol[i], sErr)) return false;
  return true;
}

bool CVelStringWriter::WriteChar(char c, CVelString& sErr) {
  if ((m_encoding == enUnicodeLE || m_encoding == enUnicodeBE || m_encoding == enUtf8) && !WriteBom(sErr)) return false;
  // The char becomes one unit: 'A' gives 41 00 here, 00 41 for enUnicodeBE and the single byte 41
  // by default.
  unsigned char b[2] = {static_cast<unsigned char>(c), 0};
  switch (m_encoding) {
    case enUnicodeLE:
    case enUnicode: return m_pStream->Write(b, 2, sErr);
    case enUnicodeBE: {
      unsigned char be[2] = {0, static_cast<unsigned char>(c)};
      return m_pStream->Write(be, 2, sErr);
    }
    default: return m_pStream->Write(b, 1, sErr);
  }
}

}  // namespace ts
