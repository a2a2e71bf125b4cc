/*
 * Builds small filters from include and exclude masks and checks their answers on fixed paths and
 * file states. Most cases are rows of a table that give the expected answer twice: for the
 * one-sided question, where conditions on size or attributes stay open, and for the two-sided one,
 * where both states are weighed. Further tests call the condition parser directly, since it
 * separates "does not match" from "malformed", and pin the texts, the path mask coverage and the
 * joining of filters. The helpers build states in memory, so no test here touches a disk or the
 * clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SyncTestUtil.h"
#include "engine/synclib/FileFilter.h"

namespace ts {
namespace {

using test::U;

// The 64-bit size is handed over in two halves: 5 GiB (5368709120) goes in as low 1073741824 and
// high 1. The time defaults to a fixed 1000, so two calls with the same arguments describe the
// same file on both sides.
CFileState File(uint64_t nSize, uint32_t nAttr = 0, uint32_t t = 1000) {
  CFileState st;
  st.SetFile(CStateTime(t), static_cast<uint32_t>(nSize), static_cast<uint32_t>(nSize >> 32), nAttr);
  return st;
}

CFileState Folder() {
  CFileState st;
  st.SetFolderPresent(CStateTime(1000), 0x10);
  return st;
}

// Entries are added in the order given, and the tests of the joined text, the reason and the
// malformed entries rely on that order.
CFileFilter Make(std::vector<const char16_t*> include, std::vector<const char16_t*> exclude) {
  CFileFilter f;
  for (const char16_t* s : include) f.m_maskInclude.Add(s);
  for (const char16_t* s : exclude) f.m_maskExclude.Add(s);
  return f;
}

// One path with its state on each side, asked once per form. Where `b` is the default state, the
// item exists on the `a` side alone, which is what tells `existone` from `existboth`.
struct Row {
  std::vector<const char16_t*> include, exclude;
  const char16_t* szPath;
  CFileState a, b;
  bool bExcludedOneSided, bExcludedTwoSided;
  const char16_t* szReason;  // of the two-sided answer when excluded; null: not checked
};

// A condition without `all` holds when either side meets it, so `ishidden` excludes /h with
// attribute 0x2 on the second side only. With `all`, no side may fail: sizes 2097152 and 1 do not
// meet `all size>1M`, while two folders do. `isfile`, `name` and `path` are answered in the
// one-sided form too.
TEST(FileFilter, IncludeAndExcludeTable) {
  const CFileState none;
  const Row rows[] = {
      // Folders pass a non-path include list in the one-sided form.
      {{u"*.jpg"}, {}, u"/photos", Folder(), Folder(), false, true, nullptr},
      {{u"*.jpg"}, {}, u"/photos/a.png", File(1), File(1), true, true, u"not included: no match *.jpg"},
      {{u"*.jpg"}, {}, u"/photos/a.jpg", File(1), File(1), false, false, nullptr},
      // Path masks: the folder, its content and its ancestors.
      {{u"/photos"}, {}, u"/photos", Folder(), Folder(), false, false, nullptr},
      {{u"/photos"}, {}, u"/photos/2013/a.png", File(1), File(1), false, false, nullptr},
      {{u"/photos"}, {}, u"", Folder(), Folder(), false, false, nullptr},
      {{u"/photos"}, {}, u"/music/a.mp3", File(1), File(1), true, true, nullptr},
      // A backslash counts only for the all-path-masks check; the mask itself is literal.
      {{u"\\photos"}, {}, u"/photos/x", File(1), File(1), true, true, nullptr},
      // '*' does not cross '/'.
      {{u"/photos/*.jpg"}, {}, u"/photos/a.jpg", File(1), File(1), false, false, nullptr},
      {{u"/photos/*.jpg"}, {}, u"/photos", Folder(), Folder(), false, false, nullptr},
      {{u"/photos/*.jpg"}, {}, u"/photos/2013/a.jpg", File(1), File(1), true, true, nullptr},
      {{u"/photos/*.jpg"}, {}, u"/photos/2013", Folder(), Folder(), true, true, nullptr},
      // Conditions joined by ';' need the two-sided form for state tests.
      {{}, {u"*.tmp;size<1K"}, u"/a.tmp", File(500), none, false, true, u"excluded: match *.tmp;size<1K"},
      {{}, {u"*.tmp;size<1K"}, u"/a.tmp", File(5000), none, false, false, nullptr},
      {{}, {u"ishidden"}, u"/h", File(1, 0x2), none, false, true, nullptr},
      {{}, {u"ishidden"}, u"/h", File(1), File(1, 0x2), false, true, nullptr},
      {{}, {u"ishidden"}, u"/h", File(1), File(1), false, false, nullptr},
      {{}, {u"size>1M"}, u"/d", Folder(), Folder(), false, false, nullptr},
      {{}, {u"all size>1M"}, u"/d", Folder(), Folder(), false, true, nullptr},
      {{}, {u"all size>1M"}, u"/f", File(2 << 20), File(1), false, false, nullptr},
      {{}, {u"existone"}, u"/f", File(1), none, false, true, nullptr},
      {{}, {u"existboth"}, u"/f", File(1), none, false, false, nullptr},
      {{}, {u"isfile"}, u"/f", File(1), none, true, true, nullptr},
      {{}, {u"name *.jpg"}, u"/x/a.jpg", File(1), none, true, true, nullptr},
      {{}, {u"path /x/*"}, u"/x/a.jpg", File(1), none, true, true, nullptr},
      {{}, {u"path /x/*"}, u"/y/a.jpg", File(1), none, false, false, nullptr},
      {{},
       {u"x/*.jpg"},
       u"/x/a.jpg",
       File(1),
       none,
       false,
       false,
       nullptr},  // a plain mask with '/' meets the whole path
      // A size range includes its start and excludes its end.
      {{}, {u"size[1K,1M]"}, u"/f", File(1024), none, false, true, nullptr},
      {{}, {u"size[1K,1M]"}, u"/f", File(1048575), none, false, true, nullptr},
      {{}, {u"size[1K,1M]"}, u"/f", File(1048576), none, false, false, nullptr},
      // The special name is always excluded.
      {{}, {}, u"/x/Icon\r", File(1), File(1), true, true, nullptr},
      {{}, {}, u"/x/Icon", File(1), File(1), false, false, nullptr},
  };
  for (const Row& r : rows) {
    const CFileFilter f = Make(r.include, r.exclude);
    CVelString sReason;
    const std::string sWhere = test::Narrow(RfUnicodeToUtf8(r.szPath)) + " " +
                               test::Narrow(RfUnicodeToUtf8(f.m_maskInclude.GetText())) + " / " +
                               test::Narrow(RfUnicodeToUtf8(f.m_maskExclude.GetText()));
    EXPECT_EQ(f.IsExcluded(r.szPath, false, r.a, r.b, sReason), r.bExcludedOneSided) << sWhere;
    // Cleared so that the text compared below can only come from the two-sided call.
    sReason.Empty();
    EXPECT_EQ(f.IsExcluded(r.szPath, true, r.a, r.b, sReason), r.bExcludedTwoSided) << sWhere;
    if (r.szReason) {
      EXPECT_EQ(U(sReason), r.szReason) << sWhere;
    }
    // Without masks the name alone decides, as the pass over both sides asks it.
    if (!f.HasMasks()) {
      // For a path without '/', `rfind` gives npos and adding 1 wraps to 0, so the whole path is
      // taken as the name.
      const std::u16string sPath(r.szPath);
      EXPECT_EQ(CFileFilter::IsExcludedName(CVelString(sPath.substr(sPath.rfind(u'/') + 1).c_str())),
                r.bExcludedTwoSided)
          << sWhere;
    }
  }
}

// A date stands for a whole day: `=` takes its first second up to second 86399 and stops before
// the next midnight. The ordering operators draw the line at that midnight itself, so `<=` still
// accepts it and `>` does not.
TEST(FileFilter, TimeConditions) {
  const uint32_t day = static_cast<uint32_t>(CTime(false, 2013, 5, 20, 0, 0, 0).GetTime());
  const uint32_t next = static_cast<uint32_t>(CTime(false, 2013, 5, 21, 0, 0, 0).GetTime());
  struct TimeRow {
    const char16_t* szCond;
    uint32_t t;
    bool bMatched;
  };
  const TimeRow rows[] = {
      {u"time=2013/5/20", day, true},      {u"time=2013/5/20", day + 86399, true},
      {u"time=2013/5/20", next, false},    {u"time<=2013/5/20", next, true},
      {u"time<2013/5/20", day - 1, true},  {u"time>2013/5/20", next, false},
      {u"time!=2013/5/20", next, true},    {u"time[2013/5/19,2013/5/20]", day + 100, true},
      {u"all time>=2013/5/20", day, true},
  };
  for (const TimeRow& r : rows) {
    bool bMatched = false;
    // The same state serves as both sides, so the row with `all` depends on the one time under
    // test.
    const CFileState a = File(1, 0, r.t);
    EXPECT_EQ(CFileMask::MatchCondition(r.szCond, u"/f", true, a, a, &bMatched), CFileMask::Eval::kValid)
        << test::Narrow(RfUnicodeToUtf8(r.szCond));
    EXPECT_EQ(bMatched, r.bMatched) << test::Narrow(RfUnicodeToUtf8(r.szCond));
  }
}

TEST(FileFilter, MalformedEntriesDropOutAlone) {
  const CFileState f1 = File(1);
  // A range needs exactly two bounds, G is no accepted unit, a space may not follow the operator,
  // and month 13 is no date. `issue*.txt` is here because its leading "is" makes it read as a
  // condition rather than as a mask.
  const char16_t* const malformed[] = {u"size[1K]", u"size[1K,2K,3K]", u"size>1G", u"size> 1M",
                                       u"isbogus",  u"issue*.txt",     u"time=",   u"time>2013/13/1"};
  for (const char16_t* s : malformed) {
    // Starts as true so that the check below proves the call resets it on malformed input.
    bool bMatched = true;
    EXPECT_EQ(CFileMask::MatchCondition(s, u"/f", true, f1, f1, &bMatched), CFileMask::Eval::kMalformed)
        << test::Narrow(RfUnicodeToUtf8(s));
    EXPECT_FALSE(bMatched);
  }

  // A malformed last entry no longer switches the whole include list off.
  const CFileFilter f = Make({u"*.jpg", u"issue*.txt"}, {u"*.bak", u"size>1G"});
  CVelString sReason;
  EXPECT_TRUE(f.IsExcluded(u"/a.png", true, f1, f1, sReason));
  EXPECT_TRUE(f.IsExcluded(u"/a.png", false, f1, f1, sReason));
  EXPECT_FALSE(f.IsExcluded(u"/a.jpg", true, f1, f1, sReason));
  // With its own entry dropped, only `*.jpg` is left to include this name.
  EXPECT_TRUE(f.IsExcluded(u"/issue1.txt", true, f1, f1, sReason));
  EXPECT_TRUE(f.IsExcluded(u"/x.bak", false, f1, f1, sReason));
  EXPECT_TRUE(f.IsExcluded(u"/x.bak", true, f1, f1, sReason));
  std::vector<std::u16string> bad;
  // Include entries are listed before exclude entries.
  for (const CVelString& s : f.GetMalformedEntries()) bad.push_back(U(s));
  EXPECT_EQ(bad, (std::vector<std::u16string>{u"issue*.txt", u"size>1G"}));

  // The `name` prefix is the way to write a mask that begins like a condition.
  const CFileFilter named = Make({u"name issue*.txt"}, {});
  EXPECT_FALSE(named.IsExcluded(u"/issue1.txt", true, f1, f1, sReason));
  EXPECT_TRUE(named.GetMalformedEntries().empty());

  // An entry that needs both sides leaves the one-sided answer open.
  const CFileFilter twoSided = Make({u"*.jpg", u"size>1M"}, {});
  EXPECT_FALSE(twoSided.IsExcluded(u"/a.png", false, f1, f1, sReason));
  EXPECT_TRUE(twoSided.IsExcluded(u"/a.png", true, f1, f1, sReason));
  // One side of 2097152 bytes is enough for `size>1M`, so the png is now included through the
  // second entry.
  EXPECT_FALSE(twoSided.IsExcluded(u"/a.png", true, File(2 << 20), f1, sReason));
}

TEST(FileFilter, TextsAndPathMasks) {
  // Each part ends in a space, the last one too, and a part without masks is left out entirely.
  EXPECT_EQ(U(Make({u"*.jpg", u"*.png"}, {u"*.tmp"}).Describe()), u"Include *.jpg|*.png Exclude *.tmp ");
  EXPECT_EQ(U(Make({}, {}).Describe()), u"");
  const CVelString s41(u'x', 41);
  // The limit counts the characters kept, not the result: 41 characters become 40 plus three dots,
  // 43 in all, while exactly 40 stay untouched.
  EXPECT_EQ(U(TsShortenText(s41, 40)), std::u16string(40, u'x') + u"...");
  EXPECT_EQ(U(TsShortenText(CVelString(u'x', 40), 40)), std::u16string(40, u'x'));

  // Coverage goes by whole path components and ignores case, so /a/b covers /A/B/c but not /a/bc.
  // `bBoth` adds the ancestors of the mask, up to the empty root path; /a is no ancestor of /ab.
  struct MaskRow {
    const char16_t *szMask, *szPath;
    bool bBoth, bCovers;
  };
  const MaskRow rows[] = {
      {u"/a/b", u"/a/b", false, true},   {u"/a/b/", u"/A/B/c", false, true}, {u"/a/b/*", u"/a/b/c", false, true},
      {u"/a/b", u"/a/bc", false, false}, {u"/a/b", u"/a", false, false},     {u"/a/b", u"/a", true, true},
      {u"/a/b", u"", true, true},        {u"/ab", u"/a", true, false},
  };
  for (const MaskRow& r : rows)
    EXPECT_EQ(TsPathMaskCovers(r.szMask, r.szPath, r.bBoth), r.bCovers)
        << test::Narrow(RfUnicodeToUtf8(r.szMask)) << " " << test::Narrow(RfUnicodeToUtf8(r.szPath));

  CFileFilter joined = Make({u"a"}, {});
  // Include and exclude lists are appended separately, and the left side's entries stay first.
  joined += Make({u"b"}, {u"c"});
  EXPECT_EQ(U(joined.m_maskInclude.GetText()), u"a|b");
  EXPECT_EQ(U(joined.m_maskExclude.GetText()), u"c");
}

}  // namespace
}  // namespace ts
