#include <gtest/gtest.h>

#include "SyncTestUtil.h"
#include "engine/io/TsStrStream.h"
#include "engine/synclib/Analysis.h"
#include "engine/synclib/FileState.h"

namespace ts {
namespace {

using test::Narrow;
using test::U;

TEST(StateSize, ValuesMarkersAndOrder) {
  struct Row {
    uint64_t nBytes;
    uint16_t nHigh;
    uint32_t nLow;
    uint64_t nValue;
  };
  const Row rows[] = {
      {0, 0, 0, 0},
      {4294967295ull, 0, 0xFFFFFFFFu, 4294967295ull},
      {4294967296ull, 1, 0, 4294967296ull},
      // 2^48 and beyond lose the bits above 48.
      {1ull << 48, 0, 0, 0},
      {(1ull << 48) + 7, 0, 7, 7},
  };
  for (const Row& r : rows) {
    CStateSize s = CStateSize::FromBytes(r.nBytes);
    EXPECT_EQ(s.GetHigh(), r.nHigh) << r.nBytes;
    EXPECT_EQ(s.GetLow(), r.nLow) << r.nBytes;
    EXPECT_EQ(s.GetValue(), r.nValue) << r.nBytes;
  }

  CStateSize del, undef, folder;
  del.SetDeleted();
  folder.SetFolderMark();
  EXPECT_TRUE(undef.IsUndefined());  // a new size is undefined
  EXPECT_EQ(del.GetValue(), 0u);
  EXPECT_EQ(undef.GetValue(), 0u);
  EXPECT_EQ(U(del.ToString()), u"[del]");
  EXPECT_EQ(U(undef.ToString()), u"[undef]");
  EXPECT_EQ(U(folder.ToString()), u"[folder]");
  EXPECT_EQ(U(CStateSize::FromBytes(4294967296ull).ToString()), u"4294967296");

  // High part first, unsigned: every marker sorts after the largest real size.
  EXPECT_LT(CStateSize(5, 0), CStateSize(0, 1));
  EXPECT_GT(folder, CStateSize(0xFFFFFFFFu, 0xFFFE));
  EXPECT_LT(folder, undef);
  EXPECT_LT(undef, del);
  EXPECT_LE(CStateSize(5, 0), CStateSize(5, 0));
  EXPECT_NE(CStateSize(5, 0), CStateSize(5, 1));
}

TEST(StateTime, NearlyEqualWithinTwoSeconds) {
  struct Row {
    uint32_t a, b;
    bool bSame;
  };
  const Row rows[] = {
      {100, 100, true},
      {100, 102, true},
      {100, 103, false},
      {0xFFFFFFFFu, 0xFFFFFFFDu, true},
      {0xFFFFFFFFu, 0xFFFFFFFCu, false},
      {0, 0xFFFFFFFFu, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(TsTimesNearlyEqual(CStateTime(r.a), CStateTime(r.b)), r.bSame) << r.a << " " << r.b;
    EXPECT_EQ(TsTimesNearlyEqual(CStateTime(r.b), CStateTime(r.a)), r.bSame) << r.b << " " << r.a;
    EXPECT_EQ(TsTimesDiffer(CStateTime(r.a), CStateTime(r.b)), !r.bSame);
  }
  EXPECT_EQ(U(TsTimeToStrOrNone(CStateTime())), u"(not seen before)");
  EXPECT_EQ(TsTimeDiff(CStateTime(5), CStateTime(10)), -5);
}

TEST(FileState, PresenceLivenessAndText) {
  CFileState st;
  EXPECT_EQ(U(st.ToString()), u"[unfilled]");
  st.SetExists(true);
  EXPECT_FALSE(st.IsLive());
  EXPECT_NE(U(st.ToString()).find(u"len=[undef]"), std::u16string::npos);

  st.SetFile(CStateTime(1000), 10, 0, 0x20);
  EXPECT_TRUE(st.IsLive());
  EXPECT_EQ(st.m_ModTime_Accu.GetValue(), 1000u);
  EXPECT_EQ(st.m_Size.GetValue(), 10u);

  st.SetFolderPresent(CStateTime(2000), 0x10);
  EXPECT_TRUE(st.IsLive());  // a folder's marker counts as a known size
  EXPECT_TRUE(st.m_Size.IsFolderMark());

  st.SetPresent(false);
  EXPECT_FALSE(st.IsLive());
  EXPECT_EQ(st.m_nAttributes, 0xFFFFFFFFu);
}

TEST(GenList, AddInsertRemoveAndCapacity) {
  CGenList g;
  EXPECT_TRUE(g.AddGen(CStateTime(10)));
  EXPECT_TRUE(g.AddGen(CStateTime(20)));
  EXPECT_FALSE(g.AddGen(CStateTime(20)));  // equal to the last one
  EXPECT_TRUE(g.AddGen(CStateTime(10)));   // equal only to an earlier one
  EXPECT_EQ(g.GetSize(), 3);
  EXPECT_EQ(g.GetCapacity(), 4);
  EXPECT_TRUE(g.InsertAt(0, CStateTime(5)));
  EXPECT_FALSE(g.RemoveAt(4));
  EXPECT_TRUE(g.RemoveAt(1));
  EXPECT_EQ(g[0].GetValue(), 5u);
  EXPECT_EQ(g[1].GetValue(), 20u);
  EXPECT_EQ(g[2].GetValue(), 10u);

  // Count 3: capacity 4 stays, capacity 5 shrinks to 3.
  CGenList a(3, 4), b(3, 5);
  a.FreeExtra();
  b.FreeExtra();
  EXPECT_EQ(a.GetCapacity(), 4);
  EXPECT_EQ(b.GetCapacity(), 3);

  // A tight buffer is handed over; a loose one is copied and stays.
  CGenList tight(3, 4), target;
  tight.Steal(target);
  EXPECT_EQ(target.GetSize(), 3);
  EXPECT_TRUE(tight.IsEmpty());
  CGenList loose(3, 8), target2;
  loose.Steal(target2);
  EXPECT_EQ(target2.GetSize(), 3);
  EXPECT_EQ(target2.GetCapacity(), 3);
  EXPECT_EQ(loose.GetSize(), 3);

  CGenList copy;
  copy = g;
  EXPECT_EQ(copy.GetSize(), 3);
  EXPECT_EQ(copy[2].GetValue(), 10u);
}

TEST(GenList, FullListRefusesToGrow) {
  CGenList g(CGenList::kMaxGens, CGenList::kMaxGens);
  EXPECT_FALSE(g.Add(CStateTime(1)));
  EXPECT_FALSE(g.InsertAt(0, CStateTime(1)));
  EXPECT_EQ(g.GetSize(), CGenList::kMaxGens);
}

std::string Write(const CFileState& st, const CVelString& sName, const CGenList& g) {
  CVelStringA s;
  TsStrStream out(&s, false);
  CVelString sErr;
  EXPECT_TRUE(st.PutTic(out, sName, g, sErr));
  return Narrow(s);
}

TEST(FileState, RecordBytesAndRoundTrip) {
  CFileState st;
  st.SetFile(CStateTime(1400000000), 10, 0, 0);
  CGenList g;
  g.Add(CStateTime(1400000000));
  EXPECT_EQ(Write(st, u"a.txt", g),
            "[f=0|N:5:a.txt|l[h=0|l=10|]a=0|C[t=1400000000|]t[t=1400000000|]i:0:|g[a{=1|[y=1400000000|]|}]z=1|]");

  CGenList two;
  two.Add(CStateTime(100));
  two.Add(CStateTime(200));
  CVelStringA sGens;
  TsStrStream out(&sGens, false);
  CVelString sErr;
  ASSERT_TRUE(two.PutTic(out, sErr));
  EXPECT_EQ(Narrow(sGens), "[a{=2|[y=100|]|[y=200|]|}]");

  // A stamp's mark goes beside it as k, and comes back; a record without one reads none.
  CGenList marked;
  marked.Add(CStateTime(100), 0);
  marked.Add(CStateTime(200), 0xdeadbeefu);
  CVelStringA sMarked;
  TsStrStream outMarked(&sMarked, false);
  ASSERT_TRUE(marked.PutTic(outMarked, sErr));
  EXPECT_EQ(Narrow(sMarked), "[a{=2|[y=100|]|[y=200|k=3735928559|]|}]");
  for (const CVelStringA* pText : {&sMarked, &sGens}) {
    CVelStringA sIn = *pText;
    TsStrStream in(&sIn, true);
    CGenList back;
    ASSERT_TRUE(back.GetTic(in, sErr)) << Narrow(*pText);
    ASSERT_EQ(back.GetSize(), 2) << Narrow(*pText);
    EXPECT_EQ(back.Mark(0), kTsNoMark);
    EXPECT_EQ(back.Mark(1), pText == &sMarked ? 0xdeadbeefu : kTsNoMark) << Narrow(*pText);
  }

  CVelStringA sVer;
  TsStrStream outVer(&sVer, false);
  ASSERT_TRUE(CStateFileVersion::Current().PutTic(outVer, sErr));
  EXPECT_EQ(Narrow(sVer), "[a=3|b=9|c=0|1=4|2=1|s=0|]");
}

// Sub-second parts compare at the precision both show; unknown matches everything.
TEST(StateTime, SubSecondsAtTheCoarserPrecision) {
  const struct {
    uint32_t a, b;
    bool bSame;
  } rows[] = {
      {123456789, 123456789, true},  {123456789, 123456788, false}, {123456789, 123456000, true},
      {123456789, 123457000, false}, {123456789, 0, true},           {600000000, 0, true},
      {600000000, 900000000, false}, {500000000, 500000001, true},  {510000000, 500000001, false},
      {kTsNsUnknown, 7, true},
      {7, kTsNsUnknown, true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(TsSameSubSecond(r.a, r.b), r.bSame) << r.a << " " << r.b;
    EXPECT_EQ(TsSameSubSecond(r.b, r.a), r.bSame) << r.b << " " << r.a;
  }
}

// The nanoseconds of the file time and the permission bits go into the record, and come
// back; a record without them (an older writer's) reads them as unknown, and an older
// reader skips them (unknown tags).
TEST(FileState, RecordKeepsNanosecondsAndPermissionBits) {
  CFileState st;
  st.SetFile(CStateTime(1400000000), 10, 0, 0);
  st.SetTimeNsAndMode(123456789, 0640);
  CGenList g;
  const std::string sRecord = Write(st, u"a.txt", g);
  EXPECT_EQ(sRecord, "[f=0|N:5:a.txt|l[h=0|l=10|]a=0|m=416|C[t=1400000000|n=123456789|]t[t=1400000000|]i:0:|g[a{=0|}]z=1|]");
  const struct {
    std::string sRecord;
    uint32_t nNs;
    uint16_t nMode;
  } rows[] = {
      {sRecord.substr(1), 123456789, 0640},
      {"f=0|N:1:a|l[h=0|l=1|]a=0|C[t=5|]t[t=5|]]", kTsNsUnknown, CFileState::kModeUnknown},
      // Out of range: unknown, not a wrong value.
      {"f=0|N:1:a|l[h=0|l=1|]a=0|m=65535|C[t=5|n=1000000000|]]", kTsNsUnknown, CFileState::kModeUnknown},
  };
  for (const auto& r : rows) {
    CVelStringA s(r.sRecord.c_str());
    TsStrStream in(&s, true);
    CFileState back;
    CVelString sName, sErr;
    CGenList gens;
    ASSERT_TRUE(back.GetTic(in, sName, gens, sErr)) << r.sRecord;
    EXPECT_EQ(back.m_nModTimeNs, r.nNs) << r.sRecord;
    EXPECT_EQ(back.m_nMode, r.nMode) << r.sRecord;
  }
}

// A link is of its own kind whatever it points at, as scanned and as its record comes back
// from a state or a progress log (where it is a link by its attributes alone): a link to a
// folder is found with the folder bit too, and a folder or a file where it stood is another
// item.
TEST(FileState, ALinkIsOfItsOwnKindAsScannedAndReadBack) {
  const auto link = [](uint32_t nTargetBit) {
    CFileState st;
    st.SetFile(CStateTime(1400000000), 0, 0, VelAttr_ReparsePoint | nTargetBit);
    st.m_bLink = true;
    return st;
  };
  CFileState folder, followed, file;
  folder.SetFolderPresent(CStateTime(1400000000), VelAttr_Directory);
  // A link to a folder followed down is the folder it points at.
  followed.SetFolderPresent(CStateTime(1400000000), VelAttr_ReparsePoint | VelAttr_Directory);
  followed.m_bLinkFollowed = true;
  file.SetFile(CStateTime(1400000000), 5, 0, VelAttr_Normal);
  const uint32_t kLinkToFolder = VelAttr_ReparsePoint | VelAttr_Directory,
                 kLinkToFile = VelAttr_ReparsePoint | VelAttr_Normal;
  const struct {
    const char* szWhat;
    CFileState st;
    uint32_t nFound;
    bool bOfKind;
  } rows[] = {
      {"a link to a folder, found", link(VelAttr_Directory), kLinkToFolder, true},
      {"a link to a folder, pointed at a file", link(VelAttr_Directory), kLinkToFile, true},
      {"a link to a folder, a folder in its place", link(VelAttr_Directory), VelAttr_Directory, false},
      {"a link to a folder, a file in its place", link(VelAttr_Directory), VelAttr_Normal, false},
      {"a link to a file, found", link(VelAttr_Normal), kLinkToFile, true},
      {"a link to a file, a file in its place", link(VelAttr_Normal), VelAttr_Normal, false},
      {"a folder, found", folder, VelAttr_Directory, true},
      {"a folder, a file in its place", folder, VelAttr_Normal, false},
      {"a folder link followed, found", followed, kLinkToFolder, true},
      {"a file, found", file, VelAttr_Normal, true},
      {"a file, a link to a folder in its place", file, kLinkToFolder, false},
  };
  for (const auto& r : rows) {
    CVelStringA s(Write(r.st, u"l", CGenList()).substr(1).c_str());
    TsStrStream in(&s, true);
    CFileState back;
    CVelString sName, sErr;
    CGenList gens;
    ASSERT_TRUE(back.GetTic(in, sName, gens, sErr)) << r.szWhat;
    TsFileInfo found;
    found.m_dwAttr = r.nFound;
    EXPECT_EQ(TsOfStateKind(found, r.st), r.bOfKind) << r.szWhat << ", as scanned";
    EXPECT_EQ(TsOfStateKind(found, back), r.bOfKind) << r.szWhat << ", read back";
  }
}

// A version's digest goes into its record and comes back; a record without one (an older
// writer's) or with one that is no digest loads without, and a reader that takes none
// (an older one) passes over it.
TEST(FileState, RecordKeepsTheDigestOfAVersion) {
  CFileState st;
  st.SetFile(CStateTime(1400000000), 10, 0, 0);
  st.SetTimeNsAndMode(123456789, 0640);
  CMd5Digest m;
  for (int i = 0; i < 16; ++i) m.bytes[i] = static_cast<uint8_t>(0xF0 + i);
  CVelStringA sOut;
  TsStrStream out(&sOut, false);
  CVelString sErr;
  ASSERT_TRUE(st.PutTic(out, u"a.txt", CGenList(), sErr, &m));
  const std::string sRecord = Narrow(sOut);
  EXPECT_NE(sRecord.find("h:32:f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff|"), std::string::npos) << sRecord;
  const struct {
    std::string sRecord;
    bool bDigest;
  } rows[] = {
      {sRecord.substr(1), true},
      {"f=0|N:1:a|l[h=0|l=10|]a=0|C[t=5|n=7|]]", false},
      {"f=0|N:1:a|l[h=0|l=10|]a=0|C[t=5|n=7|]h:4:f0f1|]", false},
      {"f=0|N:1:a|l[h=0|l=10|]a=0|C[t=5|n=7|]h=5|]", false},
      {"f=0|N:1:a|l[h=0|l=10|]a=0|C[t=5|n=7|]h:32:f0f1f2f3f4f5f6f7f8f9fafbfcfdfeFF|]", false},
      {"f=0|N:1:a|l[h=0|l=10|]a=0|C[t=5|n=7|]h:32:" + std::string(32, '\xff') + "|]", false},
  };
  for (const auto& r : rows) {
    for (bool bTakes : {true, false}) {
      CVelStringA s(r.sRecord.c_str());
      TsStrStream in(&s, true);
      CFileState back;
      CVelString sName;
      CGenList gens;
      CMd5Digest got;
      bool bGot = true;
      ASSERT_TRUE(bTakes ? back.GetTic(in, sName, gens, sErr, &got, &bGot) : back.GetTic(in, sName, gens, sErr))
          << r.sRecord;
      EXPECT_EQ(back.m_Size.GetValue(), 10u) << r.sRecord;
      if (!bTakes) continue;
      EXPECT_EQ(bGot, r.bDigest) << r.sRecord;
      if (r.bDigest) EXPECT_TRUE(got == m) << r.sRecord;
    }
  }
}

// A file's time is near a look where a save after the look could still get it: within
// the tick of the clock its precision shows (at most 10 ms where it has nanoseconds,
// a second where it is in whole milliseconds, two where in whole seconds), or after it
// up to the clock now. On a side of whole or even seconds a time is compared within 2 s:
// a save stamped up to 2 s after it, in the tick the look fell in, matches it too; a side
// of exact times (a file system of whole seconds under a driver of nanoseconds) tells it.
TEST(StateTime, NearALookWithinTheTickItsPrecisionShows) {
  constexpr int64_t kLook = 1400000000LL * 1000000000 + 500000000;  // .5 s into the second
  constexpr int64_t kNow = kLook + 60LL * 1000000000;               // a run of a minute
  const struct {
    uint32_t nSecond, nNs;
    int64_t nLook;
    bool bSlack, bNear;
  } rows[] = {
      {1400000000, 495000001, kLook, false, true},
      {1400000000, 470000001, kLook, false, false},
      {1400000000, 900000001, kLook, false, true},
      {1400000001, 1, kLook, false, true},
      {1400000000, 1000000, kLook, false, true},
      {1399999999, 1000000, kLook, false, false},
      {1399999999, 0, kLook, true, true},
      {1399999997, 0, kLook, true, true},
      {1399999996, 0, kLook, true, false},
      {1399999999, kTsNsUnknown, kLook, true, true},
      {1399999999, 0, kLook, false, true},
      {1399999998, 0, kLook, false, false},
      {1399999997, kTsNsUnknown, kLook, false, false},
      {1400000000, 495000001, 0, false, false},
      // Ahead of the clock: a tree unpacked with times to come.
      {1400000060, 510000001, kLook, false, true},
      {1400086400, 495000001, kLook, false, false},
      {1400000063, 0, kLook, true, false},
      {1400000063, 0, kLook, false, false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(TsTimeNearLook(CStateTime(r.nSecond), r.nNs, r.nLook, kNow, r.bSlack), r.bNear)
        << r.nSecond << "." << r.nNs << (r.bSlack ? " compared within the slack" : " compared exactly");
}

struct ReadRow {
  const char* szRecord;  // after '['
  bool bExists, bFolder, bLive;
  const char* szSize;
  uint32_t nAttr;
  const char16_t* szName;
  int nGens;
};

TEST(FileState, ReadsRecordForms) {
  const ReadRow rows[] = {
      // z=0 with a size: absent, deleted marker.
      {"f=0|N:1:a|l[h=0|l=5|]a=32|z=0|]", false, false, false, "[del]", 0xFFFFFFFFu, u"a", 0},
      // No l: present but not live, a remembered deletion.
      {"f=0|N:1:a|a=32|]", true, false, false, "[del]", 0xFFFFFFFFu, u"a", 0},
      // A live folder gets the marker whatever size it carries.
      {"f=1|N:1:d|l[h=0|l=0|]a=16|]", true, true, true, "[folder]", 16, u"d", 0},
      // n stands in for an empty N; unknown keys are skipped; boolean 2 reads false.
      {"f=2|N:0:|n:1:b|x[q=1|]l[h=0|l=7|]a=0|]", true, false, true, "7", 0, u"b", 0},
      // The list form of generations: an unset time drops out, t records carry times.
      {"N:1:c|l[h=0|l=1|]g[l<\n[y=100|]\n[t[t=0|]]\n[t[t=300|]]>]]", true, false, true, "1", 0, u"c", 2},
  };
  for (const ReadRow& r : rows) {
    CVelStringA s(r.szRecord);
    TsStrStream in(&s, true);
    CFileState st;
    CVelString sName, sErr;
    CGenList g;
    ASSERT_TRUE(st.GetTic(in, sName, g, sErr)) << r.szRecord << ": " << Narrow(RfUnicodeToUtf8(sErr));
    EXPECT_EQ(st.DoesExist(), r.bExists) << r.szRecord;
    EXPECT_EQ(st.IsFolder(), r.bFolder) << r.szRecord;
    EXPECT_EQ(st.IsLive(), r.bLive) << r.szRecord;
    EXPECT_EQ(Narrow(RfUnicodeToUtf8(st.m_Size.ToString())), r.szSize) << r.szRecord;
    EXPECT_EQ(st.m_nAttributes, r.nAttr) << r.szRecord;
    EXPECT_EQ(U(sName), r.szName) << r.szRecord;
    EXPECT_EQ(g.GetSize(), r.nGens) << r.szRecord;
  }
}

TEST(FileState, FileTimeRecordsAndHostileGenerations) {
  // 100 ns units since 1601: 116444736000000000 + 10^7 is one second after 1970.
  const uint64_t ft = 116444736000000000ull + 10000000ull;
  char rec[160];
  std::snprintf(rec, sizeof rec, "N:1:a|l[l=1|]C[h=%u|l=%u|]]", static_cast<unsigned>(ft >> 32),
                static_cast<unsigned>(ft & 0xFFFFFFFFu));
  CVelStringA s(rec);
  TsStrStream in(&s, true);
  CFileState st;
  CVelString sName, sErr;
  CGenList g;
  ASSERT_TRUE(st.GetTic(in, sName, g, sErr));
  EXPECT_EQ(st.m_ModTime_File.GetValue(), 1u);

  // A file time before 1970 is no time at all.
  CVelStringA sEarly("N:1:a|l[l=1|]C[h=1|l=0|]]");
  TsStrStream inEarly(&sEarly, true);
  ASSERT_TRUE(st.GetTic(inEarly, sName, g, sErr));
  EXPECT_TRUE(st.m_ModTime_File.IsUnset());

  const char* const bad[] = {
      "g[a{=40000|]]",         // more than a list can hold
      "g[a{=1|[y=1|]|}l<>]]",  // both forms
      "g[a{=1|[y=1|]x}]]",     // bad separator
      "g[a{=2|[y=1|]|}]]",     // short array
  };
  for (const char* p : bad) {
    CVelStringA sb(p);
    TsStrStream inb(&sb, true);
    EXPECT_FALSE(st.GetTic(inb, sName, g, sErr)) << p;
  }
}

}  // namespace
}  // namespace ts
