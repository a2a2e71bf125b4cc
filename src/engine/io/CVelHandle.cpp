#include "engine/io/CVelHandle.h"

#include <unistd.h>

#include <cerrno>

#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"

namespace ts {

bool CVelHandle::Attach(int h) {
  bool bOk = Close();
  m_h = h;
  return bOk;
}

void CVelHandle::Reset(int h) { Attach(h); }

bool CVelHandle::Close(VelTErr& eErr, CVelString& sErr) {
  if (m_h == -1) return true;
  VelTrace(u"CVelHandle::Close: h=%d path=%s\n", m_h, m_sFilePath.GetString());
  int rc = ::close(m_h);
  int nErrno = errno;
  m_h = -1;
  if (rc != 0) {
    CVelString sSys;
    VelFormatErrno(sSys, nErrno, eErr);
    sErr = CVelString(u"Cannot close file: ") + sSys;
    return false;
  }
  return true;
}

bool CVelHandle::Close() {
  VelTErr eErr;
  CVelString sErr;
  return Close(eErr, sErr);
}

}  // namespace ts
