// The state-file reader on files from tests/engine/synclib/state_fixtures.py (written from
// the format's layout, not by the engine), the engine's own writer read back, and hostile
// input. Every case runs twice: read on the test's thread, and read ahead on a thread of
// its own (as a large file is).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "SyncTestUtil.h"
#include "engine/io/TsStrStream.h"
#include "engine/io/TsZipFileStream.h"
#include "engine/synclib/StateFile.h"
#include "support/TempDir.h"

namespace ts {
namespace {

using test::U;

// Reads state files into side 1 of a tree. The parameter goes into the read context as bReadAhead.
// The folder of fixtures is shared by the whole suite, while tree, context, error and log are new
// for each case.
class StateFileTest : public ::testing::TestWithParam<bool> {
 protected:
  // Runs the script once, before the first case. A non-zero exit code fails the suite here, with
  // the command line in the message. The paths are in single quotes so that blanks in them survive
  // the shell.
  static void SetUpTestSuite() {
    s_pDir = new lumora::test::TempDir;
    const std::string script = (lumora::test::sourceDir() / "tests/engine/synclib/state_fixtures.py").string();
    const std::string cmd = "/usr/bin/python3 '" + script + "' '" + s_pDir->path().string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  static void TearDownTestSuite() {
    delete s_pDir;
    s_pDir = nullptr;
  }

  // Reads a fixture into side 1 of m_tree.
  bool Read(const char* szName, bool* pbTooNew = nullptr) {
    TsZipFileStream in;
    CVelString sPath = RfUtf8ToUnicodeStr((s_pDir->path() / szName).string().c_str());
    EXPECT_TRUE(in.Open(sPath, true, m_sErr)) << szName;
    // The log is appended to and not cleared here; a case that reads several files and looks at
    // the log has to clear it in between.
    m_ctx.log = [this](int, const CVelString& s) { m_log += U(s); };
    bool bTooNew = false;
    const bool ok = TsGetStateTic(in, m_ctx, &m_tree, &bTooNew, m_eErr, m_sErr);
    if (pbTooNew) *pbTooNew = bTooNew;
    // The result is that of the parse alone. An error while closing goes into a string of its own,
    // so it cannot overwrite the reader's message in m_sErr.
    CVelString sIgnored;
    in.Close(true, sIgnored);
    return ok;
  }

  // Gives the remembered state of side 1, or null when the path has no node. The pointer leads
  // into m_tree and must not be used after the tree is cleared.
  const CFileState* Old(const char16_t* szPath, bool bCase = false) {
    CVelString sErr;
    CPairNode* p = m_tree.LookupCS(szPath, bCase, nullptr, sErr);
    return p ? &p->GetData().Old(1) : nullptr;
  }

  // Static because it initialises a member before the fixture is complete. GetParam() already
  // works at that point, as GoogleTest sets the parameter before it builds the fixture.
  static CStateReadContext SideOne() {
    CStateReadContext ctx;
    ctx.nSide = 1;
    ctx.bReadAhead = GetParam();
    return ctx;
  }

  static lumora::test::TempDir* s_pDir;
  CSyncPairsAndActions m_tree;
  CStateReadContext m_ctx = SideOne();
  VelTErr m_eErr;
  CVelString m_sErr;
  std::u16string m_log;
};

lumora::test::TempDir* StateFileTest::s_pDir = nullptr;

// Both files must give the same tree, so one set of checks serves for the two.
TEST_P(StateFileTest, TreeFormatRecords) {
  for (const char* szName : {"tree.ts", "tree_plain.ts"}) {
    // Removes the nodes of the first file, so they cannot satisfy the checks on the second.
    // InitRoot() then gives the reader a root to hang the records on.
    m_tree.Clear();
    m_tree.InitRoot();
    ASSERT_TRUE(Read(szName)) << szName << ": " << test::Narrow(RfUnicodeToUtf8(m_sErr));

    const CFileState* a = Old(u"a.txt");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->IsLive());
    EXPECT_EQ(a->m_Size.GetValue(), 10u);
    // Not set here, but set for big.bin below, where the reader had to correct a time.
    EXPECT_FALSE(a->m_bNeedCopyState);
    EXPECT_FALSE(m_tree.GetData().Old(1).DoesExist());  // the folder's own record is not stored

    // 2^32 bytes; the accurate time 10 s off is replaced by the file time.
    const CFileState* big = Old(u"/Sub/big.bin");
    ASSERT_NE(big, nullptr);
    // One more than 32 bits can hold; a reader that lost the upper half would report 0.
    EXPECT_EQ(big->m_Size.GetValue(), 4294967296ull);
    EXPECT_EQ(big->m_ModTime_Accu.GetValue(), 1400000000u);
    EXPECT_TRUE(big->m_bNeedCopyState);
    CVelString sErr;
    EXPECT_EQ(m_tree.LookupCS(u"Sub/big.bin", false, nullptr, sErr)->GetData().m_gens[1].GetSize(), 2);
    EXPECT_TRUE(Old(u"Sub")->m_Size.IsFolderMark());

    // z=0 and a missing l: remembered deletions.
    for (const char16_t* szDead : {u"gone.txt", u"nol.txt"}) {
      // Both count as deleted and not live, yet they differ in DoesExist(): gone.txt has z=0,
      // while nol.txt merely lacks its size.
      const CFileState* st = Old(szDead);
      ASSERT_NE(st, nullptr);
      EXPECT_FALSE(st->IsLive());
      EXPECT_TRUE(st->m_Size.IsDeleted());
      EXPECT_EQ(st->m_nAttributes, 0xFFFFFFFFu);
    }
    EXPECT_FALSE(Old(u"gone.txt")->DoesExist());
    EXPECT_TRUE(Old(u"nol.txt")->DoesExist());

    EXPECT_EQ(Old(u"ft.txt")->m_ModTime_File.GetValue(), 1u);  // FILETIME form
    EXPECT_EQ(m_tree.LookupCS(u"lst.txt", false, nullptr, sErr)->GetData().m_gens[1].GetSize(), 2);

    // A spelling that differs only in case names the node; another name is ignored.
    CPairNode* pCase = m_tree.LookupCS(u"case.txt", false, nullptr, sErr);
    ASSERT_NE(pCase, nullptr);
    EXPECT_EQ(U(pCase->GetName()), u"CASE.txt");
    EXPECT_NE(Old(u"real.txt"), nullptr);
    EXPECT_EQ(Old(u"other.txt"), nullptr);
    EXPECT_NE(Old(u"byn.txt"), nullptr);
    EXPECT_NE(Old(u"skip.txt"), nullptr);
  }
}

TEST_P(StateFileTest, FlatFormatAndVersions) {
  // The older flat layout goes through the same entry point; the reader tells the formats apart by
  // the content.
  ASSERT_TRUE(Read("flat.ts")) << test::Narrow(RfUnicodeToUtf8(m_sErr));
  const CFileState* x = Old(u"/dir/x.txt");
  ASSERT_NE(x, nullptr);
  // Flat records replace an accurate time that differs at all.
  EXPECT_EQ(x->m_ModTime_Accu.GetValue(), 1400000000u);
  EXPECT_TRUE(x->m_bNeedCopyState);
  EXPECT_EQ(Old(u"y.txt"), nullptr);  // absent records are not stored
  // A file of a known version is read without a line in the log, so the warnings checked below
  // come from the version alone.
  EXPECT_TRUE(m_log.empty());

  struct Row {
    const char* szName;
    bool bOk, bTooNew, bWarned;
  };
  // A file slightly newer than 4.1 is read with a warning. One of version 5 is refused, with
  // bTooNew set and no warning, so a caller can tell it from a damaged file.
  const Row rows[] = {
      {"flat42.ts", true, false, true},
      {"tree42.ts", true, false, true},
      {"flat5.ts", false, true, false},
      {"tree5.ts", false, true, false},
  };
  for (const Row& r : rows) {
    // The log and the error code belong to the fixture and would otherwise still hold the result
    // of the row before.
    m_log.clear();
    m_eErr = VelTErr_None;
    bool bTooNew = false;
    EXPECT_EQ(Read(r.szName, &bTooNew), r.bOk) << r.szName;
    EXPECT_EQ(bTooNew, r.bTooNew) << r.szName;
    EXPECT_EQ(m_log.find(u"is newer than ver 4.1") != std::u16string::npos, r.bWarned) << r.szName;
    if (r.bTooNew) {
      EXPECT_EQ(m_eErr, VelTErr_General);
      EXPECT_NE(U(m_sErr).find(u"State file format ver 5.0 is not handled"), std::u16string::npos);
    }
  }
}

TEST_P(StateFileTest, HostileFilesFailCleanly) {
  struct Row {
    const char* szName;
    const char16_t* szErr;
  };
  // A null text means that the wording is left open and just some message is required.
  const Row rows[] = {
      {"badfirst.ts", u"bad 1st char of state file: #"},
      {"deep.ts", u"state file nested deeper than 64 levels"},
      {"truncated.ts", nullptr},
  };
  for (const Row& r : rows) {
    // Emptied first, because a message left by the previous row would pass the check for a
    // non-empty one.
    m_sErr.Empty();
    EXPECT_FALSE(Read(r.szName)) << r.szName;
    EXPECT_FALSE(m_sErr.IsEmpty()) << r.szName;
    if (r.szErr) {
      EXPECT_EQ(U(m_sErr), r.szErr);
    }
  }

  // Small inputs with one defect each. In the fourth, the length 3 is right for "a/b", so the
  // slash alone must cause the refusal.
  const char* const texts[] = {
      "^[1=4|]\n[N:0:|]<\n[N:1:a|g[a{=99999|]]<>>",  // generation count
      "^[1=4|]\n[N:0:|]<\n[N:99999:x",               // a string longer than the file
      "^[1=4|]\n[N:0:|]<\n[N:-5:x|]<>>",             // negative length
      "^[1=4|]\n[N:0:|]<\n[N:3:a/b|]<>>",            // a name with '/'
      "<\r\n[N:1:x|]",                               // unterminated flat list
  };
  for (const char* p : texts) {
    // The stream is given the string's address, so the string is declared first and outlives it.
    CVelStringA s(p);
    TsStrStream in(&s, true);
    bool bTooNew = false;
    CSyncPairsAndActions tree;
    EXPECT_FALSE(TsGetStateTic(in, m_ctx, &tree, &bTooNew, m_eErr, m_sErr)) << p;
  }
}

TEST_P(StateFileTest, StopRequestEndsTheRead) {
  // The first two calls let the read go on and the third stops it. A final count of exactly 3 also
  // shows that the reader does not ask again after a stop.
  int nCalls = 0;
  m_ctx.shouldStop = [&nCalls](VelTErr& eErr, CVelString& sErr) {
    if (++nCalls < 3) return false;
    eErr = VelTErr_Stopped;
    sErr = u"stopped";
    return true;
  };
  EXPECT_FALSE(Read("tree.ts"));
  // The code set by the callback has to come out unchanged, so a stop can be told from a bad file.
  EXPECT_EQ(m_eErr, VelTErr_Stopped);
  EXPECT_EQ(nCalls, 3);
}

TEST_P(StateFileTest, WriterOutputIsGzipAndReadsBack) {
  // Supplies the tree that is written out again, with its deletions, generations and odd spelling.
  ASSERT_TRUE(Read("tree.ts"));
  // The writer stores the folder's own state from its current side state.
  const std::string sOut = (s_pDir->path() / "written.ts").string();
  {
    TsZipFileStream out;
    CVelString sErr;
    ASSERT_TRUE(out.Open(RfUtf8ToUnicodeStr(sOut.c_str()), false, sErr));
    ASSERT_TRUE(TsPutStateTic(out, &m_tree, 1, sErr)) << test::Narrow(RfUnicodeToUtf8(sErr));
    // The close is checked too: a gzip file ends in a checksum and a length, so other programs can
    // use it only once it is complete.
    ASSERT_TRUE(out.Close(false, sErr));
  }
  // An outside program judges the file first, so a fault shared by the engine's writer and reader
  // cannot go unnoticed.
  EXPECT_EQ(std::system(("gzip -t '" + sOut + "'").c_str()), 0);
  const std::string sText = (s_pDir->path() / "written.txt").string();
  // Unpacks the file without the engine, so the checks below see the very text that was written.
  const std::string py =
      "/usr/bin/python3 -c \"import gzip,sys; open(sys.argv[2],'wb').write(gzip.open(sys.argv[1]).read())\" '" + sOut +
      "' '" + sText + "'";
  ASSERT_EQ(std::system(py.c_str()), 0);
  const std::string text = s_pDir->read("written.txt");
  // Searching from position 0 makes this a test for a prefix: the header has to be the first thing
  // in the file.
  EXPECT_EQ(text.rfind("^[a=3|b=9|c=0|1=4|2=1|s=0|]", 0), 0u);
  // N:5 is the length of "a.txt" and l=10 its size, the same values that the reading test finds in
  // the fixture.
  EXPECT_NE(text.find("\n[f=0|N:5:a.txt|l[h=0|l=10|]a=0|C[t=1400000000|]t[t=1400000000|]i:0:|g[a{=1|[y=1400000000|]|}]"
                      "z=1|]<>"),
            std::string::npos);
  EXPECT_EQ(text.find("gone.txt"), std::string::npos);  // absent items are left out

  // Read into a second, empty tree, so whatever is found in it must have come through the written
  // file.
  CSyncPairsAndActions again;
  TsZipFileStream in;
  CVelString sErr;
  ASSERT_TRUE(in.Open(RfUtf8ToUnicodeStr(sOut.c_str()), true, sErr));
  bool bTooNew = false;
  ASSERT_TRUE(TsGetStateTic(in, m_ctx, &again, &bTooNew, m_eErr, sErr)) << test::Narrow(RfUnicodeToUtf8(sErr));
  // An exact-case lookup, so the spelling of the folder and the file must have survived as well.
  CPairNode* p = again.LookupCS(u"Sub/big.bin", true, nullptr, sErr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetData().Old(1).m_Size.GetValue(), 4294967296ull);
  EXPECT_EQ(p->GetData().m_gens[1].GetSize(), 2);
  EXPECT_EQ(U(again.LookupCS(u"case.txt", false, nullptr, sErr)->GetName()), u"CASE.txt");
}

// A tree of some thousand records (more than the reading thread may hold ahead) reads
// whole; cut anywhere, it fails with the error the reader meets at the cut, in both ways.
TEST_P(StateFileTest, LargeTreeReadsWholeOrFailsAtItsCut) {
  // 30 folders with 150 files each, 4500 file records in all.
  constexpr int kFolders = 30, kFiles = 150;
  std::string text = "^[a=3|b=9|c=0|1=4|2=1|s=0|]\n[f=0|N:0:|]<";
  for (int d = 0; d < kFolders; ++d) {
    const std::string sFolder = "d" + std::to_string(d);
    // The opening bracket after a record starts the list of its children, and the loop's last step
    // closes it. A file has an empty list, "<>".
    text += "\n[f=1|N:" + std::to_string(sFolder.size()) + ":" + sFolder + "|l[h=-1|l=4294967293|]a=0|z=1|]<";
    for (int f = 0; f < kFiles; ++f) {
      // The length in front of a name is taken from the string itself: "f7.bin" is written as
      // N:6:f7.bin.
      const std::string sName = "f" + std::to_string(f) + ".bin";
      // The size d * 1000 + f is different for each file, as f stays below 1000: file 20 in folder
      // 3 has 3020 bytes. A record attached to the wrong folder would show.
      text += "\n[f=0|N:" + std::to_string(sName.size()) + ":" + sName + "|l[h=0|l=" + std::to_string(d * 1000 + f) +
              "|]a=0|C[t=1400000000|]t[t=1400000000|]i:0:|g[a{=1|[y=1400000000|]|}]z=1|]<>";
    }
    text += ">";
  }
  text += ">";

  // Works on a copy of the context, so the way of reading can be chosen for each call without
  // touching the fixture.
  auto read = [this](const std::string& sText, bool bAhead, CSyncPairsAndActions& tree, CVelString& sErr) {
    CVelStringA s(sText.c_str());
    TsStrStream in(&s, true);
    CStateReadContext ctx = m_ctx;
    ctx.bReadAhead = bAhead;
    bool bTooNew = false;
    VelTErr eErr = VelTErr_None;
    tree.InitRoot();
    return TsGetStateTic(in, ctx, &tree, &bTooNew, eErr, sErr);
  };
  CSyncPairsAndActions tree;
  CVelString sErr;
  ASSERT_TRUE(read(text, GetParam(), tree, sErr)) << test::Narrow(RfUnicodeToUtf8(sErr));
  for (int d = 0; d < kFolders; ++d) {
    // Every seventh file is looked up, 22 in each folder, which still touches the beginning and
    // the end of each list.
    for (int f = 0; f < kFiles; f += 7) {
      const std::string sPath = "d" + std::to_string(d) + "/f" + std::to_string(f) + ".bin";
      CPairNode* p = tree.LookupCS(RfUtf8ToUnicodeStr(sPath.c_str()), true, nullptr, sErr);
      ASSERT_NE(p, nullptr) << sPath;
      EXPECT_EQ(p->GetData().Old(1).m_Size.GetValue(), static_cast<uint64_t>(d * 1000 + f)) << sPath;
      EXPECT_EQ(p->GetData().m_gens[1].GetSize(), 1) << sPath;
    }
  }

  // The cuts fall a third of the way in, inside the last file's record, and just before the
  // bracket that closes the root, where all records are complete but the list is not.
  for (const size_t nCut : {text.size() / 3, text.size() - 40, text.size() - 1}) {
    CSyncPairsAndActions direct, tested;
    CVelString sDirectErr, sTestedErr;
    // The direct read sets the expected message for each cut. Reading ahead must report the same
    // one, although its thread may have met the end of the text long before the records were used.
    EXPECT_FALSE(read(text.substr(0, nCut), false, direct, sDirectErr)) << nCut;
    EXPECT_FALSE(read(text.substr(0, nCut), GetParam(), tested, sTestedErr)) << nCut;
    EXPECT_FALSE(sTestedErr.IsEmpty()) << nCut;
    EXPECT_EQ(U(sTestedErr), U(sDirectErr)) << nCut;
  }
}

// Runs the cases once with false and once with true, under names that say which thread reads.
INSTANTIATE_TEST_SUITE_P(Reading, StateFileTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Ahead" : "OnTheCallersThread"; });

}  // namespace
}  // namespace ts
