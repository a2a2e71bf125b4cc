/*
 * Decides whether an item is left out by a job's include and exclude masks. A list is split into
 * entries, an entry into conditions, and MatchCondition judges one condition as true, false,
 * malformed or not answerable from one side. IsIncluded joins these into an answer that may stay
 * open, and IsExcluded acts on settled answers alone, so an undecided item stays in. The tests
 * read the two states passed in and change nothing in the lists.
 */
#include "engine/synclib/FileFilter.h"

#include <algorithm>
#include <iterator>

#include "engine/base/VelLocalize.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTime.h"
#include "engine/base/VelWide.h"
#include "engine/io/TsPath.h"

namespace ts {

namespace {

constexpr uint64_t kFilterDay = 86400;

bool StartsWith(const CVelString& s, const char16_t* szPrefix) {
  const int n = vel_wcslen(szPrefix);
  return s.GetLength() >= n && vel_wcsncmp(s.GetString(), szPrefix, n) == 0;
}

// Skips empty entries; f returns false to stop the walk. The cast is there for the list's
// iteration, which reads and does not alter it.
template <typename F>
void ForEachEntry(const CVelList<CVelString>& list, F f) {
  auto& l = const_cast<CVelList<CVelString>&>(list);
  for (VelPosition pos = l.GetHeadPosition(); pos;) {
    const CVelString& s = l.GetNext(pos);
    if (!s.IsEmpty() && !f(s)) return;
  }
}

template <typename F>
void ForEachCondition(const CVelString& sEntry, F f) {
  int iPos = 0;
  // Tokenize moves iPos on and makes it negative at the end. Blank parts are passed over, so "a;
  // ;b" gives a and b.
  while (iPos >= 0 && iPos < sEntry.GetLength()) {
    CVelString sCondText = sEntry.Tokenize(u";", iPos);
    sCondText.Trim();
    if (!sCondText.IsEmpty() && !f(sCondText)) return;
  }
}

struct AttrKeyword {
  const char16_t* szName;
  uint32_t nBit;
};
constexpr AttrKeyword kAttrKeywords[] = {
    {u"issymlink", 0x400}, {u"ishidden", 0x2},     {u"issystem", 0x4},       {u"isarchive", 0x20},
    {u"isreadonly", 0x1},  {u"isoffline", 0x1000}, {u"iscompressed", 0x800}, {u"isencrypted", 0x4000},
};

// The index is the nOp that SideTest::Holds switches on, so both must change together. The order
// matters for matching too: ">=" and "<=" stand before "<" and ">", or "size>=5" would be taken as
// ">" with the value "=5".
const char16_t* const kOps[] = {u"=", u"!=", u">=", u"<=", u"<", u">", u"["};

enum class Quant { kAny, kAll };

// A size or time test after its prefix: the value parsed, then judged per side.
struct SideTest {
  bool bTime = false;
  int nOp = 0;
  uint64_t n1 = 0, n2 = 0;
  bool bFolderNeverGreater = false;

