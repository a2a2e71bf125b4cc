#pragma once

// Decodes a byte stream into lines or single UTF-16 units. With enAuto the encoding is
// taken from a byte order mark on the first line (Latin-1 without one). The stream is
// not owned.

#include "engine/base/CVelString.h"
#include "engine/io/CVelStream.h"
#include "engine/io/VelEncoding.h"

namespace ts {

class CVelStringReader {
 public:
  CVelStringReader(CVelStream* pStream, VelEncoding enc) : m_pStream(pStream), m_encoding(enc) {}
  virtual ~CVelStringReader() = default;
  CVelStringReader(const CVelStringReader&) = delete;
  CVelStringReader& operator=(const CVelStringReader&) = delete;

  // The next line without its line feed and trailing carriage returns; false at the end.
  bool ReadLine(CVelString& sLine, CVelString& sErr);
  // The next unit, line feeds included (a CR before a LF is dropped); false at the end.
  bool ReadChar(char16_t* pc, CVelString& sErr);
  // Steps back one unit within the current line, right after a ReadChar.
  void UnreadChar();

  CVelStream* GetStream() const { return m_pStream; }
  int GetLineCount() const { return m_nLineCount; }
  VelEncoding GetEncoding() const { return m_encoding; }

 private:
  bool DoReadLine(CVelString& sLine, int nBytes, bool bHighFirst, CVelString& sErr);
  bool DoReadLineCodePage(CVelString& sLine, int nCodePage, CVelString& sErr);
  bool DetectAndReadLine(CVelString& sLine, CVelString& sErr);
  // A read that yields nothing at the end of the stream counts as no bytes.
  bool ReadBytes(void* p, unsigned n, int* pnRead, CVelString& sErr);

  CVelStream* m_pStream;
  bool m_bLineEnded = false;
  bool m_bBadText = false;  // the last line could not be decoded
  VelEncoding m_encoding;
  CVelString m_sPrefetched;
  int m_nReadCharPos = 0;
  int m_nLineCount = 0;
};

}  // namespace ts
