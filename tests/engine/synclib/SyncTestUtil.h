/*
 * Lets sync tests run a real job over two small folder trees and look at what it did. The fixture
 * sets up the driver library, creates the sides "L" and "R", points the job at them and hands it
 * to TsRunWorker in Run. Files and an earlier sync's state are laid down before Run; afterwards
 * Pair, m_sErr and m_progress tell the outcome. The mirror root is global to the process, so a
 * scope object swaps it for the length of a test.
 */
#pragma once

#include <gtest/gtest.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/CVelString.h"
#include "engine/base/VelStringUtil.h"
#include "engine/fs/CbJobProgress.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/io/TsStrStream.h"
#include "engine/synclib/FileState.h"
#include "engine/synclib/JobRun.h"
#include "support/TempDir.h"

namespace ts::test {

// Goes by the stored length, so a zero character inside the text does not cut it short.
inline std::u16string U(const CVelString& s) {
  return std::u16string(s.GetString(), static_cast<size_t>(s.GetLength()));
}

inline std::string Narrow(const CVelStringA& s) {
  return std::string(s.GetString(), static_cast<size_t>(s.GetLength()));
}

// Reads up to the first zero byte, as only the pointer is passed on.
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
    // The report just stored counts too: with 3, the stop is asked for during the third report and
    // again in each later one. Zero never stops.
    if (nStopAfter > 0 && static_cast<int>(percents.size()) >= nStopAfter) RequestStop(u"test");
  }
  std::u16string log, last;
  std::vector<int> percents;
  int nStopAfter = 0;
};

// The driver library is set up once per process; its profile outlives the tests.
inline bool InitDriversOnce() {
  // As a static of an inline function this is one object for the whole process, so each call
  // passes the same profile path.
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
  // Puts back what the constructor saved. Nested scopes have to end in reverse order, and a copy
  // would restore a second time, hence the deleted copying.
  ~MirrorRootScope() { TsJobRunInfo().sMirrorRoot = m_sOld; }
  MirrorRootScope(const MirrorRootScope&) = delete;
  MirrorRootScope& operator=(const MirrorRootScope&) = delete;

 private:
  CVelString m_sOld;
};

// The state the last sync left: entries "path:size:time:gens" (size "d": a folder).
inline void WriteStateFile(const std::filesystem::path& file, const std::vector<std::string>& entries) {
  const std::string script = (lumora::test::sourceDir() / "tests/engine/synclib/state_fixtures.py").string();
  // Paths and entries go to the shell in single quotes, so none of them may contain one.
  std::string cmd = "/usr/bin/python3 '" + script + "' side '" + file.string() + "'";
  for (const std::string& e : entries) cmd += " '" + e + "'";
  // A failure returns from this function only; the calling test carries on unless it checks for
  // it.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

inline void SetFileTime(const std::filesystem::path& p, int64_t t) {
  utimbuf tb{static_cast<time_t>(t), static_cast<time_t>(t)};
  ::utime(p.c_str(), &tb);
}

// Two local sides "L" and "R" in a temporary folder, each with "a.txt" and "sub/b.txt",
// and a job of class Job over them.
template <typename Job = CSyncJob>
class LocalRunFixtureT : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(InitDriversOnce()); }
  void SetUp() override {
    for (const char* side : {"L", "R"}) {
      std::filesystem::create_directories(m_dir / side / "sub");
      std::ofstream(m_dir / side / "a.txt") << "same";
      std::ofstream(m_dir / side / "sub" / "b.txt") << "same too";
    }
    m_job.SetName(u"run");
    m_job.SetProgress(&m_progress);
    m_job.ApplyDirOption(0, u"file://" + WideOf((m_dir / "L").string()));
    m_job.ApplyDirOption(1, u"file://" + WideOf((m_dir / "R").string()));
  }

  void WriteState(const char* szSide, const std::vector<std::string>& entries) {
    WriteStateFile(m_dir / szSide / "_tsdata_" / "_file_state_v4._ts", entries);
  }

  void WriteFile(const char* szSide, const char* szPath, const char* szText, int64_t t) {
    const std::filesystem::path p = m_dir / szSide / szPath;
    // The unnamed stream closes at the end of this statement. The time must be set after that, or
    // the flush on closing would replace it. The folder has to exist already.
    std::ofstream(p) << szText;
    SetTime(p, t);
  }

  static void SetTime(const std::filesystem::path& p, int64_t t) { SetFileTime(p, t); }

  // Gives null when the tree has no such path. The pointer leads into the job's own tree and is
  // good only while that node lives.
  const CSyncPairAndAction* Pair(const char16_t* szPath) {
    CVelString sErr;
    CPairNode* p = m_job.GetTreeRead().LookupCS(szPath, false, nullptr, sErr);
    return p ? &p->GetData() : nullptr;
  }

  bool Run() {
    VelTErr eErr;
    // Clears the message of an earlier run, so a test that runs twice sees only the latest.
    m_sErr.Empty();
    return TsRunWorker(&m_job, nullptr, eErr, m_sErr);
  }

  // Order matters: m_mirrors is built from m_dir, and m_job, declared last, is destroyed before
  // the m_progress it points to.
  lumora::test::TempDir m_dir;
  MirrorRootScope m_mirrors{(m_dir / "mirrors").string()};
  CVelString m_sErr;
  JobLogProgress m_progress;
  Job m_job;
};
using LocalRunFixture = LocalRunFixtureT<>;

}  // namespace ts::test