  // A time value stands for a day that starts at n1: with n1 = 1000, "=" holds from 1000 to 87399.
  // The sums are made in 64 bits, so a value near the 32-bit end does not wrap.
  bool Holds(const CFileState& st) const {
    if (bTime) {
      const uint64_t m = st.m_ModTime_Accu.GetValue();
      switch (nOp) {
        case 0: return n1 <= m && m < n1 + kFilterDay;
        case 1: return m < n1 || m >= n1 + kFilterDay;
        case 2: return m >= n1;
        case 3: return m <= n1 + kFilterDay;
        case 4: return m < n1;
        case 5: return m > n1 + kFilterDay;
        // The day that starts at n2 belongs to a time range, whereas a size range stops before its
        // upper bound.
        default: return n1 <= m && m < n2 + kFilterDay;
      }
    }
    const CStateSize s = st.m_Size;
    const CStateSize a = CStateSize::FromBytes(n1), b = CStateSize::FromBytes(n2);
    switch (nOp) {
      case 0: return s == a;
      case 1: return s != a;
      case 2: return s >= a;
      case 3: return s <= a;
      case 4: return s < a;
      // In the plain and "any" forms a folder's marker size does not count as greater than a
      // number, so "size>5" does not pick up folders.
      case 5: return s > a && !(bFolderNeverGreater && s.IsFolderMark());
      default: return a <= s && s < b;
    }
  }
};

// CStateSize keeps 16 high and 32 low bits, so parsed numbers are cut to the same 48 bits before
// they are compared.
constexpr uint64_t k48Bits = (1ull << 48) - 1;

bool ParseSizeValue(const CVelString& s, uint64_t* pn) {
  const int64_t n = RfStrToSize(s);
  if (n == kRfBadSize || n < 0) return false;
  *pn = static_cast<uint64_t>(n) & k48Bits;
  return true;
}

bool ParseTimeValue(const CVelString& s, uint64_t* pn) {
  int64_t t = 0;
  if (!TsParseTime(s, &t)) return false;
  *pn = static_cast<uint32_t>(t);
  return true;
}

// Parses "<op><value>" for a size or time test; false when malformed.
bool ParseSideTest(const CVelString& sRest, bool bTime, int nOp, Quant q, SideTest* pTest) {
  pTest->bTime = bTime;
  pTest->nOp = nOp;
  pTest->bFolderNeverGreater = q == Quant::kAny;
  if (nOp != 6) return bTime ? ParseTimeValue(sRest, &pTest->n1) : ParseSizeValue(sRest, &pTest->n1);
  // The "[" went with the prefix, so the rest must hold at least one character and then the
  // closing bracket.
  if (sRest.GetLength() < 2 || sRest[sRest.GetLength() - 1] != u']') return false;
  const CVelString sRange = sRest.Left(sRest.GetLength() - 1);
  CVelString sErr;
  if (bTime) {
    int64_t a = 0, b = 0;
    if (!TsParseTimeRange(sRange, &a, &b, sErr)) return false;
    pTest->n1 = static_cast<uint32_t>(a);
    pTest->n2 = static_cast<uint32_t>(b);
    return true;
  }
  int64_t a = 0, b = 0;
  if (!RfParseSizeRange(sRange, &a, &b, sErr)) return false;
  pTest->n1 = static_cast<uint64_t>(a) & k48Bits;
  pTest->n2 = static_cast<uint64_t>(b) & k48Bits;
  return true;
}

}  // namespace

// ---- CFileMask

CVelString CFileMask::GetText() const {
  CVelString s;
  bool bFirst = true;
  auto& l = const_cast<CVelList<CVelString>&>(m_list);
  for (VelPosition pos = l.GetHeadPosition(); pos;) {
    if (!bFirst) s += u"|";
    s += l.GetNext(pos);
    bFirst = false;
  }
  return s;
}

// Adding a list to itself changes nothing; without the test it would be appended to while it is
// being read.
CFileMask& CFileMask::operator+=(const CFileMask& o) {
  if (this != &o) m_list.AddTailList(&o.m_list);
  return *this;
}

// The order of the tests decides the meaning: path forms first, then "name ", then keywords, and
// what is left is a plain mask. A condition that starts like a keyword is no longer tried as a
// mask: "island.txt" starts with "is", matches no keyword and comes out malformed, while "name
// island.txt" works.
CFileMask::Eval CFileMask::MatchCondition(const CVelString& sCond, const CVelString& sPath, bool bTwoSided,
                                          const CFileState& a, const CFileState& b, bool* pbMatched) {
  *pbMatched = false;
  // Without wildcards the mask also takes in what lies below: "/a/b" matches "/a/b/c". With a
  // wildcard the whole path has to match the mask.
  if (StartsWith(sCond, u"/")) {
    *pbMatched = sCond.FindOneOf(u"*?") < 0 ? TsPathMaskCovers(sCond, sPath, false) : TsMatchFileMask(sPath, sCond);
    return Eval::kValid;
  }
  if (StartsWith(sCond, u"path ")) {
    *pbMatched = TsMatchFileMask(sPath, sCond.Mid(5));
    return Eval::kValid;
  }
  if (StartsWith(sCond, u"name ")) {
    *pbMatched = TsMatchFileMask(TsGetFileName(sPath), sCond.Mid(5));
    return Eval::kValid;
  }
  static const char16_t* const kKeywordStarts[] = {u"is", u"exist", u"size", u"time", u"any ", u"all "};
  bool bKeyword = sCond == u"<subfolder>";
  for (const char16_t* p : kKeywordStarts) bKeyword = bKeyword || StartsWith(sCond, p);
  if (!bKeyword) {
    *pbMatched = sCond.Find(u'/') < 0 ? TsMatchFileMask(TsGetFileName(sPath), sCond) : TsMatchFileMask(sPath, sCond);
    return Eval::kValid;
  }

  if (sCond == u"isfolder" || sCond == u"<subfolder>" || sCond == u"isfile") {
    const bool bFolder = sCond != u"isfile";
    // With one side known, b is not looked at, so the caller may pass any state for it.
    auto test = [bFolder](const CFileState& st) { return st.DoesExist() && st.IsFolder() == bFolder; };
    *pbMatched = test(a) || (bTwoSided && test(b));
    return Eval::kValid;
  }
  for (const AttrKeyword& k : kAttrKeywords) {
    // "any ishidden" means the same as "ishidden". There is no "all" form here: "all ishidden"
    // falls through to the malformed result at the end.
    CVelString sAny(u"any ");
    sAny += k.szName;
    if (sCond != k.szName && sCond != sAny) continue;
    if (!bTwoSided) return Eval::kNotInThisForm;
    auto test = [&k](const CFileState& st) { return st.IsLive() && (st.m_nAttributes & k.nBit) != 0; };
    *pbMatched = test(a) || test(b);
    return Eval::kValid;
  }
  if (sCond == u"existboth" || sCond == u"existone") {
    if (!bTwoSided) return Eval::kNotInThisForm;
    *pbMatched = sCond == u"existboth" ? a.IsLive() && b.IsLive() : a.IsLive() != b.IsLive();
    return Eval::kValid;
  }
  for (int bTime = 0; bTime < 2; ++bTime) {
    const char16_t* szWord = bTime ? u"time" : u"size";
    for (int nOp = 0; nOp < 7; ++nOp) {
      for (int nForm = 0; nForm < 3; ++nForm) {
        CVelString sPrefix(nForm == 0 ? u"" : nForm == 1 ? u"any " : u"all ");
        sPrefix += szWord;
        sPrefix += kOps[nOp];
        if (!StartsWith(sCond, sPrefix)) continue;
        SideTest test;
        const Quant q = nForm == 2 ? Quant::kAll : Quant::kAny;
        // The value is parsed before the sides are checked, so a bad value is malformed in the
        // one-sided form too and not just unanswered.
        if (!ParseSideTest(sCond.Mid(sPrefix.GetLength()), bTime != 0, nOp, q, &test)) return Eval::kMalformed;
        if (!bTwoSided) return Eval::kNotInThisForm;
        // "all" needs a live item on both sides, so an item that is on one side alone fails it
        // whatever its size or time.
        if (q == Quant::kAll)
          *pbMatched = a.IsLive() && b.IsLive() && test.Holds(a) && test.Holds(b);
        else
          *pbMatched = (a.IsLive() && test.Holds(a)) || (b.IsLive() && test.Holds(b));
        return Eval::kValid;
      }
    }
  }
  return Eval::kMalformed;
}

// Tries the entries in order until one matches. If none does, the answer is settled when at least
// one entry was found false and none was left open. One-sided, for /a.doc with the entries "*.txt"
// and "size>5", the first is false and the second open, so this returns false with no match. An
// empty list also gives false.
bool CFileMask::IsIncluded(const CVelString& sPath, bool bTwoSided, const CFileState& a, const CFileState& b,
                           CVelString& sReason, bool* pbMatched) const {
  *pbMatched = false;
  bool bOpen = false, bDecided = false;
  ForEachEntry(m_list, [&](const CVelString& sEntry) {
    bool bMalformed = false, bNotHere = false, bAll = true;
    ForEachCondition(sEntry, [&](const CVelString& sCondText) {
      bool bMatched = false;
      switch (MatchCondition(sCondText, sPath, bTwoSided, a, b, &bMatched)) {
        case Eval::kMalformed: bMalformed = true; return false;
        // Goes on to the next condition, since a later one that is false still settles the entry.
        case Eval::kNotInThisForm: bNotHere = true; return true;
        case Eval::kValid:
          if (!bMatched) bAll = false;
          return bMatched;
      }
      return true;
    });
    // An entry with a false condition is false whatever the others would say.
    if (bMalformed) return true;
    if (!bAll) {
      bDecided = true;
      return true;
    }
    if (bNotHere) {
      bOpen = true;
      return true;
    }
    *pbMatched = true;
    sReason = sEntry;
    return false;
  });
  if (*pbMatched) return true;
  return bDecided && !bOpen;
}

// Runs MatchCondition for its syntax verdict and ignores whether it matched. The two-sided form is
// used because it leaves no condition unanswered. All conditions of an entry are looked at, and an
// entry with two bad ones is listed once.
void CFileMask::AppendMalformed(std::vector<CVelString>& out) const {
  static const CFileState kNone;
  ForEachEntry(m_list, [&](const CVelString& sEntry) {
    bool bMalformed = false;
    ForEachCondition(sEntry, [&](const CVelString& sCondText) {
      bool bMatched = false;
      if (MatchCondition(sCondText, u"/", true, kNone, kNone, &bMatched) == Eval::kMalformed) bMalformed = true;
      return true;
    });
    if (bMalformed) out.push_back(sEntry);
    return true;
  });
}

// ---- CFileFilter

bool CFileFilter::IsExcludedName(const CVelString& sNameOrPath) {
  // Asked for every listed item: the name's end is compared where it is, not copied out.
  // It holds no '/', so a path and its last name end alike.
  static constexpr char16_t kIconName[] = u"Icon\r";
  constexpr int nIcon = static_cast<int>(std::size(kIconName)) - 1;
  return sNameOrPath.GetLength() >= nIcon &&
         std::equal(kIconName, kIconName + nIcon, sNameOrPath.GetString() + sNameOrPath.GetLength() - nIcon);
}

bool CFileFilter::IsExcluded(const CVelString& sPath, bool bTwoSided, const CFileState& a, const CFileState& b,
                             CVelString& sReason) const {
  // Comes before the masks, so an include mask cannot bring such a name back. sReason is not
  // touched.
  if (IsExcludedName(sPath)) return true;

  if (!m_maskInclude.IsEmpty()) {
    // Path-only include lists are handled apart, because folders on the way to an included path
    // must stay in. One entry of another kind turns this off. Backslashes are turned round in a
    // copy, not in the list.
    bool bAllPaths = true;
    {
      auto& l = const_cast<CVelList<CVelString>&>(m_maskInclude.m_list);
      for (VelPosition pos = l.GetHeadPosition(); pos && bAllPaths;) {
        CVelString s = l.GetNext(pos);
        s.Replace(u'\\', u'/');
        bAllPaths = !s.IsEmpty() && s[0] == u'/';
      }
    }
    bool bIncluded = false;
    if (bAllPaths) {
      auto& l = const_cast<CVelList<CVelString>&>(m_maskInclude.m_list);
      // Both ways: the include "/a/b" keeps "/a/b/c" and also "/a", without which the wanted
      // folder could not be reached.
      for (VelPosition pos = l.GetHeadPosition(); pos && !bIncluded;)
        bIncluded = TsPathMaskCovers(l.GetNext(pos), sPath, true);
    } else if (!bTwoSided && a.IsFolder()) {
      // With masks of another kind, a folder known from one side stays in, as something inside it
      // may match.
      bIncluded = true;
    }
    if (!bIncluded) {
      bool bMatched = false;
      CVelString sEntry;
      // An item is left out here just on a settled "no"; an open answer keeps it.
      if (m_maskInclude.IsIncluded(sPath, bTwoSided, a, b, sEntry, &bMatched) && !bMatched) {
        sReason = VelLoadString(10515);
        sReason += TsShortenText(m_maskInclude.GetText(), 40);
        return true;
      }
    }
  }
  bool bMatched = false;
  CVelString sEntry;
  // The return value alone is not enough, since it is also true when the list settled on "no
  // match".
  if (m_maskExclude.IsIncluded(sPath, bTwoSided, a, b, sEntry, &bMatched) && bMatched) {
    sReason = VelLoadString(10514);
    sReason += sEntry;
    return true;
  }
  return false;
}

CVelString CFileFilter::Describe() const {
  CVelString s;
  if (!m_maskInclude.IsEmpty()) {
    s += VelLoadString(10583);
    s += u" ";
    s += m_maskInclude.GetText();
    s += u" ";
  }
  if (!m_maskExclude.IsEmpty()) {
    s += VelLoadString(10584);
    s += u" ";
    s += m_maskExclude.GetText();
    s += u" ";
  }
  return s;
}

std::vector<CVelString> CFileFilter::GetMalformedEntries() const {
  std::vector<CVelString> out;
  m_maskInclude.AppendMalformed(out);
  m_maskExclude.AppendMalformed(out);
  return out;
}

bool TsPathMaskCovers(const CVelString& sMask, const CVelString& sPath, bool bBothWays) {
  CVelString m = sMask;
  if (m.GetLength() >= 2 && m.Right(2) == u"/*")
    m.Truncate(m.GetLength() - 2);
  else if (!m.IsEmpty() && m[m.GetLength() - 1] == u'/')
    m.Truncate(m.GetLength() - 1);
  CVelString p = sPath;
  if (!p.IsEmpty() && p[p.GetLength() - 1] == u'/') p.Truncate(p.GetLength() - 1);
  const int nm = m.GetLength(), np = p.GetLength();
  if (nm == np) return vel_wcsicmp(m.GetString(), p.GetString()) == 0;
  if (np > nm) return p[nm] == u'/' && vel_wcsnicmp(m.GetString(), p.GetString(), nm) == 0;
  return bBothWays && m[np] == u'/' && vel_wcsnicmp(m.GetString(), p.GetString(), np) == 0;
}

// The result can be n + 3 characters long, as the dots come on top of n.
CVelString TsShortenText(const CVelString& s, int n) {
  if (s.GetLength() <= n) return s;
  CVelString r = s.Left(n);
  r += u"...";
  return r;
}

}  // namespace ts
