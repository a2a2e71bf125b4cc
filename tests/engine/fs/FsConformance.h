#pragma once

// The behaviour every TsFileSys driver shares, checked the same way for each: a driver's
// test file includes this header once and instantiates the suite with a target that
// makes a connected file system on a fresh, empty, writable root:
//
//   INSTANTIATE_TEST_SUITE_P(Local, FsConformance, ::testing::Values(FsTarget{"local", MakeLocal}));
//
// Everything goes through the interface only. Drivers without random access (property
// 26) are given and read their files through UploadFile and DownloadFile.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/VelStringUtil.h"
#include "engine/fs/TsFileSys.h"
#include "engine/fs/TsFsFolderOps.h"
#include "engine/io/TsFileOps.h"
#include "engine/io/VelCrypt.h"
#include "support/TempDir.h"

namespace ts::test {

struct FsTarget {
  std::string name;
  std::function<std::unique_ptr<TsFileSys>()> make;
  // An object store (S3) keeps keys, not a tree: a folder is a marker object, so some
  // steps give another result there (FsStep::objectStore); the escape steps do not.
  bool objectStore = false;
};
inline void PrintTo(const FsTarget& t, std::ostream* os) { *os << t.name; }

inline std::string Utf8(const CVelString& s) { return std::string(RfUnicodeToUtf8(s).GetString()); }

class FsConformance : public ::testing::TestWithParam<FsTarget> {
 protected:
  void SetUp() override {
    fs = GetParam().make();
    ASSERT_TRUE(fs && fs->IsConnected());
    CVelString sTemp;
    VelTErr eErr;
    CVelString sErr;
    ASSERT_TRUE(TsCreateTempFolder(CVelString(), u"fsconf", sTemp, eErr, sErr));
    scratch = Utf8(sTemp);
  }
  void TearDown() override { std::filesystem::remove(scratch); }

  bool Put(const CVelString& sPath, const std::string& content, VelTErr& eErr, CVelString& sErr) {
    if (fs->GetBool(kTsPropRandomAccess)) {
      if (!fs->OpenFile(0, sPath, kTsOpenWrite | kTsOpenCreateAlways, eErr, sErr)) return false;
      bool bOk = content.empty() || fs->WriteBuf(0, content.data(), static_cast<uint32_t>(content.size()), eErr, sErr);
      return fs->CloseFile(0, eErr, sErr) && bOk;
    }
    std::ofstream(scratch, std::ios::binary) << content;
    TsFileToRead ftr(RfUtf8ToUnicodeStr(scratch.c_str()));
    return fs->UploadFile(ftr, sPath, eErr, sErr);
  }
  bool Read(const CVelString& sPath, std::string& content, VelTErr& eErr, CVelString& sErr) {
    content.clear();
    if (fs->GetBool(kTsPropRandomAccess)) {
      if (!fs->OpenFile(0, sPath, kTsOpenRead | kTsOpenExisting, eErr, sErr)) return false;
      char buf[4096];
      for (;;) {
        uint32_t n = 0;
        if (!fs->ReadBuf(0, buf, sizeof(buf), n, eErr, sErr)) return false;
        if (n == 0) break;
        content.append(buf, n);
      }
      return fs->CloseFile(0, eErr, sErr);
    }
    int64_t nSize = -1;
    if (!fs->DownloadFile(sPath, RfUtf8ToUnicodeStr(scratch.c_str()), nSize, eErr, sErr)) return false;
    content = ::lumora::test::readWholeFile(scratch);
    return true;
  }
  // "none", "folder" or "file <size>".
  std::string Describe(const CVelString& sPath, VelTErr& eErr, CVelString& sErr, bool& bOk) {
    TsFileInfo info;
    bool bNotFound = false;
    bOk = fs->GetInfo(sPath, info, bNotFound, eErr, sErr);
    if (!bOk) return "";
    if (bNotFound) return "none";
    if (info.m_dwAttr & 0x400) return "link";
    if (info.IsFolder()) return "folder";
    return "file " + std::to_string(info.m_n64Size);
  }
  std::string Names(const CVelString& sPath, VelTErr& eErr, CVelString& sErr, bool& bOk) {
    CVelList<TsFileInfo> list;
    bOk = fs->ListDir(sPath, list, eErr, sErr);
    std::vector<std::string> names;
    for (VelPosition pos = list.GetHeadPosition(); pos;) names.push_back(Utf8(list.GetNext(pos).m_sName));
    std::sort(names.begin(), names.end());
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "" : ",") + n;
    return s;
  }

  std::unique_ptr<TsFileSys> fs;
  std::string scratch;
};

