#pragma once

#include <string>
#include <vector>

#include "engine/base/CVelString.h"
#include "engine/base/VelStringUtil.h"
#include "engine/fs/CbJobProgress.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/io/TsStrStream.h"
#include "engine/synclib/FileState.h"
#include "support/TempDir.h"

namespace ts::test {

inline std::u16string U(const CVelString& s) {
  return std::u16string(s.GetString(), static_cast<size_t>(s.GetLength()));
}

inline std::string Narrow(const CVelStringA& s) {
  return std::string(s.GetString(), static_cast<size_t>(s.GetLength()));
}

inline CVelString WideOf(const std::string& s) { return RfUtf8ToUnicodeStr(s.c_str()); }
inline std::string Utf8Of(const CVelString& s) { return Narrow(RfUnicodeToUtf8(s)); }

// Keeps the job-log lines and progress reports of a job; asks to stop after n reports.
class JobLogProgress : public CbJobProgress {
 public:
  void cbLogWLR(int, const CVelString& s) override { log += U(s); }
  void cbLogWG(int, const CVelString& s) override { log += U(s); }
  void cbProgress(int n, const CVelString& s) override {
    percents.push_back(n);
    last = U(s);
    if (nStopAfter > 0 && static_cast<int>(percents.size()) >= nStopAfter) RequestStop(u"test");
  }
  std::u16string log, last;
  std::vector<int> percents;
  int nStopAfter = 0;
};

// The driver library is set up once per process; its profile outlives the tests.
inline bool InitDriversOnce() {
  static lumora::test::TempDir s_profile;
  CVelString sErr;
  return TsFileSysLibInit(WideOf(s_profile.path().string()), sErr);
}

// Points the mirror state folders into a test's folder and back.
class MirrorRootScope {
 public:
  explicit MirrorRootScope(const std::string& sFolder) : m_sOld(TsJobRunInfo().sMirrorRoot) {
    TsJobRunInfo().sMirrorRoot = WideOf(sFolder);
  }
  ~MirrorRootScope() { TsJobRunInfo().sMirrorRoot = m_sOld; }
  MirrorRootScope(const MirrorRootScope&) = delete;
  MirrorRootScope& operator=(const MirrorRootScope&) = delete;

 private:
  CVelString m_sOld;
};

}  // namespace ts::test
