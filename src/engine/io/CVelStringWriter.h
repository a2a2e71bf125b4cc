#pragma once

// Encodes UTF-16 text into a byte stream, writing the byte order mark of the encoding
// once before the first text. The stream is not owned.

#include "engine/base/CVelString.h"
#include "engine/io/CVelStream.h"
#include "engine/io/VelEncoding.h"

namespace ts {

class CVelStringWriter {
 public:
  CVelStringWriter(CVelStream* pStream, VelEncoding enc, const char* szEol = "\r\n")
      : m_pStream(pStream), m_encoding(enc), m_szEol(szEol) {}
  CVelStringWriter(const CVelStringWriter&) = delete;
  CVelStringWriter& operator=(const CVelStringWriter&) = delete;

  // Valid for enLatin1, enAnsi, enUnicode, enUnicodeLE and enUtf8.
  bool WriteString(const CVelString& s, CVelString& sErr);
  // The text, then the line end unless the text already ends with a line feed.
  bool WriteLine(const CVelString& s, CVelString& sErr);
  bool WriteChar(char c, CVelString& sErr);
  CVelStream* GetStream() const { return m_pStream; }

 private:
  bool WriteBom(CVelString& sErr);

  CVelStream* m_pStream;
  VelEncoding m_encoding;
  bool m_bBomWritten = false;
  const char* m_szEol;
};

}  // namespace ts
