/*
 * Reads a file in consecutive blocks into a buffer the object owns, in one of two modes. Normally
 * OpenFile keeps m_hFile open and the descriptor's own offset marks the place. With
 * m_bOpenPerRead, OpenFile opens the file just to learn its size, and ReadFromFile opens, seeks,
 * reads and closes for every block, with m_nReadPosn as the place.
 */
#include "engine/io/TsFileToRead.h"

#include "engine/base/VelTrace.h"
#include "engine/io/TsFileOps.h"
#include "engine/io/TsLocalFile.h"

namespace ts {

TsFileToRead::~TsFileToRead() {
  Close();
  // Close comes first, so the handle and the buffer are gone before the file is removed.
  if (m_bDeleteOnClose && !m_sFilePath.IsEmpty()) TsDeleteFileDontCare(m_sFilePath);
}

bool TsFileToRead::OpenFile(VelTErr& eErr, CVelString& sErr) {
  // The handle can still be open here if the mode was switched on after an earlier OpenFile.
  if (m_bOpenPerRead && m_hFile.IsValid()) {
    if (!CloseFile(eErr, sErr)) return false;
    m_nReadPosn = 0;
  }
  if (m_hFile.IsValid()) {
    VelTrace(u"TsFileToRead::OpenFile: already open, rewind %s\n", m_sFilePath.GetString());
    // A second call rewinds the open handle and leaves m_nFileSize as the first open measured it.
    if (!TsSetFilePosn(m_hFile, 0, eErr, sErr)) return false;
  } else {
    const CVelString& sPath = m_sShadowPath.IsEmpty() ? m_sFilePath : m_sShadowPath;
    if (sPath.IsEmpty()) {
      sErr = u"bad file to read";
      eErr = VelTErr_General;
      return false;
    }
    if (!TsOpenLocalFileForReadShared(sPath, m_hFile, eErr, sErr)) return false;
    int64_t nSize = 0;
    if (!TsGetFileSizeByHandle(m_hFile, &nSize, eErr, sErr)) return false;
    m_nFileSize = nSize;
  }
  if (m_bOpenPerRead) {
    if (!CloseFile(eErr, sErr)) return false;
    m_nReadPosn = 0;
  }
  return true;
}

bool TsFileToRead::CloseFile(VelTErr& eErr, CVelString& sErr) {
  if (!m_hFile.IsValid()) return true;
  VelTrace(u"TsFileToRead::CloseFile: %s\n", m_sFilePath.GetString());
  return m_hFile.Close(eErr, sErr);
}

bool TsFileToRead::ReadFromFile(uint32_t* pdwRead, VelTErr& eErr, CVelString& sErr) {
  *pdwRead = 0;
  // The buffer is allocated once and kept until Close, so its size must be settled before this
  // point.
  if (m_nBlockSize <= 0) m_nBlockSize = 0x8000;
  if (!m_pBuffer) m_pBuffer = std::make_unique<uint8_t[]>(static_cast<size_t>(m_nBlockSize));
  if (m_bOpenPerRead) {
    CVelHandle h;
    uint32_t nRead = 0;
    if (!TsOpenLocalFileForRead(m_sFilePath, kTsShareAll, h, eErr, sErr) ||
        !TsSetFilePosn(h, m_nReadPosn, eErr, sErr) ||
        !TsReadLocalFile(h, m_pBuffer.get(), static_cast<uint32_t>(m_nBlockSize), &nRead, eErr, sErr) ||
        !h.Close(eErr, sErr))
      return false;
    // The place moves on after open, seek, read and close have all succeeded, so a failed block
    // can be asked for again. A file of 40,000 bytes gives 32,768, then 7,232, then 0.
    m_nReadPosn += nRead;
    *pdwRead = nRead;
    return true;
  }
  return TsReadLocalFile(m_hFile, m_pBuffer.get(), static_cast<uint32_t>(m_nBlockSize), pdwRead, eErr, sErr);
}

bool TsFileToRead::SetFilePosn(VelTErr& eErr, CVelString& sErr) {
  if (m_bOpenPerRead) {
    m_nReadPosn = 0;
    return true;
  }
  return TsSetFilePosn(m_hFile, eErr, sErr);
}

CVelString TsFileToRead::GetDescr() const {
  if (m_hFile.IsValid()) return CVelString(u"OpenedFile ") + m_sFilePath;
  if (m_sFilePath.IsEmpty()) return CVelString(u"no-file");
  return CVelString(u"UnopenedFile ") + m_sFilePath;
}

void TsFileToRead::Close() {
  VelTErr eErr;
  CVelString sErr;
  CloseFile(eErr, sErr);
  m_pBuffer.reset();
}

void TsFileToRead::Reset() {
  // Closing does not delete the file, and with the path and the delete flag cleared below the
  // destructor will not delete it either.
  Close();
  m_sFilePath.Empty();
  m_sShadowPath.Empty();
  m_bReserved = false;
  m_nFileSize = -1;
  m_time = 0;
  m_bDeleteOnClose = false;
  m_bOpenPerRead = false;
  m_bToPrivateTemp = false;
  m_pCopyStats = nullptr;
  m_nReadPosn = 0;
  m_nBlockSize = 0x8000;
}

}  // namespace ts
