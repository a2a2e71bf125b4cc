/*
 * Turns JSON text into a tree of values by recursive descent and answers queries on that tree.
 * JSONParseUtf8 wraps a body in a stream and reader for JSONParse, which calls
 * CJSONDocument::Read. ReadValue then picks a kind from the next character and calls that kind's
 * Read, and containers come back to ReadValue for their children. One reader runs through the
 * whole descent: a step looks one character ahead and puts it back with UnreadChar, so the next
 * step starts on it. A false return ends the parse. Getters hand out pointers into the tree, which
 * keeps ownership.
 */
#include "engine/io/CJSONDocument.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "engine/base/VelTrace.h"
#include "engine/base/VelWide.h"
#include "engine/io/CVelMemoryStream.h"
#include "engine/io/CVelStringReader.h"

namespace ts {

using CValue = CJSONDocument::CValue;

namespace {

bool IsWhite(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }
bool IsNameStart(char16_t c) { return c == u'"' || c == u'\'' || c == u'_' || vel_iswalpha(c); }
bool IsNumberStart(char16_t c) { return vel_iswdigit(c) || c == u'+' || c == u'-'; }
bool IsDigit09(char16_t c) { return c >= u'0' && c <= u'9'; }

// Stops in front of the first character that is not white space. Reaching the end of the text
// before one is a failure, so something must still follow.
bool SkipWhiteSpace(CVelStringReader& r, CVelString& sErr) {
  char16_t c;
  do {
    if (!r.ReadChar(&c, sErr)) return false;
  } while (IsWhite(c));
  r.UnreadChar();
  return true;
}

bool FormatReadError(CVelStringReader& r, const char16_t* szMessage, CVelString& sErr) {
  CVelString sPath = r.GetStream()->GetFilePath();
  sErr.Format(u"%s(%d): %s", sPath.GetString(), r.GetLineCount(), szMessage);
  return false;
}

// Reads '0'-'9' into s; the first other unit is put back. The end of the text fails.
bool ReadDigits(CVelStringReader& r, std::string& s, CVelString& sErr) {
  char16_t c;
  for (;;) {
    if (!r.ReadChar(&c, sErr)) return false;
    if (!IsDigit09(c)) break;
    s.push_back(static_cast<char>(c));
  }
  r.UnreadChar();
  return true;
}

int HexValue(char16_t c) {
  int d = vel_digitvalue(c);
  return d < 16 ? d : -1;
}

// After a backslash: the unit the escape stands for.
bool ReadEscape(CVelStringReader& r, char16_t* pch, CVelString& sErr) {
  static const char16_t kFrom[] = u"\"/\\bfnrt";
  static const char16_t kTo[] = u"\"/\\\b\f\n\r\t";
  char16_t c;
  if (!r.ReadChar(&c, sErr)) return false;
  for (int i = 0; kFrom[i]; ++i) {
    if (c == kFrom[i]) {
      *pch = kTo[i];
      return true;
    }
  }
  if (c == u'u' || c == u'U') {
    unsigned v = 0;
    int n = 0;
    while (n < 4) {
      if (!r.ReadChar(&c, sErr)) return false;
      int h = HexValue(c);
      if (h < 0) {
        r.UnreadChar();
        break;
      }
      v = v * 16 + static_cast<unsigned>(h);
      ++n;
    }
    if (n == 0) return FormatReadError(r, u"wrong format: expected hex char code", sErr);
    *pch = static_cast<char16_t>(v);
    return true;
  }
  return FormatReadError(r, u"wrong format: wrong escape sequence", sErr);
}

// True means failure here, the reverse of the readers. Level 200 still passes and 201 is refused;
// ReadValue asks before it goes deeper, which bounds the recursion.
bool DepthExceeded(CVelStringReader& r, int nLevel, CVelString& sErr) {
  if (nLevel <= CJSONDocument::kMaxDepth) return false;
  FormatReadError(r, u"wrong format: nesting too deep", sErr);
  return true;
}

}  // namespace

// --- reading ---------------------------------------------------------------------------

bool CJSONDocument::Read(CVelAutoPtr<CValue>& holder, CVelStringReader& reader, CVelString& sErr) {
  CVelString sPath = reader.GetStream()->GetFilePath();
  VelTrace(u"%p %S:%s\n", static_cast<void*>(&holder), "Read",
           (CVelString(u" reader.GetStream()->GetFilePath()=[") + sPath + u"]").GetString());
  if (!SkipWhiteSpace(reader, sErr)) return false;
  return ReadValue(reader, holder, true, 0, sErr);
}

// Decides the kind from one character and puts it back for the kind's own Read. With bKeep false
// the text is still checked, but containers drop their children.
bool CJSONDocument::ReadValue(CVelStringReader& reader, CVelAutoPtr<CValue>& holder, bool bKeep, int nLevel,
                              CVelString& sErr) {
  if (DepthExceeded(reader, nLevel, sErr)) return false;
  char16_t c;
  if (!reader.ReadChar(&c, sErr)) return false;
  bool bParen = false;
  if (c == u'(') {
    bParen = true;
    if (!reader.ReadChar(&c, sErr)) return false;
  }
  reader.UnreadChar();

  CVelAutoPtr<CValue> p;
  if (c == u'[')
    p.Attach(std::make_unique<CArr>(false));
  else if (c == u'{')
    p.Attach(std::make_unique<CObj>());
  else if (IsNameStart(c))
    p.Attach(std::make_unique<CStr>());
  else if (IsNumberStart(c))
    p.Attach(std::make_unique<CNum>());
  else
    return FormatReadError(reader, u"wrong format: expected value", sErr);

  if (!p->Read(reader, bKeep, nLevel, sErr)) return false;

  // The word new can be told from other bare words only once it has been read. If a name follows,
  // the string is thrown away and a CNamedObj reads on from that name; otherwise new stays an
  // ordinary string.
  if (p->GetType() == kString && !p->IsQuoted()) {
    CVelString sWord;
    p->GetStr(sWord);
    if (sWord == u"new") {
      if (!SkipWhiteSpace(reader, sErr)) return false;
      if (!reader.ReadChar(&c, sErr)) return false;
      reader.UnreadChar();
      if (IsNameStart(c)) {
        p.Free();
        p.Attach(std::make_unique<CNamedObj>());
        if (!p->Read(reader, bKeep, nLevel, sErr)) return false;
      }
    }
  }

  // The holder gets the value before the closing parenthesis is checked, so a false return can
  // leave it filled. JSONParse shields its caller with a local holder.
  holder.Attach(p.Detach());
  if (bParen) {
    holder->SetInParens(true);
    if (!reader.ReadChar(&c, sErr)) return false;
    return c == u')';
  }
  return true;
}

bool CJSONDocument::CStr::Read(CVelStringReader& r, bool, int, CVelString& sErr) {
  char16_t c;
  if (!r.ReadChar(&c, sErr)) return false;
  CVelString s;
  if (c == u'"' || c == u'\'') {
    m_chQuote = c;
    for (;;) {
      if (!r.ReadChar(&c, sErr)) return false;
      if (c == m_chQuote) break;
      if (c != u'\\') {
        s.AppendChar(c);
        continue;
      }
      char16_t u;
      if (!ReadEscape(r, &u, sErr)) return false;
      if (u >= 0xD800 && u <= 0xDBFF) {
        if (!r.ReadChar(&c, sErr)) return false;
        if (c != u'\\') return FormatReadError(r, u"wrong format: expecting '\\'", sErr);
        char16_t u2;
        if (!ReadEscape(r, &u2, sErr)) return false;
        if (u2 < 0xDC00 || u2 > 0xDFFF)
          return FormatReadError(r, u"wrong format: expecting second part of UTF16 surrogate pair", sErr);
        s.AppendChar(u);
        s.AppendChar(u2);
      } else {
        s.AppendChar(u);
      }
    }
    m_bQuoted = true;
    m_bLiteral = false;
  } else {
    // A bare word ends at the first character that is not a letter, digit or '_', which is put
    // back for the caller. The end of the text right after the word therefore fails.
    while (vel_iswalnum(c) || c == u'_') {
      s.AppendChar(c);
      if (!r.ReadChar(&c, sErr)) return false;
    }
    r.UnreadChar();
    m_bQuoted = false;
    m_bLiteral = s == u"true" || s == u"false" || s == u"null";
  }
  m_sValue = s;
  m_nType = kString;
  return true;
}

bool CJSONDocument::CNum::Read(CVelStringReader& r, bool, int, CVelString& sErr) {
  char16_t c;
  if (!r.ReadChar(&c, sErr)) return false;
  bool bNegative = false;
  if (c == u'-' || c == u'+')
    bNegative = c == u'-';
  else
    r.UnreadChar();

  std::string sInt, sFrac, sExp;
  // The integer part may be empty at this point: "-.5" is accepted through its fraction, while a
  // lone "-" fails further down.
  if (!ReadDigits(r, sInt, sErr)) return false;
  bool bFraction = false, bExponent = false, bExpNegative = false;
  if (!r.ReadChar(&c, sErr)) return false;
  if (c == u'.') {
    bFraction = true;
    if (!ReadDigits(r, sFrac, sErr)) return false;
    if (sFrac.empty())
      return FormatReadError(r, u"wrong format: expected fraction part of a floating point number", sErr);
  } else {
    r.UnreadChar();
  }
  if (!r.ReadChar(&c, sErr)) return false;
  if (c == u'e' || c == u'E') {
    bExponent = true;
    if (!r.ReadChar(&c, sErr)) return false;
    if (c == u'-' || c == u'+')
      bExpNegative = c == u'-';
    else
      r.UnreadChar();
    if (!ReadDigits(r, sExp, sErr)) return false;
    if (sExp.empty()) return FormatReadError(r, u"wrong format: expected exponent", sErr);
  } else {
    r.UnreadChar();
  }

  if (bFraction || bExponent) {
    double dInt = 0;
    for (char d : sInt) dInt = dInt * 10 + (d - '0');
    double dFrac = 0;
    // Up to 14 fraction digits count and later ones are dropped. For 1.25, dInt is 1, dFrac is 25
    // and nFrac is 2, giving 1 + 25 / 100. Without a fraction the divisor is 1.
    size_t nFrac = sFrac.size() < 14 ? sFrac.size() : 14;
    for (size_t i = 0; i < nFrac; ++i) dFrac = dFrac * 10 + (sFrac[i] - '0');
    double d = dInt + dFrac / std::pow(10.0, static_cast<double>(nFrac));
    if (bNegative) d = -d;
    // Beyond a few hundred the result is 0 or infinite anyway.
    int nExp = 0;
    // Growth stops once nExp has reached 100000, so it stays below 1000000 and cannot overflow an
    // int.
    for (char e : sExp) nExp = nExp < 100000 ? nExp * 10 + (e - '0') : nExp;
    double dScale = std::pow(10.0, static_cast<double>(nExp));
    d = bExpNegative ? d / dScale : d * dScale;
    // Infinity has no text of its own: the writer could not give it back.
    if (!std::isfinite(d)) return FormatReadError(r, u"wrong format: number too large", sErr);
    m_dValue = d;
    m_bFloat = true;
  } else {
    if (sInt.empty()) return FormatReadError(r, u"wrong format: expected number", sErr);
    // Non-negative integers reach the unsigned 64-bit range (ids and sizes in replies
    // use it); negative ones the signed range.
    uint64_t n = 0;
    const uint64_t nLimit = bNegative ? 9223372036854775808ull : UINT64_MAX;
    for (char d : sInt) {
      uint64_t v = static_cast<uint64_t>(d - '0');
      // Tests before multiplying, so n never wraps. With n = 1844674407370955161 and the limit
      // UINT64_MAX the digit 5 is admitted, as (limit - 5) / 10 equals n; for 6 the quotient is
      // one less and the number is refused.
      if (n > (nLimit - v) / 10) return FormatReadError(r, u"wrong format: number too large", sErr);
      n = n * 10 + v;
    }
    // Negating in unsigned arithmetic also covers the magnitude 2^63, which no positive int64_t
    // can hold; it becomes the lowest int64_t.
    uint64_t nSigned = bNegative ? (~n + 1) : n;
    m_nValue64 = static_cast<int64_t>(nSigned);
    // The 32-bit field keeps the low half: 4294967297 leaves 1 here and is whole in m_nValue64.
    m_nValue = static_cast<int32_t>(static_cast<uint32_t>(nSigned));
    // Tells two readings of one bit pattern apart: 18446744073709551615 and -1 both leave -1 in
    // m_nValue64, and the flag is set for the first.
    m_bAboveInt64 = !bNegative && n > static_cast<uint64_t>(INT64_MAX);
    m_bFloat = false;
  }
  m_nType = kNumber;
  return true;
}

// Each turn starts on a character that is not white space. Commas are skipped wherever they stand
// between properties, so {a:1 b:2} and {,a:1,,b:2,} give the same two.
bool CJSONDocument::CObj::Read(CVelStringReader& r, bool bKeep, int nLevel, CVelString& sErr) {
  char16_t c;
  if (!r.ReadChar(&c, sErr)) return false;  // '{'
  if (!SkipWhiteSpace(r, sErr)) return false;
  for (;;) {
    if (!r.ReadChar(&c, sErr)) return false;
    if (c == u',') {
      if (!SkipWhiteSpace(r, sErr)) return false;
      continue;
    }
    if (c == u'}') return true;
    r.UnreadChar();
    if (!IsNameStart(c)) return FormatReadError(r, u"wrong format: expected property name", sErr);
    auto pProp = std::make_unique<CObjProp>();
    if (!pProp->Read(r, bKeep, nLevel + 1, sErr)) return false;
    if (bKeep) m_listProps.emplace_back(std::move(pProp));
    if (!SkipWhiteSpace(r, sErr)) return false;
  }
}

bool CJSONDocument::CObjProp::Read(CVelStringReader& r, bool bKeep, int nLevel, CVelString& sErr) {
  m_pName.Free();
  m_pName.Attach(std::make_unique<CStr>());
  if (!m_pName->Read(r, bKeep, nLevel, sErr)) return false;
  if (!SkipWhiteSpace(r, sErr)) return false;
  char16_t c;
  if (!r.ReadChar(&c, sErr)) return false;
  if (c != u':') return FormatReadError(r, u"wrong format: expected ':'", sErr);
  if (!SkipWhiteSpace(r, sErr)) return false;
  m_pValue.Free();
  return CJSONDocument::ReadValue(r, m_pValue, bKeep, nLevel, sErr);
}

bool CJSONDocument::CArr::Read(CVelStringReader& r, bool bKeep, int nLevel, CVelString& sErr) {
  char16_t c;
  if (!r.ReadChar(&c, sErr)) return false;  // '[' or '('
  const char16_t chClose = m_bParens ? u')' : u']';
  if (!SkipWhiteSpace(r, sErr)) return false;
  // A comma after a value only separates; a comma with no value before it is an empty element.
  // [1,,2] gives 1, then a separator, then a CNull from the second comma, then 2. The last comma
  // in [1,] adds nothing, and [1 2] also gives two elements.
  bool bAfterValue = false;
  for (;;) {
    if (!r.ReadChar(&c, sErr)) return false;
    if (c == chClose) return true;
    CVelAutoPtr<CValue> pItem;
    if (c == u',') {
      if (!SkipWhiteSpace(r, sErr)) return false;
      if (bAfterValue) {
        bAfterValue = false;
        continue;
      }
      pItem.Attach(std::make_unique<CNull>());
    } else {
      r.UnreadChar();
      if (!CJSONDocument::ReadValue(r, pItem, bKeep, nLevel + 1, sErr)) return false;
    }
    if (bKeep) m_listItems.emplace_back(std::move(pItem));
    if (!SkipWhiteSpace(r, sErr)) return false;
    bAfterValue = true;
  }
}

// Goes on after the word new, which ReadValue has consumed. The '(' is looked at and put back,
// because the parameter array reads its own opening character and, made with true, ends at ')'.
bool CJSONDocument::CNamedObj::Read(CVelStringReader& r, bool bKeep, int nLevel, CVelString& sErr) {
  char16_t c;
  if (!r.ReadChar(&c, sErr)) return false;
  r.UnreadChar();
  if (!IsNameStart(c)) return FormatReadError(r, u"wrong format: expected object name", sErr);
  m_pName.Free();
  m_pName.Attach(std::make_unique<CStr>());
  if (!m_pName->Read(r, bKeep, nLevel, sErr)) return false;
  if (!SkipWhiteSpace(r, sErr)) return false;
  if (!r.ReadChar(&c, sErr)) return false;
  r.UnreadChar();
  if (c != u'(') return FormatReadError(r, u"wrong format: expected '(' after object name", sErr);
  m_pParams.Free();
  m_pParams.Attach(std::make_unique<CArr>(true));
  // The list counts as a level of its own, so a parameter lies two levels below the named object.
  return m_pParams->Read(r, bKeep, nLevel + 1, sErr);
}

// --- values ----------------------------------------------------------------------------

bool CValue::GetStr(CVelString&) const { return false; }
// Defaults for a kind that lacks what is asked: getters return false, null or 0 and leave the
// output alone. SetProp and SetAt own the value passed in, so here it is destroyed unused;
// SetValue detects that by looking it up afterwards.
bool CValue::IsLiteral(const char16_t*) const { return false; }
bool CValue::IsQuoted() const { return false; }
bool CValue::GetInt(int32_t&) const { return false; }
bool CValue::GetInt(int64_t&) const { return false; }
bool CValue::GetUInt64(uint64_t&) const { return false; }
bool CValue::IsFloat() const { return false; }
bool CValue::GetFloat(double&) const { return false; }
bool CValue::GetPropList(CJSONDocument::CPropList*&) { return false; }
bool CValue::GetPropList(const CJSONDocument::CPropList*&) const { return false; }
void CValue::SetProp(const CVelString&, CVelAutoPtr<CValue>) {}
CJSONDocument::CObjProp* CValue::GetProp(const CVelString&) const { return nullptr; }
bool CValue::Query(int&) const { return false; }
CValue* CValue::GetTypeName() const { return nullptr; }
bool CValue::GetParams(CJSONDocument::CValueList*&) { return false; }
bool CValue::GetParams(const CJSONDocument::CValueList*&) const { return false; }
CValue* CValue::GetParamList() const { return nullptr; }
bool CValue::GetItemList(CJSONDocument::CValueList*&) { return false; }
bool CValue::GetItemList(const CJSONDocument::CValueList*&) const { return false; }
CValue* CValue::GetAt(int) const { return nullptr; }
int CValue::GetCount() const { return 0; }
void CValue::SetAt(int, CVelAutoPtr<CValue>) {}
bool CValue::GetName(CVelString&) const { return false; }

bool CJSONDocument::CStr::GetStr(CVelString& s) const {
  s = m_sValue;
  return true;
}

bool CJSONDocument::CStr::IsLiteral(const char16_t* szText) const {
  return !m_bQuoted && m_bLiteral && szText && m_sValue == szText;
}

bool CJSONDocument::CNum::GetInt(int32_t& n) const {
  if (m_bFloat) return false;
  n = m_nValue;
  return true;
}

bool CJSONDocument::CNum::GetInt(int64_t& n) const {
  if (m_bFloat || m_bAboveInt64) return false;
  n = m_nValue64;
  return true;
}

bool CJSONDocument::CNum::GetUInt64(uint64_t& n) const {
  // A negative m_nValue64 is truly negative unless m_bAboveInt64 is set; then the cast restores
  // the value, -1 giving 18446744073709551615.
  if (m_bFloat || (m_nValue64 < 0 && !m_bAboveInt64)) return false;
  n = static_cast<uint64_t>(m_nValue64);
  return true;
}

bool CJSONDocument::CNum::GetFloat(double& d) const {
  if (!m_bFloat) return false;
  d = m_dValue;
  return true;
}

bool CJSONDocument::CObj::GetPropList(CPropList*& pList) {
  pList = &m_listProps;
  return true;
}

bool CJSONDocument::CObj::GetPropList(const CPropList*& pList) const {
  pList = &m_listProps;
  return true;
}

CJSONDocument::CObjProp* CJSONDocument::CObj::GetProp(const CVelString& sName) const {
  // The search runs in stored order, so with repeated names the first one wins.
  for (const auto& p : m_listProps) {
    CVelString s;
    if (p->m_pName && p->m_pName->GetStr(s) && s == sName) return p.Get();
  }
  return nullptr;
}

void CJSONDocument::CObj::SetProp(const CVelString& sName, CVelAutoPtr<CValue> pValue) {
  // An existing property keeps its place in the list and only its value is exchanged; pointers to
  // the old value end here.
  if (CObjProp* pProp = GetProp(sName)) {
    if (!pValue) pValue.Attach(std::make_unique<CNull>());
    pProp->m_pValue = std::move(pValue);
    return;
  }
  m_listProps.emplace_back(std::make_unique<CObjProp>(sName, std::move(pValue)));
}

CJSONDocument::CObjProp::CObjProp(const CVelString& sName, CVelAutoPtr<CValue> pValue) : m_pValue(std::move(pValue)) {
  // Marked as quoted, so the name is written in quotes whatever its characters are.
  m_pName.Attach(std::make_unique<CStr>(sName, false, true, u'"'));
}

bool CJSONDocument::CArr::GetItemList(CValueList*& pList) {
  pList = &m_listItems;
  return true;
}

bool CJSONDocument::CArr::GetItemList(const CValueList*& pList) const {
  pList = &m_listItems;
  return true;
}

CValue* CJSONDocument::CArr::GetAt(int i) const {
  // Null means an index out of range or an entry without a value; an empty element that was read
  // is a CNull instead.
  if (i < 0 || i >= GetCount()) return nullptr;
  return m_listItems[static_cast<size_t>(i)].Get();
}

void CJSONDocument::CArr::SetAt(int i, CVelAutoPtr<CValue> pValue) {
  if (i < 0) return;
  while (GetCount() <= i) m_listItems.emplace_back();
  // The list now reaches up to i: index 5 in an array of two added entries 2 to 5, and the last
  // takes the value.
  m_listItems[static_cast<size_t>(i)] = std::move(pValue);
}

bool CJSONDocument::CNamedObj::GetParams(CValueList*& pList) { return m_pParams && m_pParams->GetItemList(pList); }

bool CJSONDocument::CNamedObj::GetParams(const CValueList*& pList) const {
  return m_pParams && static_cast<const CArr*>(m_pParams.Get())->GetItemList(pList);
}

CValue* CJSONDocument::CNamedObj::GetParamList() const { return m_pParams.Get(); }

CValue* CJSONDocument::CNamedObj::GetAt(int i) const { return m_pParams ? m_pParams->GetAt(i) : nullptr; }

void CJSONDocument::CNamedObj::SetAt(int i, CVelAutoPtr<CValue> pValue) {
  if (m_pParams) m_pParams->SetAt(i, std::move(pValue));
}

bool CJSONDocument::CNamedObj::GetName(CVelString& s) const { return m_pName && m_pName->GetStr(s); }

// --- entry points ----------------------------------------------------------------------

bool JSONParse(CVelStringReader& reader, CVelAutoPtr<CJSONDocument::CValue>& holder, CVelString& sErr) {
  // A failed parse leaves its partial tree in local, which frees it on return.
  CVelAutoPtr<CJSONDocument::CValue> local;
  if (!CJSONDocument::Read(local, reader, sErr)) {
    CVelString sText = CVelString(u" sErr=[") + sErr + u"]";
    VelTrace(u"%S: bad data:%s\n", "JSONParse", sText.GetString());
    return false;
  }
  holder = std::move(local);
  return true;
}

bool JSONParseUtf8(const CVelStringA& sBody, CVelAutoPtr<CJSONDocument::CValue>& holder, CVelString& sErr) {
  VelTrace(u"JSONParseUtf8: %d bytes\n", sBody.GetLength());
  CVelStringA sCopy(sBody);
  // The readers look one character past a number or bare word, and the end of the text is a
  // failure. The added line feed supplies that character, so the body 42 parses.
  sCopy.AppendChar('\n');
  CVelMemoryStream stream;
  stream.SetReadBuffer(sCopy.GetString(), sCopy.GetLength());
  CVelStringReader reader(&stream, enUtf8);
  return JSONParse(reader, holder, sErr);
}

}  // namespace ts
