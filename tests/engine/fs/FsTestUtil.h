#pragma once

// Shared by the file-system tests: a fresh folder per test, local file systems on it,
// and a progress interface that records its log lines and can stop after n reports.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/ICopyProgress.h"
#include "engine/base/VelStringUtil.h"
#include "engine/fs/UnixFileSys.h"
#include "support/TempDir.h"

namespace ts::test {

namespace fsys = std::filesystem;

inline CVelString Wide(const std::string& s) { return RfUtf8ToUnicodeStr(s.c_str()); }
inline std::string Narrow(const CVelString& s) { return std::string(RfUnicodeToUtf8(s).GetString()); }

// A folder that lives as long as the object.
class TempFolder {
 public:
  TempFolder() {
    std::string templ = (fsys::temp_directory_path() / "tsfs-XXXXXX").string();
    path = ::mkdtemp(templ.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fsys::remove_all(path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  fsys::path path;
};

inline void WriteFile(const fsys::path& p, const std::string& content) {
  std::ofstream(p, std::ios::binary) << content;
}
inline std::string ReadFile(const fsys::path& p) {
  return ::lumora::test::readWholeFile(p);
}
inline std::string Pattern(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

inline std::unique_ptr<UnixFileSys> ConnectLocal(const fsys::path& root, ICopyProgress* pProgress = nullptr) {
  auto fs = std::make_unique<UnixFileSys>();
  TsConnectInfo conn;
  conn.m_sUrl = u"file://" + Wide(root.string());
  VelTErr eErr;
  CVelString sErr;
  EXPECT_TRUE(fs->ConnectFS(conn, pProgress, eErr, sErr)) << Narrow(sErr);
  return fs;
}

// Names in a folder that the engine's temporaries would have (".tstm-", "._tstmp").
inline std::vector<std::string> Leftovers(const fsys::path& folder) {
  std::vector<std::string> found;
  for (auto& e : fsys::recursive_directory_iterator(folder)) {
    std::string n = e.path().filename().string();
    if (n.find(".tstm-") != std::string::npos || n.find("_tstmp") != std::string::npos) found.push_back(n);
  }
  return found;
}

class RecordingProgress : public ICopyProgress {
 public:
  bool cbCopyProgress(bool, int64_t, VelTErr& eErr, CVelString& sErr) override {
    ++reports;
    if (stopAfter >= 0 && reports > stopAfter) RequestStop(u"test");
    return !cbShouldStop(eErr, sErr);
  }
  void cbFsLog(int nLevel, const CVelString& s) override { lines.push_back(std::to_string(nLevel) + " " + Narrow(s)); }
  int reports = 0;
  int stopAfter = -1;
  std::vector<std::string> lines;
};

}  // namespace ts::test
