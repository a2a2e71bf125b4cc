#pragma once

// The engine's JSON tree and its lenient reader and writer. Besides standard JSON the
// reader takes strings in single quotes, bare words (letters, digits, '_') as strings and
// property names, optional and repeated commas, empty array elements, one pair of
// parentheses around a value, and "new Name( ... )" named objects. true, false and null
// are bare words marked as literals. Getters never convert between kinds.
//
// Input is hostile: nesting deeper than kMaxDepth, integers beyond 64 bits and bad
// escapes are errors with the line they occur on ("<memory>(3): wrong format: ...").
//
// Values are owned by CVelAutoPtr holders; a container owns its whole subtree.

#include <cstdint>
#include <vector>

#include "engine/base/CVelAutoPtr.h"
#include "engine/base/CVelString.h"

namespace ts {

class CVelStringReader;
class CVelStringWriter;

class CJSONDocument {
 public:
  class CValue;
  class CNull;
  class CStr;
  class CNum;
  class CArr;
  class CObj;
  class CNamedObj;
  class CObjProp;

  // Entries of an array may hold no value (an empty element).
  using CValueList = std::vector<CVelAutoPtr<CValue>>;
  using CPropList = std::vector<CVelAutoPtr<CObjProp>>;

  enum : int { kUndefined = 0, kString = 1, kNumber = 2, kArray = 3, kObject = 4, kNamedObj = 5 };
  static constexpr int kMaxDepth = 200;

  // Skips white space and reads one value; text after it is not looked at.
  static bool Read(CVelAutoPtr<CValue>& holder, CVelStringReader& reader, CVelString& sErr);
  // Reads the value the next character starts into the empty holder.
  static bool ReadValue(CVelStringReader& reader, CVelAutoPtr<CValue>& holder, bool bKeep, int nLevel,
                        CVelString& sErr);
};

class CJSONDocument::CValue {
 public:
  explicit CValue(int nType) : m_nType(nType) {}
  virtual ~CValue() = default;
  CValue(const CValue&) = delete;
  CValue& operator=(const CValue&) = delete;

  virtual bool GetStr(CVelString& s) const;
  virtual bool IsLiteral(const char16_t* szText) const;
  virtual bool IsQuoted() const;
  virtual bool GetInt(int32_t& n) const;
  virtual bool GetInt(int64_t& n) const;
  // A non-negative integer up to 2^64 - 1; the 64-bit GetInt refuses what is above 2^63 - 1.
  virtual bool GetUInt64(uint64_t& n) const;
  virtual bool IsFloat() const;
  virtual bool GetFloat(double& d) const;
  virtual bool GetPropList(CPropList*& pList);
  virtual bool GetPropList(const CPropList*& pList) const;
  // The object takes the value (none stands for a CNull); an existing name is replaced.
  virtual void SetProp(const CVelString& sName, CVelAutoPtr<CValue> pValue);
  virtual CObjProp* GetProp(const CVelString& sName) const;
  virtual bool Query(int& n) const;  // no kind answers it
  virtual CValue* GetTypeName() const;
  virtual bool GetParams(CValueList*& pList);
  virtual bool GetParams(const CValueList*& pList) const;
  virtual CValue* GetParamList() const;
  virtual bool GetItemList(CValueList*& pList);
  virtual bool GetItemList(const CValueList*& pList) const;
  virtual CValue* GetAt(int i) const;
  virtual int GetCount() const;
  virtual void SetAt(int i, CVelAutoPtr<CValue> pValue);
  virtual bool Read(CVelStringReader& reader, bool bKeep, int nLevel, CVelString& sErr) = 0;
  // "(" value ")" when it was read in parentheses.
  bool Write(CVelStringWriter& writer, int nLevel, CVelString& sErr) const;
  virtual bool DoWrite(CVelStringWriter& writer, int nLevel, CVelString& sErr) const = 0;
  virtual bool GetName(CVelString& s) const;

  int GetType() const { return m_nType; }
  bool IsUndefined() const { return m_nType == kUndefined; }
  bool IsObject() const { return m_nType == kObject; }
  bool IsArray() const { return m_nType == kArray; }
  bool IsNamedObj() const { return m_nType == kNamedObj; }
  void SetInParens(bool b) { m_bInParens = b; }
  bool IsInParens() const { return m_bInParens; }

  // Path lookup: property names joined by '.', indexes as "[n]" ("status.code",
  // "list[1].name"); a backslash before '.', '/' or '[' makes it part of a name.
  CValue* FindValueByPath(const CVelString& sPath) const;
  CValue* FindValue(const CVelString& sPath) const { return FindValueByPath(sPath); }
  bool GetStrByPath(const CVelString& sPath, CVelString& s) const;
  bool GetIntByPath(const CVelString& sPath, int32_t& n) const;
  bool GetInt64ByPath(const CVelString& sPath, int64_t& n) const;
  bool GetUInt64ByPath(const CVelString& sPath, uint64_t& n) const;
  bool GetArrayByPath(const CVelString& sPath, CArr*& pArr, bool bCreate);
  bool GetArrayByPath(const CVelString& sPath, CValueList*& pList, bool bCreate);
  // Puts the value at the path of this object or array, making the containers on the way.
  void SetValue(const CVelString& sPath, CVelAutoPtr<CValue> pValue);