enum class FsOp {
  MakeFolder,
  Put,
  Info,
  List,
  Read,
  Delete,
  DeleteFolder,
  Move,
  MoveFolder,
  SetTime,
  Time,
  Crc,
  Link,
  Target,
  DeleteLink
};

struct FsStep {
  FsOp op;
  std::u16string path;
  std::u16string arg;  // destination, or the content to put, or a time
  bool ok;
  std::string expect;  // what Info, List, Read, Time or Crc give
  int objectStore = -1;  // the result on an object store when it differs: 0 fails, 1 succeeds
  bool links = false;    // only where the driver keeps links (property 29)
};

// One story in order; each step names its result (or that it fails).
inline const std::vector<FsStep>& FsConformanceSteps() {
  static const std::vector<FsStep> steps = {
      {FsOp::MakeFolder, u"/docs", u"", true, ""},
      {FsOp::MakeFolder, u"/docs", u"", false, "", 1},  // a marker is put again
      {FsOp::Put, u"/docs/a.txt", u"alpha", true, ""},
      {FsOp::Put, u"/docs/empty", u"", true, ""},
      {FsOp::Info, u"/docs/a.txt", u"", true, "file 5"},
      {FsOp::Info, u"/docs/empty", u"", true, "file 0"},
      {FsOp::Info, u"/docs", u"", true, "folder"},
      {FsOp::Info, u"/missing", u"", true, "none"},
      {FsOp::List, u"/docs", u"", true, "a.txt,empty"},
      {FsOp::List, u"", u"", true, "docs"},
      {FsOp::List, u"/missing", u"", false, ""},
      {FsOp::Read, u"/docs/a.txt", u"", true, "alpha"},
      {FsOp::Read, u"/docs/missing", u"", false, ""},
      {FsOp::Put, u"/docs/a.txt", u"alphabet", true, ""},
      {FsOp::Read, u"/docs/a.txt", u"", true, "alphabet"},
      {FsOp::Crc, u"/docs/a.txt", u"", true, "alphabet"},
      {FsOp::Put, u"/docs/caf\u00e9 \u65e5\u672c.txt", u"x", true, ""},
      {FsOp::List, u"/docs", u"", true, "a.txt,caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.txt,empty"},
      {FsOp::Move, u"/docs/a.txt", u"/docs/c.txt", true, ""},
      {FsOp::Info, u"/docs/a.txt", u"", true, "none"},
      {FsOp::Read, u"/docs/c.txt", u"", true, "alphabet"},
      {FsOp::Move, u"/docs/missing", u"/docs/d.txt", false, ""},
      {FsOp::DeleteFolder, u"/docs", u"", false, "", 1},    // only the marker goes
      {FsOp::Delete, u"/docs/missing", u"", false, "", 1},  // deleting no key succeeds
      {FsOp::Delete, u"/docs/empty", u"", true, ""},
      {FsOp::Info, u"/docs/empty", u"", true, "none"},
      {FsOp::SetTime, u"/docs/c.txt", u"1700000000", true, ""},
      {FsOp::Time, u"/docs/c.txt", u"", true, "1700000000"},
      // A link stays one: listed as such, with its target, and removed alone.
      {FsOp::Link, u"/docs/l", u"c.txt", true, "", -1, true},
      {FsOp::Info, u"/docs/l", u"", true, "link", -1, true},
      {FsOp::Target, u"/docs/l", u"", true, "c.txt", -1, true},
      {FsOp::DeleteLink, u"/docs/l", u"", true, "", -1, true},
      {FsOp::Info, u"/docs/l", u"", true, "none", -1, true},
      {FsOp::MakeFolder, u"/docs/sub", u"", true, ""},
      {FsOp::Put, u"/docs/sub/deep", u"d", true, ""},
      {FsOp::MoveFolder, u"/docs/sub", u"/moved", true, ""},
      {FsOp::List, u"/moved", u"", true, "deep"},
      {FsOp::Info, u"/docs/sub", u"", true, "none"},
      {FsOp::Delete, u"/moved/deep", u"", true, ""},
      {FsOp::DeleteFolder, u"/moved", u"", true, ""},
      {FsOp::DeleteFolder, u"/moved", u"", false, "", 1},
      // Nothing leaves the root.
      {FsOp::Info, u"/../etc", u"", false, ""},
      {FsOp::Put, u"/docs/../escape", u"x", false, ""},
      {FsOp::MakeFolder, u"/docs/./x", u"", false, ""},
      {FsOp::Put, std::u16string(u"/docs/a\0b", 9), u"x", false, ""},
      {FsOp::Move, u"/docs/c.txt", u"/../c.txt", false, ""},
      {FsOp::Delete, u"/docs/../docs/c.txt", u"", false, ""},
      {FsOp::List, u"", u"", true, "docs"},
  };
  return steps;
}

