#pragma once

// A job's include and exclude masks. Each entry of a list is one alternative; an entry
// joins conditions with ';', all of which must hold. A condition is a path or name mask
// or a test of the item's state. The one-sided form knows the item on one side only and
// can evaluate masks and the folder/file tests; the two-sided form sees both sides.
//
// An entry that cannot be understood in any form (an unknown keyword, a bad size or
// time) drops out alone: the rest of its list works as if it were not there, and
// GetMalformedEntries names it so the job can log it once. An entry that is well formed
// but needs the other side leaves the one-sided answer open (never excludes).

#include <vector>

#include "engine/base/CVelList.h"
#include "engine/base/CVelString.h"
#include "engine/synclib/FileState.h"

namespace ts {

class CFileMask {
 public:
  CFileMask() : m_list(10) {}
  void Add(const CVelString& sEntry) { m_list.AddTail(sEntry); }
  void RemoveAll() { m_list.RemoveAll(); }
  bool IsEmpty() const { return m_list.IsEmpty(); }
  int GetCount() const { return m_list.GetCount(); }
  // Entries joined with "|".
  CVelString GetText() const;
  CFileMask& operator+=(const CFileMask& o);

  // Returns whether the answer is determined in this form; *pbMatched tells whether an
  // entry matched, and sReason then holds that entry.
  bool IsIncluded(const CVelString& sPath, bool bTwoSided, const CFileState& a, const CFileState& b,
                  CVelString& sReason, bool* pbMatched) const;
  void AppendMalformed(std::vector<CVelString>& out) const;

  enum class Eval { kValid, kNotInThisForm, kMalformed };
  static Eval MatchCondition(const CVelString& sCond, const CVelString& sPath, bool bTwoSided, const CFileState& a,
                             const CFileState& b, bool* pbMatched);

 private:
  friend class CFileFilter;
  CVelList<CVelString> m_list;
};

class CFileFilter {
 public:
  CFileFilter& operator+=(const CFileFilter& o) {
    m_maskInclude += o.m_maskInclude;
    m_maskExclude += o.m_maskExclude;
    return *this;
  }
  // True when the item at sPath (relative, leading '/') is excluded; sReason gets why
  // when a mask excluded it.
  bool IsExcluded(const CVelString& sPath, bool bTwoSided, const CFileState& a, const CFileState& b,
                  CVelString& sReason) const;
  // Whether a mask is set: without one only the item's name can exclude it, by
  // IsExcludedName, and its path need not be made.
  bool HasMasks() const { return !m_maskInclude.IsEmpty() || !m_maskExclude.IsEmpty(); }
  // The names excluded whatever the masks (a folder's icon file), for a name or a path.
  static bool IsExcludedName(const CVelString& sNameOrPath);
  CVelString Describe() const;
  // Entries of both lists that no form can evaluate, in list order.
  std::vector<CVelString> GetMalformedEntries() const;

  CFileMask m_maskInclude;
  CFileMask m_maskExclude;
};

// Whether the path is the mask's folder or file or lies inside it (and with bBothWays
// also whether it is an ancestor folder of the mask); no wildcards, case ignored.
bool TsPathMaskCovers(const CVelString& sMask, const CVelString& sPath, bool bBothWays);
// The text itself up to n characters, else its first n and "...".
CVelString TsShortenText(const CVelString& s, int n);

}  // namespace ts