 protected:
  int m_nType;
  bool m_bInParens = false;
};

class CJSONDocument::CNull : public CValue {
 public:
  CNull() : CValue(kUndefined) {}
  bool Read(CVelStringReader&, bool, int, CVelString&) override { return true; }
  bool DoWrite(CVelStringWriter&, int, CVelString&) const override { return true; }
};

class CJSONDocument::CStr : public CValue {
 public:
  CStr() : CValue(kUndefined) {}
  CStr(const CVelString& s, bool bLiteral, bool bQuoted, char16_t chQuote = u'"')
      : CValue(kString), m_sValue(s), m_bLiteral(bLiteral), m_bQuoted(bQuoted), m_chQuote(chQuote) {}

  bool GetStr(CVelString& s) const override;
  bool IsLiteral(const char16_t* szText) const override;
  bool IsQuoted() const override { return m_bQuoted; }
  bool Read(CVelStringReader& reader, bool bKeep, int nLevel, CVelString& sErr) override;
  bool DoWrite(CVelStringWriter& writer, int nLevel, CVelString& sErr) const override;

  CVelString m_sValue;
  bool m_bLiteral = false;
  bool m_bQuoted = false;
  char16_t m_chQuote = u'"';
};

class CJSONDocument::CNum : public CValue {
 public:
  CNum() : CValue(kUndefined) {}
  explicit CNum(int64_t n) : CValue(kNumber), m_nValue(static_cast<int32_t>(n)), m_nValue64(n) {}
  explicit CNum(double d) : CValue(kNumber), m_bFloat(true), m_dValue(d) {}

  bool GetInt(int32_t& n) const override;
  bool GetInt(int64_t& n) const override;
  bool GetUInt64(uint64_t& n) const override;
  bool IsFloat() const override { return m_bFloat; }
  bool GetFloat(double& d) const override;
  bool Read(CVelStringReader& reader, bool bKeep, int nLevel, CVelString& sErr) override;
  bool DoWrite(CVelStringWriter& writer, int nLevel, CVelString& sErr) const override;

  bool m_bFloat = false;
  int32_t m_nValue = 0;
  int64_t m_nValue64 = 0;  // wraps for values above 2^63 - 1 (m_bAboveInt64)
  double m_dValue = 0;
  bool m_bAboveInt64 = false;
};

class CJSONDocument::CObj : public CValue {
 public:
  CObj() : CValue(kObject) {}

  bool GetPropList(CPropList*& pList) override;
  bool GetPropList(const CPropList*& pList) const override;
  void SetProp(const CVelString& sName, CVelAutoPtr<CValue> pValue) override;
  CObjProp* GetProp(const CVelString& sName) const override;
  bool Read(CVelStringReader& reader, bool bKeep, int nLevel, CVelString& sErr) override;
  bool DoWrite(CVelStringWriter& writer, int nLevel, CVelString& sErr) const override;

  CPropList m_listProps;  // in reading or insertion order; names may repeat
};

class CJSONDocument::CArr : public CValue {
 public:
  explicit CArr(bool bParens = false) : CValue(kArray), m_bParens(bParens) {}

  bool GetItemList(CValueList*& pList) override;
  bool GetItemList(const CValueList*& pList) const override;
  CValue* GetAt(int i) const override;
  int GetCount() const override { return static_cast<int>(m_listItems.size()); }
  // Beyond the end, entries without a value are added up to the index.
  void SetAt(int i, CVelAutoPtr<CValue> pValue) override;
  bool Read(CVelStringReader& reader, bool bKeep, int nLevel, CVelString& sErr) override;
  bool DoWrite(CVelStringWriter& writer, int nLevel, CVelString& sErr) const override;

  CValueList m_listItems;
  bool m_bParens;  // a parameter list, written in ( )
};

class CJSONDocument::CNamedObj : public CValue {
 public:
  CNamedObj() : CValue(kNamedObj) {}

  bool GetParams(CValueList*& pList) override;
  bool GetParams(const CValueList*& pList) const override;
  CValue* GetTypeName() const override { return m_pName.Get(); }
  CValue* GetParamList() const override;
  CValue* GetAt(int i) const override;
  void SetAt(int i, CVelAutoPtr<CValue> pValue) override;
  bool GetName(CVelString& s) const override;
  bool Read(CVelStringReader& reader, bool bKeep, int nLevel, CVelString& sErr) override;
  bool DoWrite(CVelStringWriter& writer, int nLevel, CVelString& sErr) const override;

  CVelAutoPtr<CStr> m_pName;
  CVelAutoPtr<CArr> m_pParams;
};

class CJSONDocument::CObjProp {
 public:
  CObjProp() = default;
  CObjProp(const CVelString& sName, CVelAutoPtr<CValue> pValue);
  virtual ~CObjProp() = default;
  CObjProp(const CObjProp&) = delete;
  CObjProp& operator=(const CObjProp&) = delete;

  virtual bool Read(CVelStringReader& reader, bool bKeep, int nLevel, CVelString& sErr);
  virtual bool Write(CVelStringWriter& writer, int nLevel, CVelString& sErr) const;

  CVelAutoPtr<CStr> m_pName;
  CVelAutoPtr<CValue> m_pValue;  // may be empty
};

// Reads one value; on failure the holder is unchanged and the reason traced.
bool JSONParse(CVelStringReader& reader, CVelAutoPtr<CJSONDocument::CValue>& holder, CVelString& sErr);
// The same for a UTF-8 body (the body itself is never traced).
bool JSONParseUtf8(const CVelStringA& sBody, CVelAutoPtr<CJSONDocument::CValue>& holder, CVelString& sErr);
// The escaped text and whether it must stand in quotes.
void JSONEscapeStr(const CVelString& sSrc, CVelString& sOut, bool& bNeedQuotes);

}  // namespace ts
