#include "engine/io/TsStreamOpen.h"

#include "engine/base/VelTrace.h"
#include "engine/io/TsFileStream.h"
#include "engine/io/TsStrStream.h"
#include "engine/io/TsZipFileStream.h"

namespace ts {

void TsOpenRead(const CVelString& sPath, bool bCompressed, CVelAutoPtr<GInStream>& pIn, CVelString& sErr) {
  VelTrace(u"TsOpenRead: sPath=%s bCompressed=%d\n", sPath.GetString(), bCompressed ? 1 : 0);
  GInStream* p = bCompressed ? static_cast<GInStream*>(OpenStream<TsZipFileStream>(sPath.GetString(), sErr, true))
                             : static_cast<GInStream*>(OpenStream<TsFileStream>(sPath.GetString(), sErr, true));
  pIn.Attach(p);
}

void TsOpenWrite(const CVelString& sPath, bool bCompressed, CVelAutoPtr<GOutStream>& pOut, CVelString& sErr) {
  VelTrace(u"TsOpenWrite: sPath=%s bCompressed=%d\n", sPath.GetString(), bCompressed ? 1 : 0);
  GOutStream* p = bCompressed ? static_cast<GOutStream*>(OpenStream<TsZipFileStream>(sPath.GetString(), sErr, false))
                              : static_cast<GOutStream*>(OpenStream<TsFileStream>(sPath.GetString(), sErr, false));
  pOut.Attach(p);
}

void TsOpenReadFromString(const CVelStringA& sText, CVelAutoPtr<GInStream>& pIn) {
  // The stream never writes through the pointer: it was built for reading.
  pIn.Attach(new TsStrStream(const_cast<CVelStringA*>(&sText), true));
}

}  // namespace ts