TEST_P(FsConformance, StepsGiveTheirResults) {
  int nStep = 0;
  for (const FsStep& s : FsConformanceSteps()) {
    ++nStep;
    const CVelString sPath(s.path.data(), static_cast<int>(s.path.size()));
    const CVelString sArg(s.arg.data(), static_cast<int>(s.arg.size()));
    VelTErr eErr;
    CVelString sErr;
    bool bOk = false;
    std::string got;
    if (s.links && !fs->GetBool(29)) continue;
    switch (s.op) {
      case FsOp::MakeFolder: bOk = fs->MakeFolder(sPath, eErr, sErr); break;
      case FsOp::Put: bOk = Put(sPath, Utf8(sArg), eErr, sErr); break;
      case FsOp::Info: got = Describe(sPath, eErr, sErr, bOk); break;
      case FsOp::List: got = Names(sPath, eErr, sErr, bOk); break;
      case FsOp::Read: bOk = Read(sPath, got, eErr, sErr); break;
      case FsOp::Delete: bOk = fs->DeleteFile(sPath, eErr, sErr); break;
      case FsOp::DeleteFolder: bOk = fs->DeleteFolder(sPath, eErr, sErr); break;
      case FsOp::Move: bOk = fs->MoveFile(sPath, sArg, eErr, sErr); break;
      case FsOp::MoveFolder: bOk = TsFsMoveFolder(fs.get(), sPath, sArg, eErr, sErr); break;
      case FsOp::Link: bOk = fs->CreateLink(sPath, false, sArg, eErr, sErr); break;
      case FsOp::Target: {
        CVelString sTarget;
        bOk = fs->GetLinkInfo(sPath, sTarget, eErr, sErr);
        got = Utf8(sTarget);
        break;
      }
      case FsOp::DeleteLink: bOk = fs->DeleteLink(sPath, false, eErr, sErr); break;
      case FsOp::SetTime:
        if (!fs->GetBool(kTsPropSetModTime)) continue;
        bOk = fs->SetFileModTime(sPath, std::stoll(Utf8(sArg)), 0, eErr, sErr);
        break;
      case FsOp::Time: {
        if (!fs->GetBool(kTsPropSetModTime)) continue;
        int64_t tMod = 0, tCre = 0;
        bOk = fs->GetFileModTime(sPath, tMod, tCre, eErr, sErr);
        got = std::to_string(tMod);
        break;
      }
      case FsOp::Crc: {
        if (GetParam().objectStore) continue;  // no descriptors to read through
        uint8_t digest[16];
        int64_t nLen = 0;
        bOk = fs->GetFileCrc(sPath, digest, nLen, eErr, sErr);
        CVelStringA sHex;
        RfByteArrayToHexLowerA(digest, 16, sHex);
        got = sHex.GetString();
        EXPECT_TRUE(bOk) << Utf8(sErr);
        EXPECT_EQ(nLen, static_cast<int64_t>(s.expect.size()));
        EXPECT_EQ(got, std::string(VelMd5HexA(CVelStringA(s.expect.c_str())).GetString())) << "step " << nStep;
        continue;
      }
    }
    const bool bExpectOk = GetParam().objectStore && s.objectStore >= 0 ? s.objectStore == 1 : s.ok;
    EXPECT_EQ(bOk, bExpectOk) << "step " << nStep << ": " << Utf8(sErr);
    if (bOk && !s.expect.empty()) {
      EXPECT_EQ(got, s.expect) << "step " << nStep;
    }
    if (!bOk) {
      EXPECT_FALSE(sErr.IsEmpty()) << "step " << nStep;
      EXPECT_NE(static_cast<int>(eErr), VelTErr_None) << "step " << nStep;
    }
  }
}

