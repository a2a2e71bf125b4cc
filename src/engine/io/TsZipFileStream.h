#pragma once

// A gzip-compressed local file as a character stream (level 5 when writing). Written
// files are replaced as a whole when the stream closes cleanly, as TsFileStream does.

#include <zlib.h>

#include <vector>

#include "engine/io/GInStream.h"
#include "engine/io/GOutStream.h"
#include "engine/io/TsAtomicWrite.h"

namespace ts {

class TsZipFileStream : public GInStream, public GOutStream {
 public:
  TsZipFileStream() = default;
  ~TsZipFileStream() override;

  bool Open(const CVelString& sName, bool bRead, CVelString& sErr) override;
  bool Close(bool bForce, CVelString& sErr) override;
  // Close of a written file whose replacement waits for commits.Flush
  // (TsAtomicWrite::CommitInto).
  bool CloseInto(TsDeferredCommits& commits, TsDeferredCommits::Done done, CVelString& sErr);
  bool IsOpen() override { return m_gz != nullptr; }
  bool IsEof() override;
  bool PutChar(char c, CVelString& sErr) override;
  bool Flush(CVelString& sErr) override;

 protected:
  bool TakeChar(char* pc, CVelString& sErr) override;
  bool PutBackChar(char c, CVelString& sErr) override;

 private:
  gzFile m_gz = nullptr;
  bool m_bRead = false;
  // Gives zlib what PutChar gathered.
  bool WritePending(CVelString& sErr);
  bool CloseStream(TsDeferredCommits* pCommits, TsDeferredCommits::Done done, CVelString& sErr);

  // The decompressed text is taken, and the text to compress handed on, in blocks, not
  // through zlib per character.
  std::vector<char> m_buf;
  CVelString m_szName;
  TsAtomicWrite m_out;
  bool m_bWriteFailed = false;
};

}  // namespace ts
