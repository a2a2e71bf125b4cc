#pragma once

// Creating character streams: a local file, plain or gzip-compressed, for reading or
// writing, or a caller's narrow string for reading. On failure the owning pointer stays
// empty and sErr says why.

#include "engine/base/CVelAutoPtr.h"
#include "engine/base/CVelString.h"
#include "engine/base/VelAssert.h"
#include "engine/io/GInStream.h"
#include "engine/io/GOutStream.h"

namespace ts {

template <typename T>
T* OpenStream(const char16_t* szPath, CVelString& sErr, bool bRead) {
  VEL_ASSERT_MSG(szPath != nullptr, "szPath != NULL", "vel-stream");
  auto p = std::make_unique<T>();
  if (!p->Open(CVelString(szPath), bRead, sErr)) return nullptr;
  return p.release();
}

void TsOpenRead(const CVelString& sPath, bool bCompressed, CVelAutoPtr<GInStream>& pIn, CVelString& sErr);
// The file is replaced only when the stream is closed without an error.
void TsOpenWrite(const CVelString& sPath, bool bCompressed, CVelAutoPtr<GOutStream>& pOut, CVelString& sErr);
// sText must stay alive and unchanged while the stream is used.
void TsOpenReadFromString(const CVelStringA& sText, CVelAutoPtr<GInStream>& pIn);

}  // namespace ts
