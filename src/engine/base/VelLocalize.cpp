#include "engine/base/VelLocalize.h"

#include <mutex>
#include <shared_mutex>

#include "engine/base/CVelMap.h"
#include "engine/base/VelAssert.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/base/VelWide.h"

namespace ts {

namespace {

// Only the text: every run of the command builds the table, and the keys were never read.
struct Entry {
  CVelString sCurrent;
};

// Sized once for the whole table so that loading never rehashes.
struct Table {
  std::shared_mutex mutex;
  CVelMap<int, Entry> map{5167, 0.75f, 0.25f, 2.25f, 10};
};

Table& GetTable() {
  static Table table;
  return table;
}

CVelString ApplyParameters(int nId, const CVelString* pParams, int nParams) {
  CVelString s = LookupString(nId);
  s.Replace(u"%%", u"%");
  char16_t szPlaceholder[3] = {u'%', u'1', 0};
  for (int i = 0; i < nParams; ++i) {
    szPlaceholder[1] = static_cast<char16_t>(u'1' + i);
    s.Replace(szPlaceholder, pParams[i].GetString());
  }
  return s;
}

}  // namespace

void InitLocalization(const char16_t* const* pTable, int nPointers) {
  Table& table = GetTable();
  std::unique_lock<std::shared_mutex> lock(table.mutex);
  int nId = 0;
  for (int i = 0; i + 1 < nPointers; i += 2) {
    const char16_t* szKey = pTable[i];
    const char16_t* szText = pTable[i + 1];
    if (!szKey || !*szKey) {
      nId = VelWtoi(szText);
      VEL_ASSERT_MSG(nId >= 0, "nIDS>=0", "vel-localize");
      continue;
    }
    table.map[nId].sCurrent = szText;
    ++nId;
  }
}

void SubstituteStrings(const char16_t* const* pPairs, int nSubstitutionCount) {
  VEL_ASSERT_MSG(nSubstitutionCount % 2 == 0, "nSubstitutionCount%2==0", "vel-localize");
  Table& table = GetTable();
  std::unique_lock<std::shared_mutex> lock(table.mutex);
  for (VelPosition pos = table.map.GetStartPosition(); pos;) {
    auto* pPair = table.map.GetNext(pos);
    for (int i = 0; i < nSubstitutionCount; i += 2) {
      VEL_ASSERT_MSG(pPairs[i] && *pPairs[i], "*pszFind", "vel-localize");
      RfReplaceStr(pPair->m_value.sCurrent, pPairs[i], pPairs[i + 1], 0, false, false);
    }
  }
}

CVelString LookupString(int nId) {
  Table& table = GetTable();
  std::shared_lock<std::shared_mutex> lock(table.mutex);
  Entry e;
  if (!table.map.Lookup(nId, e)) {
    VelTrace(u"LookupString: no text for %d\n", nId);
    return CVelString();
  }
  return e.sCurrent;
}

bool HasLocalizedString(int nId) {
  Table& table = GetTable();
  std::shared_lock<std::shared_mutex> lock(table.mutex);
  return table.map.Lookup(nId) != nullptr;
}

CVelString VelLoadString(int nId) {
  CVelString s = LookupString(nId);
  if (s.Find(u"%1") >= 0) s.Replace(u"%1", u"");
  s.Replace(u"%%", u"%");
  for (int i = 0; i < s.GetLength(); ++i) {
    if (s[i] == u'&') s.Delete(i, 1);  // a following "&" stays and is skipped
  }
  int iTab = s.Find(u'\t');
  if (iTab >= 0) s.Truncate(iTab);
  return s;
}

CVelString VelLoadString1(int nId, const CVelString& s1) { return ApplyParameters(nId, &s1, 1); }

CVelString VelLoadString2(int nId, const CVelString& s1, const CVelString& s2) {
  const CVelString params[] = {s1, s2};
  return ApplyParameters(nId, params, 2);
}

CVelString VelLoadString3(int nId, const CVelString& s1, const CVelString& s2, const CVelString& s3) {
  const CVelString params[] = {s1, s2, s3};
  return ApplyParameters(nId, params, 3);
}

CVelString VelLoadString4(int nId, const CVelString& s1, const CVelString& s2, const CVelString& s3,
                          const CVelString& s4) {
  const CVelString params[] = {s1, s2, s3, s4};
  return ApplyParameters(nId, params, 4);
}

CVelString VelLoadString5(int nId, const CVelString& s1, const CVelString& s2, const CVelString& s3,
                          const CVelString& s4, const CVelString& s5) {
  const CVelString params[] = {s1, s2, s3, s4, s5};
  return ApplyParameters(nId, params, 5);
}

}  // namespace ts
