#pragma once

// A local file that feeds an upload block by block: opens the file (or a snapshot copy
// of it), learns its size and hands out consecutive blocks in its own buffer. In
// open-per-read mode no descriptor is held between blocks; the object keeps the place.

#include <cstdint>
#include <memory>

#include "engine/base/CTime.h"
#include "engine/base/CVelString.h"
#include "engine/base/VelTErr.h"
#include "engine/io/CVelHandle.h"

namespace ts {

struct TsCopyStats;

class TsFileToRead {
 public:
  TsFileToRead() = default;
  explicit TsFileToRead(const CVelString& sPath) : m_sFilePath(sPath) {}
  ~TsFileToRead();
  TsFileToRead(const TsFileToRead&) = delete;
  TsFileToRead& operator=(const TsFileToRead&) = delete;

  bool OpenFile(VelTErr& eErr, CVelString& sErr);
  bool CloseFile(VelTErr& eErr, CVelString& sErr);
  // Up to m_nBlockSize bytes into GetBuffer(); *pdwRead 0 at the end of the file.
  bool ReadFromFile(uint32_t* pdwRead, VelTErr& eErr, CVelString& sErr);
  bool SetFilePosn(VelTErr& eErr, CVelString& sErr);  // back to the start
  CVelString GetDescr() const;
  bool IsOpen() const { return m_hFile.IsValid(); }
  void Close();
  void Reset();

  const uint8_t* GetBuffer() const { return m_pBuffer.get(); }
  int64_t GetFileSize() const { return m_nFileSize; }
  int64_t GetReadPosn() const { return m_nReadPosn; }

  CVelString m_sFilePath;
  bool m_bReserved = false;
  CVelString m_sShadowPath;  // read instead of the file when set
  CVelHandle m_hFile;
  int64_t m_nFileSize = -1;
  CTime m_time;
  bool m_bDeleteOnClose = false;
  bool m_bOpenPerRead = false;
  // A local copy of this file goes to the caller's temporary, written directly (TsCopyFile).
  bool m_bToPrivateTemp = false;
  // Where such a copy reports what it read and wrote, when the caller asks.
  TsCopyStats* m_pCopyStats = nullptr;
  int64_t m_nReadPosn = 0;
  int32_t m_nBlockSize = 0x8000;  // change before the first read

 private:
  std::unique_ptr<uint8_t[]> m_pBuffer;
};

}  // namespace ts
