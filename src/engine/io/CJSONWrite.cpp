// Writing JSON trees as indented text, and finding or setting values by path.

#include "engine/base/VelAssert.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelWide.h"
#include "engine/io/CJSONDocument.h"
#include "engine/io/CVelStringWriter.h"

namespace ts {

using CValue = CJSONDocument::CValue;
using Doc = CJSONDocument;

// --- writing ---------------------------------------------------------------------------

void JSONEscapeStr(const CVelString& sSrc, CVelString& sOut, bool& bNeedQuotes) {
  static const char16_t kChars[] = u"\"/\\\b\f\n\r\t";
  static const char16_t kLetters[] = u"\"/\\bfnrt";
  bNeedQuotes = false;
  bool bEscaped = false;
  CVelString s;
  const int n = sSrc.GetLength();
  for (int i = 0; i < n; ++i) {
    const char16_t c = sSrc[i];
    int iTable = -1;
    for (int k = 0; kChars[k]; ++k)
      if (kChars[k] == c) iTable = k;
    if (iTable >= 0) {
      s.AppendChar(u'\\');
      s.AppendChar(kLetters[iTable]);
      bEscaped = true;
      continue;
    }
    // The output is pure ASCII, and a surrogate pair becomes two escapes that CStr::Read joins
    // again. The four fixed digits matter: the reader takes up to four, so a shorter code would
    // swallow a hex digit that follows it.
    if (c == u'<' || c == u'>' || c < 0x20 || c >= 0x80) {
      s.AppendFormat(u"\\u%04X", static_cast<unsigned>(c));
      bEscaped = true;
      continue;
    }
    // A character that a bare word cannot hold asks for quotes, such as the space in "a b". The
    // first one must be a letter, since a digit there would be read as the start of a number.
    if (!bNeedQuotes && (bEscaped || (i == 0 ? !vel_iswalpha(c) : !vel_iswalnum(c)))) bNeedQuotes = true;
    s.AppendChar(c);
  }
  // A text of escapes alone would go out as a bare word the reader cannot take back.
  if (bEscaped) bNeedQuotes = true;
  sOut = bEscaped ? s : sSrc;
}

// Containers write their children through this method and not through DoWrite, so that parentheses
// read around a value come out again at any depth.
bool CValue::Write(CVelStringWriter& writer, int nLevel, CVelString& sErr) const {
  if (m_bInParens && !writer.WriteString(CVelString(u"("), sErr)) return false;
  if (!DoWrite(writer, nLevel, sErr)) return false;
  if (m_bInParens && !writer.WriteString(CVelString(u")"), sErr)) return false;
  return true;
}

bool CJSONDocument::CStr::DoWrite(CVelStringWriter& writer, int, CVelString& sErr) const {
  VEL_ASSERT_MSG(m_nType == kString, "m_nType == 1", "vel-json");
  CVelString sEscaped;
  bool bNeedQuotes = false;
  JSONEscapeStr(m_sValue, sEscaped, bNeedQuotes);
  // A bare "new" announces a named object; at the end of a text it cannot be read back.
  if (m_bQuoted || bNeedQuotes || m_sValue == u"new") {
    CVelString sQuoted = m_chQuote + sEscaped + m_chQuote;
    return writer.WriteString(sQuoted, sErr);
  }
  return writer.WriteString(sEscaped, sErr);
}

bool CJSONDocument::CNum::DoWrite(CVelStringWriter& writer, int, CVelString& sErr) const {
  VEL_ASSERT_MSG(m_nType == kNumber, "m_nType == 2", "vel-json");
  if (m_bFloat) return writer.WriteString(RfDoubleToStr(m_dValue, 14), sErr);
  if (m_bAboveInt64) {
    CVelString s;
    // The cast undoes the wrap in m_nValue64: a stored -1 with the flag set is written as
    // 18446744073709551615.
    s.Format(u"%llu", static_cast<unsigned long long>(m_nValue64));
    return writer.WriteString(s, sErr);
  }
  return writer.WriteString(RfInt64ToStr(m_nValue64), sErr);
}

bool CJSONDocument::CObj::DoWrite(CVelStringWriter& writer, int nLevel, CVelString& sErr) const {
  if (!writer.WriteLine(CVelString(u"{"), sErr)) return false;
  // Three spaces a level: at level 1 the properties stand at 6 and the closing brace at 3. The
  // opening brace gets no indent, because it continues a line already begun. Objects raise nLevel
  // for their children; arrays and parameter lists pass it on unchanged.
  const CVelString sIndent(u' ', 3 * nLevel + 3);
  for (size_t i = 0; i < m_listProps.size(); ++i) {
    if (!writer.WriteString(sIndent, sErr) || !m_listProps[i]->Write(writer, nLevel + 1, sErr)) return false;
    if (!writer.WriteLine(CVelString(i + 1 < m_listProps.size() ? u"," : u""), sErr)) return false;
  }
  CVelString sClose = nLevel > 0 ? CVelString(u' ', 3 * nLevel) + u"}" : CVelString(u"}");
  return writer.WriteString(sClose, sErr);
}

bool CJSONDocument::CObjProp::Write(CVelStringWriter& writer, int nLevel, CVelString& sErr) const {
  if (m_pName && !m_pName->Write(writer, nLevel, sErr)) return false;
  if (!writer.WriteString(CVelString(u": "), sErr)) return false;
  return !m_pValue || m_pValue->Write(writer, nLevel, sErr);
}

bool CJSONDocument::CArr::DoWrite(CVelStringWriter& writer, int nLevel, CVelString& sErr) const {
  if (!writer.WriteString(CVelString(m_bParens ? u"( " : u"[ "), sErr)) return false;
  for (size_t i = 0; i < m_listItems.size(); ++i) {
    if (i > 0 && !writer.WriteString(CVelString(u", "), sErr)) return false;
    // An empty element is a comma of its own: written as nothing it would merge with its
    // neighbour's separator and the elements after it would move down when read back.
    const Doc::CValue* pItem = m_listItems[i].Get();
    // The elements 1, empty and 2 give [ 1, ,, 2 ], where CArr::Read takes the first comma as a
    // separator, the second as the empty element and the third as a separator again. A missing
    // value and a CNull look the same.
    if (!pItem || pItem->IsUndefined()) {
      if (!writer.WriteString(CVelString(u","), sErr)) return false;
    } else if (!pItem->Write(writer, nLevel, sErr)) {
      return false;
    }
  }
  return writer.WriteString(CVelString(m_bParens ? u" )" : u" ]"), sErr);
}

bool CJSONDocument::CNamedObj::DoWrite(CVelStringWriter& writer, int nLevel, CVelString& sErr) const {
  if (!writer.WriteString(CVelString(u"new "), sErr)) return false;
  if (m_pName && !m_pName->Write(writer, nLevel, sErr)) return false;
  return !m_pParams || m_pParams->Write(writer, nLevel, sErr);
}

// --- paths -----------------------------------------------------------------------------

namespace {

// The first '.', '/' or '[' (without a backslash before it when bEscapes); -1 if none.
int FindStep(const CVelString& sPath, bool bEscapes) {
  // FindValueByPath passes true and SetValue false, so a backslash protects a separator in lookups
  // alone.
  for (int i = 0; i < sPath.GetLength(); ++i) {
    char16_t c = sPath[i];
    if ((c == u'.' || c == u'/' || c == u'[') && !(bEscapes && i > 0 && sPath[i - 1] == u'\\')) return i;
  }
  return -1;
}

CVelString Unescape(const CVelString& s) {
  CVelString r(s);
  r.Remove(u'\\');
  return r;
}

// "[n]" at iOpen: the index, and the position after the ']'.
void ParseIndex(const CVelString& sPath, int iOpen, int* pnIndex, int* piAfter) {
  int iClose = sPath.Find(u']', iOpen + 1);
  VEL_ASSERT_MSG(iClose > iOpen, "']' after '['", "vel-json");
  int i = iOpen + 1;
  int64_t n = 0;
  while (i < iClose && sPath[i] >= u'0' && sPath[i] <= u'9') {
    // n stops growing once it has reached 0x7FFFFFFF, so the int64_t cannot overflow however many
    // digits there are; the result is then cut to that value.
    if (n < 0x7FFFFFFF) n = n * 10 + (sPath[i] - u'0');
    ++i;
  }
  VEL_ASSERT_MSG(i > iOpen + 1, "digit after '['", "vel-json");
  *pnIndex = n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
  *piAfter = iClose + 1;
  if (*piAfter < sPath.GetLength()) {
    char16_t c = sPath[*piAfter];
    VEL_ASSERT_MSG(c == u'.' || c == u'[', "'.' or '[' after ']'", "vel-json");
  }
}

}  // namespace

// Resolves one step and calls itself with the rest. For list[1].name the value of list gets
// [1].name, its element 1 gets name, and that property's value is returned. The pointer belongs to
// the tree; null stands for a missing step as well as for a property or entry without a value.
CValue* CValue::FindValueByPath(const CVelString& sPath) const {
  if (!IsObject() && !IsArray() && !IsNamedObj()) return nullptr;
  int i = FindStep(sPath, true);
  if (i < 0) {
    CVelString sName = Unescape(sPath);
    if (IsNamedObj()) return sName == u"type" ? GetTypeName() : nullptr;
    CObjProp* pProp = GetProp(sName);
    if (!pProp) return nullptr;
    // A named object as a property's value is answered with its parameter array, so GetArrayByPath
    // works on it. As an array element it is returned itself.
    if (pProp->m_pValue && pProp->m_pValue->IsNamedObj()) return pProp->m_pValue->GetParamList();
    return pProp->m_pValue.Get();
  }
  const char16_t c = sPath[i];
  VEL_ASSERT_MSG(c != u'/', "no '/' in a path", "vel-json");
  if (c == u'.') {
    CObjProp* pProp = GetProp(Unescape(sPath.Left(i)));
    CValue* pValue = pProp ? pProp->m_pValue.Get() : nullptr;
    if (pValue && (pValue->IsObject() || pValue->IsNamedObj())) return pValue->FindValueByPath(sPath.Mid(i + 1));
    return nullptr;
  }
  if (i > 0) {
    CObjProp* pProp = GetProp(Unescape(sPath.Left(i)));
    CValue* pValue = pProp ? pProp->m_pValue.Get() : nullptr;
    if (pValue && (pValue->IsArray() || pValue->IsNamedObj())) return pValue->FindValueByPath(sPath.Mid(i));
    return nullptr;
  }
  int nIndex = 0, iAfter = 0;
  ParseIndex(sPath, 0, &nIndex, &iAfter);
  CValue* pElement = GetAt(nIndex);
  if (iAfter >= sPath.GetLength()) return pElement;
  if (!pElement) return nullptr;
  if (sPath[iAfter] == u'[') return pElement->FindValueByPath(sPath.Mid(iAfter));
  return pElement->FindValueByPath(sPath.Mid(iAfter + 1));
}

bool CValue::GetStrByPath(const CVelString& sPath, CVelString& s) const {
  // False covers a missing path and a value of another kind, and s is then left as it was.
  CValue* p = FindValueByPath(sPath);
  return p && p->GetStr(s);
}

bool CValue::GetIntByPath(const CVelString& sPath, int32_t& n) const {
  CValue* p = FindValueByPath(sPath);
  return p && p->GetInt(n);
}

bool CValue::GetInt64ByPath(const CVelString& sPath, int64_t& n) const {
  CValue* p = FindValueByPath(sPath);
  return p && p->GetInt(n);
}

bool CValue::GetUInt64ByPath(const CVelString& sPath, uint64_t& n) const {
  CValue* p = FindValueByPath(sPath);
  return p && p->GetUInt64(n);
}

bool CValue::GetArrayByPath(const CVelString& sPath, CArr*& pArr, bool bCreate) {
  CValue* p = FindValueByPath(sPath);
  if (p && p->IsArray()) {
    pArr = static_cast<CArr*>(p);
    return true;
  }
  if (!bCreate || (!IsObject() && !IsArray())) return false;
  auto pNew = std::make_unique<CArr>(false);
  CArr* pRaw = pNew.get();
  SetValue(sPath, CVelAutoPtr<CValue>(std::move(pNew)));
  // SetValue can drop the array, or store it under another name when the path has a backslash. The
  // lookup tells whether it is in place; until then pRaw is only compared, since it may point to a
  // freed array.
  if (FindValueByPath(sPath) != pRaw) return false;
  pArr = pRaw;
  return true;
}

bool CValue::GetArrayByPath(const CVelString& sPath, CValueList*& pList, bool bCreate) {
  CArr* pArr = nullptr;
  if (!GetArrayByPath(sPath, pArr, bCreate)) return false;
  return pArr->GetItemList(pList);
}

void CValue::SetValue(const CVelString& sPath, CVelAutoPtr<CValue> pValue) {
  VEL_ASSERT_MSG(IsObject() || IsArray(), "SetValue on an object or array", "vel-json");
  int i = FindStep(sPath, false);
  if (i < 0) {
    // On an array this is the base SetProp, which discards the value.
    SetProp(sPath, std::move(pValue));
    return;
  }
  const char16_t c = sPath[i];
  VEL_ASSERT_MSG(c != u'/', "no '/' in a path", "vel-json");
  if (i == 0) {
    VEL_ASSERT_MSG(c == u'[', "a path step", "vel-json");
    int nIndex = 0, iAfter = 0;
    ParseIndex(sPath, 0, &nIndex, &iAfter);
    if (iAfter >= sPath.GetLength()) {
      SetAt(nIndex, std::move(pValue));
      return;
    }
    CVelAutoPtr<CValue> pChild;
    // What follows the ']' decides the kind: [2].id needs an object in entry 2, [2][0] an array.
    if (sPath[iAfter] == u'[')
      pChild.Attach(std::make_unique<CArr>(false));
    else
      pChild.Attach(std::make_unique<CObj>());
    CValue* pRaw = pChild.Get();
    SetAt(nIndex, std::move(pChild));
    // The base SetAt frees the child, so pRaw may be followed only after this comparison.
    if (GetAt(nIndex) != pRaw) return;  // not an array: nothing was stored
    pRaw->SetValue(sPath[iAfter] == u'[' ? sPath.Mid(iAfter) : sPath.Mid(iAfter + 1), std::move(pValue));
    return;
  }
  const bool bArray = c == u'[';
  CVelString sName = sPath.Left(i);
  CObjProp* pProp = GetProp(sName);
  CValue* pChild = pProp ? pProp->m_pValue.Get() : nullptr;
  // A child of the right kind is kept with its other contents; a missing or different one is
  // replaced, so setting a.b where a is 5 turns a into an object.
  if (!pChild || (bArray ? !pChild->IsArray() : !pChild->IsObject())) {
    CVelAutoPtr<CValue> pNew;
    if (bArray)
      pNew.Attach(std::make_unique<CArr>(false));
    else
      pNew.Attach(std::make_unique<CObj>());
    pChild = pNew.Get();
    SetProp(sName, std::move(pNew));
    pProp = GetProp(sName);
    if (!pProp || pProp->m_pValue.Get() != pChild) return;  // an array has no properties
  }
  // For a.b[2] the object a gets b[2], its array b gets [2], and SetAt fills entry 2, adding 0 and
  // 1 without values if b was new.
  pChild->SetValue(bArray ? sPath.Mid(i) : sPath.Mid(i + 1), std::move(pValue));
}

}  // namespace ts