// The digest given for a listed version is that version's or none: a save over it of its
// size at once, in its second, must not pass for it. Only where the listing cannot tell
// the two saves apart either (one clock tick on a side that reads its files) is the file
// under that listing's size and time what it stands for. A side that cannot tell says so;
// the one listed again is then shown where the listing or finer times vouch for it.
TEST_P(FsConformance, ListedDigestIsOfTheListedVersionOnly) {
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(fs->MakeFolder(u"/docs", eErr, sErr)) << Utf8(sErr);
  const auto listed = [&](TsFileInfo& out) {
    CVelList<TsFileInfo> list;
    ASSERT_TRUE(fs->ListDir(u"/docs", list, eErr, sErr)) << Utf8(sErr);
    bool bFound = false;
    for (VelPosition pos = list.GetHeadPosition(); pos;) {
      const TsFileInfo& fi = list.GetNext(pos);
      if (fi.m_sName == u"v.txt") out = fi, bFound = true;
    }
    ASSERT_TRUE(bFound);
  };
  const auto digestOf = [&](const TsFileInfo& fi, std::string& sHex) {
    uint8_t digest[16];
    sErr.Empty();
    if (!fs->GetListedFileCrc(u"/docs/v.txt", fi, digest, eErr, sErr)) {
      EXPECT_FALSE(sErr.IsEmpty());
      return false;
    }
    CVelStringA s;
    RfByteArrayToHexLowerA(digest, 16, s);
    sHex = s.GetString();
    return true;
  };
  const std::string md5First = VelMd5HexA(CVelStringA("version 1")).GetString();
  const std::string md5Second = VelMd5HexA(CVelStringA("version 2")).GetString();
  ASSERT_TRUE(Put(u"/docs/v.txt", "version 1", eErr, sErr)) << Utf8(sErr);
  TsFileInfo first;
  listed(first);
  std::string sHex;
  if (digestOf(first, sHex)) EXPECT_EQ(sHex, md5First);
  ASSERT_TRUE(Put(u"/docs/v.txt", "version 2", eErr, sErr)) << Utf8(sErr);
  const bool bFirstShown = digestOf(first, sHex);
  TsFileInfo second;
  listed(second);
  const bool bOneTick = !GetParam().objectStore && second == first && second.m_nModTimeNs == first.m_nModTimeNs;
  if (bFirstShown && !bOneTick) EXPECT_EQ(sHex, md5First) << "the save over it passed for the listed version";
  if (digestOf(second, sHex)) EXPECT_EQ(sHex, md5Second);
  if (second.m_nModTimeNs < 0 && !GetParam().objectStore) return;
  EXPECT_TRUE(digestOf(second, sHex)) << Utf8(sErr);
}

// Open files by descriptor, for drivers with random access.
TEST_P(FsConformance, DescriptorsReadWriteAndPosition) {
  if (!fs->GetBool(kTsPropRandomAccess)) GTEST_SKIP() << "no random access";
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(fs->OpenFile(0, u"/f", kTsOpenWrite | kTsOpenCreateAlways, eErr, sErr)) << Utf8(sErr);
  ASSERT_TRUE(fs->WriteBuf(0, "0123456789", 10, eErr, sErr));
  int64_t nPosn = -1;
  ASSERT_TRUE(fs->GetFilePosn(0, nPosn, eErr, sErr));
  EXPECT_EQ(nPosn, 10);
  ASSERT_TRUE(fs->WriteBufPosn(0, 5, "abc", 3, eErr, sErr));
  ASSERT_TRUE(fs->GetFilePosn(0, nPosn, eErr, sErr));
  EXPECT_EQ(nPosn, 8);
  ASSERT_TRUE(fs->SetFileLength(0, 6, eErr, sErr));
  ASSERT_TRUE(fs->GetFilePosn(0, nPosn, eErr, sErr));
  EXPECT_EQ(nPosn, 8);  // the length leaves the position alone
  ASSERT_TRUE(fs->CloseFile(0, eErr, sErr));
  EXPECT_TRUE(fs->CloseFile(0, eErr, sErr));  // closing a closed descriptor is harmless

  ASSERT_TRUE(fs->OpenFile(1, u"/f", kTsOpenRead | kTsOpenExisting, eErr, sErr));
  char buf[100];
  uint32_t n = 0;
  ASSERT_TRUE(fs->ReadBuf(1, buf, sizeof(buf), n, eErr, sErr));
  EXPECT_EQ(std::string(buf, n), "01234a");
  ASSERT_TRUE(fs->ReadBuf(1, buf, sizeof(buf), n, eErr, sErr));
  EXPECT_EQ(n, 0u);
  CVelStringA sCrc;
  ASSERT_TRUE(fs->ReadBufCrcPosn(1, 0, sCrc, 100, n, eErr, sErr));
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(std::string(sCrc.GetString()), std::string(VelMd5HexA(CVelStringA("01234a")).GetString()));
  ASSERT_TRUE(fs->CloseFile(1, eErr, sErr));

  struct Refusal {
    int nDescr;
    const char16_t* path;
    int nMode;
  };
  for (const Refusal& r :
       {Refusal{-1, u"/f", kTsOpenRead | kTsOpenExisting}, Refusal{0, u"/missing", kTsOpenRead | kTsOpenExisting},
        Refusal{0, u"/f", kTsOpenWrite | kTsOpenCreateNew}, Refusal{0, u"/../f", kTsOpenWrite | kTsOpenAlways}}) {
    eErr = VelTErr_None;
    EXPECT_FALSE(fs->OpenFile(r.nDescr, r.path, r.nMode, eErr, sErr)) << Utf8(CVelString(r.path));
    EXPECT_NE(static_cast<int>(eErr), VelTErr_None);
  }
}

}  // namespace ts::test
