#pragma once

// A local file as a character stream, through an 8,192-byte buffer. Written files are
// replaced as a whole when the stream closes cleanly (TsAtomicWrite): until then, and
// after any failed write, the old file stays as it was.

#include "engine/base/CVelByteBuffer.h"
#include "engine/io/CVelHandle.h"
#include "engine/io/GInStream.h"
#include "engine/io/GOutStream.h"
#include "engine/io/TsAtomicWrite.h"

namespace ts {

class TsFileStream : public GInStream, public GOutStream {
 public:
  TsFileStream() : m_buffer(8192) {}
  ~TsFileStream() override;

  bool Open(const CVelString& sName, bool bRead, CVelString& sErr) override;
  bool Close(bool bForce, CVelString& sErr) override;
  bool IsOpen() override;
  bool IsEof() override { return m_bEof; }
  bool PutChar(char c, CVelString& sErr) override;
  bool Flush(CVelString& sErr) override;

 protected:
  bool TakeChar(char* pc, CVelString& sErr) override;
  bool PutBackChar(char c, CVelString& sErr) override;

 private:
  CVelHandle& Handle() { return m_bRead ? m_h : m_out.Handle(); }

  CVelHandle m_h;
  bool m_bRead = false;
  CVelByteBuffer m_buffer;
  CVelString m_szName;
  bool m_bEof = false;
  TsAtomicWrite m_out;
  bool m_bWriteFailed = false;
};

}  // namespace ts
